#include "base/int_helpers.h"

namespace {

// a x b / c from the full 128-bit product, rounded down or up, saturating.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c, bool up) {
  if (c == 0) return 0;
  // 128-bit product from 32-bit halves (no 128-bit type on 32-bit builds).
  const uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32, bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
  const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
  const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  uint64_t lo = (ll & 0xFFFFFFFFu) | (mid << 32);
  uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  uint64_t q = 0, remainder = 0;
  if (hi == 0) {
    q = lo / c;
    remainder = lo % c;
  } else {
    if (hi >= c) return ~uint64_t{0};  // quotient does not fit 64 bits
    // Long division of hi:lo by c; the remainder stays below c throughout.
    for (int i = 0; i < 64; ++i) {
      const bool carry = (hi >> 63) != 0;
      hi = (hi << 1) | (lo >> 63);
      lo <<= 1;
      q <<= 1;
      if (carry || hi >= c) {
        hi -= c;
        q |= 1;
      }
    }
    remainder = hi;
  }
  if (up && remainder != 0) return q == ~uint64_t{0} ? q : q + 1;
  return q;
}

}  // namespace

uint64_t MulDivU64(uint64_t a, uint64_t b, uint64_t c) { return MulDiv(a, b, c, false); }
uint64_t MulDivU64Up(uint64_t a, uint64_t b, uint64_t c) { return MulDiv(a, b, c, true); }
