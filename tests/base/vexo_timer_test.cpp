// zel-test: threads
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/vexo_timer_test_seams.h"
#include "include/zel_common.h"
#include "platform/zel_platform.h"
#include "platform/zel_platform_test_seams.h"
#include "tests/support/scoped_seam.h"

namespace {

// A machine of the test's making: a counter at 1 kHz unless set otherwise.
std::atomic<bool> gHasCounter{true};
// Counts per second, so at 1000 one count is one millisecond and the tables can be read directly.
std::atomic<uint64_t> gFrequency{1000};
std::atomic<uint64_t> gCounter{0};
std::atomic<uint32_t> gTick{0};
std::atomic<uint32_t> gMultimedia{0};

bool FakeFrequency(uint64_t* out) {
  if (!gHasCounter) return false;
  *out = gFrequency;
  return true;
}
// Reports failure through the result when there is no counter; the value is written either way.
bool FakeCounter(uint64_t* out) {
  *out = gCounter;
  return gHasCounter;
}
uint32_t FakeTick() { return gTick; }
uint32_t FakeMultimedia() { return gMultimedia; }

class TimerFake : public ::testing::Test {
 protected:
  void SetUp() override {
    gHasCounter = true;
    gFrequency = 1000;
    // The start values are far from zero and differ from each other, so a reading not taken
    // relative to the first call would stand out.
    gCounter = 5000;
    gTick = 123456;
    gMultimedia = 777;
    ZELTimerResetForTest();
  }
  void TearDown() override { ZELTimerResetForTest(); }
  const ScopedSeam<PlatClockSources> clocks_{PlatSetClockSourcesForTest,
                                             PlatClockSources{FakeFrequency, FakeCounter, FakeTick, FakeMultimedia}};
  // Moves the counter by counterMs and the tick count by tickMs.
  static void Step(int64_t counterMs, int64_t tickMs) {
    // A negative step becomes a huge unsigned number, and adding it wraps round to a subtraction.
    gCounter += static_cast<uint64_t>(counterMs * static_cast<int64_t>(gFrequency) / 1000);
    gTick += static_cast<uint32_t>(tickMs);
  }
};

// The first two fields are moves from the previous step, while expected is the whole reading since
// the first call.
struct ClockStep {
  int64_t counterMs;
  int64_t tickMs;
  uint32_t expected;
};

struct ClockCase {
  const char* name;
  std::vector<ClockStep> steps;
};

TEST_F(TimerFake, StepTable) {
  // A gap of exactly 200 ms is left alone. At 300 ms the reading jumps to the tick count, and 100
  // ms later it is 1400, so the shift lasts. When the counter drops by 100, the reading holds at
  // 500, then gains the net 50.
  const ClockCase cases[] = {
      {"counts from the first call", {{1500, 1500, 1500}, {10, 12, 1510}}},
      {"small disagreement is left alone", {{1000, 1200, 1000}, {1000, 800, 2000}}},
      {"tick ahead by more than 200 ms", {{1000, 1300, 1300}, {100, 100, 1400}}},
      {"tick behind by more than 200 ms", {{1000, 700, 700}, {50, 50, 750}}},
      {"counter falls behind", {{500, 500, 500}, {-100, 0, 500}, {150, 50, 550}}},
      {"counter stops (sleep)", {{100, 100, 100}, {0, 5000, 5100}, {10, 10, 5110}}},
  };
  for (const ClockCase& c : cases) {
    // Called again by hand so that each case starts from the same clocks and an unstarted timer.
    SetUp();
    // This first read fixes the zero point, so it must come before the clocks move.
    EXPECT_EQ(ZELTimerRead(), 0u) << c.name;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      Step(c.steps[i].counterMs, c.steps[i].tickMs);
      EXPECT_EQ(ZELTimerRead(), c.steps[i].expected) << c.name << " step " << i;
    }
  }
}

TEST_F(TimerFake, FastCounterDoesNotOverflow) {
  gFrequency = 3'000'000'000ull;
  ZELTimerResetForTest();
  EXPECT_EQ(ZELTimerRead(), 0u);
  // 80 days later, with the tick count in step (it wraps once on the way).
  const uint64_t seconds = 80ull * 24 * 3600;
  gCounter += seconds * gFrequency;
  gTick += static_cast<uint32_t>(seconds * 1000);
  EXPECT_EQ(ZELTimerRead(), static_cast<uint32_t>(seconds * 1000));
}

TEST_F(TimerFake, WithoutCounterMultimediaTimeComesThroughUnchanged) {
  gHasCounter = false;
  ZELTimerResetForTest();
  EXPECT_EQ(ZELTimerRead(), 777u);  // not counted from the first call
  gMultimedia = 900;
  EXPECT_EQ(ZELTimerRead(), 900u);
  // Going down is accepted here: no correction or holding is applied to this source.
  gMultimedia = 5;
  EXPECT_EQ(ZELTimerRead(), 5u);
}

TEST_F(TimerFake, CorrectionIsAppliedOnceWhenThreadsRace) {
  EXPECT_EQ(ZELTimerRead(), 0u);
  // The tick count is now 300 ms ahead, so the first thread to read must correct the timer while
  // the others are reading too.
  Step(1000, 1300);
  std::vector<uint32_t> seen(8);
  std::vector<std::thread> threads;
  // Holds the threads back until all are created, which makes their reads more likely to collide.
  std::atomic<bool> go{false};
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = ZELTimerRead();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  // A correction applied twice would give 1600.
  for (uint32_t v : seen) EXPECT_EQ(v, 1300u);
  Step(100, 100);
  EXPECT_EQ(ZELTimerRead(), 1400u);
}

TEST(TimerSystem, NeverGoesBackwards) {
  const ScopedSeam clocks(PlatSetClockSourcesForTest, PlatClockSources{});
  ZELTimerResetForTest();
  EXPECT_EQ(ZELTimerRead(), 0u);
  std::atomic<bool> backwards{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      uint32_t last = ZELTimerRead();
      for (int i = 0; i < 20000; ++i) {
        const uint32_t now = ZELTimerRead();
        // Unsigned difference: one millisecond back gives 0xFFFFFFFF, while a normal step, even
        // across the 32-bit wrap, stays small. Backward steps of less than 2^30 ms are caught.
        if (now - last > 0xC0000000u) backwards = true;
        last = now;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(backwards);
  ZELTimerResetForTest();
}

}  // namespace
