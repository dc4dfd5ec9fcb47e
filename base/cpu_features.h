// Which processor extensions the converters and decoders may use.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t kCpuMMX = 0x1;
constexpr uint32_t kCpu3DNow = 0x2;
constexpr uint32_t kCpuSSE = 0x4;
constexpr uint32_t kCpuSSE2 = 0x8;
// Set in both feature words once the probe has run.
constexpr uint32_t kCpuProbed = 0x80000000u;

// 0 until the first probe, then DetectCpuFeatures() | kCpuProbed. Code that
// obeys the features reads PlatformFeaturesEnabled; it changes only through
// InitPlatformTwins (base/processor_twins.h), which refills the routine
// tables with it. Atomic: decoders on other threads read the words while
// the encoder's feature control changes them.
extern std::atomic<uint32_t> PlatformFeaturesDetected;
extern std::atomic<uint32_t> PlatformFeaturesEnabled;

// The mask of the processor (kCpu* bits, bit 31 clear); 0 without CPUID or
// on processors other than x86.
uint32_t DetectCpuFeatures();

// The lazy probe of the feature users: if PlatformFeaturesDetected is 0,
// stores DetectCpuFeatures() | kCpuProbed into both words (the enabled one
// through InitPlatformTwins). Returns PlatformFeaturesEnabled.
uint32_t ProbePlatformFeatures();

// Test seam: a processor of the test's making. null entries (or a null
// source) restore the real instruction.
struct CpuidRegs {
  uint32_t eax, ebx, ecx, edx;
};
struct CpuidSource {
  bool (*hasCpuid)();
  void (*cpuid)(uint32_t leaf, CpuidRegs* out);
};
