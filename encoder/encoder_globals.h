// Process-wide state of the encoder library: the worker thread count and
// the guard of the memory planner. Both are locked so that compressions on
// different threads cannot corrupt each other.
#pragma once

#include <cstdint>

constexpr uint32_t kVexoMakeMaxCPUsLimit = 32;

// VexoMakeMaxCPUs: the threads the worker pools use (the caller's thread
// included). The first read in the process takes the processor count.
uint32_t EncoderMaxCPUs();
// Sets it when 1 <= n <= 32; returns the count in force before.
uint32_t EncoderSetMaxCPUs(uint32_t n);

// Held around every MemPlanReserve ... MemPlanAllocate sequence of the
// encoder, since the plan is one list for the whole process.
class EncoderPlanGuard {
 public:
  EncoderPlanGuard();
  ~EncoderPlanGuard();
  EncoderPlanGuard(const EncoderPlanGuard&) = delete;
  EncoderPlanGuard& operator=(const EncoderPlanGuard&) = delete;
};
