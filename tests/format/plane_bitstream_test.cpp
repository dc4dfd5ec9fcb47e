// The plane bitstream's shared definitions: code tables, scan and tree
// orders, count widths, the bounded bit reader and the symbol code headers.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "format/plane_bitstream.h"
#include "tests/support/plane_test_writer.h"

namespace {

TEST(PlaneBitstreamTables, CodesAreCompletePrefixCodes) {
  for (int t = 0; t < 16; ++t) {
    double kraft = 0;
    int longest = 0;
    for (int k = 0; k < 16; ++k) {
      const int len = kSymbolCodeLength[t][k];
      kraft += 1.0 / (1 << len);
      longest = std::max(longest, len);
      ASSERT_LT(kSymbolCodeWord[t][k], 1 << len);
      for (int j = 0; j < 16; ++j) {
        if (j == k || kSymbolCodeLength[t][j] < len) continue;
        // Read least significant bit first, code k must not start code j.
        EXPECT_NE(kSymbolCodeWord[t][j] & ((1 << len) - 1), kSymbolCodeWord[t][k]) << t << " " << k << " " << j;
      }
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << "table " << t;
    EXPECT_EQ(longest, kSymbolCodeMaxLength[t]);
  }
  EXPECT_EQ(kSymbolCodeMaxLength[0], 4);
  EXPECT_EQ(kSymbolCodeMaxLength[6], 5);
  EXPECT_EQ(kSymbolCodeMaxLength[12], 6);
  EXPECT_EQ(kSymbolCodeMaxLength[15], 7);
}

TEST(PlaneBitstreamTables, ScansAndTreeOrderArePermutations) {
  for (int s = 0; s < 16; ++s) {
    std::vector<int> seen(kRunScan[s], kRunScan[s] + 64);
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(seen[i], i) << "scan " << s;
  }
  std::vector<int> tree(kTreeOrderPosition, kTreeOrderPosition + 64);
  std::sort(tree.begin(), tree.end());
  for (int i = 0; i < 64; ++i) ASSERT_EQ(tree[i], i);
  // Groups of four are 2x2 squares; the quadrants continue groups 1, 6, 11.
  for (int g = 0; g < 16; ++g) {
    const int p = kTreeOrderPosition[4 * g];
    EXPECT_EQ(kTreeOrderPosition[4 * g + 1], p + 1);
    EXPECT_EQ(kTreeOrderPosition[4 * g + 2], p + 8);
    EXPECT_EQ(kTreeOrderPosition[4 * g + 3], p + 9);
  }
  EXPECT_EQ(kTreeOrderPosition[4], 2);
  EXPECT_EQ(kTreeOrderPosition[24], 16);
  EXPECT_EQ(kTreeOrderPosition[44], 18);
  EXPECT_EQ(kTreeOrderPosition[8], 4);
  EXPECT_EQ(kTreeOrderPosition[28], 32);
  EXPECT_EQ(kTreeOrderPosition[48], 36);
}

TEST(PlaneBitstreamTables, CountWidths) {
  struct Case {
    int bundle;
    uint32_t width, items, bits;
  } cases[] = {
      {kBundleBlockTypes, 320, 40, 10}, {kBundleColours, 320, 2560, 12}, {kBundleRuns, 320, 1920, 12},
      {kBundleSubTypes, 8, 0, 9},       {kBundleSubTypes, 24, 1, 10},    {kBundlePatterns, 8, 8, 10},
      {kBundleIntraDc, 0, 0, 9},        {kBundleMotionX, 4096, 512, 10}, {kBundleMotionY, 4104, 513, 11},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(BundleStripItems(k.bundle, k.width), k.items) << k.bundle << " " << k.width;
    EXPECT_EQ(BundleCountWidth(k.bundle, k.width), k.bits) << k.bundle << " " << k.width;
  }
}

TEST(PlaneBitstreamReader, FieldsAreLeastSignificantBitFirst) {
  const uint8_t data[8] = {0xB5, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A};
  VexoBitReader r;
  VexoBitReaderInit(&r, data, data + 8);
  EXPECT_EQ(VexoBitRead(&r, 1), 1u);
  EXPECT_EQ(VexoBitRead(&r, 3), 0x2u);  // bits 1-3 of 0xB5
  EXPECT_EQ(VexoBitRead(&r, 8), 0xFBu);
  EXPECT_EQ(VexoBitEndWord(&r), data + 4);
  EXPECT_EQ(VexoBitRead(&r, 24), 0x412F00u);  // crosses into the second word
  EXPECT_EQ(VexoBitEndWord(&r), data + 8);
  EXPECT_FALSE(VexoBitOverran(&r));
}

TEST(PlaneBitstreamReader, PastTheEndReadsZerosAndNeverLoadsBeyond) {
  // A reader over 5 bytes of a buffer: the rest must never be read.
  std::vector<uint8_t> data = {0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  VexoBitReader r;
  VexoBitReaderInit(&r, data.data(), data.data() + data.size());
  EXPECT_EQ(VexoBitRead(&r, 32), 0xFFFFFFFFu);
  EXPECT_EQ(VexoBitRead(&r, 8), 1u);
  EXPECT_FALSE(VexoBitOverran(&r));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(VexoBitRead(&r, 31), 0u);
  EXPECT_TRUE(VexoBitOverran(&r));
  EXPECT_EQ(VexoBitEndWord(&r), data.data() + data.size());
  VexoBitReaderInit(&r, nullptr, nullptr);
  EXPECT_EQ(VexoBitRead(&r, 7), 0u);
}

// Fields of every width from 0 to 32 at every bit position of short
// streams, up to and past their end, through Read, Peek then Skip, and a
// register copy: each gives the stream's bits and consumes exactly them.
// A 32-bit build's window holds 24 sure bits, so its wide fields and its
// refills near the end are all met here.
TEST(PlaneBitstreamReader, EveryWidthAtEveryPositionGivesTheStreamsBits) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 2000; ++trial) {
    const size_t length = rng() % 40;
    std::vector<uint8_t> data(length + 8);  // bytes past length must not be read
    for (uint8_t& b : data) b = uint8_t(rng());
    auto bitAt = [&](uint64_t p) { return p / 8 < length ? uint32_t(data[p / 8] >> (p % 8)) & 1 : 0u; };
    VexoBitReader r;
    VexoBitReaderInit(&r, data.data(), data.data() + length);
    uint64_t position = 0;
    for (int k = 0; k < 40; ++k) {
      const uint32_t n = rng() % 33;
      uint32_t want = 0;
      for (uint32_t i = 0; i < n; ++i) want |= bitAt(position + i) << i;
      uint32_t got = 0;
      const uint32_t way = rng() % 3;
      if (way == 0) {
        got = VexoBitRead(&r, n);
      } else if (way == 1) {
        got = VexoBitPeek(&r, n);
        VexoBitSkip(&r, n);
      } else {
        VexoRegisterBits bits{r};
        const uint32_t sure = std::min(n, kVexoBitsSure);
        bits.Need(sure);
        got = sure ? bits.Peek() & uint32_t((uint64_t{1} << sure) - 1) : 0;
        bits.Skip(sure);
        r = bits.r;
        if (n > sure) got |= VexoBitRead(&r, n - sure) << sure;
      }
      ASSERT_EQ(got, want) << "trial " << trial << ", " << n << " bits at " << position << " of " << length * 8;
      position += n;
      ASSERT_EQ(VexoBitConsumed(&r), position);
    }
  }
}

TEST(PlaneBitstreamSymbolCode, HeadersGiveTheWrittenOrder) {
  std::mt19937 rng(11);
  std::vector<SymbolCodeSpec> specs;
  specs.push_back({});  // table 0
  SymbolCodeSpec listed8;
  listed8.table = 9;
  listed8.listed = {15, 3, 7, 0, 12, 1, 9, 4};  // n = 7
  specs.push_back(listed8);
  SymbolCodeSpec listed1;
  listed1.table = 1;
  listed1.listed = {6};
  specs.push_back(listed1);
  for (int depth = 0; depth <= 3; ++depth) {
    for (int i = 0; i < 20; ++i) {
      SymbolCodeSpec m;
      m.table = uint8_t(1 + rng() % 15);
      m.merged = true;
      m.depth = uint8_t(depth);
      for (int k = 0; k < 16; ++k) m.order[k] = uint8_t(k);
      std::shuffle(m.order.begin(), m.order.end(), rng);
      specs.push_back(m);
    }
  }
  for (const SymbolCodeSpec& spec : specs) {
    // A plane of width 8 with no strips is only its headers.
    TestPlaneOptions o;
    o.blockTypes = spec;
    const auto bytes = WriteTestPlane(8, 0, {}, o);
    VexoBitReader r;
    VexoBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
    SymbolCode code;
    ReadSymbolCode(&r, &code);
    EXPECT_EQ(code.table, spec.table);
    const auto want = spec.EffectiveOrder();
    for (int k = 0; k < 16; ++k) ASSERT_EQ(code.order[k], want[k]) << "table " << int(spec.table) << " k " << k;
    // The merged result of a full depth is the shuffled order itself.
    if (spec.merged && spec.depth == 3) {
      EXPECT_TRUE(want == spec.order);
    }
    // Every symbol decodes back through the order.
    TestBitWriter w;
    for (int k = 0; k < 16; ++k) w.Put(kSymbolCodeWord[code.table][k], kSymbolCodeLength[code.table][k]);
    const auto sym = w.Bytes();
    VexoBitReader s;
    VexoBitReaderInit(&s, sym.data(), sym.data() + sym.size());
    for (int k = 0; k < 16; ++k) ASSERT_EQ(DecodeSymbol(&s, code), code.order[k]);
  }
}

TEST(PlaneBitstreamSymbolCode, MergedDepthZeroReadsEightBits) {
  TestBitWriter w;
  w.Put(4, 4);     // table
  w.Put(0, 1);     // merged
  w.Put(0, 2);     // d = 0
  w.Put(0xA5, 8);  // pairs 0, 2, 5, 7 swapped
  w.Put(0x3, 2);   // must remain unread
  const auto bytes = w.Bytes();
  VexoBitReader r;
  VexoBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
  SymbolCode code;
  ReadSymbolCode(&r, &code);
  EXPECT_EQ(VexoBitConsumed(&r), 15u);
  const uint8_t want[16] = {1, 0, 2, 3, 5, 4, 6, 7, 8, 9, 11, 10, 12, 13, 15, 14};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(code.order[k], want[k]);
}

TEST(PlaneBitstreamSymbolCode, RepeatedListedSymbolsStillGiveAPermutation) {
  TestBitWriter w;
  w.Put(2, 4);
  w.Put(1, 1);
  w.Put(3, 3);  // four symbols
  for (int s : {5, 5, 2, 5}) w.Put(uint32_t(s), 4);
  const auto bytes = w.Bytes();
  VexoBitReader r;
  VexoBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
  SymbolCode code;
  ReadSymbolCode(&r, &code);
  std::vector<int> order(code.order, code.order + 16);
  EXPECT_EQ(order[0], 5);
  EXPECT_EQ(order[1], 2);
  std::sort(order.begin(), order.end());
  for (int k = 0; k < 16; ++k) EXPECT_EQ(order[k], k);
}

}  // namespace
