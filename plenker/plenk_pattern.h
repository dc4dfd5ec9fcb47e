// Two-colour pattern expansion: a pattern byte (bits 0-3 the upper row,
// bits 4-7 the lower, bit k = pixel k from the left) and a colour pair
// (c0 where a bit is 0, c1 where it is 1) give two rows of four 8-bit
// pixels, pixel 0 in the lowest byte. PlenkPatternTable holds, per
// pattern byte, the selection words of its two rows, so an expansion is a
// lookup and two mask blends with no test of the bits.
#pragma once

#include <cstdint>

struct PlenkPatternMasks {
  uint32_t upper;
  uint32_t lower;
};
extern const PlenkPatternMasks PlenkPatternTable[256];

struct PlenkPatternRows {
  uint32_t upper;
  uint32_t lower;
};

inline PlenkPatternRows PlenkExpandPattern(uint32_t pattern, uint32_t c0, uint32_t c1) {
  const PlenkPatternMasks& m = PlenkPatternTable[pattern & 0xFF];
  const uint32_t clear = (c0 & 0xFF) * 0x01010101u, set = (c1 & 0xFF) * 0x01010101u;
  return PlenkPatternRows{(clear & ~m.upper) | (set & m.upper), (clear & ~m.lower) | (set & m.lower)};
}
