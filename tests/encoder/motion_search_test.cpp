// zel-test: 32bit
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "base/cpu_features.h"
#include "encoder/motion_search.h"

namespace {

// Every position in the stated order, no pruning.
MotionVector NaiveSearch(const std::vector<uint8_t>& src, const std::vector<uint8_t>& ref, uint32_t w, uint32_t h,
                         uint32_t x0, uint32_t y0, int range) {
  // Non-negative displacements come first, then the negative ones from the far end up to -1. With
  // w = 16 and x0 = 8, xMax is 0 and xMin is -8, so the columns are tried as 0, -8, -7, ..., -1.
  std::vector<int> ys, xs;
  // The limits keep the displaced 8x8 block inside the plane. The casts come first because x0, y0,
  // w and h are unsigned, and the limits may be negative.
  const int yMax = std::min(range, int(h) - 8 - int(y0)), yMin = std::max(-range, -int(y0));
  const int xMax = std::min(range, int(w) - 8 - int(x0)), xMin = std::max(-range, -int(x0));
  for (int d = 0; d <= yMax; ++d) ys.push_back(d);
  for (int d = yMin; d < 0; ++d) ys.push_back(d);
  for (int d = 0; d <= xMax; ++d) xs.push_back(d);
  for (int d = xMin; d < 0; ++d) xs.push_back(d);
  // An 8x8 block costs at most 64 * 255 = 16320, so the first position tried replaces this start
  // value.
  int best = 0x7FFFFFF;
  MotionVector v{0, 0};
  for (int dy : ys)
    for (int dx : xs) {
      int cost = 0;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
          cost += std::abs(int(src[(y0 + r) * w + x0 + c]) - int(ref[(y0 + dy + r) * w + x0 + dx + c]));
      // Strictly less: on equal costs the position visited earlier stays, which makes the order of
      // ys and xs part of the result.
      if (cost < best) {
        best = cost;
        v = MotionVector{int8_t(dx), int8_t(dy)};
        // No later position can cost less than 0, so leaving here gives what the full scan would.
        if (cost == 0) return v;
      }
    }
  return v;
}

TEST(MotionSad, TwinEqualsPlain) {
  std::mt19937 rng(1);
  const BlockSadRoutines* sse2 = BlockSadTwins.Level(1);
  if (!sse2) GTEST_SKIP() << "no SSE2 twin in this build";
  const BlockSAD8Fn twin = sse2->sad8;
  for (int i = 0; i < 10000; ++i) {
    uint8_t a[8], b[8];
    for (int k = 0; k < 8; ++k) {
      a[k] = uint8_t(rng());
      // Every third row is the complement of a, which brings in large differences: a = 10 meets
      // 245, a distance of 235 that no signed byte can hold.
      b[k] = uint8_t(i % 3 == 0 ? 255 - a[k] : rng());
    }
    ASSERT_EQ(twin(a, b), BlockSAD8Plain(a, b));
  }
  // The whole block, rows of different pitches.
  const BlockSAD8x8Fn block = sse2->sad8x8;
  // Seven full pitches plus the largest offset plus 8 bytes must fit: 7 * 40 + 8 + 8 = 296 of 320
  // for a, and 7 * 24 + 6 + 8 = 182 of 192 for b.
  std::vector<uint8_t> a(40 * 8), b(24 * 8);
  for (int i = 0; i < 2000; ++i) {
    for (auto& p : a) p = uint8_t(rng());
    for (auto& p : b) p = uint8_t(i % 3 == 0 ? 255 - (p ^ 0x5A) : rng());
    ASSERT_EQ(block(a.data() + i % 9, 40, b.data() + i % 7, 24), BlockSAD8x8Plain(a.data() + i % 9, 40, b.data() + i % 7, 24));
  }
  // The feature word alone decides the selection: with only the probed bit set the plain routines
  // are chosen, whatever the machine running the test can do.
  EXPECT_EQ(BlockSadTwins.Select(kCpuProbed)->sad8, &BlockSAD8Plain);
  EXPECT_EQ(BlockSadTwins.Select(kCpuProbed)->sad8x8, &BlockSAD8x8Plain);
  EXPECT_EQ(BlockSadTwins.Select(kCpuProbed | kCpuMMX | kCpuSSE | kCpuSSE2)->sad8, twin);
  EXPECT_EQ(BlockSadTwins.Select(kCpuProbed | kCpuMMX | kCpuSSE | kCpuSSE2)->sad8x8, block);
}

TEST(MotionSearch, EqualsTheNaiveSearch) {
  std::mt19937 rng(2);
  for (int round = 0; round < 6; ++round) {
    // Planes are 16 to 56 wide and 8 to 48 high, so a range of 15 is cut off at the edges for many
    // blocks. At height 8 only dy = 0 remains.
    const uint32_t w = 16 + 8 * (rng() % 6), h = 8 + 8 * (rng() % 6);
    std::vector<uint8_t> src(w * h), ref(w * h);
    // Few levels, so that ties are common.
    for (auto& p : ref) p = uint8_t(rng() % 3);
    for (auto& p : src) p = uint8_t(rng() % 3);
    for (int level = 0; level < BlockSadTwins.LevelCount(); ++level) {
      const BlockSadRoutines* sad = BlockSadTwins.Level(level);
      for (uint32_t y = 0; y < h; y += 8)
        for (uint32_t x = 0; x < w; x += 8) {
          const MotionVector a = MotionSearchBlock(src.data(), ref.data(), w, h, x, y, 15, sad);
          const MotionVector b = NaiveSearch(src, ref, w, h, x, y, 15);
          // The vectors are compared, not their costs, so a routine that finds an equally good
          // match in another order fails here.
          ASSERT_EQ(a.x, b.x) << x << "," << y;
          ASSERT_EQ(a.y, b.y) << x << "," << y;
        }
    }
  }
}

TEST(MotionSearch, FindsAKnownShift) {
  const uint32_t w = 96, h = 80;
  std::mt19937 rng(9);
  std::vector<uint8_t> ref(w * h), src(w * h);
  for (auto& p : ref) p = uint8_t(rng());
  const int shifts[][2] = {{3, -2}, {-15, 15}, {15, -15}, {0, 7}, {-9, 0}};
  for (const auto& s : shifts) {
    // src(x, y) = ref(x + dx, y + dy): the block is found at (dx, dy).
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // The clamp repeats edge pixels, but the block searched below is not touched by it: from
        // (40, 32) a shift of up to 15 reads columns 25 to 62 and rows 17 to 54 of a 96x80 plane.
        const int sx = std::clamp(int(x) + s[0], 0, int(w) - 1), sy = std::clamp(int(y) + s[1], 0, int(h) - 1);
        src[y * w + x] = ref[sy * w + sx];
      }
    const MotionVector v = MotionSearchBlock(src.data(), ref.data(), w, h, 40, 32, 15, BlockSadTwins.Plain());
    EXPECT_EQ(v.x, s[0]);
    EXPECT_EQ(v.y, s[1]);
  }
}

TEST(MotionSearch, WindowStaysInsideThePlane) {
  // A 16-wide plane, block at column 8: the best match lies at dx = -8, and
  // nothing right of the plane is read.
  const uint32_t w = 16, h = 16;
  std::vector<uint8_t> ref(w * h, 0), src(w * h, 0);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      // The 64 values run from 10 to 73 without repeats and the rest of the plane is 0, so only
      // the exact position costs nothing.
      ref[y * w + x] = uint8_t(10 + x + y * 8);
      src[y * w + x + 8] = uint8_t(10 + x + y * 8);
    }
  MotionVector v = MotionSearchBlock(src.data(), ref.data(), w, h, 8, 0, 15, BlockSadTwins.Plain());
  EXPECT_EQ(v.x, -8);
  EXPECT_EQ(v.y, 0);
  // A static scene: (0, 0) at once.
  v = MotionSearchBlock(ref.data(), ref.data(), w, h, 0, 8, 15, BlockSadTwins.Plain());
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 0);
  // Equal costs: the first visited wins (non-negative before negative).
  std::vector<uint8_t> flat(w * h, 5), src2(w * h, 5);
  v = MotionSearchBlock(src2.data(), flat.data(), w, h, 8, 8, 15, BlockSadTwins.Plain());
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 0);
}

}  // namespace
