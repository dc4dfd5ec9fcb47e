#include "encoder/block_cost.h"

namespace {

struct BitCounter {
  uint32_t bits = 0;
  void Put(uint32_t, uint32_t n) { bits += n; }
};

struct ClassTable {
  uint8_t v[129];
  ClassTable() {
    for (int m = 0; m <= 128; ++m) {
      int n = 0;
      while ((m >> n) != 0) ++n;
      v[m] = uint8_t(n);
    }
  }
};
const ClassTable kClass;

}  // namespace

uint32_t CoefficientClass(int32_t value) {
  const uint32_t m = value < 0 ? uint32_t(-int64_t(value)) : uint32_t(value);
  if (m <= 128) return kClass.v[m];
  uint32_t n = 8;
  while (n < 15 && (m >> n) != 0) ++n;
  return n;
}

uint32_t DctBlockBitCost(const int16_t quantised[64]) {
  BitCounter c;
  WalkCoefficientBlock(quantised, c);
  return c.bits;
}
