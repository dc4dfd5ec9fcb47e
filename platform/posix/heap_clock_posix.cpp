// Heap and clocks on POSIX: malloc behind a lock-free record, and the
// three time sources built on CLOCK_MONOTONIC.
#include "platform/clock_sources.h"
#include "platform/zel_platform.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <sched.h>

struct PlatHeap {
  size_t initialBytes;
};

PlatHeap* PlatHeapCreate(size_t initialBytes) {
  // malloc is serialised and grows on its own; the record only keeps the
  // heap a distinct object so callers can treat it as on Windows.
  static PlatHeap theHeap{0};
  theHeap.initialBytes = initialBytes;
  return &theHeap;
}

void* PlatHeapAlloc(PlatHeap* heap, size_t bytes) {
  if (heap == nullptr) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void PlatHeapFree(PlatHeap* heap, void* block) {
  if (heap == nullptr) return;
  std::free(block);
}

namespace {

uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

bool SystemFrequency(uint64_t* out) {
  *out = 1000000000u;
  return true;
}

bool SystemCounter(uint64_t* out) {
  *out = MonotonicNanoseconds();
  return true;
}

uint32_t SystemMilliseconds() { return uint32_t(MonotonicNanoseconds() / 1000000u); }

}  // namespace

const PlatClockSources& PlatSystemClockSources() {
  static const PlatClockSources system{SystemFrequency, SystemCounter, SystemMilliseconds, SystemMilliseconds};
  return system;
}

void PlatBeginTimerPeriod() {}
void PlatEndTimerPeriod() {}

void PlatSleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec rest{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0) {
  }
}

void PlatYield() { sched_yield(); }
