#include "encoder/block_cost.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Short fixed loops, unrolled so that every square is read from a fixed place.
#if defined(__clang__)
#define ZEL_UNROLL_ALL _Pragma("unroll")
#else
#define ZEL_UNROLL_ALL _Pragma("GCC unroll 4")
#endif

namespace {

struct BitCounter {
  uint32_t bits = 0;
  void Put(uint32_t, uint32_t n) { bits += n; }
};

// The bit length of a magnitude, capped at 15 (int16 magnitudes reach 2^15).
inline uint32_t MagnitudeClass(uint32_t m) {
  const uint32_t n = uint32_t(std::bit_width(m));
  return n < 15 ? n : 15;
}

}  // namespace

uint32_t CoefficientClass(int32_t value) {
  const uint32_t m = value < 0 ? uint32_t(-int64_t(value)) : uint32_t(value);
  return MagnitudeClass(m);
}

uint32_t DctBlockBitCostByWalk(const int16_t quantised[64]) {
  BitCounter c;
  WalkCoefficientBlock(quantised, c);
  return c.bits;
}

uint32_t DctBlockBitCost(const int16_t quantised[64]) {
  QuadSummary summary;
  SummariseQuads(quantised, &summary);
  return DctBlockBitCost(quantised, summary);
}

namespace {

// The raster squares of the tree groups (group g holds tree numbers
// 4g..4g+3, a square whose top-left position is kTreeOrderPosition[4g]):
// the QuadPlus groups 1, 6 and 11, and the four groups of each one's
// sixteen; group 0 is the three singles of square 0.
constexpr uint8_t kQuadPlusSquare[3] = {1, 4, 5};
constexpr uint8_t kSixteenSquares[3][4] = {{2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

// What a class k costs beyond the planes its entry is tested at: 3k, plus
// 1 for the test that finds it significant (k > 0).
inline uint32_t ClassBits(uint32_t k) { return 3 * k + (k != 0); }

// Sum of the four 16-bit lanes of x (each sum below 2^16).
inline uint32_t LaneSum(uint64_t x) { return uint32_t((x * 0x0001000100010001ull) >> 48); }

}  // namespace

// The count from the classes alone, without walking the work list.
// A coefficient of class c costs c + 1 bits at the plane where it becomes
// significant, whether it is tested there as a Single (significance, c - 1
// magnitude bits, sign) or inside its quad (flag 0, magnitude, sign); as a
// Single put in front when its quad opened at plane p > c it first costs
// one zero bit per plane in between, so every coefficient of a quad opened
// at plane p costs p bits, plus 1 when it is not 0. An entry of class k
// made at plane p is tested p - k times with 0 and once with 1 (k > 0), or
// p times with 0 (k = 0, it never becomes significant).
//
// Summed over a sixteen's four quads made at plane s, the quads cost
// 4s + the ClassBits and non-zero counts of the quads; a QuadPlus of key
// k > 0 costs top - k + 1 + 4k + its quad's non-zero count, then its
// sixteen k - s + 1 + that sum (k alone when s = 0). Collected, every
// square's non-zero count adds once (square 0's are the three singles),
// every entry its class's ClassBits (a QuadPlus its key's plus the key),
// and every QuadPlus and the singles' three tests 2 top in all.
uint32_t DctBlockBitCost(const int16_t quantised[64], const QuadSummary& summary) {
  (void)quantised;  // the summary holds all the count needs
  uint64_t maxima[4], nonZero[4];
  std::memcpy(maxima, summary.maximum, sizeof maxima);
  std::memcpy(nonZero, summary.nonZero, sizeof nonZero);
  uint64_t any = maxima[0] | maxima[1] | maxima[2] | maxima[3];
  any |= any >> 32;
  any |= any >> 16;
  if ((any & 0xFFFF) == 0) return 4;
  const uint32_t top = MagnitudeClass(uint32_t(any & 0xFFFF));
  uint32_t bits = 4 + 6 * top + LaneSum(nonZero[0] + nonZero[1] + nonZero[2] + nonZero[3]);
  ZEL_UNROLL_ALL
  for (uint32_t e = 0; e < 3; ++e) {
    uint32_t sixteenMaximum = 0;
    ZEL_UNROLL_ALL
    for (uint32_t j = 0; j < 4; ++j) {
      const uint32_t m = summary.maximum[kSixteenSquares[e][j]];
      sixteenMaximum = m > sixteenMaximum ? m : sixteenMaximum;
      bits += ClassBits(MagnitudeClass(m));
    }
    const uint32_t quadMaximum = summary.maximum[kQuadPlusSquare[e]];
    const uint32_t sixteen = MagnitudeClass(sixteenMaximum);
    const uint32_t key = MagnitudeClass(quadMaximum > sixteenMaximum ? quadMaximum : sixteenMaximum);
    bits += ClassBits(key) + key + ClassBits(sixteen);
  }
  return bits;
}
