// Dequantisation tables and the inverse DCT in its three forms and both
// twins.
// zel-test: threads 32bit
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "format/idct.h"
#include "tests/support/plane_test_writer.h"

namespace {

// The level scales, base matrices and one-greater entries that the tables
// are built from.
const double kLevelScale[16] = {1, 4.0 / 3, 5.0 / 3, 2, 8.0 / 3, 3.5, 4, 5, 6, 8, 12, 17, 22, 28, 34, 44};
// Both base matrices are row-major, so position 8 is row 1, column 0. A base of 16 stands for a
// factor of one, because ExpectedTable divides by 16.
const int kIntraBase[64] = {16, 16, 16, 19, 16, 19, 22, 22, 22, 22, 26, 24, 26, 22, 22, 27, 27, 27, 26, 26, 26, 29, 29, 29, 27, 27, 27, 26, 34, 34, 34, 29, 29, 29, 27, 27, 37, 34, 34, 32, 32, 29, 29, 38, 37, 35, 35, 34, 35, 40, 40, 40, 38, 38, 48, 48, 46, 46, 58, 56, 56, 69, 69, 83};
const int kInterBase[64] = {16, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, 21, 21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23, 23, 23, 23, 23, 24, 24, 24, 25, 24, 24, 24, 25, 26, 26, 26, 26, 25, 27, 27, 27, 27, 27, 28, 28, 28, 28, 30, 30, 30, 31, 31, 33};
// Each pair is {level, position}. It names an entry that is one greater than the rounded formula
// gives.
const int kIntraPlusOne[][2] = {{5, 33}, {6, 48}, {6, 53}, {7, 10}, {7, 21}, {7, 42}, {9, 8}, {9, 24}, {9, 35}, {10, 25}, {10, 48}, {11, 2}, {11, 6}, {11, 20}, {11, 24}, {11, 28}, {11, 33}, {11, 35}, {12, 37}, {12, 40}, {12, 51}, {12, 59}, {13, 2}, {13, 11}, {13, 12}, {13, 20}, {13, 29}, {13, 31}, {13, 48}, {13, 60}, {14, 1}, {14, 10}, {14, 11}, {14, 17}, {14, 18}, {14, 19}, {14, 21}, {14, 25}, {14, 26}, {14, 29}, {14, 42}, {15, 21}, {15, 42}, {15, 44}, {15, 46}, {15, 48}};
const int kInterPlusOne[][2] = {{0, 18}, {1, 27}, {3, 33}, {4, 34}, {7, 18}, {8, 33}, {9, 34}, {9, 61}, {10, 3}, {10, 37}, {10, 40}, {11, 13}, {11, 16}, {11, 18}, {11, 20}, {11, 25}, {11, 43}, {12, 14}, {12, 19}, {12, 26}, {12, 30}, {12, 33}, {13, 43}, {13, 48}, {13, 49}, {14, 10}, {14, 19}, {14, 22}, {14, 26}, {14, 33}, {14, 54}, {15, 12}, {15, 17}, {15, 22}, {15, 25}, {15, 27}, {15, 41}, {15, 55}};

// Rebuilds one table as 16 levels of 64 entries in 16.16 fixed point. Each entry multiplies the
// level scale, base / 16 and the row and column factors a(r) and a(c), which move the scaling of
// the fast inverse DCT into the table. At level 1, position 0 this is 65536 * 4/3 = 87381.33,
// which rounds to 87381.
std::vector<uint32_t> ExpectedTable(const int* base, const int (*plusOne)[2], size_t plusCount) {
  std::vector<uint32_t> t(16 * 64);
  auto a = [](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * 3.14159265358979323846 / 16); };
  for (int l = 0; l < 16; ++l)
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        t[l * 64 + r * 8 + c] =
            uint32_t(std::floor(65536.0 * kLevelScale[l] * base[r * 8 + c] / 16 * a(r) * a(c) + 0.5));
  // The corrections come after rounding and add up, so a pair listed twice would raise its entry
  // by two.
  for (size_t i = 0; i < plusCount; ++i) t[plusOne[i][0] * 64 + plusOne[i][1]] += 1;
  return t;
}

TEST(IdctTables, RecomputedFromTheFormula) {
  const auto intra = ExpectedTable(kIntraBase, kIntraPlusOne, std::size(kIntraPlusOne));
  const auto inter = ExpectedTable(kInterBase, kInterPlusOne, std::size(kInterPlusOne));
  for (int l = 0; l < 16; ++l) {
    for (int p = 0; p < 64; ++p) {
      EXPECT_EQ(DequantIntra[l][p], intra[l * 64 + p]) << "intra level " << l << " pos " << p;
      EXPECT_EQ(DequantInter[l][p], inter[l * 64 + p]) << "inter level " << l << " pos " << p;
    }
  }
  // At position 0 the base is 16 and a(0) is 1, so both tables hold just the level scale times
  // 65536. These literals check that without going through ExpectedTable: level 5 is 3.5 * 65536 =
  // 229376.
  const uint32_t dc[16] = {65536,  87381,  109227, 131072, 174763,  229376,  262144,  327680,
                           393216, 524288, 786432, 1114112, 1441792, 1835008, 2228224, 2883584};
  for (int l = 0; l < 16; ++l) {
    EXPECT_EQ(DequantIntra[l][0], dc[l]);
    EXPECT_EQ(DequantInter[l][0], dc[l]);
  }
}

// ------------------------------------------------------------ reference

int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// Fixed-point multiply where k has 11 fraction bits, so 2896 is about the square root of 2. The
// product wraps to 32 bits before the arithmetic shift, and that order shows in the result: 20000
// * 131072 = 2621440000 wraps to -1673527296 and gives -817152.
int32_t RefM(int64_t a, int64_t k) { return Wrap(a * k) >> 11; }

// One 8-point pass in butterfly form: inputs 0, 2, 4 and 6 build the even terms e0..e3, inputs 1,
// 3, 5 and 7 the odd terms o4..o7, and each output pair is a sum and a difference of the two. Sums
// are formed in 64 bits and then wrapped, which avoids signed overflow while keeping 32-bit
// results.
void RefIdct1d(const int32_t* i, int32_t* y) {
  int64_t t10 = i[0] + int64_t(i[4]), t11 = i[0] - int64_t(i[4]), t13 = i[2] + int64_t(i[6]);
  int32_t t12 = Wrap(RefM(Wrap(i[2] - int64_t(i[6])), 2896) - t13);
  int32_t e0 = Wrap(t10 + t13), e3 = Wrap(t10 - t13), e1 = Wrap(Wrap(t11) + int64_t(t12)), e2 = Wrap(Wrap(t11) - int64_t(t12));
  int32_t z13 = Wrap(int64_t(i[5]) + i[3]), z10 = Wrap(int64_t(i[5]) - i[3]);
  int32_t z11 = Wrap(int64_t(i[1]) + i[7]), z12 = Wrap(int64_t(i[1]) - i[7]);
  int32_t o7 = Wrap(int64_t(z11) + z13);
  int32_t o11 = RefM(Wrap(int64_t(z11) - z13), 2896);
  int32_t z5 = RefM(Wrap(int64_t(z10) + z12), 3784);
  int32_t o10 = Wrap(int64_t(RefM(z12, 2217)) - z5);
  int32_t o12 = Wrap(int64_t(RefM(z10, -5352)) + z5);
  // These three form a chain: o5 needs the finished o6, and o4 needs the finished o5.
  int32_t o6 = Wrap(int64_t(o12) - o7), o5 = Wrap(int64_t(o11) - o6), o4 = Wrap(int64_t(o10) + o5);
  y[0] = Wrap(int64_t(e0) + o7);
  y[7] = Wrap(int64_t(e0) - o7);
  y[1] = Wrap(int64_t(e1) + o6);
  y[6] = Wrap(int64_t(e1) - o6);
  y[2] = Wrap(int64_t(e2) + o5);
  y[5] = Wrap(int64_t(e2) - o5);
  // The signs are swapped in this pair: output 4 takes the sum and output 3 the difference, unlike
  // the three pairs above.
  y[4] = Wrap(int64_t(e3) + o4);
  y[3] = Wrap(int64_t(e3) - o4);
}

// Pixel values (before the 8-bit store) of the slow reference.
void RefIdct(const int16_t* coef, const uint32_t* dq, int32_t out[64]) {
  // Holds the column pass at full 32-bit precision. Columns must run before rows, since the
  // truncating shifts in RefM would give other low bits in the opposite order.
  int32_t mid[64];
  for (int c = 0; c < 8; ++c) {
    int32_t in[8], y[8];
    // Dequantises while scaling: the table has 16 fraction bits and RefM drops 11, so 5 remain. A
    // coefficient of 1 with factor 65536 becomes 32.
    for (int r = 0; r < 8; ++r) in[r] = RefM(coef[r * 8 + c], dq[r * 8 + c]);
    RefIdct1d(in, y);
    for (int r = 0; r < 8; ++r) mid[r * 8 + c] = y[r];
  }
  for (int r = 0; r < 8; ++r) {
    int32_t y[8];
    RefIdct1d(mid + r * 8, y);
    // The shift by 8 removes the 5 fraction bits and the transform's factor of 8. Adding 127
    // rather than 128 sends an exact half down: 128 gives 255 >> 8 = 0, while 129 gives 1.
    for (int c = 0; c < 8; ++c) out[r * 8 + c] = Wrap(int64_t(y[c]) + 127) >> 8;
  }
}

// Collects the routine tables to compare, in level order. Null levels are left out, so callers can
// use each pointer without a test.
std::vector<const IdctRoutines*> Paths() {
  std::vector<const IdctRoutines*> p;
  for (int level = 0; level < IdctTwins.LevelCount(); ++level)
    if (IdctTwins.Level(level)) p.push_back(IdctTwins.Level(level));
  return p;
}

// Random blocks: small realistic ones, wide ones, and extremes that
// overflow the 32-bit products.
void RandomBlock(std::mt19937& rng, int kind, int16_t* c) {
  std::uniform_int_distribution<int> any(-32768, 32767), small(-64, 64), dc(0, 2047);
  for (int i = 0; i < 64; ++i) {
    const bool zero = (rng() % 4) == 0;
    // Kind 1 divides the full range by 16, giving -2048..2047. Kind 2 keeps all 16 bits, so that
    // products with the larger factors wrap.
    c[i] = zero ? 0 : int16_t(kind == 0 ? small(rng) : kind == 1 ? any(rng) / 16 : any(rng));
  }
  if (kind == 0) c[0] = int16_t(dc(rng));
}

TEST(IdctTransform, MatchesSlowReferenceOnEveryPath) {
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 3000; ++trial) {
    int16_t coef[64];
    // The kind repeats every three trials and the table choice every two, so six successive trials
    // pair each kind with both tables.
    RandomBlock(rng, trial % 3, coef);
    const int level = int(rng() % 16);
    const bool intra = (trial & 1) != 0;
    const uint32_t* dq = intra ? DequantIntra[level] : DequantInter[level];
    int32_t ref[64];
    RefIdct(coef, dq, ref);
    uint8_t pred[64];
    for (auto& p : pred) p = uint8_t(rng());
    for (const IdctRoutines* path : Paths()) {
      // A stride wider than the block, over a zeroed buffer, lets the checks below see a write
      // past column 7.
      uint8_t out[8 * 12] = {};
      path->write(coef, dq, out, 12);
      uint8_t scaled[16 * 20] = {};
      path->writeScaled(coef, dq, scaled, 20);
      uint8_t added[8 * 9];
      int32_t refInter[64];
      // add takes a level instead of a table and works with the inter table, so it needs its own
      // reference even when this trial uses the intra table.
      RefIdct(coef, DequantInter[level], refInter);
      path->add(coef, uint32_t(level), added, 9, pred, 8);
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
          // The store keeps the low 8 bits and doesn't clamp: a reference of 256 must come out as
          // 0, and -1 as 255.
          ASSERT_EQ(out[r * 12 + c], uint8_t(ref[r * 8 + c])) << trial << " " << r << "," << c;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
              ASSERT_EQ(scaled[(2 * r + dy) * 20 + 2 * c + dx], uint8_t(ref[r * 8 + c]));
          // The sum with the prediction wraps modulo 256 in the same way.
          ASSERT_EQ(added[r * 9 + c], uint8_t(pred[r * 8 + c] + refInter[r * 8 + c]));
        }
      }
      // Nothing outside the 8x8 (16x16) area is touched.
      for (int r = 0; r < 8; ++r)
        for (int c = 8; c < 12; ++c) ASSERT_EQ(out[r * 12 + c], 0);
      for (int r = 0; r < 16; ++r)
        for (int c = 16; c < 20; ++c) ASSERT_EQ(scaled[r * 20 + c], 0);
    }
  }
}

// Sparse blocks take the transform's shortcuts (a lone DC, a lone row 0,
// zero rows 4..7, zero columns 4..7): every row mask with column masks
// that keep or clear each half, with small values and with extremes whose
// products wrap, against the full reference on every path.
TEST(IdctTransform, SparseBlocksOfEveryRowMaskMatchTheReference) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> any(-32768, 32767), small(-64, 64);
  // Bit c stands for column c: 0x01 is column 0 alone, 0x0F the left half, 0xF0 the right half and
  // 0x81 the two outer columns.
  const uint32_t columnMasks[] = {0x01, 0x02, 0x0F, 0x0E, 0xF0, 0x10, 0x81, 0xFF};
  for (uint32_t rowMask = 0; rowMask < 256; ++rowMask) {
    for (uint32_t columnMask : columnMasks) {
      for (int wide = 0; wide < 2; ++wide) {
        int16_t coef[64];
        for (int i = 0; i < 64; ++i) {
          // Both shifted masks must have their low bit set. For i = 10, row 1 and column 2, a row
          // mask of 0x02 and a column mask of 0x0F give 1 & 3 & 1 = 1, so the value is kept.
          const bool kept = ((rowMask >> (i / 8)) & (columnMask >> (i % 8)) & 1) != 0;
          int v = wide ? any(rng) : small(rng);
          if (kept && v == 0) v = 1;  // every kept row and column really carries a value
          coef[i] = int16_t(kept ? v : 0);
        }
        const int level = int(rng() % 16);
        const uint32_t* dq = (rowMask & 1) ? DequantIntra[level] : DequantInter[level];
        int32_t ref[64], refInter[64];
        RefIdct(coef, dq, ref);
        RefIdct(coef, DequantInter[level], refInter);
        uint8_t pred[64];
        for (auto& p : pred) p = uint8_t(rng());
        for (const IdctRoutines* path : Paths()) {
          uint8_t out[64], scaled[256], added[64];
          path->write(coef, dq, out, 8);
          path->writeScaled(coef, dq, scaled, 16);
          path->add(coef, uint32_t(level), added, 8, pred, 8);
          for (int i = 0; i < 64; ++i) {
            const int r = i / 8, c = i % 8;
            ASSERT_EQ(out[i], uint8_t(ref[i])) << "rows " << rowMask << " columns " << columnMask << " at " << i;
            // Looks at the lower right pixel of each 2x2 square; the random block test compares
            // all four.
            ASSERT_EQ(scaled[(2 * r + 1) * 16 + 2 * c + 1], uint8_t(ref[i])) << rowMask << " " << columnMask;
            ASSERT_EQ(added[i], uint8_t(pred[i] + refInter[i])) << rowMask << " " << columnMask << " at " << i;
          }
        }
      }
    }
  }
}

// Checks hand-worked pixels from blocks with a lone DC. Both tables hold 65536 at level 0,
// position 0, so the transform yields (32 * dc + 127) >> 8 at each pixel, whichever entry point
// runs.
TEST(IdctTransform, KnownValues) {
  struct Case {
    int dc;
    bool inter;
    uint8_t prediction;
    uint8_t pixel;
  } cases[] = {
      {1024, false, 0, 128},  // (32 * 1024 + 127) >> 8
      {1, false, 0, 0},       // (32 + 127) >> 8
      {8, false, 0, 1},
      {80, true, 250, 4},     // 250 + 10 wraps to 4
      {-10, true, 0, 255},    // (-320 + 127) >> 8 = -1
      {-1024, true, 128, 0},  // -128 + 128
  };
  for (const Case& k : cases) {
    for (const IdctRoutines* path : Paths()) {
      int16_t coef[64] = {};
      coef[0] = int16_t(k.dc);
      uint8_t out[64], pred[64];
      std::memset(pred, k.prediction, 64);
      if (k.inter) {
        path->add(coef, 0, out, 8, pred, 8);
      } else {
        path->write(coef, DequantIntra[0], out, 8);
      }
      for (uint8_t p : out) ASSERT_EQ(p, k.pixel) << "dc " << k.dc;
    }
  }
}

TEST(IdctTransform, AddInsideOnePlaneReadsEachRowBeforeWritingIt) {
  // One buffer set: the prediction is the same plane, one row lower.
  std::mt19937 rng(7);
  for (const IdctRoutines* path : Paths()) {
    uint8_t plane[16 * 16];
    for (auto& p : plane) p = uint8_t(rng());
    uint8_t expected[16 * 16];
    // The expected plane starts as a copy, so the final comparison also catches writes outside the
    // 8x8 target.
    std::memcpy(expected, plane, sizeof plane);
    int16_t coef[64] = {};
    // The residual is (40 * 32 + 127) >> 8 = 1407 >> 8 = 5.
    coef[0] = 40;  // adds 5 to every pixel
    // Rows go downward: each step writes row 2 + r from row 3 + r, which hasn't been changed yet.
    // Going upward would add the 5 repeatedly.
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) expected[(2 + r) * 16 + 3 + c] = uint8_t(expected[(3 + r) * 16 + 3 + c] + 5);
    path->add(coef, 0, plane + 2 * 16 + 3, 16, plane + 3 * 16 + 3, 16);
    EXPECT_EQ(0, std::memcmp(plane, expected, sizeof plane));
  }
}

TEST(IdctTransform, PublicEntryPointsFollowTheEnabledFeatures) {
  const IdctRoutines* plain = IdctTwins.Plain();
  // Level 1 may be null, hence the test before its selection is checked.
  const IdctRoutines* sse2 = IdctTwins.Level(1);
  EXPECT_EQ(IdctTwins.Select(0), plain);
  EXPECT_EQ(IdctTwins.Select(kCpuProbed | kCpuMMX), plain);
  if (sse2) {
    EXPECT_EQ(IdctTwins.Select(kCpuProbed | kCpuMMX | kCpuSSE | kCpuSSE2), sse2);
  }
  EXPECT_EQ(IdctTwins.Select(kCpuSSE2), plain);  // not probed yet
  // The table follows every change of the enabled word.
  const uint32_t saved = ProbePlatformFeatures();
  // The probed bit alone means a probe that found no features, which must lead to the plain table.
  InitPlatformTwins(kCpuProbed);
  EXPECT_EQ(IdctTwins.Active(), plain);
  InitPlatformTwins(PlatformFeaturesDetected.load());
  EXPECT_EQ(IdctTwins.Active(), IdctTwins.Select(PlatformFeaturesDetected.load()));
  // The active table is shared by the whole process, so the saved word goes back for later tests.
  InitPlatformTwins(saved);
}

// A feature change while decoders on other threads run the transforms:
// the readers see whole words and whole tables (the thread sanitizer build
// reports any plain access), and every table gives the same pixels.
TEST(IdctTransform, FeatureChangesWhileOtherThreadsDecode) {
  const uint32_t saved = ProbePlatformFeatures();
  const uint32_t detected = PlatformFeaturesDetected.load();
  int16_t block[64];
  // A fixed pattern within -30..30, starting -30, 7, -17.
  for (int i = 0; i < 64; ++i) block[i] = int16_t((i * 37) % 61 - 30);
  uint8_t expected[64];
  // The expected pixels come from the plain twin before any reader starts, and are only read
  // afterwards.
  IdctTwins.Plain()->write(block, DequantIntra[5], expected, 8);
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    // The readers capture locals by reference, so they must be joined before this function
    // returns. They count mismatches, and the main thread checks the total at the end.
    readers.emplace_back([&] {
      uint8_t out[64];
      while (!stop.load()) {
        InverseDct8x8(block, DequantIntra[5], out, 8);
        if (std::memcmp(out, expected, sizeof out) != 0) ++mismatches;
        if (!(PlatformFeaturesEnabled.load() & kCpuProbed)) ++mismatches;
      }
    });
  }
  // Even steps clear the SSE2 bit and odd steps restore the detected word. The other bits stay as
  // detected, including the probed bit that the readers look for.
  for (int i = 0; i < 2000; ++i) InitPlatformTwins((i & 1) ? detected : (detected & ~kCpuSSE2));
  // The flag must be set before the joins, or the reader loops would never end.
  stop = true;
  for (auto& r : readers) r.join();
  InitPlatformTwins(saved);
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
