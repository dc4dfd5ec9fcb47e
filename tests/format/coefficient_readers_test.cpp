// The coefficient and residue block readers: round trips through the test
// writer, bit costs, hand-made streams, the update count of residues, and
// random bits that must stay inside the block.
// zel-test: threads 32bit
#include "format/coefficient_readers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "format/idct.h"
#include "tests/support/plane_test_writer.h"

namespace {

TEST(CoefficientReader, RoundTripThroughTheTestWriter) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 2000; ++trial) {
    std::array<int16_t, 64> block = {};
    const int maxBits = 1 + trial % 15;
    const int density = 1 + int(rng() % 64);
    for (int p = 1; p < 64; ++p) {
      if (int(rng() % 64) < density) {
        const int mag = int(rng() % (1u << maxBits));
        block[p] = int16_t((rng() & 1) ? -mag : mag);
      }
    }
    TestBitWriter w;
    WriteTestCoefficients(w, block);
    w.Put(0x5A5, 12);  // what follows must be read from the right place
    const auto bytes = w.Bytes();
    VexoBitReader r;
    VexoBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
    int16_t got[64];
    got[0] = 777;
    ReadDctCoefficients(got, &r);
    ASSERT_EQ(got[0], 777);
    for (int p = 1; p < 64; ++p) ASSERT_EQ(got[p], block[p]) << "trial " << trial << " pos " << p;
    ASSERT_EQ(VexoBitRead(&r, 12), 0x5A5u);
    ASSERT_FALSE(VexoBitOverran(&r));
  }
}

TEST(CoefficientReader, BitCosts) {
  struct Case {
    int position;
    int value;
    uint64_t bits;
  } cases[] = {
      {-1, 0, 4},  // P = 0: four bits, all AC zero
      // P = 1: Single 1 significant (1 bit) + its sign; the three QuadPlus
      // entries before it cost one bit each, Singles 2 and 3 one each.
      {1, 1, 4 + 3 + 2 + 2},
      {1, -1, 4 + 3 + 2 + 2},
  };
  for (const Case& k : cases) {
    std::array<int16_t, 64> block = {};
    if (k.position > 0) block[kTreeOrderPosition[k.position]] = int16_t(k.value);
    TestBitWriter w;
    WriteTestCoefficients(w, block);
    EXPECT_EQ(w.BitCount(), k.bits);
    const auto bytes = w.Bytes();
    VexoBitReader r;
    VexoBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
    int16_t got[64];
    got[0] = 0;
    ReadDctCoefficients(got, &r);
    EXPECT_EQ(VexoBitConsumed(&r), k.bits);
    if (k.position > 0) {
      EXPECT_EQ(got[kTreeOrderPosition[k.position]], k.value);
    }
  }
}

TEST(CoefficientReader, HandMadeSingleAtTheLastPlane) {
  // P = 1; QuadPlus 4, 24, 44 not significant; Single 1 not; Single 2
  // significant with sign 1 (negative); Single 3 not.
  TestBitWriter w;
  w.Put(1, 4);
  for (int i = 0; i < 4; ++i) w.Put(0, 1);
  w.Put(1, 1);
  w.Put(1, 1);
  w.Put(0, 1);
  const auto bytes = w.Bytes();
  VexoBitReader r;
  VexoBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
  int16_t got[64];
  got[0] = 5;
  ReadDctCoefficients(got, &r);
  for (int p = 1; p < 64; ++p) EXPECT_EQ(got[p], p == kTreeOrderPosition[2] ? -1 : 0) << p;
  EXPECT_EQ(VexoBitConsumed(&r), 11u);
}

std::array<int, 64> RandomResidue(std::mt19937& rng, int maxMag) {
  std::array<int, 64> v = {};
  const int n = 1 + int(rng() % 64);
  for (int i = 0; i < n; ++i) {
    const int mag = 1 + int(rng() % uint32_t(maxMag));
    v[rng() % 64] = (rng() & 1) ? -mag : mag;
  }
  return v;
}

TEST(ResidueReader, RoundTripWithTheUpdatesItNeeds) {
  std::mt19937 rng(5);
  int checked = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const auto values = RandomResidue(rng, 1 + trial % 128);
    const uint32_t needed = TestResidueUpdatesNeeded(values);
    if (needed > 128) continue;  // not codable as one block
    ++checked;
    // Exactly the updates needed, or more: the reader then reads to the last plane.
    const uint32_t a = (trial & 1) ? needed - 1 : 127;
    TestBitWriter w;
    WriteTestResidue(w, values, a);
    w.Put(0x3C, 7);
    const auto bytes = w.Bytes();
    VexoBitReader r;
    VexoBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
    int16_t got[64];
    ReadResidue(got, &r, a);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(got[k], values[k]) << "trial " << trial << " tree " << k;
    ASSERT_EQ(VexoBitRead(&r, 7), 0x3Cu);
  }
  EXPECT_GT(checked, 1000);
}

TEST(ResidueReader, UpdateCountZeroStopsAfterTheFirstValue) {
  std::array<int, 64> values = {};
  values[0] = -100;  // top step 64
  values[9] = 70;
  TestBitWriter w;
  WriteTestResidue(w, values, 0);
  const auto bytes = w.Bytes();
  VexoBitReader r;
  VexoBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
  int16_t got[64];
  ReadResidue(got, &r, 0);
  int nonzero = 0;
  for (int k = 0; k < 64; ++k) nonzero += got[k] != 0;
  EXPECT_EQ(nonzero, 1);
  EXPECT_EQ(std::abs(got[0]) + std::abs(got[9]), 64);
  EXPECT_EQ(VexoBitConsumed(&r), w.BitCount());
}

TEST(ResidueReader, RefinementBitZeroIsNotAnUpdate) {
  // Top plane 1 (steps 2, 1). Step 2: QuadPlus 4, 24, 44 not significant
  // (3 bits); Quad 0 significant (1), then tree 0: bit 0 and sign 0 gives
  // +2 (update 1); trees 1-3 bit 1 each (put in front). Step 1: refine
  // tree 0 with bit 0 (no update); Singles 3, 2, 1 from the front: tree 3
  // significant with sign 1: -1 (update 2).
  TestBitWriter w;
  w.Put(1, 3);
  for (int b : {0, 0, 0, 1, 0, 0, 1, 1, 1}) w.Put(uint32_t(b), 1);
  w.Put(0, 1);     // refinement of tree 0: 0
  w.Put(1, 1);     // Single 3 significant
  w.Put(1, 1);     // its sign: negative
  w.Put(0x2D, 6);  // the rest of the plane stream
  const auto bytes = w.Bytes();
  VexoBitReader r;
  VexoBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
  int16_t got[64];
  ReadResidue(got, &r, 1);  // two updates
  EXPECT_EQ(got[0], 2);
  EXPECT_EQ(got[3], -1);
  EXPECT_EQ(VexoBitRead(&r, 6), 0x2Du);
}

TEST(ResidueReader, AddWrapsModulo256) {
  std::array<int, 64> values = {};
  values[0] = -128;  // top plane step 128
  values[5] = 127;
  TestBitWriter w;
  WriteTestResidue(w, values, 127);
  const auto bytes = w.Bytes();
  VexoBitReader r;
  VexoBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
  uint8_t pred[64], out[64];
  for (int i = 0; i < 64; ++i) pred[i] = uint8_t(200 + i);
  AddResidue(out, pred, 8, &r, 127, 8);
  for (int p = 0; p < 64; ++p) {
    int add = 0;
    if (p == kTreeOrderPosition[0]) add = -128;
    if (p == kTreeOrderPosition[5]) add = 127;
    EXPECT_EQ(out[p], uint8_t(pred[p] + add)) << p;
  }
}

TEST(BlockReaders, RandomBitsStayInsideTheBlock) {
  std::mt19937 rng(3);
  std::vector<uint8_t> data(256);
  for (int trial = 0; trial < 3000; ++trial) {
    for (auto& b : data) b = uint8_t(rng());
    const size_t len = rng() % data.size();
    VexoBitReader r;
    VexoBitReaderInit(&r, data.data(), data.data() + len);
    int16_t block[64];
    block[0] = 0;
    ReadDctCoefficients(block, &r);
    int16_t values[64];
    ReadResidue(values, &r, uint32_t(rng() % 128));
    uint8_t px[64];
    IdctTwins.Plain()->write(block, DequantIntra[15], px, 8);
  }
}

}  // namespace
