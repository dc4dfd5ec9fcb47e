// zel-test: programs
// vexoplay.exe from outside: its help and error boxes and exit codes, a
// clip played to its end, loops and lists, the closing logo, the keys and
// their masks, focus loss, the window's size and place, the picture it
// shows, self-playing copies and "file|offset" names, and the update check.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/player_settings.h"
#include "player/win32/player_shell.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/player/win32/player_driver.h"
#include "tests/support/player/win32/player_waits.h"
#include "tests/support/win32/self_play_maker.h"
#include "tests/support/win32/wait_until.h"

namespace {

constexpr uint32_t kClipW = 80, kClipH = 60;
constexpr uint32_t kLogoW = 224, kLogoH = 252;
constexpr DWORD kLogoMs = 2250;


struct Clips {
  ScratchFolder folder;
  std::string shortClip;  // 10 frames at 50 fps, a colour per frame
  std::string keys;       // 20 frames at 10 fps, a colour per frame
  std::string a, b;       // 10 and 12 frames at 25 fps, one flat colour each
  std::string blocks;     // 160 x 120, 4 still frames of 16 x 16 blocks
  std::string corrupt, truncated;
};
Clips* gClips = nullptr;

uint32_t BlockColour(uint32_t x, uint32_t y) {
  const uint32_t b = (y / 16) * 7 + (x / 16) * 3;
  return (uint32_t(40 + (b * 37) % 180) << 16) | (uint32_t(64 + (b * 53) % 160) << 8) | (20 + (b * 29) % 200);
}

class PlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gClips = new Clips;
    Clips& c = *gClips;
    c.shortClip = c.folder.Path("short.vxo");
    c.keys = c.folder.Path("keys.vxo");
    c.a = c.folder.Path("a.vxo");
    c.b = c.folder.Path("b.vxo");
    c.blocks = c.folder.Path("blocks.vxo");
    c.corrupt = c.folder.Path("corrupt.vxo");
    c.truncated = c.folder.Path("truncated.vxo");
    auto perFrame = [](uint32_t f, uint32_t, uint32_t) { return FrameColour(f); };
    ASSERT_TRUE(MakeClip(c.shortClip, kClipW, kClipH, 10, 50, perFrame));
    ASSERT_TRUE(MakeClip(c.keys, kClipW, kClipH, 20, 10, perFrame));
    ASSERT_TRUE(MakeClip(c.a, kClipW, kClipH, 10, 25, [](uint32_t, uint32_t, uint32_t) { return FrameColour(0); }));
    ASSERT_TRUE(MakeClip(c.b, kClipW, kClipH, 12, 25, [](uint32_t, uint32_t, uint32_t) { return FrameColour(2); }));
    ASSERT_TRUE(MakeClip(c.blocks, 160, 120, 4, 25, [](uint32_t, uint32_t x, uint32_t y) { return BlockColour(x, y); }));
    std::vector<uint8_t> junk(300, 0x5A);
    WriteWholeFile(c.corrupt, junk);
    std::vector<uint8_t> head = ReadWholeFile(c.shortClip);
    head.resize(40);
    WriteWholeFile(c.truncated, head);
  }
  static void TearDownTestSuite() {
    delete gClips;
    gClips = nullptr;
  }
  void SetUp() override { QuietUpdateCheck(); }
  const Clips& C() const { return *gClips; }
};

constexpr SIZE kClipSize{LONG(kClipW), LONG(kClipH)};

// Waits for the player's window and its first frame colour.
HWND WaitForPicture(PlayerProcess& p) {
  HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
  if (!w) return nullptr;
  WaitUntil([&] { return !p.Running() || FrameAtCentre(w) >= 0; }, kPlayerEndMs);
  return w;
}

// Waits for the player's window and for its clip playing on the screen,
// with the keyboard focus that keeps it playing.
HWND WaitForPlayingClip(PlayerProcess& p) {
  HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
  if (w && (!WaitForFocus(w, true) || !WaitUntilPlaying(p, w))) return nullptr;
  return w;
}

// ---------------------------------------------------------------- help box

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));  // an unterminated last line
  return lines;
}

// The help text's layout: after the name line and the syntax line, one line
// per switch ("    ", the switch padded so that the tab follows the eighth
// character, the ninth for /F#.#, /W#.#, /H#.#, /R and /C, then "- " and the
// text), each followed by its continuation lines (blanks up to the column
// of its tab, a tab and four blanks). Returns what is wrong, or "".
std::string HelpLayoutFault(const std::string& text, std::string* letters) {
  if (text.empty() || text.back() != '\n') return "the text does not end with a line feed";
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.size() < 3 || lines[0].empty()) return "no name line";
  if (lines[1] != "  SYNTAX: VexoPlay <Vexo1 Vexo2 ...> [/Switches]:") return "syntax line: " + lines[1];
  size_t tab = 0;  // the tab column of the switch line before
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const size_t at = l.find('\t');
    if (at == std::string::npos) return "no tab: " + l;
    if (l.compare(0, 5, "    /") == 0) {
      const std::string shown = l.substr(4, at - 4);
      const std::string name = shown.substr(0, shown.find(' '));
      const bool wide = name == "/F#.#" || name == "/W#.#" || name == "/H#.#" || name == "/R" || name == "/C";
      if (at != (wide ? 9u : 8u)) return "tab column of " + name;
      if (l.compare(at, 3, "\t- ") != 0 || l.size() == at + 3) return "switch text of " + name;
      *letters += name[1];
      tab = at;
    } else {
      if (tab == 0) return "a continuation line before any switch: " + l;
      if (l.find_first_not_of(' ') != at || at != tab) return "continuation indent: " + l;
      if (l.compare(at, 5, "\t    ") != 0 || l.size() == at + 5 || l[at + 5] == ' ') return "continuation: " + l;
    }
  }
  return "";
}

TEST_F(PlayerTest, HelpBoxForNoNamesAndForALeftOverSwitch) {
  for (const std::string& args : {std::string(), Quoted(C().shortClip) + " /V"}) {
    SCOPED_TRACE("arguments: " + args);
    const PlayerResult r = RunPlayer(args);
    ASSERT_TRUE(r.Ended());
    EXPECT_EQ(r.exitCode, 1u);
    ASSERT_EQ(r.boxes.size(), 1u);
    const PlayerBox& box = r.boxes[0];
    EXPECT_EQ(box.caption, "Vexo Video Player Help");
    std::string letters;
    EXPECT_EQ(HelpLayoutFault(box.text, &letters), "") << box.text;
    // Every switch once, in the help's order.
    EXPECT_EQ(letters, "PLFTZSXYWHRCMEGKUNQJIADB");
    // A few whole lines: the short, wide and one-blank paddings and both
    // continuation indents.
    const std::vector<std::string> lines = SplitLines(box.text);
    for (const char* line : {
             "    /P  \t- Preload the entire Vexo video into memory.",
             "    /F#.#\t- Use this frame rate (just /F for fast).",
             "    /C   \t- Hide the cursor when in the Vexo window.",
             "    /I# \t- Window style: 0=normal, 1=no caption, 2=nothing.  Add 100 for always-on-top.",
             "         \t    scaling (i.e. for 2x, use '/w-2').  For full screen, use -1 ('/w-1').",
             "        \t    6=1x height interlaced, 7=force none. Add 100 for grayscale, 1000 to show alpha.",
         })
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing: " << line;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "        \t    10=DirectDraw RGB system memory off-screen.");
  }
}

// ---------------------------------------------------------------- hidden cursor

// Draws the cursor on a white and on a black square: true when no pixel
// of either changed, so the cursor shows nothing wherever it is.
bool CursorDrawsNothing(HCURSOR cursor) {
  const int size = 64;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  bool untouched = true;
  for (const COLORREF ground : {RGB(255, 255, 255), RGB(0, 0, 0)}) {
    HBRUSH brush = CreateSolidBrush(ground);
    const RECT all = {0, 0, size, size};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    DrawIconEx(dc, 0, 0, cursor, 0, 0, 0, nullptr, DI_NORMAL);
    for (int y = 0; y < size && untouched; ++y)
      for (int x = 0; x < size && untouched; ++x) untouched = GetPixel(dc, x, y) == ground;
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return untouched;
}

// With /C the VexoWin class carries the program's own blank cursor, else
// the standard arrow. Wine gives another process no class cursor, so the
// player's class routine runs here, against the player program's own
// resources, and the class it registered is read back.
TEST(PlayerCursor, HiddenCursorSwitchGivesTheWindowClassABlankCursor) {
  HMODULE program = LoadLibraryExA(PlayerProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr) << PlayerProgramPath();
  const HINSTANCE instance = reinterpret_cast<HINSTANCE>(program);
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  ASSERT_FALSE(CursorDrawsNothing(arrow));  // the check itself sees a cursor
  const bool saved = PlayerSettings.HideCursor;
  for (const bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "/C" : "no /C");
    // No ASSERT until the setting is back: later tests share the process.
    PlayerSettings.HideCursor = hide;
    UnregisterClassA(kPlayerClassName, instance);
    const int32_t registered = PlayerRegisterClass(instance);
    PlayerSettings.HideCursor = saved;
    EXPECT_EQ(registered, 1);
    WNDCLASSA wc = {};
    const BOOL found = registered && GetClassInfoA(instance, kPlayerClassName, &wc);
    UnregisterClassA(kPlayerClassName, instance);
    EXPECT_TRUE(found);
    if (!found) continue;
    if (!hide) {
      EXPECT_EQ(wc.hCursor, arrow);
    } else {
      ASSERT_NE(wc.hCursor, nullptr);
      EXPECT_NE(wc.hCursor, arrow);
      EXPECT_TRUE(CursorDrawsNothing(wc.hCursor));
    }
  }
  FreeLibrary(program);
}

// ---------------------------------------------------------------- open failures

TEST_F(PlayerTest, FilesThatDoNotOpenShowTheDecoderTextAndEndWithOne) {
  const std::string missing = C().folder.Path("missing.vxo");
  const std::string missingPart = C().folder.Path("missing.bin");
  struct Case {
    std::string name;
    std::string argument;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"missing file", Quoted(missing), OpenErrorTextHere(missing)},
      {"not a Vexo file", Quoted(C().corrupt), OpenErrorTextHere(C().corrupt)},
      {"truncated header", Quoted(C().truncated), OpenErrorTextHere(C().truncated)},
      {"missing file before |", Quoted(missingPart + "|100"), "Error opening file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.text.empty());
    const PlayerResult r = RunPlayer(c.argument);
    ASSERT_TRUE(r.Ended());
    EXPECT_EQ(r.exitCode, 1u);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].caption, "Vexo Error");
    EXPECT_EQ(r.boxes[0].text, c.text);
  }
}

// ---------------------------------------------------------------- playing to the end

TEST_F(PlayerTest, PlaysToTheEndThenShowsTheClosingLogoCentred) {
  PlayerProcess p(PlayerProgramPath(), Quoted(C().shortClip));
  ASSERT_TRUE(p.Started());
  HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
  ASSERT_NE(w, nullptr);
  bool sawClip = false, sawLogo = false;
  DWORD logoAt = 0, goneAt = 0;
  DWORD logoCpuStart = 0, logoCpu = 0;  // processor time over 2000 ms of the logo
  RECT logoRect{};
  const DWORD shownAt = p.NowMs();
  while (p.Running()) {
    if (!IsWindow(w)) {
      goneAt = p.NowMs();
      break;
    }
    const SIZE s = ClientSizeOf(w);
    if (s.cx == LONG(kClipW) && s.cy == LONG(kClipH)) sawClip = true;
    if (s.cx == LONG(kLogoW) && s.cy == LONG(kLogoH) && !sawLogo) {
      sawLogo = true;
      logoAt = p.NowMs();
      logoCpuStart = p.CpuMs();
      Sleep(50);
      logoRect = WindowRectOf(w);
    }
    if (sawLogo && logoCpu == 0 && p.NowMs() >= logoAt + 2000) logoCpu = (p.CpuMs() - logoCpuStart) | 1;
    if (p.NowMs() - shownAt > kPlayerEndMs) break;
    Sleep(5);
  }
  DWORD code = 0;
  ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(p.Boxes().empty());
  EXPECT_TRUE(sawClip);
  // The one-frame logo waits for its time in sleeps: a loop that spun
  // would use a whole processor while it shows.
  std::printf("player processor time %lu ms over 2000 ms of the logo\n", static_cast<unsigned long>(logoCpu));
  EXPECT_NE(logoCpu, 0u);
  EXPECT_LT(logoCpu, 1000u);
  // 10 frames at 50 fps, then the logo's 2250 ms.
  EXPECT_GE(p.RunMs(), kLogoMs + 150);
  ASSERT_TRUE(sawLogo) << "the window never took the logo's size";
  ASSERT_NE(goneAt, 0u);
  // The logo stays 2250 ms, then the window goes.
  EXPECT_GE(goneAt - logoAt, kLogoMs - 300);
  // Under Wine, hiding the player's active window takes about 2 s more when
  // it was started by this test program (not when started from a shell).
  EXPECT_LE(goneAt - logoAt, kLogoMs + 3000);
  // Placed at ((screen - logo) / 2) with the window's outer size; the
  // surface may move the picture right to its screen's pixel alignment.
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_GE(logoRect.left, (sw - int(kLogoW)) / 2);
  EXPECT_LE(logoRect.left, (sw - int(kLogoW)) / 2 + 7);
  EXPECT_EQ(logoRect.top, (sh - int(kLogoH)) / 2);
}

TEST_F(PlayerTest, SummaryCountsEveryLoop) {
  struct Case {
    const char* switches;
    int frames;
  };
  for (const Case& c : {Case{"/S", 10}, Case{"/S /L3", 30}}) {
    SCOPED_TRACE(c.switches);
    const PlayerResult r = RunPlayer(Quoted(C().shortClip) + " /B2 " + c.switches);
    ASSERT_TRUE(r.Ended());
    EXPECT_EQ(r.exitCode, 0u);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].caption, "Vexo Playback Summary");
    EXPECT_EQ(SummaryFramesPlayed(r.boxes[0].text), c.frames) << r.boxes[0].text;
    EXPECT_NE(r.boxes[0].text.find("Video: 80 x 60 at 50.0 frames/sec\nTotal frames: 10\n"), std::string::npos)
        << r.boxes[0].text;
    EXPECT_GE(r.runMs, DWORD(c.frames) * 20 + kLogoMs - 50);
  }
}

TEST_F(PlayerTest, ANameWithoutExtensionGetsVxo) {
  std::string name = C().shortClip;
  name.resize(name.size() - 4);
  const PlayerResult r = RunPlayer(Quoted(name) + " /S /B2");
  ASSERT_TRUE(r.Ended());
  EXPECT_EQ(r.exitCode, 0u);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].caption, "Vexo Playback Summary");
  EXPECT_EQ(SummaryFramesPlayed(r.boxes[0].text), 10);
}

// Two names and /L2: the list plays twice, each file once per pass, in
// order. The summary describes the handle open at the end: the last file.
TEST_F(PlayerTest, AListPlaysInOrderOncePerPass) {
  PlayerProcess p(PlayerProgramPath(), Quoted(C().a) + " " + Quoted(C().b) + " /L2 /S /B2");
  ASSERT_TRUE(p.Started());
  HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
  ASSERT_NE(w, nullptr);
  std::string order, when;  // the files in the order shown, and from when
  const auto clipSized = [&] {
    const SIZE s = ClientSizeOf(w);
    return s.cx == LONG(kClipW) && s.cy == LONG(kClipH);
  };
  const DWORD shownAt = p.NowMs();
  while (p.Running() && p.NowMs() - shownAt < kPlayerEndMs) {
    // A pixel read while the window turns into the logo's is no clip's.
    if (clipSized()) {
      const int shown = FrameAtCentre(w);
      const char c = shown == 0 ? 'A' : shown == 2 ? 'B' : 0;
      if (c && clipSized() && (order.empty() || order.back() != c)) {
        order += c;
        when += std::string(1, c) + " at " + std::to_string(p.NowMs()) + " ms" + OtherPlayersOnTheDisplay(p) + "; ";
      }
    }
    Sleep(5);
  }
  DWORD code = 0;
  ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(order, "ABAB") << when << "ended at " << p.RunMs() << " ms";
  const std::vector<PlayerBox> boxes = p.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Vexo Playback Summary");
  EXPECT_EQ(SummaryFramesPlayed(boxes[0].text), 12) << boxes[0].text;
}

// ---------------------------------------------------------------- keys

// The state a key leaves an endless clip in, once the player handled it:
// the frame stands still over a fixed window, or it moves on or the window
// takes the logo's size (or the program ends) within a generous one.
After StateAfterInput(PlayerProcess& p, HWND w, After expected) {
  return ClipStateAfterInput(p, w, kClipSize, expected == After::Paused ? kStandStillMs : kPlayerEndMs);
}

TEST_F(PlayerTest, KeysAndTheirMasks) {
  struct Case {
    const char* switches;
    char key;
    After expected;
  };
  const std::vector<Case> cases = {
      {"", ' ', After::Paused}, {"/U1", ' ', After::Moving}, {"", '.', After::Ended},
      {"/U2", '.', After::Moving}, {"", 27, After::Ended},   {"/U4", 27, After::Moving},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("switches '") + c.switches + "', key " + std::to_string(int(c.key)));
    PlayerProcess p(PlayerProgramPath(), Quoted(C().keys) + " /L0 /B2 " + c.switches);
    ASSERT_TRUE(p.Started());
    HWND w = WaitForPlayingClip(p);
    ASSERT_NE(w, nullptr) << "the clip never played with the focus";
    PostChar(w, c.key);
    const After got = StateAfterInput(p, w, c.expected);
    EXPECT_EQ(got, c.expected) << "got " << AfterName(got) << OtherPlayersOnTheDisplay(p);
    // End the run with a key the mask leaves working.
    if (p.Running()) PostChar(w, std::string(c.switches) == "/U4" ? '.' : 27);
    DWORD code = 0;
    ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
    EXPECT_EQ(code, 0u);
  }
}

// Space pauses, Enter while paused shows one more frame and stays paused,
// Space resumes.
TEST_F(PlayerTest, EnterWhilePausedStepsOneFrame) {
  PlayerProcess p(PlayerProgramPath(), Quoted(C().keys) + " /L0 /B2");
  ASSERT_TRUE(p.Started());
  HWND w = WaitForPlayingClip(p);
  ASSERT_NE(w, nullptr) << "the clip never played with the focus";
  PostChar(w, ' ');
  ASSERT_TRUE(PostedMessagesHandled(w));
  Sleep(kScreenSettleMs);
  const int paused = FrameAtCentre(w);
  ASSERT_GE(paused, 0);
  Sleep(kStandStillMs);
  EXPECT_EQ(FrameAtCentre(w), paused) << OtherPlayersOnTheDisplay(p);
  PostChar(w, 13);
  ASSERT_TRUE(PostedMessagesHandled(w));
  // The step shows once the player's loop comes round to it.
  WaitUntil([&] { return FrameAtCentre(w) != paused; }, kPlayerEndMs);
  Sleep(kScreenSettleMs);
  const int stepped = FrameAtCentre(w);
  EXPECT_EQ(stepped, (paused + 1) % 20) << OtherPlayersOnTheDisplay(p);
  Sleep(kStandStillMs);
  EXPECT_EQ(FrameAtCentre(w), stepped) << "Enter must leave the clip paused" << OtherPlayersOnTheDisplay(p);
  PostChar(w, ' ');
  EXPECT_EQ(ClipStateAfterInput(p, w, kClipSize, kPlayerEndMs), After::Moving)
      << "Space must resume" << OtherPlayersOnTheDisplay(p);
  PostChar(w, 27);
  DWORD code = 0;
  ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
  EXPECT_EQ(code, 0u);
}

// "." and Esc end the clip early (fewer frames in the summary) unless
// masked; either way the closing logo follows.
TEST_F(PlayerTest, EarlyEndAndQuitCountFewerFrames) {
  struct Case {
    const char* switches;
    char key;
    bool all;
  };
  for (const Case& c : {Case{"", '.', false}, Case{"", 27, false}, Case{"/U2", '.', true}, Case{"/U4", 27, true}}) {
    SCOPED_TRACE(std::string("switches '") + c.switches + "', key " + std::to_string(int(c.key)));
    PlayerProcess p(PlayerProgramPath(), Quoted(C().keys) + " /S /B2 " + c.switches);
    ASSERT_TRUE(p.Started());
    HWND w = WaitForPicture(p);
    ASSERT_NE(w, nullptr);
    Sleep(500);
    const DWORD keyAt = p.NowMs();
    PostChar(w, c.key);
    DWORD code = 0;
    ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_GE(p.RunMs() - keyAt, kLogoMs - 300) << "the closing logo follows";
    const std::vector<PlayerBox> boxes = p.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const int played = SummaryFramesPlayed(boxes[0].text);
    if (c.all) {
      EXPECT_EQ(played, 20);
    } else {
      EXPECT_GT(played, 0);
      EXPECT_LT(played, 15);
    }
  }
}

// Losing the focus pauses unless /J; getting it back resumes.
TEST_F(PlayerTest, FocusLossPausesUnlessJ) {
  for (const char* switches : {"", "/J"}) {
    SCOPED_TRACE(switches);
    HostWindow host(700, 500, 120, 90);
    PlayerProcess p(PlayerProgramPath(), Quoted(C().keys) + " /L0 /B2 " + switches);
    ASSERT_TRUE(p.Started());
    HWND w = WaitForPlayingClip(p);
    ASSERT_NE(w, nullptr) << "the clip never played with the focus";
    host.TakeFocus();
    ASSERT_TRUE(WaitForFocus(w, false)) << "the host never took the focus";
    const After expected = *switches ? After::Moving : After::Paused;
    const After unfocused = StateAfterInput(p, w, expected);
    EXPECT_EQ(unfocused, expected) << AfterName(unfocused) << OtherPlayersOnTheDisplay(p);
    if (!*switches) {
      // Back to the player: it plays on.
      SetForegroundWindow(w);
      ASSERT_TRUE(WaitForFocus(w, true)) << "the player never got the focus back";
      const After refocused = StateAfterInput(p, w, After::Moving);
      EXPECT_EQ(refocused, After::Moving) << AfterName(refocused) << OtherPlayersOnTheDisplay(p);
    }
    PostChar(w, 27);
    DWORD code = 0;
    ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
    EXPECT_EQ(code, 0u);
  }
}

// ---------------------------------------------------------------- window size and place

TEST_F(PlayerTest, WindowSizeStyleAndPlace) {
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    const char* switches;
    std::function<void(HWND)> check;
  };
  const std::vector<Case> cases = {
      {"",
       [&](HWND w) {
         const RECT r = WindowRectOf(w);
         const SIZE s = ClientSizeOf(w);
         EXPECT_EQ(s.cx, LONG(kClipW));
         EXPECT_EQ(s.cy, LONG(kClipH));
         // Centred, rounded down to 4, then moved right to the surface's
         // pixel alignment (at most 7).
         const LONG x = ((sw - (r.right - r.left)) / 2) & ~3;
         EXPECT_GE(r.left, x);
         EXPECT_LE(r.left, x + 7);
         EXPECT_EQ(r.top, (sh - (r.bottom - r.top)) / 2);
         EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_CAPTION);
         EXPECT_TRUE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
         EXPECT_FALSE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
         char title[64] = {};
         GetWindowTextA(w, title, sizeof title);
         EXPECT_STREQ(title, "Vexo Video Player");
       }},
      {"/X100 /Y80",
       [&](HWND w) {
         const RECT r = WindowRectOf(w);
         EXPECT_GE(r.left, 100);
         EXPECT_LE(r.left, 107);
         EXPECT_EQ(r.top, 80);
       }},
      {"/I1",
       [&](HWND w) {
         EXPECT_FALSE(GetWindowLongA(w, GWL_STYLE) & WS_CAPTION);
         EXPECT_TRUE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
       }},
      {"/I102",
       [&](HWND w) {
         EXPECT_FALSE(GetWindowLongA(w, GWL_STYLE) & WS_CAPTION);
         EXPECT_FALSE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
         EXPECT_TRUE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
         const RECT r = WindowRectOf(w);
         EXPECT_EQ(r.right - r.left, LONG(kClipW));
         EXPECT_EQ(r.bottom - r.top, LONG(kClipH));
       }},
      {"/W-2 /H-2",
       [&](HWND w) {
         const SIZE s = ClientSizeOf(w);
         EXPECT_EQ(s.cx, LONG(2 * kClipW));
         EXPECT_EQ(s.cy, LONG(2 * kClipH));
       }},
      {"/W-1 /H-1 /I2",
       [&](HWND w) {
         // Fitted to the screen keeping the clip's 4:3 shape.
         const SIZE s = ClientSizeOf(w);
         const LONG fitW = LONG(kClipW) * sh / LONG(kClipH);
         if (sw < fitW) {
           EXPECT_EQ(s.cx, sw);
           EXPECT_EQ(s.cy, LONG(kClipH) * sw / LONG(kClipW));
         } else {
           EXPECT_EQ(s.cx, fitW);
           EXPECT_EQ(s.cy, sh);
         }
       }},
      {"/R",
       [&](HWND w) {
         // A black window over the whole screen, the clip centred in it.
         const RECT r = WindowRectOf(w);
         EXPECT_LE(r.left, 0);
         EXPECT_LE(r.top, 0);
         EXPECT_GE(r.right, sw);
         EXPECT_GE(r.bottom, sh);
         EXPECT_LE(ColourDistance(ReadScreen(5, 5, 1, 1)[0], 0), 8) << "the background is black";
         EXPECT_GE(FrameColourIndex(ReadScreen(sw / 2, sh / 2, 1, 1)[0]), 0) << "the clip is in the middle";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    PlayerProcess p(PlayerProgramPath(), Quoted(C().keys) + " /L0 /B2 " + c.switches);
    ASSERT_TRUE(p.Started());
    HWND w = WaitForPicture(p);
    ASSERT_NE(w, nullptr);
    Sleep(300);
    c.check(w);
    PostChar(w, 27);
    DWORD code = 0;
    ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
    EXPECT_EQ(code, 0u);
  }
}

// ---------------------------------------------------------------- the picture

TEST_F(PlayerTest, ThePictureIsTheDecodedFrame) {
  uint32_t fw = 0, fh = 0;
  const std::vector<uint32_t> frame = DecodeFrameHere(C().blocks, 1, 7, &fw, &fh);
  ASSERT_EQ(fw, 160u);
  ASSERT_EQ(fh, 120u);
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const std::string switches = scale == 2 ? " /W-2 /H-2" : "";
    PlayerProcess p(PlayerProgramPath(), Quoted(C().blocks) + " /L0 /B2" + switches);
    ASSERT_TRUE(p.Started());
    HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
    ASSERT_NE(w, nullptr);
    const SIZE s = ClientSizeOf(w);
    ASSERT_EQ(s.cx, LONG(fw) * scale);
    ASSERT_EQ(s.cy, LONG(fh) * scale);
    // The still picture reaches the screen once Wine shows the first frames.
    const std::string wrong = WaitForScreen(p, [&] {
      const POINT o = ClientOriginOf(w);
      const std::vector<uint32_t> shot = ReadScreen(o.x, o.y, s.cx, s.cy);
      int bad = 0, worst = 0;
      std::string first;
      for (uint32_t y = 4; y < fh; y += 8)
        for (uint32_t x = 4; x < fw; x += 8) {
          const uint32_t want = frame[size_t(y) * fw + x];
          const uint32_t got = shot[size_t(y * scale) * s.cx + x * scale] & 0xFFFFFF;
          const int d = ColourDistance(want, got);
          worst = std::max(worst, d);
          if (d > 6) {
            if (!bad) {
              char t[96];
              std::snprintf(t, sizeof t, "at (%u,%u): screen %06X, decoded %06X", x, y, got, want);
              first = t;
            }
            ++bad;
          }
        }
      return bad ? std::to_string(bad) + " unlike, " + first + ", worst difference " + std::to_string(worst)
                 : std::string();
    });
    EXPECT_EQ(wrong, "");
    PostChar(w, 27);
    DWORD code = 0;
    ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
    EXPECT_EQ(code, 0u);
  }
}

// ---------------------------------------------------------------- embedded videos

TEST_F(PlayerTest, ASelfPlayingCopyPlaysItsAppendedVideo) {
  const std::string copy = C().folder.Path("selfplay.exe");
  ASSERT_TRUE(MakeSelfPlayingCopy(PlayerProgramPath(), C().shortClip, copy, "/L2 /S /B2"))
      << "the player has no record of 512 '~'";
  const PlayerResult r = RunPlayer("", kPlayerRunMs, {}, copy);
  ASSERT_TRUE(r.Ended());
  EXPECT_EQ(r.exitCode, 0u);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].caption, "Vexo Playback Summary");
  EXPECT_EQ(SummaryFramesPlayed(r.boxes[0].text), 20) << r.boxes[0].text;
}

TEST_F(PlayerTest, APlainCopyWithoutNamesShowsTheHelp) {
  // The record holds only '~': nothing to play.
  const std::string copy = C().folder.Path("plain.exe");
  WriteWholeFile(copy, ReadWholeFile(PlayerProgramPath()));
  const PlayerResult r = RunPlayer("", kPlayerRunMs, {}, copy);
  ASSERT_TRUE(r.Ended());
  EXPECT_EQ(r.exitCode, 1u);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].caption, "Vexo Video Player Help");
}

TEST_F(PlayerTest, AVideoInsideAnotherFilePlaysFromItsOffset) {
  const std::string container = C().folder.Path("container.bin");
  std::vector<uint8_t> bytes(1234, 0xA5);
  const std::vector<uint8_t> clip = ReadWholeFile(C().shortClip);
  bytes.insert(bytes.end(), clip.begin(), clip.end());
  bytes.resize(bytes.size() + 500, 0x33);  // more junk after it
  WriteWholeFile(container, bytes);
  const PlayerResult r = RunPlayer(Quoted(container + "|1234") + " /S /B2");
  ASSERT_TRUE(r.Ended());
  EXPECT_EQ(r.exitCode, 0u);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].caption, "Vexo Playback Summary");
  EXPECT_EQ(SummaryFramesPlayed(r.boxes[0].text), 10) << r.boxes[0].text;
}

// ---------------------------------------------------------------- update check

TEST_F(PlayerTest, AnOldCheckDateAsksOnceAndNoPlaysOn) {
  SetLastVersionCheckDate("2006-07-21");
  const PlayerResult r = RunPlayer(Quoted(C().shortClip) + " /S /B2", kPlayerRunMs, {IDNO});
  ASSERT_TRUE(r.Ended());
  EXPECT_EQ(r.exitCode, 0u);
  ASSERT_EQ(r.boxes.size(), 2u);
  const PlayerBox& ask = r.boxes[0];
  EXPECT_EQ(ask.caption, "New version check...");
  EXPECT_EQ(ask.text,
            "It's been a while since you checked for a more recent Vexo version.\n\nWould you like to check for a "
            "newer version of Vexo on the Internet?\n\nIf you choose to check for a new version, Vexo will close to "
            "allow the update to install.");
  EXPECT_TRUE(ask.yes);
  EXPECT_TRUE(ask.no);
  EXPECT_EQ(r.boxes[1].caption, "Vexo Playback Summary");
  EXPECT_EQ(SummaryFramesPlayed(r.boxes[1].text), 10);
  EXPECT_EQ(LastVersionCheckDate(), TodayDateText());

  // Asked today: the next run is quiet.
  const PlayerResult again = RunPlayer(Quoted(C().shortClip) + " /B2");
  ASSERT_TRUE(again.Ended());
  EXPECT_EQ(again.exitCode, 0u);
  EXPECT_TRUE(again.boxes.empty());
}

}  // namespace
