// The play loop's state machine and the player's controls, against a fake
// decoder, clock and window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "player/play_loop.h"
#include "player/play_loop_test_seams.h"
#include "player/player_settings.h"
#include "runtime/vexo_handle.h"
#include "tests/support/scoped_seam.h"

namespace {

// A fake video of Frames frames: frame steps go through PlayerCountLoop as
// the real one does.
struct FakeWorld {
  VexoHandle handle{};
  uint32_t Frames = 4;
  uint32_t Frame = 1;
  // Time moves just in Sleep and in logo steps; an ordinary frame step leaves it alone.
  uint32_t Now = 1000;
  uint32_t OverSleep = 0;  // ms a sleep lasts longer than asked
  int Steps = 0, LogoSteps = 0, Logos = 0, Destroys = 0;
  bool QuitPosted = false;
  bool LogoOpens = true;
  uint32_t WaitAnswer = 0;  // what ShouldWait says
  int FailReadAtStep = 0;   // this frame step finds its frame unreadable (0 never)
  std::vector<uint32_t> Sleeps;
  std::vector<int32_t> Pauses;
  int Summaries = 0;
  int Pumps = 0;
  // Runs inside each pump after Pumps has gone up, so a test picks its pass by that number, and a
  // quit posted here counts in the same pump.
  std::function<void(FakeWorld&)> OnPump;
};

// kOps passes a null context, so the fakes find the current test's world through this pointer.
FakeWorld* gWorld = nullptr;

uint32_t FakeWait(VexoHandle*) { return gWorld->WaitAnswer; }
int32_t FakePause(VexoHandle*, int32_t p) {
  gWorld->Pauses.push_back(p);
  return p;
}
void FakeSummary(VexoSummary* s, VexoHandle*) {
  ++gWorld->Summaries;
  s->FramesPlayed = uint32_t(gWorld->Steps);
}

int Pump(void*) {
  FakeWorld& w = *gWorld;
  ++w.Pumps;
  if (w.Pumps > 200000) return 2;  // a runaway loop fails the test instead of hanging
  if (w.OnPump) w.OnPump(w);
  // Comes after OnPump, so a quit posted there or earlier by Destroy ends the loop in this pass.
  if (w.QuitPosted) return 2;
  return 0;
}
uint32_t Now(void*) { return gWorld->Now; }
void Sleep(void*, uint32_t ms) {
  gWorld->Sleeps.push_back(ms);
  gWorld->Now += ms + gWorld->OverSleep;
}
void Step(void*) {
  FakeWorld& w = *gWorld;
  if (PlayerState.LogoMode) {
    ++w.LogoSteps;
    // The logo ends by the clock: at 100 ms a step, 23 steps are enough to pass its 2250 ms.
    w.Now += 100;
    return;
  }
  ++w.Steps;
  // Leaves before Frame moves or a play is counted, so ReadFailed is the only sign the loop gets.
  if (w.Steps == w.FailReadAtStep) {
    PlayerState.ReadFailed = 1;
    return;
  }
  // The || asks PlayerCountLoop on the last frame alone, so each play is counted once. A nonzero
  // answer starts again at frame 1; zero leaves Frame where it is.
  if (w.Frame != w.Frames || PlayerCountLoop()) w.Frame = w.Frame == w.Frames ? 1 : w.Frame + 1;
}
void Logo(void*) {
  FakeWorld& w = *gWorld;
  ++w.Logos;
  // Taken before LogoMode is set, while the counters are still those of the video.
  PlayerTakeSummary();
  PlayerState.LogoMode = 1;
  if (!w.LogoOpens) {
    PlayerState.Handle = nullptr;
    PlayerState.LogoEndTime = 0;
    return;
  }
  PlayerSettings.Loops = -1;
  PlayerState.LogoEndTime = w.Now + 2250;
}
void Destroy(void*) {
  ++gWorld->Destroys;
  gWorld->QuitPosted = true;
}

const PlayLoopOps kOps{nullptr, Pump, Now, Sleep, Step, Logo, Destroy};

class PlayerLoop : public ::testing::Test {
 protected:
  // Settings, state and both name buffers are globals that outlive a test. The handle is set after
  // PlayerStateReset, an order that tests resetting halfway keep too.
  void SetUp() override {
    PlayerSettingsReset();
    PlayerStateReset();
    std::memset(CommandBuffer, 0, sizeof CommandBuffer);
    std::memset(ListBackup, 0, sizeof ListBackup);
    gWorld = &world;
    PlayerState.Handle = &world.handle;
  }
  void TearDown() override {
    // world dies with the fixture, so no global may go on pointing into it.
    PlayerState.Handle = nullptr;
    gWorld = nullptr;
  }
  static constexpr PlayerDecoderOps kFakeDecoder{FakeWait, FakePause, FakeSummary};
  ScopedSeam<const PlayerDecoderOps*> decoder_{PlayerSetDecoderOpsForTest, &kFakeDecoder};
  FakeWorld world;
};

TEST_F(PlayerLoop, LoopsThenClosingLogoThenQuit) {
  PlayerSettings.Loops = 3;
  EXPECT_EQ(PlayerRunLoop(kOps), PlayLoopResult::Quit);
  EXPECT_EQ(world.Steps, 12);  // three plays of four frames
  EXPECT_EQ(world.Logos, 1);
  EXPECT_EQ(world.Destroys, 1);
  EXPECT_GT(world.LogoSteps, 0);
  EXPECT_GE(world.Now, PlayerState.LogoEndTime);
  EXPECT_EQ(world.Summaries, 1);
  // FakeSummary copies the step count of its moment: 12, as the logo had not yet started.
  EXPECT_EQ(PlayerState.Summary.FramesPlayed, 12u);
}

TEST_F(PlayerLoop, NamesLeftMeanTheNextFileAndPassesReplayTheList) {
  std::strcpy(CommandBuffer, " b.vxo");
  // Loops is 1 after the reset, so one play of four frames ends the file; the name still in the
  // buffer then keeps the logo away.
  EXPECT_EQ(PlayerRunLoop(kOps), PlayLoopResult::NextFile);
  EXPECT_EQ(world.Steps, 4);
  EXPECT_EQ(world.Logos, 0);
  EXPECT_EQ(world.Pauses.back(), 1);

  // Last name of the first of two passes: the list comes back.
  CommandBuffer[0] = 0;
  std::strcpy(ListBackup, "a.vxo b.vxo");
  PlayerSettings.ListLoops = 2;
  PlayerSettings.Loops = 1;
  // With the buffer empty but a pass left, the backup is copied back and ListLoops goes from 2 to
  // 1.
  EXPECT_EQ(PlayerRunLoop(kOps), PlayLoopResult::NextPass);
  EXPECT_STREQ(CommandBuffer, "a.vxo b.vxo");
  EXPECT_EQ(PlayerSettings.ListLoops, 1);
}

TEST_F(PlayerLoop, EndlessListNeverReachesTheLogo) {
  // 0 means endless: the count drops below zero on the first pass and stays there, so it never
  // arrives at a last pass.
  PlayerSettings.ListLoops = 0;
  std::strcpy(ListBackup, "a b");
  for (int pass = 0; pass < 5; ++pass) {
    CommandBuffer[0] = 0;
    PlayerSettings.Loops = 1;
    ASSERT_EQ(PlayerRunLoop(kOps), PlayLoopResult::NextPass) << pass;
    EXPECT_LT(PlayerSettings.ListLoops, 0);
  }
}

TEST_F(PlayerLoop, QuitRequestEndsTheVideoEvenWhileWaiting) {
  world.WaitAnswer = 1;  // the next frame is never due
  PlayerSettings.Loops = 0;
  std::strcpy(CommandBuffer, "more.vxo");
  world.OnPump = [](FakeWorld& w) {
    if (w.Pumps == 5 && !PlayerState.LogoMode) PlayerQuitRequest();
  };
  EXPECT_EQ(PlayerRunLoop(kOps), PlayLoopResult::Quit);
  EXPECT_EQ(world.Logos, 1);  // the names were dropped
  EXPECT_EQ(world.Summaries, 2);  // at the request and at the logo
  EXPECT_EQ(PlayerSettings.ListLoops, 0);
}

TEST_F(PlayerLoop, QuitDuringTheLogoEndsIt) {
  world.OnPump = [](FakeWorld& w) {
    // LogoSteps may still be 2 on a later pump; the QuitState test keeps the request from being
    // made again.
    if (PlayerState.LogoMode && w.LogoSteps == 2 && PlayerState.QuitState == 0) PlayerQuitRequest();
  };
  EXPECT_EQ(PlayerRunLoop(kOps), PlayLoopResult::Quit);
  EXPECT_EQ(PlayerState.QuitState, 2);
  EXPECT_EQ(world.Destroys, 1);
  // Two logo steps take 200 of the 2250 ms, so the logo was cut short rather than run out.
  EXPECT_LT(world.Now, PlayerState.LogoEndTime);
}

TEST_F(PlayerLoop, LogoThatDoesNotOpenEndsAtOnceWithoutAFrameStep) {
  world.LogoOpens = false;
  EXPECT_EQ(PlayerRunLoop(kOps), PlayLoopResult::Quit);
  EXPECT_EQ(world.LogoSteps, 0);
  EXPECT_EQ(world.Destroys, 1);
}

TEST_F(PlayerLoop, AFrameThatCannotBeReadEndsTheFileAsAFailure) {
  // Endless play of a list: without the failure this loop would never end.
  PlayerSettings.Loops = 0;
  std::strcpy(CommandBuffer, "more.vxo");
  // The second frame of the second play: the failure must also be noticed after a loop has gone
  // round.
  world.FailReadAtStep = 6;
  EXPECT_EQ(PlayerRunLoop(kOps), PlayLoopResult::ReadFailed);
  EXPECT_EQ(world.Steps, 6);
  EXPECT_EQ(world.Logos, 0);
  ASSERT_FALSE(world.Pauses.empty());
  EXPECT_EQ(world.Pauses.back(), 1);  // silent while the box is up
}

TEST_F(PlayerLoop, SleepsAreShortAndOversleepIsPaidBack) {
  world.WaitAnswer = 1;
  PlayerState.Paused = ~0;
  world.OverSleep = 0;
  world.OnPump = [](FakeWorld& w) {
    if (w.Pumps == 200) w.QuitPosted = true;
  };
  EXPECT_EQ(PlayerRunLoop(kOps), PlayLoopResult::Quit);
  for (uint32_t ms : world.Sleeps) EXPECT_LE(ms, 10u);
  ASSERT_FALSE(world.Sleeps.empty());
  EXPECT_EQ(world.Sleeps.front(), 6u);  // a waiting, paused pass: 1 + 5

  // A sleep far too long puts the debt at -100: the next passes do not sleep.
  world = FakeWorld{};
  PlayerState.Paused = 0;
  world.WaitAnswer = 1;
  world.OverSleep = 1000;
  world.OnPump = [](FakeWorld& w) {
    // Just the first sleep overruns, moving the clock by 1 + 1000 ms; later ones are exact and add
    // no debt.
    if (w.Pumps == 2) w.OverSleep = 0;
    if (w.Pumps == 150) w.QuitPosted = true;
  };
  PlayerRunLoop(kOps);
  // First pass sleeps (debt 1), then 100 passes pay back -100, then sleeps again.
  ASSERT_GE(world.Sleeps.size(), 2u);
  // Pump 150 posts the quit, so 149 passes can sleep. Pass 1 does, passes 2 to 101 pay back, and
  // passes 102 to 149 sleep again: 1 + 48 = 49.
  EXPECT_EQ(world.Sleeps.size(), 149u - 101u + 1u);
}

TEST_F(PlayerLoop, UnfocusedPassesSleepUnlessKeepPlaying) {
  world.WaitAnswer = 1;
  PlayerState.Focus = 0;
  world.OnPump = [](FakeWorld& w) {
    if (w.Pumps == 3) w.QuitPosted = true;
  };
  PlayerRunLoop(kOps);
  ASSERT_FALSE(world.Sleeps.empty());
  EXPECT_EQ(world.Sleeps.front(), 6u);

  // Assigning in place keeps the address, so pointers to world stay good. PlayerState is not
  // reset: Focus is still 0, and KeepPlaying alone takes the sleep from 6 to 1.
  world = FakeWorld{};
  world.WaitAnswer = 1;
  PlayerSettings.KeepPlaying = true;
  world.OnPump = [](FakeWorld& w) {
    if (w.Pumps == 3) w.QuitPosted = true;
  };
  PlayerRunLoop(kOps);
  ASSERT_FALSE(world.Sleeps.empty());
  EXPECT_EQ(world.Sleeps.front(), 1u);
}

TEST_F(PlayerLoop, PreviewHandlesOnlyMessagesAtFirst) {
  // The | 1 keeps the start nonzero, since 0 means no preview: 1000 becomes 1001.
  PlayerState.PreviewStart = world.Now | 1;
  // No step count is -1, so the check below fails if the callback never records one.
  int stepsDuringQuiet = -1;
  world.OnPump = [&stepsDuringQuiet](FakeWorld& w) {
    if (PlayerState.PreviewStart && w.Now - PlayerState.PreviewStart >= 499) stepsDuringQuiet = w.Steps;
  };
  PlayerRunLoop(kOps);
  EXPECT_EQ(stepsDuringQuiet, 0);
  EXPECT_EQ(world.Steps, 4);
}

// ---------------------------------------------------------------- controls

class PlayerControls : public PlayerLoop {};

TEST_F(PlayerControls, SpaceEnterEscAndDot) {
  PlayerOnChar(' ');
  EXPECT_EQ(PlayerState.Paused, ~0);
  EXPECT_EQ(world.Pauses, std::vector<int32_t>{~0});
  PlayerOnChar(13);  // resumes for one frame, stays paused
  EXPECT_EQ(PlayerState.Paused, ~0);
  EXPECT_EQ(world.Pauses.back(), 0);
  PlayerOnChar(' ');
  EXPECT_EQ(PlayerState.Paused, 0);
  EXPECT_EQ(world.Pauses.back(), 0);
  PlayerOnChar('.');
  EXPECT_EQ(PlayerState.EndOfVideo, 1);
  EXPECT_EQ(PlayerOnChar(27), 1);
  EXPECT_EQ(PlayerState.QuitState, 1);
  EXPECT_EQ(CommandBuffer[0], 0);
}

TEST_F(PlayerControls, ControlMaskTurnsKeysOff) {
  // Mask 1 turns off Space and Enter, 2 the dot and 4 Esc. PlayerOnChar still returns 1 for such a
  // key.
  struct Case {
    int32_t Mask;
    uint32_t Key;
  } cases[] = {{1, ' '}, {1, 13}, {2, '.'}, {4, 27}};
  for (const Case& c : cases) {
    PlayerStateReset();
    PlayerState.Handle = &world.handle;
    world.Pauses.clear();
    PlayerSettings.ControlMask = c.Mask;
    EXPECT_EQ(PlayerOnChar(c.Key), 1);
    EXPECT_TRUE(world.Pauses.empty()) << c.Key;
    EXPECT_EQ(PlayerState.Paused, 0) << c.Key;
    EXPECT_EQ(PlayerState.EndOfVideo, 0) << c.Key;
    EXPECT_EQ(PlayerState.QuitState, 0) << c.Key;
  }
  // "." during the logo is ignored too.
  PlayerSettings.ControlMask = 0;
  PlayerState.LogoMode = 1;
  PlayerOnChar('.');
  EXPECT_EQ(PlayerState.EndOfVideo, 0);
}

TEST_F(PlayerControls, FocusPausesUnlessKeepPlaying) {
  PlayerOnFocus(false);
  PlayerOnFocus(true);
  // Losing the focus pauses with 1; getting it back hands the decoder the value of Paused, 0 here.
  EXPECT_EQ(world.Pauses, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(PlayerState.Focus, 1);
  // A user pause survives getting the focus back.
  world.Pauses.clear();
  PlayerState.Paused = ~0;
  PlayerOnFocus(false);
  PlayerOnFocus(true);
  EXPECT_EQ(world.Pauses, (std::vector<int32_t>{1, ~0}));
  world.Pauses.clear();
  PlayerSettings.KeepPlaying = true;
  PlayerOnFocus(false);
  EXPECT_TRUE(world.Pauses.empty());
  // Focus is tracked even when KeepPlaying leaves the decoder alone.
  EXPECT_EQ(PlayerState.Focus, 0);
}

bool Refuse(void*) { return false; }
bool Allow(void*) { return true; }

TEST_F(PlayerControls, ClicksPauseAndResumeOrStopASaver) {
  PlayerOnInput(Allow, nullptr);
  EXPECT_EQ(world.Pauses, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(PlayerState.QuitState, 0);

  struct Case {
    uint32_t Mode;
    PlayerPasswordCheck Check;
    // Mode 1 quits though the check refuses, mode 2 follows the check, and 1234 does not quit even
    // when allowed.
    bool Quits;
  } cases[] = {{1, Refuse, true}, {2, Refuse, false}, {2, Allow, true}, {1234, Allow, false}};
  for (const Case& c : cases) {
    PlayerStateReset();
    PlayerState.Handle = &world.handle;
    PlayerState.ScreenSaverMode = c.Mode;
    PlayerOnInput(c.Check, nullptr);
    EXPECT_EQ(PlayerState.QuitState == 1, c.Quits) << c.Mode;
  }
}

TEST_F(PlayerControls, SixthMouseMoveStopsASaver) {
  PlayerState.ScreenSaverMode = 2;
  // Places 0, 3, 6, 9 and 12 are all different, so the repeat of 12 that follows is the first call
  // that may not count.
  for (uint32_t i = 0; i < 5; ++i) PlayerOnMouseMove(i * 3, Allow, nullptr);
  PlayerOnMouseMove(12, Allow, nullptr);  // the same place again: not counted
  EXPECT_EQ(PlayerState.QuitState, 0);
  PlayerOnMouseMove(0x00050005, Allow, nullptr);
  EXPECT_EQ(PlayerState.QuitState, 1);
  EXPECT_EQ(PlayerState.MouseMoves, 0);
}

TEST_F(PlayerControls, NothingReachesAClosedHandle) {
  PlayerState.Handle = nullptr;
  PlayerOnChar(' ');
  PlayerOnChar(13);
  PlayerOnFocus(false);
  PlayerOnInput(Allow, nullptr);
  // Without a handle the request still returns 1 but takes no summary.
  EXPECT_EQ(PlayerQuitRequest(), 1);
  EXPECT_TRUE(world.Pauses.empty());
  EXPECT_EQ(world.Summaries, 0);
}

}  // namespace
