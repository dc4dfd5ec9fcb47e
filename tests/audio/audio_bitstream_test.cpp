// zel-test: 32bit
#include "audio/audio_bitstream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/audio_test_writer.h"

TEST(AudioBitstream, DerivedSizes) {
  struct Case {
    uint32_t rate, channels;
    bool separate;
    uint32_t L, T, n, F, B;
  };
  const Case cases[] = {
      {44100, 1, false, 2048, 1, 2048, 22050, 25},
      {22050, 2, false, 1024, 1, 2048, 22050, 25},
      {11025, 2, true, 512, 2, 512, 5513, 20},
      {8000, 1, true, 512, 1, 512, 4000, 18},
      {48000, 2, true, 2048, 2, 2048, 24000, 25},
      {32000, 2, false, 1024, 1, 2048, 32000, 25},
      {21999, 1, false, 512, 1, 512, 11000, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " ch, separate " << c.separate);
    const AudioTrackLayout l = AudioComputeLayout(c.rate, c.channels, c.separate, true);
    EXPECT_EQ(l.blockLength, c.L);
    EXPECT_EQ(l.transforms, c.T);
    EXPECT_EQ(l.transformLength, c.n);
    EXPECT_EQ(l.bandLimit, c.F);
    EXPECT_EQ(l.bandCount, c.B);
    EXPECT_EQ(l.bandStart[0], 1u);
    EXPECT_EQ(l.bandStart[l.bandCount], c.n / 2);
    for (uint32_t k = 1; k < l.bandCount; ++k)
      EXPECT_EQ(l.bandStart[k], uint64_t{kAudioBandEdgesHz[k]} * (c.n / 2) / c.F) << k;
  }
  EXPECT_EQ(AudioComputeLayout(44100, 1, false, true).bandStart[1], 4u);
  EXPECT_EQ(AudioComputeLayout(44100, 1, false, false).bandStart[0], 0u);
}

TEST(AudioBitstream, PackedFloats) {
  EXPECT_EQ(AudioUnpackFloat(AudioTestPackFields(0, 1, false)), std::ldexp(1.0f, -23));
  EXPECT_EQ(AudioUnpackFloat(AudioTestPackFields(23, 8388607, false)), 8388607.0f);
  EXPECT_EQ(AudioUnpackFloat(AudioTestPackFields(2, 3 << 21, true)), -3.0f);
  EXPECT_EQ(AudioUnpackFloat(0), 0.0f);
  EXPECT_EQ(AudioUnpackFloat(AudioTestPackFloat(-3.0)), -3.0f);
  EXPECT_EQ(AudioTestPackFloat(-3.0), AudioTestPackFields(2, 3 << 21, true));
  // Exponents above 23 are never written but must read as finite values.
  EXPECT_TRUE(std::isfinite(AudioUnpackFloat(AudioTestPackFields(31, 0x7FFFFF, true))));
}

TEST(AudioBitstream, StepTable) {
  EXPECT_EQ(AudioBandStep(0), 1.0f);
  EXPECT_NEAR(AudioBandStep(95), 2.03e6f, 0.01e6f);
  EXPECT_EQ(AudioBandStep(96), AudioBandStep(95));
  EXPECT_EQ(AudioBandStep(200), AudioBandStep(95));
  EXPECT_NEAR(AudioBandStep(1) / AudioBandStep(0), std::pow(10.0, 0.0664), 1e-6);
}

TEST(AudioBitReader, ReadsLeastSignificantBitFirstAndZerosPastTheEnd) {
  const uint8_t data[4] = {0xB5, 0x01, 0xFF, 0x80};
  AudioBitReader r;
  AudioBitReaderInit(&r, data, 4);
  EXPECT_EQ(AudioReadBits(&r, 1), 1u);
  EXPECT_EQ(AudioReadBits(&r, 3), 2u);  // bits 1-3 of 0xB5
  EXPECT_EQ(AudioReadBits(&r, 8), 0x1Bu);     // 0xB5 >> 4 | (0x01 << 4)
  EXPECT_EQ(AudioBitReaderWordBytes(&r), 4u);
  EXPECT_EQ(AudioReadBits(&r, 20), 0x80FF0u);
  EXPECT_FALSE(r.overran);
  EXPECT_EQ(AudioReadBits(&r, 32), 0u);
  EXPECT_TRUE(r.overran);
  EXPECT_EQ(AudioBitReaderWordBytes(&r), 8u);
}

namespace {

// Reads one transform of a frame made by the test writer.
std::vector<float> ReadBack(const std::vector<uint32_t>& frame, uint32_t n, const AudioTrackLayout& l,
                            bool* overran = nullptr) {
  AudioBitReader r;
  AudioBitReaderInit(&r, frame.data(), frame.size() * 4);
  std::vector<float> c(n);
  AudioReadTransform(&r, n, l.bandCount, l.bandStart, c.data());
  if (overran) *overran = r.overran;
  return c;
}

}  // namespace

TEST(AudioBitstream, CoefficientsAreMagnitudeTimesTheStepOfTheirBand) {
  const AudioTrackLayout l = AudioComputeLayout(44100, 1, false, true);  // n = 2048, e[1] = 4, e[2] = 9
  const uint32_t n = l.transformLength;
  AudioTestTransform t;
  t.c0 = AudioTestPackFloat(1000.0);
  t.c1 = AudioTestPackFloat(-0.5);
  t.bands.assign(l.bandCount, 0);
  t.bands[0] = 10;
  t.bands[1] = 200;  // acts as 95
  t.bands[2] = 3;
  std::vector<int> q(n - 2, 0);
  q[0] = 1;    // c[2], band 0
  q[5] = -2;   // c[7], band 0
  q[6] = 3;    // c[8], band 1 starts at 2 e[1] = 8
  q[16] = -1;  // c[18], band 2 starts at 18
  t.groups = AudioTestGroupsFor(q);
  const std::vector<float> c = ReadBack(AudioTestWriteFrame(false, {t}), n, l);
  EXPECT_EQ(c[0], 1000.0f);
  EXPECT_EQ(c[1], -0.5f);
  EXPECT_EQ(c[2], AudioBandStep(10));
  EXPECT_EQ(c[7], -2 * AudioBandStep(10));
  EXPECT_EQ(c[8], 3 * AudioBandStep(95));
  EXPECT_EQ(c[17], 0.0f);
  EXPECT_EQ(c[18], -AudioBandStep(3));
}

// A band that starts inside a group of zeros is still the band of the
// coefficients after that group.
TEST(AudioBitstream, BandsStartingInsideAZeroGroupAreStillApplied) {
  const AudioTrackLayout l = AudioComputeLayout(44100, 1, false, true);
  const uint32_t n = l.transformLength;
  AudioTestTransform t;
  t.bands.assign(l.bandCount, 0);
  t.bands[1] = 20;  // band 1: coefficients 8 .. 17
  // Group c[2..9] all zero (band 1 starts inside it), then c[10..17].
  t.groups.push_back({-1, 0, {}});
  t.groups.push_back({-1, 4, {5, 0, 0, 0, 0, 0, 0, 0}});
  // The rest zero, with a run of 64 groups that is cut at n.
  for (uint32_t j = 18; j < n; j += 8 * 64) t.groups.push_back({15, 0, {}});
  bool overran = true;
  const std::vector<float> c = ReadBack(AudioTestWriteFrame(false, {t}), n, l, &overran);
  EXPECT_FALSE(overran);
  EXPECT_EQ(c[10], 5 * AudioBandStep(20));
}

TEST(AudioBitstream, RunIsCutAtTheTransformLength) {
  const AudioTrackLayout l = AudioComputeLayout(8000, 1, true, true);  // n = 512
  AudioTestTransform t;
  t.bands.assign(l.bandCount, 0);
  // One run of 64 groups (512 coefficients) from c[2]: cut at 511, then the
  // frame ends; a reader that did not cut would read further groups.
  AudioTestGroup g{15, 1, std::vector<int>(510, 0)};
  g.q[509] = 1;  // c[511]
  t.groups.push_back(g);
  std::vector<uint32_t> frame = AudioTestWriteFrame(false, {t});
  AudioBitReader r;
  AudioBitReaderInit(&r, frame.data(), frame.size() * 4);
  std::vector<float> c(512);
  AudioReadTransform(&r, 512, l.bandCount, l.bandStart, c.data());
  EXPECT_FALSE(r.overran);
  EXPECT_EQ(AudioBitReaderWordBytes(&r), frame.size() * 4);
  EXPECT_EQ(c[511], AudioBandStep(0));
}
