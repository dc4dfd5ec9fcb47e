// zel-test: programs
// The player run as a screen saver: a self-playing copy named *.scr, with
// the settings, run and preview switches the system gives a saver.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/player/win32/player_driver.h"
#include "tests/support/player/win32/player_waits.h"
#include "tests/support/win32/self_play_maker.h"
#include "tests/support/win32/wait_until.h"

namespace {

struct SaverFiles {
  ScratchFolder folder;
  std::string clip;
  std::string saver;  // x.scr
  std::string upper;  // X.SCR
  bool made = false;
};
SaverFiles* gSaver = nullptr;

class PlayerSaverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gSaver = new SaverFiles;
    SaverFiles& s = *gSaver;
    s.clip = s.folder.Path("clip.vxo");
    s.saver = s.folder.Path("x.scr");
    s.upper = s.folder.Path("Y.SCR");
    if (!MakeClip(s.clip, 80, 60, 20, 10, [](uint32_t f, uint32_t, uint32_t) { return FrameColour(f); })) return;
    s.made = MakeSelfPlayingCopy(PlayerProgramPath(), s.clip, s.saver, "") &&
             MakeSelfPlayingCopy(PlayerProgramPath(), s.clip, s.upper, "");
  }
  static void TearDownTestSuite() {
    delete gSaver;
    gSaver = nullptr;
  }
  void SetUp() override {
    QuietUpdateCheck();
    ASSERT_TRUE(gSaver->made) << "no saver copy (the player has no record of 512 '~')";
  }
  const SaverFiles& S() const { return *gSaver; }
};

bool WaitForFrame(HWND w) {
  return WaitUntil([&] { return FrameAtCentre(w) >= 0; }, kPlayerEndMs);
}

TEST_F(PlayerSaverTest, SettingsSayThereAreNone) {
  for (const std::string* saver : {&S().saver, &S().upper}) {
    for (const char* args : {"/c", "-C:1234"}) {
      SCOPED_TRACE(*saver + " " + args);
      const PlayerResult r = RunPlayer(args, kPlayerRunMs, {}, *saver);
      ASSERT_TRUE(r.Ended());
      EXPECT_EQ(r.exitCode, 0u);
      ASSERT_EQ(r.boxes.size(), 1u);
      EXPECT_EQ(r.boxes[0].caption, "Vexo Video Player");
      EXPECT_EQ(r.boxes[0].text, "There are no settings for this screensaver.");
    }
  }
}

TEST_F(PlayerSaverTest, APreviewWithoutAWindowEndsAtOnce) {
  const PlayerResult r = RunPlayer("/p", kPlayerRunMs, {}, S().saver);
  ASSERT_TRUE(r.Ended());
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_TRUE(r.boxes.empty());
}

// Run mode (/s, or no recognised switch): on top, over the whole screen,
// every control key off; a real key, a click, the sixth mouse move or the
// loss of activation ends it.
TEST_F(PlayerSaverTest, RunModeEndsOnUserInputOnly) {
  struct Case {
    const char* args;
    const char* ender;
  };
  const std::vector<Case> cases = {
      {"/s", "key"}, {"", "click"}, {"/S", "mouse"}, {"-s", "deactivation"}, {"/x", "key"},
  };
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.args + "' ended by " + c.ender);
    PlayerProcess p(S().saver, c.args);
    ASSERT_TRUE(p.Started());
    HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(WaitForFrame(w));
    EXPECT_TRUE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(GetWindowLongA(w, GWL_STYLE) & WS_CAPTION);
    const RECT r = WindowRectOf(w);
    EXPECT_LE(r.left, 0);
    EXPECT_LE(r.top, 0);
    EXPECT_GE(r.right, sw);
    EXPECT_GE(r.bottom, sh);

    // Esc, Space and "." are masked: the saver plays on (the closing logo
    // of a quit would keep the window's size but show no frame colour).
    const SIZE whole = ClientSizeOf(w);
    for (char key : {char(27), ' ', '.'}) PostChar(w, key);
    const After afterKeys = ClipStateAfterInput(p, w, whole, kPlayerEndMs);
    EXPECT_TRUE(p.Running());
    EXPECT_EQ(afterKeys, After::Moving) << "the saver after the masked keys: " << AfterName(afterKeys);

    const std::string ender = c.ender;
    if (ender == "key") {
      PostKeyDown(w, VK_SHIFT);
    } else if (ender == "click") {
      PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
      PostMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
    } else if (ender == "mouse") {
      for (int i = 0; i < 3; ++i) PostMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(100 + 7 * i, 200 + 3 * i));
      const After afterMoves = ClipStateAfterInput(p, w, whole, kPlayerEndMs);
      EXPECT_TRUE(p.Running()) << "three mouse moves must not end the saver";
      EXPECT_EQ(afterMoves, After::Moving) << "the saver after three mouse moves: " << AfterName(afterMoves);
      for (int i = 3; i < 6; ++i) PostMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(100 + 7 * i, 200 + 3 * i));
    } else {
      PostMessageA(w, WM_ACTIVATEAPP, FALSE, 0);
    }
    DWORD code = 0;
    ASSERT_TRUE(p.Wait(kPlayerEndMs, &code)) << "the saver did not end";
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(p.Boxes().empty());
  }
}

// /p <window>: the saver plays inside the given window as its child.
TEST_F(PlayerSaverTest, PreviewPlaysAsAChildOfTheGivenWindow) {
  HostWindow host(600, 400, 152, 112);
  ASSERT_NE(host.Handle(), nullptr);
  const std::string args = "/p " + std::to_string(reinterpret_cast<uintptr_t>(host.Handle()));
  PlayerProcess p(S().saver, args);
  ASSERT_TRUE(p.Started());
  HWND child = nullptr;
  while (!child && p.Running() && p.NowMs() < kPlayerStartMs) {
    child = FindWindowExA(host.Handle(), nullptr, "VexoWin", nullptr);
    Sleep(5);
  }
  ASSERT_NE(child, nullptr) << "no VexoWin child in the preview window";
  EXPECT_EQ(GetParent(child), host.Handle());
  EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_CHILD);
  WaitUntil([&] { return IsWindowVisible(child) != FALSE; }, kPlayerEndMs);
  EXPECT_TRUE(IsWindowVisible(child));
  // FitPreviewWindow puts the video at (0, 0) of the player's window, and
  // the saver's black screen-size window starts at the preview's origin.
  // (Wine does not show a foreign process's child on the screen, so the
  // picture itself cannot be read back here.)
  const POINT hostOrigin = ClientOriginOf(host.Handle());
  const POINT childOrigin = ClientOriginOf(child);
  EXPECT_EQ(childOrigin.x, hostOrigin.x);
  EXPECT_EQ(childOrigin.y, hostOrigin.y);
  Sleep(300);
  EXPECT_TRUE(p.Running());
  // The system ends a preview by destroying its window.
  host.Destroy();
  DWORD code = 0;
  ASSERT_TRUE(p.Wait(kPlayerEndMs, &code)) << "the preview did not end with its window";
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(p.Boxes().empty());
}

}  // namespace
