// zel-test: programs
// vexoplay.exe paths beyond the command line's parsing: the doubling modes
// and the alpha display as they reach the screen, the owner window, Unix
// names under Wine, and (inside a Wine virtual desktop) the display-mode
// change and the logo that is larger than the requested mode.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/player/win32/player_driver.h"
#include "tests/support/player/win32/player_waits.h"
#include "tests/support/win32/screen_pixels.h"
#include "tests/support/win32/wait_until.h"

namespace {

constexpr uint32_t kLogoW = 224, kLogoH = 252;


uint32_t BlockColour(uint32_t x, uint32_t y) {
  const uint32_t b = (y / 16) * 5 + (x / 16) * 3;
  return (uint32_t(40 + (b * 37) % 180) << 16) | (uint32_t(64 + (b * 53) % 160) << 8) | (20 + (b * 29) % 200);
}

// A grey clip with an alpha plane: alpha 0x20 in the left half, 0xE0 in
// the right, so that the alpha display differs from the picture.
bool MakeAlphaClip(const std::string& path, uint32_t width, uint32_t height) {
  const uint32_t threads = VexoMakeSetMaxCPUs(1);
  VexoMakeHandle* h =
      VexoMake(path.c_str(), int32_t(width * 4), width, height, 4, 0, 1000, 25, 1, 0, nullptr, 2, nullptr);
  bool made = false;
  if (h) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) pixels[size_t(y) * width + x] = (x < width / 2 ? 0x20u : 0xE0u) << 24 | 0x808080;
    for (uint32_t f = 0; f < 4; ++f) VexoMakePutVideo(h, width * height, 4 * width * height + 4096, f == 0, pixels.data());
    made = VexoMakeClose(h, 0) != 0;
  }
  VexoMakeSetMaxCPUs(threads);
  return made;
}

struct PathClips {
  ScratchFolder folder;
  std::string blocks;  // 160 x 120, still frames of 16 x 16 blocks
  std::string alpha;   // 96 x 64, grey with a two-valued alpha plane
  std::string brief;   // 64 x 48, 5 frames at 25 fps
};
PathClips* gPathClips = nullptr;

class PlayerPathsBase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gPathClips = new PathClips;
    PathClips& c = *gPathClips;
    c.blocks = c.folder.Path("blocks.vxo");
    c.alpha = c.folder.Path("alpha.vxo");
    c.brief = c.folder.Path("brief.vxo");
    ASSERT_TRUE(MakeClip(c.blocks, 160, 120, 4, 25, [](uint32_t, uint32_t x, uint32_t y) { return BlockColour(x, y); }));
    ASSERT_TRUE(MakeAlphaClip(c.alpha, 96, 64));
    ASSERT_TRUE(MakeClip(c.brief, 64, 48, 5, 25, [](uint32_t f, uint32_t, uint32_t) { return FrameColour(f); }));
  }
  static void TearDownTestSuite() {
    delete gPathClips;
    gPathClips = nullptr;
  }
  void SetUp() override { QuietUpdateCheck(); }
  const PathClips& C() const { return *gPathClips; }

  // Ends an endless player with Esc; it must then close normally.
  static void Quit(PlayerProcess& p, HWND w) {
    PostChar(w, 27);
    DWORD code = 1;
    ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
    EXPECT_EQ(code, 0u);
  }
};

class PlayerPaths : public PlayerPathsBase {};

// The screen inside the client area, compared with the frame the decoder
// gives for the same scaling mode: the count of sampled pixels that differ.
int PixelsUnlike(HWND w, const std::vector<uint32_t>& frame, uint32_t fw, uint32_t fh, std::string* first) {
  const POINT o = ClientOriginOf(w);
  const std::vector<uint32_t> shot = ReadScreen(o.x, o.y, int(fw), int(fh));
  int bad = 0;
  for (uint32_t y = 3; y < fh; y += 7)
    for (uint32_t x = 3; x < fw; x += 7) {
      const uint32_t want = frame[size_t(y) * fw + x], got = shot[size_t(y) * fw + x] & 0xFFFFFF;
      if (ColourDistance(want, got) > 6) {
        if (!bad) {
          char t[96];
          std::snprintf(t, sizeof t, "at (%u,%u): screen %06X, decoded %06X", x, y, got, want);
          *first = t;
        }
        ++bad;
      }
    }
  return bad;
}

TEST_F(PlayerPaths, DoublingModesReachTheScreen) {
  const struct {
    const char* switches;
    uint32_t mode;  // the scaling mode the player must choose
    LONG width, height;
  } rows[] = {
      {"/A1", 1, 160, 240},       {"/A3", 3, 320, 120},       {"/A4", 4, 320, 240},
      {"/H-2", 1, 160, 240},      {"/W-2", 3, 320, 120},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.switches);
    uint32_t fw = 0, fh = 0;
    const std::vector<uint32_t> frame = DecodeFrameHere(C().blocks, 1, row.mode, &fw, &fh);
    ASSERT_EQ(LONG(fw), row.width);
    ASSERT_EQ(LONG(fh), row.height);
    PlayerProcess p(PlayerProgramPath(), Quoted(C().blocks) + " /L0 /B2 " + row.switches);
    ASSERT_TRUE(p.Started());
    HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
    ASSERT_NE(w, nullptr);
    // The window takes its size at once; the picture comes with the first
    // frames, as soon as Wine brings them to the screen.
    const SIZE s = ClientSizeOf(w);
    EXPECT_EQ(s.cx, row.width);
    EXPECT_EQ(s.cy, row.height);
    if (s.cx == row.width && s.cy == row.height) {
      const std::string wrong = WaitForScreen(p, [&] {
        std::string first;
        const int bad = PixelsUnlike(w, frame, fw, fh, &first);
        return bad ? std::to_string(bad) + " pixels unlike the frame, first " + first : std::string();
      });
      EXPECT_EQ(wrong, "");
    }
    Quit(p, w);
  }
}

TEST_F(PlayerPaths, AlphaDisplayShowsTheAlphaPlane) {
  for (const char* switches : {"", "/A1000"}) {
    SCOPED_TRACE(switches);
    PlayerProcess p(PlayerProgramPath(), Quoted(C().alpha) + " /L0 /B2 " + switches);
    ASSERT_TRUE(p.Started());
    HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
    ASSERT_NE(w, nullptr);
    const SIZE s = ClientSizeOf(w);
    ASSERT_EQ(s.cx, 96);
    ASSERT_EQ(s.cy, 64);
    // The alpha plane as the picture's luma, the colour still grey: 0x20
    // and 0xE0 come out as (v - 16) x 255 / 219.
    const uint32_t wantLeft = *switches ? 0x131313 : 0x808080, wantRight = *switches ? 0xF2F2F2 : 0x808080;
    const int tolerance = *switches ? 8 : 12;
    uint32_t left = 0, right = 0;
    WaitForScreen(p, [&] {
      left = ClientPixel(w, 20, 32), right = ClientPixel(w, 76, 32);
      const bool shown = ColourDistance(left, wantLeft) <= tolerance && ColourDistance(right, wantRight) <= tolerance;
      return shown ? std::string() : std::string("not yet");
    });
    EXPECT_LE(ColourDistance(left, wantLeft), tolerance) << std::hex << left;
    EXPECT_LE(ColourDistance(right, wantRight), tolerance) << std::hex << right;
    Quit(p, w);
  }
}

TEST_F(PlayerPaths, OwnerWindowOwnsThePlayer) {
  HostWindow host(40, 40, 200, 150);
  ASSERT_NE(host.Handle(), nullptr);
  const std::string owner = std::to_string(reinterpret_cast<uintptr_t>(host.Handle()));
  PlayerProcess p(PlayerProgramPath(), Quoted(C().blocks) + " /L0 /#" + owner);
  ASSERT_TRUE(p.Started());
  HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(GetWindow(w, GW_OWNER), host.Handle());
  EXPECT_FALSE(GetWindowLongA(w, GWL_STYLE) & WS_CHILD) << "owned, not a child";
  Quit(p, w);
}

// ---------------------------------------------------------------- Unix names

// The Unix name of a file as Wine sees it ("" outside Wine).
std::string UnixNameOf(const std::string& windowsName) {
  using Convert = char*(CDECL*)(const WCHAR*);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const auto convert =
      reinterpret_cast<Convert>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (!convert) return "";
  std::wstring wide(windowsName.begin(), windowsName.end());
  char* unix = convert(wide.c_str());
  if (!unix) return "";
  std::string name = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return name;
}

// A clip named the Unix way plays like one named the Windows way, with its
// switches taken as switches; a Unix name of no file still shows the help.
TEST_F(PlayerPaths, UnixNamesOfExistingFilesPlay) {
  std::string clip = UnixNameOf(C().brief);
  if (clip.empty() || clip[0] != '/') GTEST_SKIP() << "not under Wine";
  std::string bare = clip.substr(0, clip.size() - 4);  // without ".vxo"
  struct Case {
    std::string arguments;
    DWORD exitCode;
    const char* caption;
  };
  const Case cases[] = {
      {clip + " /S /B2", 0, "Vexo Playback Summary"},
      {"\"" + bare + "\" /B2 /S", 0, "Vexo Playback Summary"},
      {clip + "x /S /B2", 1, "Vexo Video Player Help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const PlayerResult r = RunPlayer(c.arguments);
    ASSERT_TRUE(r.Ended());
    EXPECT_EQ(r.exitCode, c.exitCode);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].caption, c.caption);
    if (c.exitCode == 0) {
      EXPECT_EQ(SummaryFramesPlayed(r.boxes[0].text), 5) << r.boxes[0].text;
    }
  }
}

// ---------------------------------------------------------------- display modes

// Mode changes need a Wine virtual desktop (plain Xvfb refuses them); the
// test program runs in one with ZEL_VIRTUAL_DESKTOP set, and the player it
// starts shares it.
class PlayerDisplayMode : public PlayerPathsBase {
 protected:
  void SetUp() override {
    if (!std::getenv("ZEL_VIRTUAL_DESKTOP")) GTEST_SKIP() << "needs a Wine virtual desktop";
    PlayerPathsBase::SetUp();
    screenW_ = GetSystemMetrics(SM_CXSCREEN);
    screenH_ = GetSystemMetrics(SM_CYSCREEN);
  }
  int screenW_ = 0, screenH_ = 0;
};

TEST_F(PlayerDisplayMode, ModeHoldsWhilePlayingAndIsRestored) {
  PlayerProcess p(PlayerProgramPath(), Quoted(C().blocks) + " /L0 /D8");  // 640 x 480, 16 bits
  ASSERT_TRUE(p.Started());
  HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
  ASSERT_NE(w, nullptr);
  int seenW = 0, seenH = 0;
  WaitUntil(
      [&] {
        seenW = GetSystemMetrics(SM_CXSCREEN), seenH = GetSystemMetrics(SM_CYSCREEN);
        return seenW == 640 || !p.Running();
      },
      kPlayerEndMs, 10);
  if (seenW == screenW_ && p.Boxes().size() == 0 && !p.Running()) GTEST_SKIP() << "Wine refused the mode change";
  EXPECT_EQ(seenW, 640);
  EXPECT_EQ(seenH, 480);
  // Centred on the requested screen.
  const RECT r = WindowRectOf(w);
  EXPECT_NEAR((r.left + r.right) / 2, 320, 8);
  EXPECT_NEAR((r.top + r.bottom) / 2, 240, 8);
  Quit(p, w);
  WaitUntil([&] { return GetSystemMetrics(SM_CXSCREEN) == screenW_; }, kPlayerEndMs, 10);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screenW_);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), screenH_);
}

TEST_F(PlayerDisplayMode, LogoLargerThanTheModeDropsTheModeAndPlaysInItsOwnWindow) {
  // 320 x 200 cannot hold the 224 x 252 logo.
  PlayerProcess p(PlayerProgramPath(), Quoted(C().brief) + " /D1");
  ASSERT_TRUE(p.Started());
  HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
  ASSERT_NE(w, nullptr);
  bool sawMode = false, sawLogo = false;
  int logoScreenW = 0, logoScreenH = 0;
  RECT logoRect{};
  const DWORD shownAt = p.NowMs();
  while (p.Running() && IsWindow(w) && p.NowMs() - shownAt < kPlayerEndMs) {
    if (GetSystemMetrics(SM_CXSCREEN) == 320) sawMode = true;
    const SIZE s = ClientSizeOf(w);
    if (!sawLogo && s.cx == LONG(kLogoW) && s.cy == LONG(kLogoH)) {
      sawLogo = true;
      Sleep(50);
      logoScreenW = GetSystemMetrics(SM_CXSCREEN), logoScreenH = GetSystemMetrics(SM_CYSCREEN);
      logoRect = WindowRectOf(w);
    }
    Sleep(5);
  }
  DWORD code = 1;
  ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
  EXPECT_EQ(code, 0u);
  if (!sawMode) GTEST_SKIP() << "Wine refused the mode change";
  ASSERT_TRUE(sawLogo) << "the logo never got a window of its size";
  EXPECT_EQ(logoScreenW, screenW_) << "the mode request was dropped for the logo";
  EXPECT_EQ(logoScreenH, screenH_);
  EXPECT_NEAR((logoRect.left + logoRect.right) / 2, screenW_ / 2, 8);
  EXPECT_NEAR((logoRect.top + logoRect.bottom) / 2, screenH_ / 2, 8);
}

}  // namespace
