// The millisecond clock of all pacing, statistics and time-outs,
// ZELTimerRead: counts from its first call (which returns 0) and never
// goes backwards.
#include "include/zel_common.h"
#include "base/vexo_timer_test_seams.h"

#include <cstdint>
#include <mutex>

#include "platform/zel_platform.h"

namespace {

struct ClockState {
  bool firstCall = true;
  uint64_t frequency = 0;  // 0: no high-resolution counter
  uint64_t start = 0;
  uint32_t lastResult = 0;
  uint32_t lastTick = 0;
  int32_t drift = 0;
};

// Every thread reads the clock; one lock keeps a correction from being
// applied twice when two threads see the same jump.
std::mutex gClockLock;
ClockState gClock;

// (delta * 1000) / frequency without the 64-bit product overflowing on
// fast counters; equal to the plain formula wherever that one fits.
uint64_t CounterToMs(uint64_t delta, uint64_t frequency) {
  return (delta / frequency) * 1000 + ((delta % frequency) * 1000) / frequency;
}

}  // namespace

extern "C" uint32_t ZEL_STDCALL ZELTimerRead() {
  std::lock_guard<std::mutex> lock(gClockLock);
  if (gClock.firstCall) {
    gClock.firstCall = false;
    uint64_t frequency = 0;
    uint64_t counter = 0;
    if (PlatPerformanceFrequency(&frequency) && frequency != 0 && PlatPerformanceCounter(&counter)) {
      gClock.frequency = frequency;
      gClock.start = counter;
      gClock.lastResult = 0;
      gClock.lastTick = PlatTickCount();
      return 0;
    }
    gClock.frequency = 0;
  }
  if (gClock.frequency == 0) return PlatMultimediaTime();

  uint64_t counter = 0;
  if (!PlatPerformanceCounter(&counter)) return gClock.lastResult;
  const uint32_t tick = PlatTickCount();
  const uint32_t ms = static_cast<uint32_t>(CounterToMs(counter - gClock.start, gClock.frequency));
  int32_t drift = gClock.drift;
  uint32_t result = ms + static_cast<uint32_t>(drift);

  // Follow the tick count when the counter's step strays from it by more
  // than 200 ms (counters that stop in sleep or jump between processors).
  const int32_t d =
      static_cast<int32_t>((tick - gClock.lastTick) - (result - gClock.lastResult));
  if (d > 200 || d < -200) {
    drift = static_cast<int32_t>(static_cast<uint32_t>(drift) + static_cast<uint32_t>(d));
    result += static_cast<uint32_t>(d);
  }
  if (result - gClock.lastResult > 0xC0000000u) return gClock.lastResult;

  gClock.drift = drift;
  gClock.lastTick = tick;
  gClock.lastResult = result;
  return result;
}

void ZELTimerResetForTest() {
  std::lock_guard<std::mutex> lock(gClockLock);
  gClock = ClockState{};
}
