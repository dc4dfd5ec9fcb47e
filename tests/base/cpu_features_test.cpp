// zel-test: threads 32bit
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/cpu_features.h"
#include "base/cpu_features_test_seams.h"
#include "base/processor_twins.h"
#include "tests/support/scoped_seam.h"

namespace {

// Drives the CPU feature probe with a scripted processor, then once with the real one. The fixture
// installs a CpuidSource whose two functions answer from the FakeCpu that gCpu points at, so a
// test must set gCpu before it calls DetectCpuFeatures or ProbePlatformFeatures. The fake logs the
// leaves it is asked, which lets the tests pin the order and number of queries as well as the
// mask. The detected and enabled words outlive a test, so the fixture saves and restores them.
constexpr uint32_t kMMX = 1u << 23;
constexpr uint32_t kSSE = 1u << 25;
constexpr uint32_t kSSE2 = 1u << 26;
constexpr uint32_t k3DNow = 1u << 31;

// A processor of the test's making, and the leaves it was asked.
struct FakeCpu {
  bool hasCpuid = true;
  uint32_t edx1 = 0;
  uint32_t maxExtended = 0;
  uint32_t edxExtended = 0;
  std::vector<uint32_t> leaves;
};
// The source's functions take no context argument, so they find their processor here. Both
// dereference it unchecked.
FakeCpu* gCpu = nullptr;

bool FakeHasCpuid() { return gCpu->hasCpuid; }
void FakeCpuid(uint32_t leaf, CpuidRegs* out) {
  // Logged before it is answered, so a leaf the fake knows nothing about still shows up in the
  // comparison.
  gCpu->leaves.push_back(leaf);
  *out = CpuidRegs{0, 0, 0, 0};
  if (leaf == 1) out->edx = gCpu->edx1;
  if (leaf == 0x80000000u) out->eax = gCpu->maxExtended;
  if (leaf == 0x80000001u) out->edx = gCpu->edxExtended;
}

class CpuFeaturesFake : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDetected = PlatformFeaturesDetected;
    savedEnabled = PlatformFeaturesEnabled;
  }
  void TearDown() override {
    PlatformFeaturesDetected = savedDetected;
    InitPlatformTwins(savedEnabled);
    // It points at a local of the test body, which no longer exists by now.
    gCpu = nullptr;
  }
  static constexpr CpuidSource kFakeProcessor = {FakeHasCpuid, FakeCpuid};
  ScopedSeam<const CpuidSource*> processor_{SetCpuidSourceForTest, &kFakeProcessor};
  uint32_t savedDetected = 0;
  uint32_t savedEnabled = 0;
};

struct CpuCase {
  const char* name;
  bool hasCpuid;
  uint32_t edx1;
  uint32_t maxExtended;
  uint32_t edxExtended;
  uint32_t mask;
  // Compared exactly, so one query too many fails a case even when the mask is right.
  std::vector<uint32_t> leaves;
};

TEST_F(CpuFeaturesFake, MaskTable) {
  const uint32_t ext = 0x80000000u;
  // The last queried leaf depends on the reported maximum: ext + 8 reaches ext + 1, so that leaf
  // is read, while a maximum of ext stops there and the scripted 3DNow bit goes unseen. SSE2
  // counts only together with SSE.
  const CpuCase cases[] = {
      {"no cpuid", false, kMMX | kSSE | kSSE2, ext + 1, k3DNow, 0, {}},
      {"no mmx, 3dnow not looked at", true, kSSE | kSSE2, ext + 1, k3DNow, 0, {1}},
      {"mmx and sse2 without sse", true, kMMX | kSSE2, ext, 0, kCpuMMX, {1, ext}},
      {"mmx only", true, kMMX, ext, 0, kCpuMMX, {1, ext}},
      {"mmx and sse", true, kMMX | kSSE, 0, 0, kCpuMMX | kCpuSSE, {1, ext}},
      {"full set", true, kMMX | kSSE | kSSE2, ext + 8, k3DNow,
       kCpuMMX | kCpu3DNow | kCpuSSE | kCpuSSE2, {1, ext, ext + 1}},
      {"mmx and 3dnow", true, kMMX, ext + 1, k3DNow, kCpuMMX | kCpu3DNow, {1, ext, ext + 1}},
      {"extended function absent", true, kMMX | kSSE | kSSE2, ext, k3DNow,
       kCpuMMX | kCpuSSE | kCpuSSE2, {1, ext}},
      {"extended leaf without 3dnow", true, kMMX | kSSE | kSSE2, ext + 1, ~k3DNow,
       kCpuMMX | kCpuSSE | kCpuSSE2, {1, ext, ext + 1}},
  };
  for (const CpuCase& c : cases) {
    FakeCpu cpu;
    cpu.hasCpuid = c.hasCpuid;
    cpu.edx1 = c.edx1;
    cpu.maxExtended = c.maxExtended;
    cpu.edxExtended = c.edxExtended;
    gCpu = &cpu;
    EXPECT_EQ(DetectCpuFeatures(), c.mask) << c.name;
    EXPECT_EQ(cpu.leaves, c.leaves) << c.name;
  }
}

TEST_F(CpuFeaturesFake, ProbeRunsOnceAndMarksBothWords) {
  FakeCpu cpu;
  cpu.edx1 = kMMX | kSSE;
  gCpu = &cpu;
  PlatformFeaturesDetected = 0;
  InitPlatformTwins(0);
  // kCpuProbed together with the MMX and SSE bits.
  EXPECT_EQ(ProbePlatformFeatures(), 0x80000005u);
  EXPECT_EQ(PlatformFeaturesDetected.load(), 0x80000005u);
  EXPECT_EQ(PlatformFeaturesEnabled.load(), 0x80000005u);

  // Once probed, the words stay, and a changed enabled word is obeyed.
  cpu.edx1 = 0;
  InitPlatformTwins(0x80000001u);
  EXPECT_EQ(ProbePlatformFeatures(), 0x80000001u);
  EXPECT_EQ(PlatformFeaturesDetected.load(), 0x80000005u);
  // Leaves 1 and 0x80000000, both from the first probe; the second call asked nothing, so the
  // cleared edx1 had no effect.
  EXPECT_EQ(cpu.leaves.size(), 2u);

  // A processor without MMX still marks the words as probed.
  cpu.leaves.clear();
  // Zeroing the detected word alone is enough to make the probe run again.
  PlatformFeaturesDetected = 0;
  EXPECT_EQ(ProbePlatformFeatures(), kCpuProbed);
  EXPECT_EQ(PlatformFeaturesDetected.load(), kCpuProbed);
}

TEST(CpuFeaturesReal, ThisProcessor) {
  const uint32_t mask = DetectCpuFeatures();
  // Detection returns features only; the probed mark is added by ProbePlatformFeatures.
  EXPECT_EQ(mask & kCpuProbed, 0u);
  EXPECT_EQ(mask & ~(kCpuMMX | kCpu3DNow | kCpuSSE | kCpuSSE2), 0u);
#if defined(__x86_64__)
  // Every x86_64 processor has MMX, SSE and SSE2.
  EXPECT_EQ(mask & (kCpuMMX | kCpuSSE | kCpuSSE2), kCpuMMX | kCpuSSE | kCpuSSE2);
#elif !defined(__i386__)
  EXPECT_EQ(mask, 0u);
#endif
  if (mask & kCpuSSE2) {
    EXPECT_TRUE(mask & kCpuSSE);
  }
}

}  // namespace
