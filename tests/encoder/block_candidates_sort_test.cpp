// The counting sort of block pixels against std::sort: blocks of one
// value, both ends of the byte range, single bytes and random blocks of the
// two sizes the candidates sort (64 pixels of a block, 256 of an area).
// zel-test: 32bit
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "encoder/block_candidates.h"

TEST(SortBytes, EqualsTheStandardSort) {
  std::mt19937 rng(5);
  std::vector<std::vector<uint8_t>> cases = {{7}, {255, 0}, std::vector<uint8_t>(64, 128), {0, 255, 0, 255, 1, 254}};
  for (uint32_t size : {64u, 256u})
    for (int i = 0; i < 200; ++i) {
      std::vector<uint8_t> bytes(size);
      const uint32_t base = rng() % 256, spread = 1 + rng() % 256;
      for (auto& b : bytes) b = uint8_t(std::min<uint32_t>(255, base + rng() % spread));
      cases.push_back(bytes);
    }
  for (const auto& c : cases) {
    std::vector<uint8_t> got = c, expected = c;
    SortBytes(got.data(), uint32_t(got.size()));
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(got, expected) << "size " << c.size();
  }
}
