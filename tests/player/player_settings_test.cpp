// The player's command buffer and switches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "player/player_command.h"
#include "player/player_settings.h"
#include "runtime/surface_choice.h"
#include "runtime/vexo_handle.h"

namespace {

// What the fake profile holds; empty stands for a missing entry, which makes FakeProfile use the
// fallback.
std::string gProfileValue;
// The room the parser offered at its last profile read, kept so a test can check the limit itself.
uint32_t gProfileRoom = 0;

uint32_t FakeProfile(const char* section, const char* key, const char* fallback, char* out, uint32_t outBytes) {
  gProfileRoom = outBytes;
  EXPECT_STREQ(section, "ZEL Video Tools");
  EXPECT_STREQ(key, "VexoQuickPlay");
  std::string v = gProfileValue.empty() ? std::string(fallback ? fallback : "") : gProfileValue;
  // Must come before outBytes - 1, which would wrap round to a huge size for 0.
  if (outBytes == 0) return 0;
  // Cuts the value so that its end mark still fits, and the length returned leaves that mark out.
  if (v.size() > outBytes - 1) v.resize(outBytes - 1);
  std::memcpy(out, v.c_str(), v.size() + 1);
  return uint32_t(v.size());
}

struct Parsed {
  std::string Rest;
};

// Parses text as the whole command buffer; returns what is left.
std::string Parse(const std::string& text, bool saver = false, int32_t sw = 1024, int32_t sh = 768) {
  static char buffer[kCommandBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  // Copies at most one byte less than the buffer, so the zeros set above always end the text.
  std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
  PlayerParseContext context{sw, sh, saver, FakeProfile};
  // The results land in the global PlayerSettings, which callers read after Parse returns; what
  // comes back is just the text that was not taken as a switch.
  PlayerParseSwitches(buffer, sizeof buffer, context);
  std::string rest = buffer;
  // trimmed
  while (!rest.empty() && rest.back() == ' ') rest.pop_back();
  while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
  return rest;
}

namespace OF = VexoOpenFlags;

TEST(PlayerCommandBuffer, RecordAndCommandLineJoinWithOneBlank) {
  char buffer[kCommandBufferSize];
  struct Case {
    const char* Record;
    const char* Line;
    const char* Want;
  } cases[] = {
      {":250000 /L3~~~~~~~~", "5.vxo", ":250000 /L3 5.vxo"},
      {"~~~~~~~~~~~~", "movie /S", "movie /S"},
      {"~~~~", "", ""},
      {":1000 /l~~~~~~", nullptr, ":1000 /l"},  // a screen saver adds no command line
      {"", "a.vxo", "a.vxo"},
  };
  for (const Case& c : cases) {
    // The ~ padding after the record is dropped, and a blank goes in only when both parts have
    // text, so neither an empty record nor an empty line leaves a stray one.
    PlayerBuildCommandBuffer(buffer, sizeof buffer, c.Record, c.Line);
    EXPECT_STREQ(buffer, c.Want) << c.Record;
  }
  // The joined record keeps its loop switch apart from the first name.
  PlayerBuildCommandBuffer(buffer, sizeof buffer, ":250000 /L3~~", "5.vxo");
  PlayerParseContext context{640, 480, false, FakeProfile};
  PlayerParseSwitches(buffer, sizeof buffer, context);
  // Joined without the blank, the text would read /L35.vxo and the loop count would run into the
  // name.
  EXPECT_EQ(PlayerSettings.Loops, 3);
}

TEST(PlayerCommandBuffer, RecordIsCutAt510AndBufferAt1023) {
  char buffer[kCommandBufferSize];
  const std::string record(600, 'r');
  PlayerBuildCommandBuffer(buffer, sizeof buffer, record.c_str(), nullptr);
  EXPECT_EQ(std::strlen(buffer), 510u);
  const std::string line(2000, 'c');
  PlayerBuildCommandBuffer(buffer, sizeof buffer, record.c_str(), line.c_str());
  // 510 characters of record, one blank and 512 of the line make 1023, leaving one byte for the
  // end mark.
  EXPECT_EQ(std::strlen(buffer), 1023u);
  EXPECT_EQ(buffer[510], ' ');
  EXPECT_EQ(buffer[1022], 'c');
}

TEST(PlayerSwitches, Defaults) {
  EXPECT_EQ(Parse("movie"), "movie");
  const PlayerSettingsRecord& s = PlayerSettings;
  EXPECT_EQ(s.Loops, 1);
  EXPECT_EQ(s.ListLoops, 1);
  EXPECT_EQ(s.RateNum, -1);
  // -1 marks a rate that was not given. It has to differ from the 0 / 0 that a bare /F stores.
  EXPECT_EQ(s.RateDen, uint32_t(-1));
  EXPECT_EQ(s.BufferSizeSetting, -1);
  EXPECT_EQ(s.PosX, kPlayerCentred);
  EXPECT_EQ(s.PosY, kPlayerCentred);
  EXPECT_EQ(s.WidthNum, 0);
  EXPECT_EQ(s.WidthDen, 0u);
  // The screen size is the one Parse puts into the context, until a /D switch replaces it.
  EXPECT_EQ(s.ScreenWidth, 1024);
  EXPECT_EQ(s.ScreenHeight, 768);
  EXPECT_EQ(s.OpenFlags, 0u);
  EXPECT_EQ(s.SurfaceFlags, 0u);
  EXPECT_EQ(s.CopyFlags, 0u);
  EXPECT_FALSE(s.WaveOut || s.Summary || s.Stats || s.KeepPlaying || s.BlackScreen || s.HideCursor);
}

TEST(PlayerSwitches, EachSwitchIsTakenOut) {
  EXPECT_EQ(Parse("a.vxo /L3 /#1234 /T2 /M5000 /E65536 /U5 /I101 /X10 /Y-20 /W-2 /H3.2"), "a.vxo");
  // A reference to the global record, so after the second Parse below it shows the new values.
  const PlayerSettingsRecord& s = PlayerSettings;
  EXPECT_EQ(s.Loops, 3);
  EXPECT_EQ(s.OwnerWindow, 1234);
  EXPECT_EQ(s.TrackId, 2);
  EXPECT_EQ(s.ReadSpeedSetting, 5000);
  EXPECT_EQ(s.BufferSizeSetting, 65536);
  // Topmost and WindowStyle both come from /I101: the 100 gives the first and the remaining 1 the
  // second.
  EXPECT_EQ(s.ControlMask, 5);
  EXPECT_EQ(s.Topmost, 1);
  EXPECT_EQ(s.WindowStyle, 1);
  EXPECT_EQ(s.PosX, 10);
  EXPECT_EQ(s.PosY, -20);
  EXPECT_EQ(s.WidthNum, -2);
  EXPECT_EQ(s.WidthDen, 1u);
  // A decimal is kept as a fraction in lowest terms: 3.2 is 32/10, stored as 16/5.
  EXPECT_EQ(s.HeightNum, 16);
  EXPECT_EQ(s.HeightDen, 5u);
  // /T, /M and /E each set an open flag besides storing their number.
  EXPECT_EQ(s.OpenFlags, OF::UseTrackIds | OF::ReadSpeed | OF::BufferSize);

  EXPECT_EQ(Parse("/Z /S /Q /J /R /C /N /G /P /K b"), "b");
  EXPECT_TRUE(s.WaveOut && s.Summary && s.Stats && s.KeepPlaying && s.BlackScreen && s.HideCursor);
  EXPECT_EQ(s.WindowStyle, 2);  // /R has no frame
  // An exact match: the flags that /T2, /M5000 and /E65536 set in the first parse must be gone.
  EXPECT_EQ(s.OpenFlags, OF::NeverSkip | OF::NoFill | OF::Preload | OF::NoReadThread);
}

TEST(PlayerSwitches, LoopsAndRates) {
  struct Case {
    const char* Line;
    int32_t Loops, RateNum;
    uint32_t RateDen;
    bool Override;
  } cases[] = {
      {"m", 1, -1, uint32_t(-1), false},
      {"m /L", 0, -1, uint32_t(-1), false},
      {"m /l7", 7, -1, uint32_t(-1), false},
      {"m /F", 1, 0, 0, true},
      {"m /F15", 1, 15, 1, true},
      {"m /F29.97", 1, 2997, 100, true},
  };
  // Each parse has to start from the defaults: the /F cases expect Loops to be 1 right after /l7
  // made it 7. A bare /L gives 0, and 29.97 becomes 2997 / 100.
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.Line), "m") << c.Line;
    EXPECT_EQ(PlayerSettings.Loops, c.Loops) << c.Line;
    EXPECT_EQ(PlayerSettings.RateNum, c.RateNum) << c.Line;
    EXPECT_EQ(PlayerSettings.RateDen, c.RateDen) << c.Line;
    EXPECT_EQ((PlayerSettings.OpenFlags & OF::OverrideRate) != 0, c.Override) << c.Line;
  }
}

// The number is read by its decimal places: 1000 turns on Alpha and its copy flags, 100 turns on
// Grayscale, and the rest goes into the top four bits. So 1107 is Alpha, Grayscale and 7 << 28.
TEST(PlayerSwitches, DisplayOptions) {
  struct Case {
    const char* Line;
    uint32_t Open, Copy;
  } cases[] = {
      {"m /A1002", OF::Alpha | (2u << 28), 0x100800},
      {"m /A104", OF::Grayscale | (4u << 28), 0},
      {"m /A1107", OF::Alpha | OF::Grayscale | (7u << 28), 0x100800},
      {"m /A9", 7u << 28, 0},  // above 7: none
      {"m /A3", 3u << 28, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.Line), "m") << c.Line;
    EXPECT_EQ(PlayerSettings.OpenFlags, c.Open) << c.Line;
    EXPECT_EQ(PlayerSettings.CopyFlags, c.Copy) << c.Line;
  }
}

// The hundreds choose the depth and the rest the screen size: 213 is 32 bits at 1280 x 1024, 8 is
// 16 bits at 640 x 480. A rest of 14 or hundreds of 7 is outside the tables; the switch is still
// taken out, but the screen stays as it was.
TEST(PlayerSwitches, DisplayModeTables) {
  struct Case {
    const char* Line;
    int32_t W, H, Depth;
    bool Change;
  } cases[] = {
      {"m /D8", 640, 480, 16, true},     {"m /D101", 320, 200, 24, true}, {"m /D213", 1280, 1024, 32, true},
      {"m /D309", 800, 600, 8, true},    {"m /D411", 1024, 768, 1, true}, {"m /D505", 480, 360, 2, true},
      {"m /D612", 1152, 864, 3, true},   {"m /D14", 1024, 768, 0, false}, {"m /D700", 1024, 768, 0, false},
      {"m /D710", 1024, 768, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.Line), "m") << c.Line;
    EXPECT_EQ(PlayerSettings.ScreenWidth, c.W) << c.Line;
    EXPECT_EQ(PlayerSettings.ScreenHeight, c.H) << c.Line;
    // Needed besides the size, since /D411 asks for the same 1024 x 768 that a refused switch
    // leaves.
    EXPECT_EQ((PlayerSettings.SurfaceFlags & VexoSurfaceFlags::ChangeMode) != 0, c.Change) << c.Line;
    // Without a mode change ModeDepth is not looked at.
    if (c.Change) {
      EXPECT_EQ(PlayerSettings.ModeDepth, c.Depth) << c.Line;
    }
  }
}

TEST(PlayerSwitches, BlittingStyleAndSaverDefaults) {
  EXPECT_EQ(Parse("m /B7"), "m");
  EXPECT_EQ(PlayerSettings.SurfaceFlags, 7u);
  // A style value never reaches the mode-change or stretch bits.
  EXPECT_EQ(Parse("m /B8388608"), "m");
  // 8388608 is a single high bit, 0x800000; the parser may let through no more than StyleMask
  // covers.
  EXPECT_EQ(PlayerSettings.SurfaceFlags & ~VexoSurfaceFlags::StyleMask, 0u);

  // In saver mode /B5 and /L4 are taken out of the text but do not win: the saver's own style 2
  // and endless play replace them.
  EXPECT_EQ(Parse(":500 /B5 /L4", true), ":500");
  const PlayerSettingsRecord& s = PlayerSettings;
  EXPECT_EQ(s.Loops, 0);
  EXPECT_TRUE(s.BlackScreen);
  EXPECT_TRUE(s.HideCursor);
  EXPECT_EQ(s.WindowStyle, 2);
  EXPECT_EQ(s.SurfaceFlags, 2u);
}

TEST(PlayerSwitches, LeftOverSwitchStaysForTheHelpBox) {
  EXPECT_EQ(Parse("m /V"), "m /V");
  // A letter followed by something that does not belong to it is no switch, so /Sx stays whole
  // rather than being read as /S.
  EXPECT_EQ(Parse("m /Sx"), "m /Sx");
}

TEST(PlayerSwitches, QuickPlayIsReadLikeTypedSwitches) {
  gProfileValue = "/L2 /S";
  // /! is replaced by the profile's text, whose switches are then taken out too, so just the name
  // is left.
  EXPECT_EQ(Parse("m /!"), "m");
  EXPECT_EQ(PlayerSettings.Loops, 2);
  EXPECT_TRUE(PlayerSettings.Summary);
  EXPECT_EQ(gProfileRoom, 256u);
  gProfileValue.clear();
  EXPECT_EQ(Parse("m /!"), "m");
  // With no profile entry the loop count is the default again, not the 2 of the parse before.
  EXPECT_EQ(PlayerSettings.Loops, 1);
}

TEST(PlayerSwitches, QuickPlayNeverWritesPastTheBuffer) {
  gProfileValue = "/S " + std::string(300, 'q');
  // 1000 characters already in the buffer: only what it still holds.
  std::string line = "/! " + std::string(1000 - 3, 'n');
  static char buffer[kCommandBufferSize + 64];
  // The 64 bytes past the size given to the parser hold a pattern, so a write beyond the end
  // shows.
  std::memset(buffer, 0x55, sizeof buffer);
  std::memcpy(buffer, line.c_str(), line.size() + 1);
  PlayerParseContext context{640, 480, false, FakeProfile};
  PlayerParseSwitches(buffer, kCommandBufferSize, context);
  // The 997 n's stay in the buffer, so the profile read may be offered no more than the bytes
  // after them.
  EXPECT_LE(gProfileRoom, kCommandBufferSize - 997u);
  EXPECT_LT(std::strlen(buffer), size_t(kCommandBufferSize));
  for (size_t i = kCommandBufferSize; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x55) << i;
  // The profile text is cut at its end, so the /S at its front still gets read.
  EXPECT_TRUE(PlayerSettings.Summary);
  gProfileValue.clear();
}

// An extension is added only if the last part of the path has no dot: the one in dir.x does not
// count. Text after : or | must be a plain number, so -5 and 12x fail.
TEST(PlayerSource, NamesOffsetsAndExtensions) {
  struct Case {
    const char* Name;
    bool Valid;
    PlayerSourceKind Kind;
    const char* File;
    uint64_t Offset;
  } cases[] = {
      {"movie", true, PlayerSourceKind::Named, "movie.vxo", 0},
      {"movie.dat", true, PlayerSourceKind::Named, "movie.dat", 0},
      {"c:\\dir.x\\movie", true, PlayerSourceKind::Named, "c:\\dir.x\\movie.vxo", 0},
      {":250000", true, PlayerSourceKind::Embedded, "", 250000},
      {"big.exe|4096", true, PlayerSourceKind::InFile, "big.exe", 4096},
      {"big.exe|-5", false, PlayerSourceKind::InFile, "big.exe", 0},
      {":12x", false, PlayerSourceKind::Embedded, "", 0},
  };
  for (const Case& c : cases) {
    PlayerSource s;
    EXPECT_EQ(PlayerParseSource(c.Name, &s), c.Valid) << c.Name;
    // Checked for refused names as well: Kind is set even when the offset is bad, while Name and
    // Offset mean nothing then.
    EXPECT_EQ(s.Kind, c.Kind) << c.Name;
    if (c.Valid) {
      EXPECT_STREQ(s.Name, c.File) << c.Name;
      EXPECT_EQ(s.Offset, c.Offset) << c.Name;
    }
  }
}

}  // namespace

namespace {

// The files that exist, by their Windows names.
bool FakeFile(const char* name, void* context) {
  // The context is a list of names ended by a null pointer, so a list without that end would be
  // read past its last entry.
  for (const char* const* f = static_cast<const char* const*>(context); *f; ++f)
    if (std::strcmp(name, *f) == 0) return true;
  return false;
}

TEST(PlayerUnixNames, ExistingFilesGetTheirZDriveNamesAndSwitchesStay) {
  static const char* const files[] = {"Z:\\home\\me\\mov.vxo", "Z:\\home\\me\\bare.vxo", "Z:\\srv\\c.bin",
                                      "Z:\\L3", "Z:\\S", "Z:\\tmp\\a b.vxo", nullptr};
  struct Case {
    const char* Line;
    const char* Want;
    uint32_t Taken;
  } cases[] = {
      {"/home/me/mov.vxo", "Z:\\home\\me\\mov.vxo", 1},
      {"/home/me/mov.vxo /S /L3", "Z:\\home\\me\\mov.vxo /S /L3", 1},
      {"/L3 /home/me/bare /Q", "/L3 Z:\\home\\me\\bare /Q", 1},  // ".vxo" is added later
      {"\"/tmp/a b.vxo\" /S", "\"Z:\\tmp\\a b.vxo\" /S", 1},
      {"/srv/c.bin|1234", "Z:\\srv\\c.bin|1234", 1},
      {"/home/me/missing.vxo /S", "/home/me/missing.vxo /S", 0},  // the help box, as before
      {"/tmp /S", "/tmp /S", 0},
      {"/L3 /S m.vxo", "/L3 /S m.vxo", 0},  // switches, even where Z:\L3 exists
      {":250000 /l /home/me/mov.vxo", ":250000 /l Z:\\home\\me\\mov.vxo", 1},
      {"a.vxo \"unclosed /home/me/mov.vxo", "a.vxo \"unclosed /home/me/mov.vxo", 0},
  };
  for (const Case& c : cases) {
    char buffer[kCommandBufferSize];
    std::strcpy(buffer, c.Line);
    // The cast drops const just to pass the list as a void pointer; FakeFile casts it back and
    // does not write to it.
    EXPECT_EQ(PlayerTakeUnixNames(buffer, sizeof buffer, FakeFile, const_cast<char**>(files)), c.Taken) << c.Line;
    EXPECT_STREQ(buffer, c.Want) << c.Line;
  }
}

TEST(PlayerUnixNames, ANameThatWouldOverflowTheBufferStays) {
  static const char* const files[] = {"Z:\\m.vxo", nullptr};
  char buffer[16];
  std::strcpy(buffer, "12345678 /m.vxo");  // 15 characters; the Z: name needs 2 more
  // A refused name is left whole: the count is 0 and the text has not changed at all.
  EXPECT_EQ(PlayerTakeUnixNames(buffer, sizeof buffer, FakeFile, const_cast<char**>(files)), 0u);
  EXPECT_STREQ(buffer, "12345678 /m.vxo");
  // The smallest buffer that works: 15 characters, 2 for the drive and 1 for the end mark.
  char room[18];
  std::strcpy(room, "12345678 /m.vxo");
  EXPECT_EQ(PlayerTakeUnixNames(room, sizeof room, FakeFile, const_cast<char**>(files)), 1u);
  EXPECT_STREQ(room, "12345678 Z:\\m.vxo");
}

}  // namespace
