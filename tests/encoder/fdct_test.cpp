// zel-test: 32bit
#include "encoder/fdct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "encoder/block_cost.h"
#include "encoder/plane_writer.h"
#include "encoder/quantise.h"
#include "format/coefficient_readers.h"
#include "format/idct.h"
#include "format/plane_bitstream.h"

namespace {

std::vector<uint8_t> Bytes(VexoBitWriter& w) {
  const auto& words = w.Words();
  std::vector<uint8_t> out(words.size() * 4 + 8, 0);
  for (size_t i = 0; i < words.size(); ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(words[i] >> (8 * k));
  return out;
}

TEST(FdctTransform, FlatBlocksGiveOnlyTheDc) {
  for (int v : {0, 1, 77, 128, 255}) {
    uint8_t px[64];
    std::memset(px, v, 64);
    int32_t c[64];
    ForwardDctIntra(px, c);
    EXPECT_EQ(c[0], 16384 * v);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(c[i], 0) << i;
    int16_t q[64];
    QuantizeIntra(0, c, q);
    EXPECT_EQ(q[0], 8 * v);
  }
  int8_t r[64];
  std::memset(r, -1, 64);
  int32_t c[64];
  ForwardDctResidue(r, c);
  EXPECT_EQ(c[0], -16384);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(c[i], 0);
  int16_t q[64];
  QuantizeInter(0, c, q);
  EXPECT_EQ(q[0], -8);
}

// The 32-bit form must give the 64-bit form's coefficients on every input,
// above all on those that drive the intermediate values furthest: for each
// frequency the block that follows its basis function's signs at full
// contrast (0/255 pixels, -128/127 residues), and random blocks. On a
// 64-bit build this compares the two arithmetic forms; a 32-bit build
// runs the 32-bit form in both.
TEST(FdctTransform, The32BitFormGivesTheSameCoefficients) {
  std::vector<std::array<int, 64>> blocks;
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v)
      for (int flip = 0; flip < 2; ++flip) {
        std::array<int, 64> b;
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) {
            const double basis = std::cos((2 * r + 1) * u * M_PI / 16) * std::cos((2 * c + 1) * v * M_PI / 16);
            b[r * 8 + c] = (basis >= 0) != (flip != 0) ? 1 : 0;
          }
        blocks.push_back(b);
      }
  std::mt19937 rng(7);
  for (int k = 0; k < 2000; ++k) {
    std::array<int, 64> b;
    for (int& x : b) x = int(rng() % 3) == 0 ? -1 : int(rng() % 2);  // -1: a random value
    blocks.push_back(b);
  }
  for (const auto& b : blocks) {
    uint8_t px[64];
    int8_t residue[64];
    for (int i = 0; i < 64; ++i) {
      const int random = int(rng() & 255);
      px[i] = uint8_t(b[i] < 0 ? random : b[i] * 255);
      residue[i] = int8_t(b[i] < 0 ? random - 128 : b[i] ? 127 : -128);
    }
    int32_t wide[64], narrow[64];
    ForwardDctIntra(px, wide);
    ForwardDctIntraNarrow(px, narrow);
    ASSERT_EQ(0, std::memcmp(wide, narrow, sizeof wide));
    ForwardDctResidue(residue, wide);
    ForwardDctResidueNarrow(residue, narrow);
    ASSERT_EQ(0, std::memcmp(wide, narrow, sizeof wide));
  }
}

TEST(FdctQuantiser, TablesAreTheReciprocalsOfTheDequantisers) {
  EXPECT_EQ(ForwardQuantIntra[0][0], 524288u);
  EXPECT_EQ(ForwardQuantInter[0][0], 524288u);
  for (int l = 0; l < 16; ++l)
    for (int i = 0; i < 64; ++i) {
      const double a = double(ForwardQuantIntra[l][i]) * DequantIntra[l][i] / 34359738368.0;
      const double b = double(ForwardQuantInter[l][i]) * DequantInter[l][i] / 34359738368.0;
      EXPECT_NEAR(a, 1.0, 1e-4) << l << " " << i;
      EXPECT_NEAR(b, 1.0, 1e-4) << l << " " << i;
    }
  // A few of the listed one-greater entries.
  EXPECT_EQ(ForwardQuantIntra[0][39], uint32_t(std::floor(524288.0 / (1.0 * 32 / 16 * std::sqrt(2) * std::cos(4 * M_PI / 16) * std::sqrt(2) * std::cos(7 * M_PI / 16)) + 0.5)) + 1);
}

TEST(FdctQuantiser, HighContrastBlocksStayInRange) {
  // Two-tone edges whose column products pass 32 bits.
  const int patterns[][8] = {{255, 255, 255, 255, 0, 0, 0, 0}, {255, 255, 0, 0, 0, 0, 255, 255}};
  for (const auto& rows : patterns) {
    uint8_t px[64];
    for (int r = 0; r < 8; ++r) std::memset(px + r * 8, rows[r], 8);
    int32_t c[64];
    ForwardDctIntra(px, c);
    int16_t q[64];
    QuantizeIntra(0, c, q);
    uint8_t rebuilt[64];
    InverseDct8x8(q, DequantIntra[0], rebuilt, 8);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(rebuilt[i], px[i], 2) << i;
  }
  // The largest coefficients still quantise into what a block can carry.
  int32_t c[64];
  for (int i = 0; i < 64; ++i) c[i] = (i & 1) ? 4177920 : -4177920;
  int16_t q[64];
  QuantizeIntra(0, c, q);
  for (int i = 0; i < 64; ++i) EXPECT_LE(std::abs(int(q[i])), kQuantisedLimit);
  EXPECT_LE(CoefficientClass(q[1]), 15u);
}

TEST(FdctQuantiser, InterDcOfAFramePlus128IsCodable) {
  int8_t r[64];
  std::memset(r, -128, 64);
  int32_t c[64];
  ForwardDctResidue(r, c);
  int16_t q[64];
  QuantizeInter(0, c, q);
  EXPECT_EQ(q[0], -1023);
  // The reconstruction still wraps to the same picture.
  uint8_t prediction[64], out[64];
  std::memset(prediction, 10, 64);
  InverseDct8x8Add(q, 0, out, 8, prediction, 8);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], uint8_t(10 - 128)) << i;
}

TEST(FdctBlockCost, Table) {
  int16_t q[64] = {};
  EXPECT_EQ(DctBlockBitCost(q), 4u);
  q[kTreeOrderPosition[1]] = 1;
  EXPECT_EQ(DctBlockBitCost(q), 11u);
  q[0] = 500;  // the DC is not counted
  EXPECT_EQ(DctBlockBitCost(q), 11u);
}

TEST(FdctBlockCost, EqualsTheWrittenBitsAndReadsBack) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    int16_t q[64] = {};
    const int spread = 1 << (round % 15);
    const int density = 1 + round % 64;
    for (int i = 1; i < 64; ++i) {
      if (int(rng() % 64) >= density) continue;
      q[i] = int16_t(int(rng() % (2 * spread + 1)) - spread);
      if (q[i] > kQuantisedLimit) q[i] = kQuantisedLimit;
      if (q[i] < -kQuantisedLimit) q[i] = -kQuantisedLimit;
    }
    VexoBitWriter w;
    WriteDctBlock(q, &w);
    ASSERT_EQ(w.BitCount(), DctBlockBitCost(q)) << round;
    std::vector<uint8_t> bytes = Bytes(w);
    VexoBitReader reader;
    VexoBitReaderInit(&reader, bytes.data(), bytes.data() + bytes.size());
    int16_t back[64];
    back[0] = 0;
    ReadDctCoefficients(back, &reader);
    ASSERT_EQ(VexoBitConsumed(&reader), w.BitCount()) << round;
    for (int i = 1; i < 64; ++i) ASSERT_EQ(back[i], q[i]) << round << " " << i;
  }
}

// The count from classes and quad maxima against the walk of the work list:
// sparse and dense random blocks of every spread, and the quantised DCT of
// textured and smooth pixel blocks and residues at every level of both
// tables, as the candidates price them.
TEST(FdctBlockCost, CountFromClassesEqualsTheWalk) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    int16_t q[64] = {};
    const int spread = 1 << (round % 16);
    const int density = 1 + (round / 16) % 64;
    for (int i = 0; i < 64; ++i) {
      if (int(rng() % 64) >= density) continue;
      int v = int(rng() % (2 * spread + 1)) - spread;
      if (v > kQuantisedLimit) v = kQuantisedLimit;
      if (v < -kQuantisedLimit) v = -kQuantisedLimit;
      q[i] = int16_t(v);
    }
    ASSERT_EQ(DctBlockBitCost(q), DctBlockBitCostByWalk(q)) << round;
  }
  for (int round = 0; round < 600; ++round) {
    uint8_t px[64];
    int8_t residue[64];
    const int amplitude = 1 + round % 128;
    const bool smooth = round % 3 == 0;
    for (int i = 0; i < 64; ++i) {
      const int ramp = smooth ? (i % 8) * 9 + (i / 8) * 5 : 0;
      px[i] = uint8_t(std::min(255, int(rng() % uint32_t(2 * amplitude)) + ramp + 64));
      residue[i] = int8_t(int(rng() % uint32_t(2 * amplitude + 1)) - amplitude);
    }
    int32_t intra[64], inter[64];
    ForwardDctIntra(px, intra);
    ForwardDctResidue(residue, inter);
    for (uint32_t level = 0; level < 16; ++level) {
      int16_t q[64];
      QuantizeIntra(level, intra, q);
      ASSERT_EQ(DctBlockBitCost(q), DctBlockBitCostByWalk(q)) << round << " intra " << level;
      QuantizeInter(level, inter, q);
      ASSERT_EQ(DctBlockBitCost(q), DctBlockBitCostByWalk(q)) << round << " inter " << level;
    }
  }
  // The extremes of the quantised range in every position.
  for (int pos = 0; pos < 64; ++pos)
    for (int v : {1, -1, kQuantisedLimit, -kQuantisedLimit, 16384, -16384, 8191}) {
      int16_t q[64] = {};
      q[pos] = int16_t(v);
      q[(pos * 7 + 3) % 64] = 1;
      ASSERT_EQ(DctBlockBitCost(q), DctBlockBitCostByWalk(q)) << pos << " " << v;
    }
}

}  // namespace
