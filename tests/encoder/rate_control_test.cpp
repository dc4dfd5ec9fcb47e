// Rate control arithmetic: entropy estimates, rate models, the share of a
// frame with its bounds, and the sound estimate.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/int_helpers.h"
#include "encoder/histogram_estimate.h"
#include "encoder/rate_control.h"

namespace {

TEST(EncoderHistogramEstimate, Cases) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint32_t>> bins;
    uint32_t bytes;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"one bin", {{17, 1000}}, 0},
      {"two equal bins of 8", {{0, 8}, {255, 8}}, 2},
      {"four equal bins", {{1, 5}, {2, 5}, {3, 5}, {4, 5}}, 5},  // 20 x 2 bits
      {"3:1", {{9, 3}, {10, 1}}, 0},  // 3 x 0.415 + 2 = 3.245 bits -> 0.41 bytes
      {"rare symbol capped at 32 bits", {{0, 0xFFFFFFF0u}, {1, 1}}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Slots 0 to 255 count the byte values and slot 256 holds their total, so every addition to a
    // bin is made there too.
    uint32_t h[257] = {};
    for (auto [bin, n] : c.bins) {
      h[bin] += n;
      h[256] += n;
    }
    EXPECT_EQ(EstimateHistogramBytes(h), c.bytes);
  }
  uint32_t uniform[257];
  for (int i = 0; i < 256; ++i) uniform[i] = 3;
  uniform[256] = 768;
  EXPECT_EQ(EstimateHistogramBytes(uniform), 768u);  // 8 bits each
}

TEST(EncoderHistogramEstimate, HalvesRoundToEven) {
  // 4 equal bins of 1: 8 bits = 1 byte exactly; 2 bins of 2 and one of 4
  // (2+2+4): 2x2x2 + 4x1 = 12 bits = 1.5 bytes -> 2; 2 bins of 1 and one
  // of 2: 1x2x2 + 2x1 = 6 bits = 0.75 -> 1. 20 bits = 2.5 -> 2.
  uint32_t h[257] = {};
  h[0] = 2, h[1] = 2, h[2] = 4, h[256] = 8;
  EXPECT_EQ(EstimateHistogramBytes(h), 2u);
  uint32_t g[257] = {};
  g[0] = 1, g[1] = 1, g[2] = 2, g[3] = 4, g[256] = 8;  // 3+3+4+4 = 14 bits = 1.75
  EXPECT_EQ(EstimateHistogramBytes(g), 2u);
  uint32_t e[257] = {};
  // The two ties pin the rounding rule: rounding halves up would turn 2.5 into 3, and rounding
  // them down would turn 3.5 into 3. Only ties to even gives 2 and 4.
  e[0] = 10, e[1] = 10, e[256] = 20;  // 20 bits = 2.5 -> 2
  EXPECT_EQ(EstimateHistogramBytes(e), 2u);
  e[0] = 14, e[1] = 14, e[256] = 28;  // 28 bits = 3.5 -> 4
  EXPECT_EQ(EstimateHistogramBytes(e), 4u);
}

TEST(EncoderHistogramEstimate, OwnLog2MatchesTheExactValues) {
  // Powers of two must come out exactly. The other values get a relative tolerance, plus a small
  // absolute one for logarithms close to 0.
  for (int k = -60; k <= 60; ++k) EXPECT_EQ(VexoLog2(std::ldexp(1.0, k)), double(k));
  for (double x : {0.3, 0.5000001, 0.7071, 0.99999, 1.5, 3.0, 1e-9, 123456.789})
    EXPECT_NEAR(VexoLog2(x), std::log2(x), 4e-15 * std::fabs(std::log2(x)) + 1e-15) << x;
}

TEST(EncoderPlaneEstimates, ChangedBytesCountOnlyBeyondTheTolerance) {
  const uint8_t plane[8] = {10, 10, 10, 10, 50, 50, 50, 50};
  const uint8_t near[8] = {12, 8, 10, 11, 52, 48, 50, 49};
  EXPECT_EQ(EstimateChangedPlaneBytes(plane, 8, near, 2), 0u);  // nothing beyond 2
  const uint8_t far[8] = {13, 10, 10, 10, 47, 50, 50, 50};      // two bytes change, two values
  EXPECT_EQ(EstimateChangedPlaneBytes(plane, 8, far, 2), 0u);   // 2 bits -> 0.25 byte
  const uint8_t zero[8] = {};
  // Against zeros every byte differs by 10 or 50, so the whole plane counts and the two estimates
  // must agree.
  EXPECT_EQ(EstimateChangedPlaneBytes(plane, 8, zero, 2), EstimatePlaneBytes(8, plane));
  EXPECT_EQ(EstimatePlaneBytes(8, plane), 1u);  // 8 bits
}

TEST(EncoderRateModel, StartsFromTheTableAndUpdatesFromFourFrameSums) {
  PlaneRateModel y, c, a;
  InitPlaneRateModel(&y, kPlaneY);
  InitPlaneRateModel(&c, kPlaneCr);
  InitPlaneRateModel(&a, kPlaneAlpha);
  // Initialising fills the history but leaves the ratios at 0; the first UpdatePlaneModels
  // computes them.
  for (uint32_t r = 0; r < kRatioCount; ++r) EXPECT_EQ(y.ratio[r], 0u);
  EXPECT_EQ(y.pixel.minimum, 640u);
  EXPECT_EQ(y.pixel.maximum, 2048u);
  EXPECT_EQ(y.motion.bits[3], 80u);
  EXPECT_EQ(c.motion.bits[0], 90u);
  EXPECT_EQ(a.motion.items[2], 10u);
  UpdatePlaneModels(&y);
  UpdatePlaneModels(&c);
  UpdatePlaneModels(&a);
  struct Expect {
    uint32_t ratio, y, c, a;
  } table[] = {
      {0, 435, 307, 332},  // 17 x 4 x 256 / 40 = 435.2
      {1, 332, 256, 230},
      {3, 13056, 14080, 13056},
      {4, 2048, 2304, 1792},
      {5, 2406, 2508, 2355},
      {6, 1536, 1664, 1459},
      {7, 896, 896, 793},
  };
  for (const auto& e : table) {
    EXPECT_EQ(y.ratio[e.ratio], e.y) << e.ratio;
    EXPECT_EQ(c.ratio[e.ratio], e.c) << e.ratio;
    EXPECT_EQ(a.ratio[e.ratio], e.a) << e.ratio;
  }
  // The history ages; bits[0] stays until the plane writer replaces it.
  y.blockType.bits[0] = 30;
  y.blockType.items[0] = 11;
  UpdatePlaneModels(&y);
  // A ratio is bits per item scaled by 256, from sums over four frames. The sum is taken before
  // the history shifts: 30 + 3 x 17 = 81 bits over 41 items gives 505. The shift then copies slot
  // 0 into slot 1 and leaves slot 0 in place, so the next update counts the 30 twice.
  EXPECT_EQ(y.ratio[0], (30u + 17 * 3) * 256 / (11 + 30));
  EXPECT_EQ(y.blockType.bits[1], 30u);
  EXPECT_EQ(y.blockType.bits[0], 30u);
  UpdatePlaneModels(&y);
  EXPECT_EQ(y.ratio[0], (60u + 17 * 2) * 256 / (22 + 20));
  // Clamped to the minimum.
  y.blockType.bits[0] = y.blockType.bits[1] = y.blockType.bits[2] = y.blockType.bits[3] = 1;
  // Four bits over 11 + 11 + 11 + 10 = 43 items would give 23, which is raised to the minimum of
  // 102.
  UpdatePlaneModels(&y);
  EXPECT_EQ(y.ratio[0], 102u);
  // Clamped to the maximum.
  y.run.bits[0] = 100000;
  UpdatePlaneModels(&y);
  EXPECT_EQ(y.ratio[kRatioRun], 1024u);
}

TEST(EncoderRateModel, BlockTypeFloorCountsOnlyCodedPlanes) {
  PlaneRateModel m[4];
  for (uint32_t p = 0; p < 4; ++p) InitPlaneRateModel(&m[p], EncoderPlane(p));
  m[kPlaneY].ratio[0] = 108;
  m[kPlaneCr].ratio[0] = 102;
  m[kPlaneCb].ratio[0] = 104;
  m[kPlaneAlpha].ratio[0] = 110;
  const uint32_t nY = 80, nC = 20;
  // The shift by 11 removes the ratio's scale of 256 and turns bits into bytes. Here 2 x (8640 +
  // 4120) = 25520 gives 12. The first flag drops both chroma planes, and the second adds alpha,
  // which has as many blocks as luma.
  EXPECT_EQ(BlockTypeFloor(m, nY, nC, false, false), (2 * (108 * 80 + 206 * 20)) >> 11);
  EXPECT_EQ(BlockTypeFloor(m, nY, nC, true, false), (2 * 108 * 80) >> 11);
  EXPECT_EQ(BlockTypeFloor(m, nY, nC, true, true), (2 * (108 * 80 + 110 * 80)) >> 11);
  EXPECT_EQ(BlockTypeFloor(m, nY, nC, false, true), (2 * (108 * 80 + 206 * 20 + 110 * 80)) >> 11);
  // The sum wraps at 32 bits before the shift.
  m[kPlaneY].ratio[0] = 1024;
  const uint32_t big = 0x200000;  // 1024 x 2^21 = 2^31; doubled wraps to 0
  EXPECT_EQ(BlockTypeFloor(m, big, 0, true, false), 0u);
}

TEST(EncoderFrameShare, SharesAndBounds) {
  struct Case {
    const char* name;
    ShareRequest r;
    uint32_t share;
  };
  // The sound is taken off the budget first, and the rest is shared by cost: (10000 - 2000) x 30 /
  // 100 = 2400. The result is then raised to at least a tenth of the target and the block-type
  // floor. The maximum is applied last, so it wins over both.
  const Case cases[] = {
      {"by cost", {10000, 0, 30, 100, 4, 2000, 100000, 12}, 3000},
      {"sound comes first", {10000, 2000, 30, 100, 4, 2000, 100000, 12}, 2400},
      {"sound above the budget gives 0, then target / 10", {10000, 20000, 30, 100, 4, 2000, 100000, 12}, 200},
      {"negative budget", {-5000, 0, 30, 100, 4, 2000, 100000, 12}, 200},
      {"no cost anywhere: equal split", {10000, 0, 0, 0, 4, 2000, 100000, 12}, 2500},
      {"target 0 still gets the block-type floor", {0, 0, 5, 10, 2, 0, 100000, 77}, 77},
      {"a maximum below the floor wins", {0, 0, 5, 10, 2, 0, 50, 77}, 50},
      {"maximum caps the share", {10000, 0, 100, 100, 1, 0, 1234, 12}, 1234},
      {"products beyond 64 bits", {int64_t(1) << 40, 0, uint64_t(1) << 37, uint64_t(1) << 38, 64, 0, 0xFFFFFFFFu, 0},
       0xFFFFFFFFu},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameShare(c.r), c.share) << c.name;
  ShareRequest half{int64_t(1) << 33, 0, uint64_t(1) << 37, uint64_t(1) << 38, 64, 0, 0xFFFFFFFFu, 0};
  EXPECT_EQ(FrameShare(half), 0xFFFFFFFFu);  // 2^32 capped by the maximum
  // Half of 2^32 - 2 is 2^31 - 1, just inside the maximum, so this shows the uncapped quotient
  // after a product of about 2^69.
  half.budget = (int64_t(1) << 32) - 2;
  EXPECT_EQ(FrameShare(half), 0x7FFFFFFFu);
}

TEST(EncoderFrameShare, MulDivIsExactBeyond64Bits) {
  // The quotient is cut, not rounded: 42 / 4 = 10.5 gives 10.
  EXPECT_EQ(MulDivU64(7, 6, 4), 10u);
  EXPECT_EQ(MulDivU64(uint64_t(1) << 40, uint64_t(1) << 40, uint64_t(1) << 41), uint64_t(1) << 39);
  EXPECT_EQ(MulDivU64(~0ull, ~0ull, ~0ull), ~0ull);
  EXPECT_EQ(MulDivU64(0xFFFFFFFFFFFull, 0x123456789ull, 0x123456789ull), 0xFFFFFFFFFFFull);
  EXPECT_EQ(MulDivU64(~0ull, 3, 2), ~0ull);  // saturates
}

TEST(EncoderSoundEstimate, Cases) {
  // 44100 Hz stereo at 25 frames per second over 4 frames: 28224 PCM bytes.
  EXPECT_EQ(TrackSoundEstimate(4, 176400, 10000000, 10, 45, 25, 1), 28224u * 10 / 45);
  // Fewer bytes left than the frames would take.
  EXPECT_EQ(TrackSoundEstimate(4, 176400, 900, 10, 45, 25, 1), 200u);
  // 30000/1001: 4 x 176400 x 1001 / 30000 = 23543 (whole-number).
  EXPECT_EQ(TrackSoundEstimate(4, 176400, ~0ull, 1, 1, 30000, 1001), 23543u);
  // A frame rate of 0 yields 0 instead of a division by zero.
  EXPECT_EQ(TrackSoundEstimate(4, 176400, ~0ull, 1, 1, 0, 1), 0u);
}

}  // namespace
