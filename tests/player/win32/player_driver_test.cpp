// zel-test: programs
// The driver tells apart a program that could not start, one killed when
// its wait ran out and one that ended: a failing player test must say
// which of these happened.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/player/win32/player_driver.h"
#include "tests/support/player/win32/thread_backtraces.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Processes of this Wine prefix (or Windows session) with the given name.
int ProcessesNamed(const char* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (lstrcmpiA(entry.szExeFile, name) == 0) ++count;
  CloseHandle(snapshot);
  return count;
}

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
  // Taken before the kill: the player's threads, its own code among their frames.
  EXPECT_TRUE(Contains(p.ThreadsAtTimeOut(), "Backtracing for thread")) << p.ThreadsAtTimeOut();
  EXPECT_TRUE(Contains(p.ThreadsAtTimeOut(), "(vexoplay.exe)")) << p.ThreadsAtTimeOut();
  EXPECT_TRUE(Contains(p.ThreadsAtTimeOut(), "in vexoplay")) << p.ThreadsAtTimeOut();
  EXPECT_EQ(ProcessesNamed("winedbg.exe"), 0);
}

// A debugger that does not finish in its time is killed and waited for,
// and the answer says that there are no backtraces; nothing of it stays.
TEST(PlayerDriver, BacktracesCutShortSayWhyAndLeaveNoDebuggerBehind) {
  QuietUpdateCheck();
  ScratchFolder folder;
  const std::string clip = folder.Path("long.vxo");
  ASSERT_TRUE(MakeToneClip(clip, 0, 10));
  PlayerProcess p(PlayerProgramPath(), "\"" + clip + "\" /Z");
  ASSERT_TRUE(p.Started());
  ASSERT_NE(p.WaitForWindow("VexoWin", kPlayerStartMs), nullptr);
  const DWORD begin = GetTickCount();
  const std::string threads = ThreadBacktraces(p.Pid(), 1);
  EXPECT_LT(GetTickCount() - begin, 60000u);  // 1 ms, the kill and its wait, a slow start
  EXPECT_TRUE(Contains(threads, "killed") || Contains(threads, "no backtraces")) << threads;
  EXPECT_EQ(ProcessesNamed("winedbg.exe"), 0);
}

TEST(PlayerDriver, BacktracesOfAProgramThatHasEndedSaySo) {
  QuietUpdateCheck();
  ScratchFolder folder;
  const std::string clip = folder.Path("short.vxo");
  ASSERT_TRUE(MakeToneClip(clip, 0, 1));
  PlayerProcess p(PlayerProgramPath(), "\"" + clip + "\" /Z");
  ASSERT_TRUE(p.Started());
  ASSERT_TRUE(p.Wait(kPlayerEndMs));
  EXPECT_EQ(ThreadBacktraces(p.Pid()), "no backtraces: the process has no threads (it has ended)");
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
