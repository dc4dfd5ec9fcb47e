#include "encoder/block_cost.h"

#include <algorithm>
#include <bit>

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

// What the walk of the work list costs, counted from the classes alone.
// A coefficient of class c costs c + 1 bits at the plane where it becomes
// significant, whether it is tested there as a Single (significance, c - 1
// magnitude bits, sign) or inside its quad (flag 0, magnitude, sign); as a
// Single put in front when its quad opened at plane p > c it first costs
// one zero bit per plane in between, so every coefficient of a quad opened
// at plane p costs p bits, plus 1 when it is not 0. An entry of class k
// made at plane p is tested p - k times with 0 and once with 1 (k > 0), or
// p times with 0 (k = 0, it never becomes significant).
struct GroupClasses {
  uint32_t maxClass[16];  // of tree numbers 4g .. 4g + 3
  uint32_t nonZero[16];
};

inline uint32_t QuadEntryBits(const GroupClasses& s, uint32_t g, uint32_t madeAt) {
  const uint32_t k = s.maxClass[g];
  if (k == 0) return madeAt;
  return madeAt - k + 1 + 4 * k + s.nonZero[g];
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

namespace {

// Tree group g is the 2x2 square whose top-left position holds tree
// number 4g; its index among the squares in raster order.
struct GroupSquares {
  uint8_t square[16];
  GroupSquares() {
    for (uint32_t g = 0; g < 16; ++g) {
      const uint32_t p = kTreeOrderPosition[4 * g];
      square[g] = uint8_t((p / 16) * 4 + (p % 8) / 2);
    }
  }
};
const GroupSquares kGroupSquares;

}  // namespace

uint32_t DctBlockBitCost(const int16_t quantised[64]) {
  QuadSummary summary;
  SummariseQuads(quantised, &summary);
  return DctBlockBitCost(quantised, summary);
}

uint32_t DctBlockBitCost(const int16_t quantised[64], const QuadSummary& summary) {
  // A group's largest class is the class of its largest magnitude; group 0
  // is the three singles at positions 1, 8 and 9. The top class is that of
  // the OR of all maxima (it has the largest one's bit length).
  uint32_t any = 0;
  for (uint32_t square = 0; square < 16; ++square) any |= summary.maximum[square];
  if (any == 0) return 4;
  const uint32_t top = MagnitudeClass(any);
  GroupClasses s;
  for (uint32_t g = 1; g < 16; ++g) {
    const uint32_t square = kGroupSquares.square[g];
    s.maxClass[g] = MagnitudeClass(summary.maximum[square]);
    s.nonZero[g] = summary.nonZero[square];
  }
  uint32_t bits = 4 + 3 * top + (quantised[1] != 0) + (quantised[8] != 0) + (quantised[9] != 0);
  // The three QuadPlus entries: groups 1, 6 and 11, each followed by the
  // four groups of its sixteen.
  for (uint32_t g = 1; g < 16; g += 5) {
    const uint32_t sixteen = std::max({s.maxClass[g + 1], s.maxClass[g + 2], s.maxClass[g + 3], s.maxClass[g + 4]});
    const uint32_t key = std::max(s.maxClass[g], sixteen);
    if (key == 0) {
      bits += top;
      continue;
    }
    // Tested down to its plane, then its quad opens there.
    bits += top - key + 1 + 4 * key + s.nonZero[g];
    // The sixteen, made at that plane, opens into four quads at its own.
    if (sixteen == 0) {
      bits += key;
      continue;
    }
    bits += key - sixteen + 1;
    for (uint32_t j = 1; j <= 4; ++j) bits += QuadEntryBits(s, g + j, sixteen);
  }
  return bits;
}
