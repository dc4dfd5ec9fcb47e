#include "platform/clock_sources.h"
#include "platform/zel_platform_test_seams.h"

#include <atomic>

namespace {

// Each entry may be replaced on its own by a test; readers on other threads
// see either the old or the new routine, never a torn one.
std::atomic<bool (*)(uint64_t*)> gFrequency{nullptr};
std::atomic<bool (*)(uint64_t*)> gCounter{nullptr};
std::atomic<uint32_t (*)()> gTickCount{nullptr};
std::atomic<uint32_t (*)()> gMultimediaTime{nullptr};

template <typename Fn>
Fn Current(const std::atomic<Fn>& slot, Fn system) {
  Fn fn = slot.load();
  return fn ? fn : system;
}

}  // namespace

bool PlatPerformanceFrequency(uint64_t* out) {
  if (out == nullptr) return false;
  return Current(gFrequency, PlatSystemClockSources().performanceFrequency)(out);
}

bool PlatPerformanceCounter(uint64_t* out) {
  if (out == nullptr) return false;
  return Current(gCounter, PlatSystemClockSources().performanceCounter)(out);
}

uint32_t PlatTickCount() { return Current(gTickCount, PlatSystemClockSources().tickCount)(); }
uint32_t PlatMultimediaTime() { return Current(gMultimediaTime, PlatSystemClockSources().multimediaTime)(); }

PlatClockSources PlatSetClockSourcesForTest(PlatClockSources sources) {
  return PlatClockSources{gFrequency.exchange(sources.performanceFrequency),
                          gCounter.exchange(sources.performanceCounter), gTickCount.exchange(sources.tickCount),
                          gMultimediaTime.exchange(sources.multimediaTime)};
}
