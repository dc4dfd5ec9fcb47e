// The guarded call turns faults inside the routine into the crash result.
// Sanitizer builds call plainly (the sanitizers own the fault signals), so
// the fault cases are skipped there.
// zel-test: threads
#include "platform/crash_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

// The address comes through a volatile so the compiler cannot see it.
volatile uintptr_t gBadAddress = 16;
volatile int* BadPointer() { return reinterpret_cast<volatile int*>(gBadAddress); }

int ReadBadPointer(void*) { return *BadPointer(); }
int WriteBadPointer(void*) {
  *BadPointer() = 1;
  return 1;
}
int DivideByZero(void* context) {
  volatile int zero = *static_cast<int*>(context);
  volatile int n = 7;
  return n / zero;
}
int ReturnsContext(void* context) { return *static_cast<int*>(context); }

struct FaultCase {
  const char* what;
  int (*routine)(void*);
};

#define SKIP_WITHOUT_RECOVERY() \
  if (!ZelGuardRecovers()) GTEST_SKIP() << "this build calls guarded routines plainly (sanitizers)"

}  // namespace

TEST(CrashGuard, PlainRoutineGivesItsOwnResult) {
  int value = 42;
  EXPECT_EQ(ZelGuardedCall(ReturnsContext, &value, -1), 42);
  EXPECT_EQ(ZelGuardedCall(nullptr, &value, -3), -3);
  bool ran = false;
  EXPECT_TRUE(ZelGuarded([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(CrashGuard, FaultsGiveTheCrashResultAndTheProgramGoesOn) {
  SKIP_WITHOUT_RECOVERY();
  int zero = 0;
  const FaultCase cases[] = {
      {"read through a bad pointer", ReadBadPointer},
      {"write through a bad pointer", WriteBadPointer},
      {"integer division by zero", DivideByZero},
  };
  for (const FaultCase& c : cases) {
    // Repeated: every recovery must leave the guard as it found it.
    for (int round = 0; round < 3; ++round)
      EXPECT_EQ(ZelGuardedCall(c.routine, &zero, -77), -77) << c.what << " round " << round;
  }
  int value = 5;
  EXPECT_EQ(ZelGuardedCall(ReturnsContext, &value, -1), 5);
}

TEST(CrashGuard, InnerGuardTakesItsOwnFaultAndOuterRoutineGoesOn) {
  SKIP_WITHOUT_RECOVERY();
  int innerResult = 0;
  bool outerFinished = false;
  EXPECT_TRUE(ZelGuarded([&] {
    innerResult = ZelGuardedCall(ReadBadPointer, nullptr, -5);
    outerFinished = true;
  }));
  EXPECT_EQ(innerResult, -5);
  EXPECT_TRUE(outerFinished);
  // A fault in the outer routine after the inner guard ended is the outer's.
  EXPECT_FALSE(ZelGuarded([&] {
    ZelGuardedCall(ReturnsContext, &innerResult, 0);
    ReadBadPointer(nullptr);
  }));
}

TEST(CrashGuard, ThreadsRecoverEachFromItsOwnFaults) {
  SKIP_WITHOUT_RECOVERY();
  constexpr int kThreads = 4;
  std::vector<int> recovered(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &recovered] {
      for (int i = 0; i < 50; ++i) {
        int value = i;
        if (i % 2)
          recovered[t] += ZelGuardedCall(ReadBadPointer, nullptr, -1) == -1;
        else
          recovered[t] += ZelGuardedCall(ReturnsContext, &value, -1) == i;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(recovered[t], 50) << "thread " << t;
}
