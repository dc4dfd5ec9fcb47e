/*
 * Spreads the bits of each pattern byte into two byte-wide row masks. RowMask widens one nibble,
 * MakeTable applies it to both nibbles of all 256 values, and the macros copy the result into the
 * exported array.
 */
#include "plenker/plenk_pattern.h"

#include <array>

namespace {

constexpr uint32_t RowMask(uint32_t nibble) {
  uint32_t m = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    // Nibble 5 gives 0x00FF00FF.
    if (nibble & (1u << k)) m |= 0xFFu << (8 * k);
  }
  return m;
}

constexpr std::array<PlenkPatternMasks, 256> MakeTable() {
  std::array<PlenkPatternMasks, 256> t{};
  // Pattern 0x21 gives upper 0x000000FF and lower 0x0000FF00.
  for (uint32_t p = 0; p < 256; ++p) t[p] = PlenkPatternMasks{RowMask(p & 15), RowMask(p >> 4)};
  return t;
}

constexpr std::array<PlenkPatternMasks, 256> kTable = MakeTable();

}  // namespace

// Built at compile time from the bit rule.
const PlenkPatternMasks PlenkPatternTable[256] = {
#define E(i) kTable[i]
#define R16(b) E(b), E(b + 1), E(b + 2), E(b + 3), E(b + 4), E(b + 5), E(b + 6), E(b + 7), E(b + 8), E(b + 9), \
               E(b + 10), E(b + 11), E(b + 12), E(b + 13), E(b + 14), E(b + 15)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef E
};
