// Heap and clocks on Windows: a private growable heap, and the
// performance counter, tick count and multimedia time.
#include "platform/clock_sources.h"
#include "platform/zel_platform.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>

// Provides the heap and the time sources by passing straight through to Win32. The heap pointer is
// the system's heap handle under another type, so there is no record to free, and the clock
// functions are handed out together as one table of pointers.
struct PlatHeap;

PlatHeap* PlatHeapCreate(size_t initialBytes) {
  // Maximum size 0: the heap grows as needed; serialised by default.
  return reinterpret_cast<PlatHeap*>(HeapCreate(0, initialBytes, 0));
}

void* PlatHeapAlloc(PlatHeap* heap, size_t bytes) {
  if (heap == nullptr) return nullptr;
  // Without flags the block is not zeroed, and a failure returns null instead of raising an
  // exception.
  return HeapAlloc(reinterpret_cast<HANDLE>(heap), 0, bytes);
}

void PlatHeapFree(PlatHeap* heap, void* block) {
  if (heap == nullptr || block == nullptr) return;
  HeapFree(reinterpret_cast<HANDLE>(heap), 0, block);
}

namespace {

bool SystemFrequency(uint64_t* out) {
  LARGE_INTEGER value;
  // A frequency of zero or less counts as no counter, so a caller that gets true can divide by it.
  if (!QueryPerformanceFrequency(&value) || value.QuadPart <= 0) return false;
  *out = uint64_t(value.QuadPart);
  return true;
}

bool SystemCounter(uint64_t* out) {
  LARGE_INTEGER value;
  if (!QueryPerformanceCounter(&value)) return false;
  *out = uint64_t(value.QuadPart);
  return true;
}

uint32_t SystemTickCount() { return GetTickCount(); }
uint32_t SystemMultimediaTime() { return timeGetTime(); }

}  // namespace

const PlatClockSources& PlatSystemClockSources() {
  static const PlatClockSources system{SystemFrequency, SystemCounter, SystemTickCount, SystemMultimediaTime};
  return system;
}

// Each call must be matched by one PlatEndTimerPeriod with the same period.
void PlatBeginTimerPeriod() { timeBeginPeriod(1); }
void PlatEndTimerPeriod() { timeEndPeriod(1); }

void PlatSleep(uint32_t milliseconds) { Sleep(milliseconds); }
void PlatYield() { SwitchToThread(); }
