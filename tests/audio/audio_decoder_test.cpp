// zel-test: 32bit
#include "audio/audio_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/vexo_memory.h"
#include "tests/audio/audio_dc_frame.h"
#include "tests/support/audio_test_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// AudioDecoderCreate's memory goes back through MemFreeAligned, so a plain delete would not match
// it. Holding it in the unique_ptr also frees it when a failed ASSERT leaves a test early.
struct DecoderDeleter {
  void operator()(AudioDecoder* d) const { MemFreeAligned(d); }
};
using DecoderPtr = std::unique_ptr<AudioDecoder, DecoderDeleter>;

// A refused configuration comes back as an empty pointer, so check the result before dereferencing
// it.
DecoderPtr Make(uint32_t rate, uint32_t channels, bool separate) {
  return DecoderPtr(AudioDecoderCreate(rate, channels, separate ? kAudioDecoderSeparate : 0));
}

struct Decoded {
  int ok;
  std::vector<int16_t> block;  // the whole output block
  uint32_t bytes;
  const uint32_t* next;
};

// Decodes one frame starting `at` words into the packet; `at` equal to the packet's size hands the
// decoder an empty range. The copied block holds all blockBytes, including the tail beyond the
// bytes reported as playable, and stays empty if no sample pointer was set. `next` points into the
// caller's packet, so it means nothing once a temporary packet is gone.
Decoded Decode(AudioDecoder* d, const std::vector<uint32_t>& packet, size_t at = 0) {
  Decoded r{};
  int16_t* samples = nullptr;
  r.ok = AudioDecodeFrame(d, &samples, &r.bytes, packet.data() + at, packet.data() + packet.size(), &r.next);
  if (samples) r.block.assign(samples, samples + d->blockBytes / 2);
  return r;
}

// DC value that makes every decoded sample equal to s.
double DcFor(const AudioDecoder& d, int s) {
  // Inverts the output scale 2 / sqrt(n). The FFT halves the DC term, so c0 = s sqrt(n); the DCT
  // does not, so c0 is half that. With n = 1024 and s = 100 this gives 3200 for the FFT and 1600
  // for the DCT.
  const double root = std::sqrt(static_cast<double>(d.transformLength));
  return (d.flags & kAudioDecoderSeparate) ? s * root / 2 : s * root;
}

struct Config {
  uint32_t rate, channels;
  bool separate;
};
// Covers the block lengths 512, 1024 and 2048, mono and stereo, in both codings; 65535 is the
// largest rate that fits in 16 bits.
const Config kConfigs[] = {
    {8000, 1, false},  {8000, 2, true},   {11025, 2, true},  {11025, 1, false}, {22050, 1, false},
    {22050, 2, false}, {22050, 1, true},  {32000, 2, true},  {44100, 1, true},  {44100, 2, false},
    {44100, 2, true},  {48000, 1, false}, {48000, 2, false}, {65535, 2, true},
};

std::string Describe(const Config& c) {
  return std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch " + (c.separate ? "DCT" : "FFT");
}

}  // namespace

TEST(AudioDecoder, DerivedSizesPerRateAndChannels) {
  struct Case {
    Config c;
    uint32_t n, blockBytes, overlapBytes, T, B;
  };
  // Separate coding runs one transform per channel, while together one transform spans the
  // interleaved block. Stereo at 44100 Hz is thus 2 x 2048 or 1 x 4096 values, 8192 bytes either
  // way, and the overlap is a sixteenth of that, 512.
  const Case cases[] = {
      {{22050, 1, false}, 1024, 2048, 128, 1, 23},
      {{44100, 2, true}, 2048, 8192, 512, 2, 25},
      {{44100, 2, false}, 4096, 8192, 512, 1, 25},
      {{11025, 2, true}, 512, 2048, 128, 2, 20},
      {{11025, 1, false}, 512, 1024, 64, 1, 20},
      {{8000, 2, false}, 1024, 2048, 128, 1, 22},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Describe(k.c));
    DecoderPtr d = Make(k.c.rate, k.c.channels, k.c.separate);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->transformLength, k.n);
    EXPECT_EQ(d->blockBytes, k.blockBytes);
    EXPECT_EQ(d->overlapBytes, k.overlapBytes);
    EXPECT_EQ(d->transforms, k.T);
    EXPECT_EQ(d->bandCount, k.B);
    EXPECT_FLOAT_EQ(d->outputScale, 2.0f / std::sqrt(static_cast<float>(k.n)));
    EXPECT_EQ(d->firstFrame, 1u);
    EXPECT_EQ(d->transformWork[0], 0);
    EXPECT_EQ(d->transformWork[1], 0);
  }
  // Mono at 22050 Hz plays 1920 bytes (960 samples) per frame.
  DecoderPtr d = Make(22050, 1, false);
  EXPECT_EQ(Decode(d.get(), DcAudioFrame(*d, 0)).bytes, 1920u);
}

TEST(AudioDecoder, RejectsUnsupportedChannelCounts) {
  EXPECT_EQ(AudioDecoderCreate(22050, 0, 0), nullptr);
  EXPECT_EQ(AudioDecoderCreate(22050, 3, 1), nullptr);
}

TEST(AudioDecoder, SilenceDecodesToZerosInEveryConfiguration) {
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(Describe(c));
    DecoderPtr d = Make(c.rate, c.channels, c.separate);
    ASSERT_TRUE(d);
    const std::vector<uint32_t> frame = DcAudioFrame(*d, 0);
    // The first pass is output without a cross-fade; the second blends with the tail kept from the
    // first, so both paths must give zeros.
    for (int rep = 0; rep < 2; ++rep) {
      const Decoded r = Decode(d.get(), frame);
      ASSERT_EQ(r.ok, 1);
      // The overlap at the end of the block is held back to be blended into the next frame, so it
      // is not counted as playable yet.
      EXPECT_EQ(r.bytes, d->blockBytes - d->overlapBytes);
      EXPECT_EQ(r.next, frame.data() + frame.size());
      for (int16_t s : r.block) ASSERT_EQ(s, 0);
    }
  }
}

TEST(AudioDecoder, ConstantFramesDecodeExactlyInEveryConfiguration) {
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(Describe(c));
    DecoderPtr d = Make(c.rate, c.channels, c.separate);
    const Decoded r = Decode(d.get(), DcAudioFrame(*d, DcFor(*d, -1234)));
    ASSERT_EQ(r.ok, 1);
    for (size_t i = 0; i < r.block.size(); ++i) ASSERT_EQ(r.block[i], -1234) << i;
  }
}

// The first frame is output as decoded; the next one starts with the
// cross-fade floor((tail (K - i) + out i) / K), floored also for negatives.
TEST(AudioDecoder, CrossFadeStartsWithTheSecondFrame) {
  DecoderPtr d = Make(22050, 1, false);  // K = 64
  const uint32_t k = d->overlapBytes / 2;
  ASSERT_EQ(k, 64u);
  const Decoded first = Decode(d.get(), DcAudioFrame(*d, DcFor(*d, -3)));
  for (uint32_t i = 0; i < k; ++i) ASSERT_EQ(first.block[i], -3);
  const Decoded second = Decode(d.get(), DcAudioFrame(*d, DcFor(*d, 100)));
  ASSERT_EQ(second.ok, 1);
  for (uint32_t i = 0; i < k; ++i) {
    // The weights sum to K: i = 0 gives the old tail alone, and the new frame's share grows by 1/K
    // per value. The casts keep the products signed; with unsigned k - i, the factor -3 would wrap
    // around.
    const int num = -3 * static_cast<int>(k - i) + 100 * static_cast<int>(i);
    // Integer division would truncate toward zero and give -1 for -89 / 64, so the expected value
    // is floored as a double.
    const int want = static_cast<int>(std::floor(num / static_cast<double>(k)));
    ASSERT_EQ(second.block[i], want) << i;
  }
  EXPECT_EQ(second.block[1], -2);  // (-189 + 100) / 64 = -1.39 floors to -2
  for (size_t i = k; i < second.block.size(); ++i) ASSERT_EQ(second.block[i], 100);

  // Stereo separate at 44100 Hz: K = 256 interleaved values.
  DecoderPtr s = Make(44100, 2, true);
  ASSERT_EQ(s->overlapBytes / 2, 256u);
  // This decode only leaves a tail of 1000 behind for the next frame to fade from.
  Decode(s.get(), DcAudioFrame(*s, DcFor(*s, 1000)));
  const Decoded r = Decode(s.get(), DcAudioFrame(*s, DcFor(*s, -1000)));
  EXPECT_EQ(r.block[0], 1000);
  // The fade counts interleaved values, not stereo pairs, so its midpoint is index 128: (1000 x
  // 128 - 1000 x 128) / 256 = 0. At index 255 it reaches -992.19, floored to -993.
  EXPECT_EQ(r.block[128], 0);
  EXPECT_EQ(r.block[255], static_cast<int16_t>(std::floor((1000.0 - 255 * 2000.0 / 256))));
  EXPECT_EQ(r.block[256], -1000);
}

TEST(AudioDecoder, ClipsAndRoundsHalvesToEven) {
  EXPECT_EQ(AudioFloatToSample(40000.4f, 1.0f), 32767);
  EXPECT_EQ(AudioFloatToSample(-40000.0f, 1.0f), -32768);
  EXPECT_EQ(AudioFloatToSample(2.5f, 1.0f), 2);
  EXPECT_EQ(AudioFloatToSample(3.5f, 1.0f), 4);
  EXPECT_EQ(AudioFloatToSample(-2.5f, 1.0f), -2);
  // This exceeds the range of a 32-bit integer, so the clip has to take effect before any
  // conversion to one. NaN is pinned to the low limit.
  EXPECT_EQ(AudioFloatToSample(1e30f, 1.0f), 32767);
  EXPECT_EQ(AudioFloatToSample(std::nanf(""), 1.0f), -32768);
  // Through a whole frame: far out of range DC clips every sample.
  DecoderPtr d = Make(22050, 1, false);
  // With n = 1024 each sample would be 5e6 / 32 = 156250, well above 32767.
  const Decoded r = Decode(d.get(), DcAudioFrame(*d, 5e6));
  for (int16_t v : r.block) ASSERT_EQ(v, 32767);
}

// One nonzero coefficient gives the waveform of the transform's definition
// times 2 / sqrt(n).
TEST(AudioDecoder, SingleCoefficientGivesThePredictedWaveform) {
  struct Case {
    Config c;
    uint32_t transform, index;
    int q;
  };
  // In the FFT cases an index selects bin index / 2, even for its cosine and odd for its sine: 10
  // and 11 both belong to bin 5. In the DCT cases the index is the coefficient number itself.
  const Case cases[] = {
      {{44100, 1, false}, 0, 10, 1000},   // bin 5, cosine
      {{44100, 1, false}, 0, 11, -700},   // bin 5, sine
      {{22050, 2, false}, 0, 64, 900},    // interleaved block of 2048
      {{22050, 1, true}, 0, 37, 800},     // DCT coefficient 37
      {{44100, 2, true}, 1, 3, -1500},    // right channel only
      {{11025, 2, true}, 0, 100, 600},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << Describe(k.c) << " index " << k.index);
    DecoderPtr d = Make(k.c.rate, k.c.channels, k.c.separate);
    const uint32_t n = d->transformLength;
    const Decoded r = Decode(d.get(), AudioTestSingleCoefficientFrame(k.c.separate, d->transforms, n, d->bandCount,
                                                                       k.transform, k.index, k.q));
    ASSERT_EQ(r.ok, 1);
    const double scale = 2.0 / std::sqrt(static_cast<double>(n));
    for (uint32_t t = 0; t < d->transforms; ++t) {
      for (uint32_t j = 0; j < n; ++j) {
        double x = 0;
        // The other transform keeps x = 0, so a coefficient leaking into the wrong channel fails
        // the test.
        if (t == k.transform) {
          if (k.c.separate)
            x = k.q * std::cos(kPi * k.index * (j + 0.5) / n);
          else if (k.index % 2 == 0)
            x = k.q * std::cos(2 * kPi * j * (k.index / 2) / n);
          else
            x = k.q * std::sin(2 * kPi * j * (k.index / 2) / n);
        }
        // Two transforms are interleaved on output, so channel t sits at 2j + t. A single
        // transform already yields values in output order, even for stereo.
        const int16_t got = d->transforms == 2 ? r.block[2 * j + t] : r.block[j];
        // Rounding to an integer accounts for up to 0.5; the remaining 0.01 is room for
        // floating-point error in the transform.
        ASSERT_NEAR(got, x * scale, 0.51) << "t " << t << " j " << j;
      }
    }
  }
}

TEST(AudioDecoder, FramesFollowOneAnotherInAPacket) {
  DecoderPtr d = Make(11025, 2, true);
  std::vector<uint32_t> packet = DcAudioFrame(*d, DcFor(*d, 7));
  const size_t firstWords = packet.size();
  const std::vector<uint32_t> second = AudioTestSingleCoefficientFrame(true, 2, 512, d->bandCount, 0, 5, 9);
  packet.insert(packet.end(), second.begin(), second.end());
  const Decoded a = Decode(d.get(), packet);
  ASSERT_EQ(a.ok, 1);
  EXPECT_EQ(a.next, packet.data() + firstWords);
  // Starts at the word where the first decode's `next` pointed, which is how a caller walks
  // through a packet.
  const Decoded b = Decode(d.get(), packet, firstWords);
  ASSERT_EQ(b.ok, 1);
  EXPECT_EQ(b.next, packet.data() + packet.size());
  const Decoded c = Decode(d.get(), packet, packet.size());
  EXPECT_EQ(c.ok, 0);
  EXPECT_EQ(c.bytes, 0u);
}

// A frame cut short fails cleanly and leaves the decoder as it was.
TEST(AudioDecoder, TruncatedFrameFailsWithoutChangingState) {
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(Describe(c));
    DecoderPtr d = Make(c.rate, c.channels, c.separate);
    std::vector<uint32_t> frame = AudioTestSingleCoefficientFrame(c.separate, d->transforms, d->transformLength,
                                                                  d->bandCount, 0, 40, 30000);
    // All three cuts go to the same decoder, so a failed attempt that altered its state would show
    // in the checks that follow.
    for (size_t words : {size_t{1}, frame.size() / 2, frame.size() - 1}) {
      std::vector<uint32_t> cut(frame.begin(), frame.begin() + words);
      const Decoded r = Decode(d.get(), cut);
      EXPECT_EQ(r.ok, 0);
      EXPECT_EQ(r.bytes, 0u);
      // Even on failure `next` is the end of the input, so a loop that advances by it terminates.
      EXPECT_EQ(r.next, cut.data() + cut.size());
      // Still set, so the next good frame is output without fading from a tail that was never
      // produced.
      EXPECT_EQ(d->firstFrame, 1u);
    }
    const Decoded whole = Decode(d.get(), frame);
    EXPECT_EQ(whole.ok, 1);
  }
}

TEST(AudioDecoder, NullArgumentsFailCleanly) {
  DecoderPtr d = Make(22050, 1, false);
  const std::vector<uint32_t> frame = DcAudioFrame(*d, 0);
  EXPECT_EQ(AudioDecodeFrame(nullptr, nullptr, nullptr, frame.data(), frame.data() + frame.size(), nullptr), 0);
  EXPECT_EQ(AudioDecodeFrame(d.get(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The output pointers are optional: a valid decoder and input still decode when the caller wants
  // none of the results.
  EXPECT_EQ(AudioDecodeFrame(d.get(), nullptr, nullptr, frame.data(), frame.data() + frame.size(), nullptr), 1);
}
