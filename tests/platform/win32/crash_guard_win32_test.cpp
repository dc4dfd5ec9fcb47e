// The Windows guarded call: faults inside system code called from the
// routine, faults raised as exceptions, and what the guard leaves alone.
#include "platform/crash_guard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace {

volatile uintptr_t gBadAddress = 16;  // volatile: the compiler cannot see it

BOOL CALLBACK CrashingEnumProc(HWND, LPARAM) {
  *reinterpret_cast<volatile int*>(gBadAddress) = 1;
  return TRUE;
}

int FaultInsideSystemCallback(void*) {
  // The fault happens in our callback with user32's frames below it.
  EnumWindows(CrashingEnumProc, 0);
  return 1;
}

int RaisesAccessViolation(void*) {
  RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
  return 1;
}

int ReadsFreedPages(void*) {
  void* block = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  static_cast<volatile char*>(block)[0] = 1;
  VirtualFree(block, 0, MEM_RELEASE);
  return static_cast<volatile char*>(block)[0];
}

int BadPointerRead(void*) { return *reinterpret_cast<volatile int*>(gBadAddress); }

}  // namespace

TEST(CrashGuardWin, FaultsOfEveryOriginGiveTheCrashResult) {
  ASSERT_EQ(ZelGuardRecovers(), 1);
  struct {
    const char* what;
    int (*routine)(void*);
  } const cases[] = {
      {"bad pointer read", BadPointerRead},
      {"fault in a callback from user32", FaultInsideSystemCallback},
      {"raised access violation", RaisesAccessViolation},
      {"read of released pages", ReadsFreedPages},
  };
  for (const auto& c : cases) EXPECT_EQ(ZelGuardedCall(c.routine, nullptr, -9), -9) << c.what;
}

TEST(CrashGuardWin, CxxExceptionsPassThroughTheGuard) {
  bool caught = false;
  try {
    ZelGuarded([] { throw std::runtime_error("passes"); });
  } catch (const std::runtime_error&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  // And the guard still works afterwards.
  EXPECT_EQ(ZelGuardedCall(BadPointerRead, nullptr, -2), -2);
}

struct Shared {
  HANDLE started;
  HANDLE release;
  int otherResult;
};

// A thread routine has the system's calling convention, which a lambda
// cannot carry on 32-bit x86.
DWORD WINAPI FaultingWorker(void* p) {
  auto* s = static_cast<Shared*>(p);
  WaitForSingleObject(s->started, INFINITE);
  s->otherResult = ZelGuardedCall(BadPointerRead, nullptr, -4);
  SetEvent(s->release);
  return 0;
}

TEST(CrashGuardWin, TwoThreadsInGuardsAtOnceEachTakeOnlyTheirOwnFault) {
  // A second thread faults inside its own guard while this thread is
  // inside a guard that must not take that fault.
  Shared shared{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
  HANDLE thread = CreateThread(nullptr, 0, FaultingWorker, &shared, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  int mine = ZelGuardedCall(
      [](void* p) -> int {
        auto* s = static_cast<Shared*>(p);
        SetEvent(s->started);
        WaitForSingleObject(s->release, INFINITE);
        return 11;
      },
      &shared, -1);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(shared.started);
  CloseHandle(shared.release);
  EXPECT_EQ(mine, 11);
  EXPECT_EQ(shared.otherResult, -4);
}
