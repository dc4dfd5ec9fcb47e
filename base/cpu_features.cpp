/*
 * Turns CPUID answers into a mask of usable extensions and publishes it for the routine tables.
 * Detection asks through a replaceable pair of functions, so a test can pose as another processor;
 * the probe runs it while the detected word is zero and otherwise just returns the enabled word.
 */
#include "base/cpu_features.h"

#include "base/cpu_features_test_seams.h"
#include "base/processor_twins.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define ZEL_HAVE_CPUID 1
#endif

std::atomic<uint32_t> PlatformFeaturesDetected{0};
std::atomic<uint32_t> PlatformFeaturesEnabled{0};

namespace {

bool ProcessorHasCpuid() {
#if ZEL_HAVE_CPUID
  // On i686 this toggles bit 21 of the flags register; x86_64 always has it.
  return __get_cpuid_max(0, nullptr) != 0;
#else
  return false;
#endif
}

void ProcessorCpuid(uint32_t leaf, CpuidRegs* out) {
#if ZEL_HAVE_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(leaf, a, b, c, d);
  *out = CpuidRegs{a, b, c, d};
#else
  (void)leaf;
  *out = CpuidRegs{0, 0, 0, 0};
#endif
}

CpuidSource gSource = {ProcessorHasCpuid, ProcessorCpuid};

constexpr uint32_t kEdxMMX = 1u << 23;
constexpr uint32_t kEdxSSE = 1u << 25;
constexpr uint32_t kEdxSSE2 = 1u << 26;
constexpr uint32_t kEdx3DNow = 1u << 31;

}  // namespace

uint32_t DetectCpuFeatures() {
  if (!gSource.hasCpuid()) return 0;
  CpuidRegs regs{};
  gSource.cpuid(1, &regs);
  // The checks nest: edx with bits 23 and 26 but not 25 yields kCpuMMX alone.
  if (!(regs.edx & kEdxMMX)) return 0;
  uint32_t mask = kCpuMMX;
  if (regs.edx & kEdxSSE) {
    mask |= kCpuSSE;
    if (regs.edx & kEdxSSE2) mask |= kCpuSSE2;
  }
  gSource.cpuid(0x80000000u, &regs);
  // Leaf 0x80000000 returns the highest extended leaf in eax, so 0x80000001 is queried only where
  // it exists.
  if (regs.eax > 0x80000000u) {
    gSource.cpuid(0x80000001u, &regs);
    if (regs.edx & kEdx3DNow) mask |= kCpu3DNow;
  }
  return mask;
}

uint32_t ProbePlatformFeatures() {
  // Several decoders may probe at once; they all store the same words. The
  // tables are filled before the detected word tells that the probe ran.
  if (PlatformFeaturesDetected.load(std::memory_order_acquire) == 0) {
    // Without the marker bit, a processor with no extensions would store 0 and be probed again on
    // every call.
    const uint32_t words = DetectCpuFeatures() | kCpuProbed;
    InitPlatformTwins(words);
    PlatformFeaturesDetected.store(words, std::memory_order_release);
  }
  return PlatformFeaturesEnabled.load(std::memory_order_acquire);
}

const CpuidSource* SetCpuidSourceForTest(const CpuidSource* source) {
  static const CpuidSource* given = nullptr;
  const CpuidSource* previous = given;
  given = source;
  // Words already stored stay as they are; the new source affects later detections only.
  gSource.hasCpuid = source && source->hasCpuid ? source->hasCpuid : ProcessorHasCpuid;
  gSource.cpuid = source && source->cpuid ? source->cpuid : ProcessorCpuid;
  return previous;
}
