// The fused quantiser skips rows that were 0 at the level before; that is
// exact only while no multiplier grows from one level to the next.
// zel-test: 32bit
#include <gtest/gtest.h>

#include "encoder/quantise.h"

TEST(QuantiseLevels, MultipliersNeverGrowWithTheLevel) {
  const struct {
    const char* name;
    const uint32_t (*table)[64];
  } tables[] = {{"intra", ForwardQuantIntra}, {"inter", ForwardQuantInter}};
  for (const auto& t : tables)
    for (uint32_t level = 1; level < 16; ++level)
      for (uint32_t i = 0; i < 64; ++i)
        ASSERT_LE(t.table[level][i], t.table[level - 1][i]) << t.name << " level " << level << " position " << i;
}
