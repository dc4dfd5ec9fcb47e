// zel-test: programs
// The driver tells apart a program that could not start, one killed when
// its wait ran out and one that ended: a failing player test must say
// which of these happened.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/player/win32/player_driver.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PlayerDriver, AProgramThatIsNotThereIsReportedWithTheSystemsError) {
  ScratchFolder folder;
  const std::string missing = folder.Path("no_such_program.exe");
  PlayerProcess p(missing, "");
  const ::testing::AssertionResult started = p.Started();
  EXPECT_FALSE(started);
  EXPECT_EQ(p.Outcome(), RunOutcome::NotStarted);
  EXPECT_TRUE(Contains(started.message(), "could not be started")) << started.message();
  EXPECT_TRUE(Contains(started.message(), "error " + std::to_string(ERROR_FILE_NOT_FOUND))) << started.message();
  // A missing file is no passing trouble: it is tried once.
  EXPECT_TRUE(Contains(started.message(), "(tries: 1)")) << started.message();
  EXPECT_FALSE(p.Wait(1000));

  const PlayerResult r = RunPlayer("", 1000, {}, missing);
  EXPECT_FALSE(r.Ended());
  EXPECT_EQ(r.outcome, RunOutcome::NotStarted);
  EXPECT_TRUE(Contains(r.Ended().message(), "could not be started")) << r.Ended().message();
}

TEST(PlayerDriver, AProgramStillRunningWhenTheWaitEndsIsKilledAndSaysSo) {
  QuietUpdateCheck();
  ScratchFolder folder;
  const std::string clip = folder.Path("long.vxo");
  ASSERT_TRUE(MakeToneClip(clip, 0, 10));
  PlayerProcess p(PlayerProgramPath(), "\"" + clip + "\" /Z");
  ASSERT_TRUE(p.Started());
  ASSERT_NE(p.WaitForWindow("VexoWin", kPlayerStartMs), nullptr);
  const ::testing::AssertionResult waited = p.Wait(200);
  EXPECT_FALSE(waited);
  EXPECT_EQ(p.Outcome(), RunOutcome::TimedOut);
  EXPECT_TRUE(Contains(waited.message(), "killed after the time-out")) << waited.message();
  EXPECT_FALSE(p.Running());
  // Taken before the kill: the player's main thread among them.
  EXPECT_TRUE(Contains(p.ThreadsAtTimeOut(), "Backtracing for thread")) << p.ThreadsAtTimeOut();
  EXPECT_TRUE(Contains(p.ThreadsAtTimeOut(), "vexoplay.exe")) << p.ThreadsAtTimeOut();
}

TEST(PlayerDriver, AProgramThatEndsIsReportedAsEnded) {
  QuietUpdateCheck();
  ScratchFolder folder;
  const std::string clip = folder.Path("short.vxo");
  ASSERT_TRUE(MakeToneClip(clip, 0, 1));
  const PlayerResult r = RunPlayer("\"" + clip + "\" /Z");
  EXPECT_TRUE(r.Ended());
  EXPECT_EQ(r.outcome, RunOutcome::Ended);
  EXPECT_EQ(r.outcomeText, "ended");
}

}  // namespace
