// Heap and clocks on Windows: a private growable heap, and the
// performance counter, tick count and multimedia time.
#include "platform/zel_platform.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>

struct PlatHeap;

PlatHeap* PlatHeapCreate(size_t initialBytes) {
  // Maximum size 0: the heap grows as needed; serialised by default.
  return reinterpret_cast<PlatHeap*>(HeapCreate(0, initialBytes, 0));
}

void* PlatHeapAlloc(PlatHeap* heap, size_t bytes) {
  if (heap == nullptr) return nullptr;
  return HeapAlloc(reinterpret_cast<HANDLE>(heap), 0, bytes);
}

void PlatHeapFree(PlatHeap* heap, void* block) {
  if (heap == nullptr || block == nullptr) return;
  HeapFree(reinterpret_cast<HANDLE>(heap), 0, block);
}

namespace {

bool SystemFrequency(uint64_t* out) {
  LARGE_INTEGER value;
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

std::atomic<bool (*)(uint64_t*)> gFrequency{SystemFrequency};
std::atomic<bool (*)(uint64_t*)> gCounter{SystemCounter};
std::atomic<uint32_t (*)()> gTickCount{SystemTickCount};
std::atomic<uint32_t (*)()> gMultimediaTime{SystemMultimediaTime};

}  // namespace

bool PlatPerformanceFrequency(uint64_t* out) {
  if (out == nullptr) return false;
  return gFrequency.load()(out);
}

bool PlatPerformanceCounter(uint64_t* out) {
  if (out == nullptr) return false;
  return gCounter.load()(out);
}

uint32_t PlatTickCount() { return gTickCount.load()(); }
uint32_t PlatMultimediaTime() { return gMultimediaTime.load()(); }

void PlatSetClockSources(const PlatClockSources* sources) {
  const PlatClockSources none{};
  const PlatClockSources& s = sources ? *sources : none;
  gFrequency.store(s.performanceFrequency ? s.performanceFrequency : SystemFrequency);
  gCounter.store(s.performanceCounter ? s.performanceCounter : SystemCounter);
  gTickCount.store(s.tickCount ? s.tickCount : SystemTickCount);
  gMultimediaTime.store(s.multimediaTime ? s.multimediaTime : SystemMultimediaTime);
}

void PlatBeginTimerPeriod() { timeBeginPeriod(1); }
void PlatEndTimerPeriod() { timeEndPeriod(1); }

void PlatSleep(uint32_t milliseconds) { Sleep(milliseconds); }
void PlatYield() { SwitchToThread(); }
