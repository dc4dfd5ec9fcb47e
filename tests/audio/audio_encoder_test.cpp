// The audio encoder: its small exact rules, the band-step search, and round
// trips through the audio decoder over every rate, channel count and
// coding variant, with the decoder reading exactly the bytes of each frame.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_bitstream.h"
#include "audio/audio_decoder.h"
#include "audio/audio_encoder.h"
#include "base/vexo_memory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct EncoderDeleter {
  void operator()(AudioEncoder* e) const { MemFreeAligned(e); }
};
struct DecoderDeleter {
  void operator()(AudioDecoder* d) const { MemFreeAligned(d); }
};

enum class Signal { Sine, Sweep, Noise, Silence, Transient, Loud };

const char* SignalName(Signal s) {
  switch (s) {
    case Signal::Sine: return "sine";
    case Signal::Sweep: return "sweep";
    case Signal::Noise: return "noise";
    case Signal::Silence: return "silence";
    case Signal::Transient: return "transient";
    case Signal::Loud: return "loud";
  }
  return "?";
}

// Interleaved 16-bit PCM of `frames` sample frames; the channels differ
// (other tones, a sweep an octave apart, noise of their own).
std::vector<int16_t> MakeSignal(Signal kind, uint32_t rate, uint32_t channels, uint32_t frames) {
  std::vector<int16_t> pcm(size_t(frames) * channels);
  uint32_t seed = 12345;
  auto noise = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return (int32_t(seed >> 16) & 0xFFFF) - 32768;
  };
  double phase = 0;
  double low[2] = {0, 0};
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    for (uint32_t c = 0; c < channels; ++c) {
      double v = 0;
      switch (kind) {
        case Signal::Sine:
          v = 8000 * std::sin(2 * kPi * (c ? 660.0 : 440.0) * t) + 3000 * std::sin(2 * kPi * 1250.0 * t);
          break;
        case Signal::Sweep: {
          // Up to 12 kHz: above that the threshold in quiet removes what
          // nobody hears, by design.
          const double top = std::min(rate * 0.4, 12000.0);
          if (c == 0) phase += 2 * kPi * (100.0 + (top - 100.0) * i / frames) / rate;
          v = 9000 * std::sin(c ? phase * 0.5 : phase);
          break;
        }
        case Signal::Noise:  // low-passed: most of it lies where it is heard
          low[c] = 0.8 * low[c] + 0.2 * noise();
          v = low[c] / 2.0;
          break;
        case Signal::Silence: v = 0; break;
        case Signal::Transient: {
          const uint32_t at = i % 3000;
          v = at < 600 ? 20000 * std::exp(-double(at) / 150.0) * std::sin(2 * kPi * 700.0 * at / rate) : 0;
          break;
        }
        case Signal::Loud: v = noise(); break;
      }
      if (v > 32767) v = 32767;
      if (v < -32768) v = -32768;
      pcm[size_t(i) * channels + c] = int16_t(std::lround(v));
    }
  }
  return pcm;
}

struct RoundTripResult {
  bool created = false;
  bool lengthsExact = true;      // the decoder read exactly each frame's bytes
  bool withinBound = true;       // no frame beyond the encoder's own bound
  uint32_t frames = 0;
  uint64_t codedBytes = 0;
  uint64_t usedBytes = 0;
  std::vector<int16_t> decoded;  // what the decoder plays, in order
};

// Feeds the PCM through the calling protocol, decoding every frame as it
// comes out.
RoundTripResult RoundTrip(uint32_t rate, uint32_t channels, bool separate, uint32_t quality,
                          const std::vector<int16_t>& pcm) {
  RoundTripResult r;
  std::unique_ptr<AudioEncoder, EncoderDeleter> enc(
      AudioEncoderCreate(rate, channels, separate ? kAudioEncoderSeparate : 0));
  std::unique_ptr<AudioDecoder, DecoderDeleter> dec(
      AudioDecoderCreate(rate, channels, separate ? kAudioDecoderSeparate : 0));
  if (!enc || !dec) return r;
  r.created = true;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pcm.data());
  const uint64_t total = pcm.size() * 2;
  uint64_t pos = 0;
  while (pos < total) {
    uint8_t* buffer;
    uint32_t room;
    AudioEncoderInput(enc.get(), &buffer, &room);
    const uint32_t n = uint32_t(std::min<uint64_t>(room, total - pos));
    std::memcpy(buffer, src + pos, n);
    pos += n;
    uint8_t* packet;
    uint32_t bytes, used;
    AudioEncodeBlock(n, enc.get(), quality, &packet, &bytes, &used);
    r.frames++;
    r.codedBytes += bytes;
    r.usedBytes += used;
    if (bytes % 4 != 0 || bytes > enc->packetCapacity) r.withinBound = false;
    std::vector<uint32_t> frame(bytes / 4);
    std::memcpy(frame.data(), packet, bytes);
    int16_t* out;
    uint32_t played;
    const uint32_t* next;
    const int ok = AudioDecodeFrame(dec.get(), &out, &played, frame.data(), frame.data() + frame.size(), &next);
    if (!ok || next != frame.data() + frame.size()) r.lengthsExact = false;
    r.decoded.insert(r.decoded.end(), out, out + played / 2);
  }
  return r;
}

double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, size_t count) {
  double s = 0, e = 0;
  for (size_t i = 0; i < count && i < got.size(); ++i) {
    s += double(ref[i]) * ref[i];
    const double d = double(ref[i]) - got[i];
    e += d * d;
  }
  if (e == 0) return 200.0;
  return 10 * std::log10(s / e);
}

// ---------------------------------------------------------------- exact rules

TEST(AudioEncRules, PackedFloats) {
  struct Case {
    float x;
    uint32_t exponent, mantissa;
    bool negative;
  };
  const Case cases[] = {
      {-3.0f, 2, 3u << 21, true},
      {0.0f, 0, 0, false},
      {std::ldexp(1.0f, -23), 0, 1, false},
      {8388607.0f, 23, 8388607, false},
      {1.0f, 1, 1u << 22, false},
      {0.25f, 0, 1u << 21, false},
  };
  for (const Case& c : cases) {
    const uint32_t p = AudioPackFloat(c.x);
    EXPECT_EQ(p & 31, c.exponent) << c.x;
    EXPECT_EQ((p >> 5) & 0x7FFFFF, c.mantissa) << c.x;
    EXPECT_EQ((p >> 28) & 1, c.negative ? 1u : 0u) << c.x;
    EXPECT_EQ(p >> 29, 0u);
  }
  // Everything the coefficients can be comes back to 23 significant bits.
  for (float x : {0.001f, -0.7f, 123.456f, -65535.5f, 2047.9f, 1e6f, -8388000.0f}) {
    const float back = AudioUnpackFloat(AudioPackFloat(x));
    EXPECT_NEAR(back, x, std::fabs(x) * 2.5e-7 + 1.2e-7) << x;
  }
}

TEST(AudioEncRules, QualityLevelsAndTheBandFloor) {
  EXPECT_EQ(AudioQualityLevel(0), 0.0f);
  EXPECT_EQ(AudioQualityLevel(3), 27.0f);
  EXPECT_EQ(AudioQualityLevel(4), 36.0f);
  EXPECT_FLOAT_EQ(AudioQualityLevel(99), 96.0f);
  EXPECT_NEAR(AudioQualityLevel(50), 36 + 46 * 60.0 / 95, 1e-4);

  struct Case {
    uint32_t value;
    float level, athMin;
    uint32_t expect;
  };
  const Case cases[] = {
      {0, 96, 58, 95},     // 48 + 58 = 106 is far above the table
      {10, 0, 10, 16},     // (10 + 0.3319) x 1.5060241 = 15.56
      {20, 0, 10, 20},     // 10 is not above 0.664 x 20
      {15, 0, 10, 16},     // 10 > 9.96: raised
      {255, 96, 58, 255},  // 255 is left alone
      {5, 0, -4, 5},       // the threshold's dip below 0 dB raises nothing
  };
  for (const Case& c : cases) EXPECT_EQ(AudioBandFloor(c.value, c.level, c.athMin), c.expect) << c.value;
}

TEST(AudioEncRules, ThresholdInQuiet) {
  EXPECT_TRUE(std::isinf(AudioThresholdInQuiet(0.0)));
  EXPECT_NEAR(AudioThresholdInQuiet(1.0), 3.64 - 6.5 * std::exp(-0.6 * 2.3 * 2.3) + 0.001, 1e-9);
  EXPECT_LT(AudioThresholdInQuiet(3.3), 0.0);  // the most sensitive region
}

// Stereo coded together is one transform over the interleaved block: bin b
// up to n/4 carries the sum of the channels at the frequency of the mono
// coder's bin b, bin n/2 - b their difference at that same frequency. Both
// get the mono coder's threshold there (at even rates the two coders'
// frequencies of a bin agree to the hertz).
TEST(AudioEncRules, InterleavedStereoBinsGetTheThresholdOfWhatTheyCarry) {
  for (uint32_t rate : {22050u, 32000u, 44100u, 48000u}) {
    SCOPED_TRACE(rate);
    std::unique_ptr<AudioEncoder, EncoderDeleter> mono(AudioEncoderCreate(rate, 1, kAudioEncoderSeparate));
    std::unique_ptr<AudioEncoder, EncoderDeleter> stereo(AudioEncoderCreate(rate, 2, 0));
    ASSERT_TRUE(mono && stereo);
    const uint32_t n = stereo->transformLength;
    ASSERT_EQ(n, 2 * mono->transformLength);
    for (uint32_t b = 1; b < n / 4; ++b) {
      for (uint32_t part : {0u, 1u}) {
        const float heard = mono->ath[2 * b + part];
        ASSERT_EQ(stereo->ath[2 * b + part], heard) << "sum, bin " << b;
        ASSERT_EQ(stereo->ath[n - 2 * b + part], heard) << "difference, bin " << n / 2 - b;
      }
    }
  }
}

TEST(AudioEncRules, WidthRunsSplitIntoTheRunTable) {
  struct Case {
    std::vector<uint8_t> widths;
    std::vector<AudioWidthRecord> expect;
  };
  const Case cases[] = {
      // Seven equal groups: 7 is not in the table, so a run of 6, then one.
      {{3, 3, 3, 3, 3, 3, 3, 1}, {{3, 4, 6}, {3, -1, 1}, {1, 15, 64}}},
      // A run that reaches past the last group counts as reaching it.
      {{0, 0, 0}, {{0, 15, 64}}},
      {{1, 2, 1, 2}, {{1, -1, 1}, {2, -1, 1}, {1, -1, 1}, {2, 15, 64}}},
      {{5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4},
       {{5, 0, 2}, {0, 13, 16}, {4, 15, 64}}},
  };
  for (const Case& c : cases) {
    AudioWidthRecord records[64];
    const uint32_t count = AudioWidthRuns(c.widths.data(), uint32_t(c.widths.size()), records);
    ASSERT_EQ(count, c.expect.size());
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(records[i].width, c.expect[i].width) << i;
      EXPECT_EQ(records[i].runIndex, c.expect[i].runIndex) << i;
      EXPECT_EQ(records[i].groups, c.expect[i].groups) << i;
    }
  }
}

TEST(AudioEncRules, BandStartsAndSizesOfEachTrackKind) {
  struct Case {
    uint32_t rate, channels;
    bool separate;
    uint32_t n, T, bands, e1, frameBytes;
  };
  const Case cases[] = {
      {44100, 1, true, 2048, 1, 25, 4, 4096},
      {44100, 1, false, 2048, 1, 25, 4, 4096},
      {22050, 2, false, 2048, 1, 25, 4, 4096},  // coded rate 44100
      {11025, 2, true, 512, 2, 20, 4, 2048},    // 100 x 256 / 5513
      {8000, 1, true, 512, 1, 18, 6, 1024},
      {48000, 2, false, 4096, 1, 25, 4, 8192},
  };
  for (const Case& c : cases) {
    std::unique_ptr<AudioEncoder, EncoderDeleter> e(
        AudioEncoderCreate(c.rate, c.channels, c.separate ? kAudioEncoderSeparate : 0));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->transformLength, c.n) << c.rate;
    EXPECT_EQ(e->transforms, c.T) << c.rate;
    EXPECT_EQ(e->bandCount, c.bands) << c.rate;
    EXPECT_EQ(e->bandStart[0], 0u);  // stays 0 for the encoder's analysis
    EXPECT_EQ(e->bandStart[1], c.e1) << c.rate;
    EXPECT_EQ(e->bandStart[e->bandCount], c.n / 2);
    EXPECT_EQ(e->frameBytes, c.frameBytes);
    EXPECT_EQ(e->overlapBytes, c.frameBytes / 16);
    EXPECT_EQ(e->baseOffset, c.separate ? 12.0f : 12.0f * c.channels);
  }
  EXPECT_EQ(AudioEncoderCreate(44100, 3, 0), nullptr);
  EXPECT_EQ(AudioEncoderCreate(0, 1, 0), nullptr);
  EXPECT_EQ(AudioEncoderCreate(70000, 1, 0), nullptr);
}

TEST(AudioEncRules, FirstBlockIsTheWholeFrameLaterOnesFollowTheOverlap) {
  std::unique_ptr<AudioEncoder, EncoderDeleter> e(AudioEncoderCreate(22050, 1, kAudioEncoderSeparate));
  ASSERT_TRUE(e);
  uint8_t* buffer;
  uint32_t bytes;
  AudioEncoderInput(e.get(), &buffer, &bytes);
  EXPECT_EQ(buffer, reinterpret_cast<uint8_t*>(e->pcm));
  EXPECT_EQ(bytes, 2048u);
  uint32_t used;
  AudioEncodeBlock(bytes, e.get(), 0, nullptr, nullptr, &used);
  EXPECT_EQ(used, 1920u);
  AudioEncoderInput(e.get(), &buffer, &bytes);
  EXPECT_EQ(buffer, reinterpret_cast<uint8_t*>(e->pcm) + 128);
  EXPECT_EQ(bytes, 1920u);
  // A short last block: what is left of the total handed in.
  AudioEncodeBlock(100, e.get(), 0, nullptr, nullptr, &used);
  EXPECT_EQ(used, 228u);  // 128 held over + 100 new
  EXPECT_EQ(e->totalIn, 2148u);
  EXPECT_EQ(e->totalUsed, 2148u);
}

TEST(AudioEncRules, BlockClampsWhatTheCallerSaysItWrote) {
  std::unique_ptr<AudioEncoder, EncoderDeleter> e(AudioEncoderCreate(8000, 1, 0));
  ASSERT_TRUE(e);
  uint32_t used, bytes;
  AudioEncodeBlock(0xFFFFFFFFu, e.get(), 0, nullptr, &bytes, &used);
  EXPECT_EQ(e->totalIn, e->frameBytes);
  // No samples at all: a silent frame, not a read before the buffer.
  std::unique_ptr<AudioEncoder, EncoderDeleter> f(AudioEncoderCreate(8000, 1, 0));
  AudioEncodeBlock(0, f.get(), 0, nullptr, &bytes, &used);
  EXPECT_EQ(used, 0u);
  EXPECT_GT(bytes, 0u);
}

// ---------------------------------------------------------------- band-step search

TEST(AudioEncBandSteps, SearchFindsTheCoarsestStepWithinTheNoise) {
  const float one[2] = {1000.0f, 0.0f};
  // No noise allowed: only step 1 reproduces an integer exactly.
  EXPECT_EQ(AudioChooseBandStep(one, 1, 0.0f), 0u);
  // Any noise allowed: the finest step at which everything is zero
  // (S[50] = 2113 takes 1000 to 0; S[49] = 1803 does not).
  EXPECT_EQ(AudioChooseBandStep(one, 1, 1e30f), 50u);
  // Silence: every step keeps the (zero) noise, so the search walks down
  // to the finest.
  const float zeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(AudioChooseBandStep(zeros, 4, 0.0f), 0u);

  // Over random bands the chosen step keeps to the allowance (or is the
  // finest step when nothing does), and a larger allowance never gives a
  // finer one on these smooth bands.
  uint32_t seed = 99;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 8) & 0xFFFF) / 65536.0f - 0.5f;
  };
  const float* S = AudioStepTable();
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<float> s(32);
    const float scale = 10.0f + 5000.0f * (rnd() + 0.5f);
    for (float& v : s) v = rnd() * scale;
    const float allowed = scale * scale * (rnd() + 0.5f);
    const uint32_t v = AudioChooseBandStep(s.data(), 16, allowed);
    ASSERT_LT(v, 96u);
    double noise = 0;
    for (float x : s) {
      const double q = std::round(x * (1.0f / S[v]));
      noise += (S[v] * q - x) * (S[v] * q - x);
    }
    if (v != 0) {
      EXPECT_LE(noise, allowed * 1.0001) << trial;
    }
  }
}

TEST(AudioEncBandSteps, CoarserLevelsChooseCoarserSteps) {
  const auto pcm = MakeSignal(Signal::Sine, 44100, 1, 2048 * 4);
  auto meanValue = [&](uint32_t quality) {
    std::unique_ptr<AudioEncoder, EncoderDeleter> e(AudioEncoderCreate(44100, 1, kAudioEncoderSeparate));
    uint64_t sum = 0;
    for (int f = 0; f < 3; ++f) {
      uint8_t* buffer;
      uint32_t room;
      AudioEncoderInput(e.get(), &buffer, &room);
      std::memcpy(buffer, reinterpret_cast<const uint8_t*>(pcm.data()) + f * 3840, room);
      uint8_t* packet;
      uint32_t bytes;
      AudioEncodeBlock(room, e.get(), quality, &packet, &bytes, nullptr);
      if (f == 2) {
        AudioBitReader r;
        AudioBitReaderInit(&r, packet, bytes);
        AudioReadBits(&r, 2 + 58);
        for (uint32_t k = 0; k < e->bandCount; ++k) sum += AudioReadBits(&r, 8);
      }
    }
    return sum;
  };
  EXPECT_LT(meanValue(0), meanValue(20));
  EXPECT_LT(meanValue(20), meanValue(99));
}

// ---------------------------------------------------------------- round trips

TEST(AudioEncRoundTrip, SilentMonoFrameIsTenWordsAndDecodesToZeros) {
  for (bool separate : {true, false}) {
    std::vector<int16_t> pcm(2048, 0);
    const RoundTripResult r = RoundTrip(44100, 1, separate, 0, pcm);
    ASSERT_TRUE(r.created);
    EXPECT_EQ(r.frames, 1u);
    EXPECT_EQ(r.codedBytes, 40u) << separate;
    EXPECT_TRUE(r.lengthsExact);
    for (int16_t s : r.decoded) ASSERT_EQ(s, 0);
  }
}

struct TripCase {
  uint32_t rate, channels;
  bool separate;
};

class AudioEncRoundTripAll : public ::testing::TestWithParam<TripCase> {};

// Every signal at two levels: the decoder reads each frame's exact bytes,
// plays as many bytes as went in, and the sound comes back.
TEST_P(AudioEncRoundTripAll, DecoderReadsEveryFrameExactlyAndTheSoundComesBack) {
  const TripCase c = GetParam();
  const uint32_t L = c.rate >= 44100 ? 2048 : c.rate >= 22050 ? 1024 : 512;
  const uint32_t sampleFrames = L * 15 / 16 * 6 + L / 3;  // ends in a partial frame
  for (Signal s : {Signal::Sine, Signal::Sweep, Signal::Noise, Signal::Silence, Signal::Transient, Signal::Loud}) {
    const auto pcm = MakeSignal(s, c.rate, c.channels, sampleFrames);
    for (uint32_t quality : {0u, 30u}) {
      SCOPED_TRACE(std::string(SignalName(s)) + " q" + std::to_string(quality));
      const RoundTripResult r = RoundTrip(c.rate, c.channels, c.separate, quality, pcm);
      ASSERT_TRUE(r.created);
      EXPECT_TRUE(r.lengthsExact);
      EXPECT_TRUE(r.withinBound);
      EXPECT_EQ(r.usedBytes, pcm.size() * 2);
      ASSERT_GE(r.decoded.size(), pcm.size());
      const double snr = SnrDb(pcm, r.decoded, pcm.size());
      if (s == Signal::Silence) {
        EXPECT_EQ(snr, 200.0);
      } else if (s == Signal::Loud) {
        // Full-band noise: the threshold in quiet removes its top octave at
        // the high rates, which caps the ratio; still no sign or scale error
        // (those give 0 dB or less).
        EXPECT_GT(snr, quality == 0 ? 3.0 : 2.0);
      } else {
        EXPECT_GT(snr, quality == 0 ? 12.0 : 2.0);
      }
    }
  }
}

std::string TripName(const ::testing::TestParamInfo<TripCase>& info) {
  return std::to_string(info.param.rate) + (info.param.channels == 2 ? "Stereo" : "Mono") +
         (info.param.separate ? "Separate" : "Together");
}

std::vector<TripCase> AllTrips() {
  std::vector<TripCase> v;
  for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u})
    for (uint32_t ch : {1u, 2u})
      for (bool sep : {true, false}) v.push_back({rate, ch, sep});
  return v;
}

INSTANTIATE_TEST_SUITE_P(AudioEnc, AudioEncRoundTripAll, ::testing::ValuesIn(AllTrips()), TripName);

// One channel of interleaved stereo.
std::vector<int16_t> ChannelOf(const std::vector<int16_t>& stereo, uint32_t channel) {
  std::vector<int16_t> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i + channel];
  return out;
}

// Left minus right of interleaved stereo, halved to stay in range.
std::vector<int16_t> SideOf(const std::vector<int16_t>& stereo) {
  std::vector<int16_t> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t((stereo[2 * i] - stereo[2 * i + 1]) / 2);
  return out;
}

// Different tones left and right: each channel comes back as itself, in
// both coding variants and at every block length. With the channels coded
// together, their difference lies in the upper half of the interleaved
// spectrum, mirrored, and must be judged by the frequency it has there; a
// decoder output that lost it plays the mono mix on both sides, and the
// difference of the channels then comes back at 0 dB.
TEST(AudioEncStereo, BothChannelsKeepTheirOwnToneAtEveryRateAndVariant) {
  struct Case {
    uint32_t rate;
    bool separate;
  };
  const Case cases[] = {{11025, true},  {11025, false}, {22050, true},  {22050, false}, {32000, true},
                        {32000, false}, {44100, true},  {44100, false}, {48000, true},  {48000, false}};
  // The finest level, and the level the compressors' dialogs start at.
  struct Level {
    uint32_t quality;
    double minSnr;  // per channel and for the difference
  };
  for (const Level& l : {Level{0, 15.0}, Level{4, 8.0}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.rate) + (c.separate ? " separate" : " together") + " q" +
                   std::to_string(l.quality));
      const auto pcm = MakeSignal(Signal::Sine, c.rate, 2, c.rate);
      const RoundTripResult r = RoundTrip(c.rate, 2, c.separate, l.quality, pcm);
      ASSERT_TRUE(r.created);
      ASSERT_GE(r.decoded.size(), pcm.size());
      const size_t frames = pcm.size() / 2;
      const double left = SnrDb(ChannelOf(pcm, 0), ChannelOf(r.decoded, 0), frames);
      const double right = SnrDb(ChannelOf(pcm, 1), ChannelOf(r.decoded, 1), frames);
      const double side = SnrDb(SideOf(pcm), SideOf(r.decoded), frames);
      std::printf("  q%u %5u Hz %-8s  left %5.1f dB  right %5.1f dB  left-right %5.1f dB\n", l.quality, c.rate,
                  c.separate ? "separate" : "together", left, right, side);
      EXPECT_GT(left, l.minSnr);
      EXPECT_GT(right, l.minSnr);
      EXPECT_GT(side, l.minSnr);
    }
  }
}

// Bytes per second fall as the level rises, and the sound stays above a
// floor per level.
TEST(AudioEncRoundTrip, LevelsTradeBytesForNoise) {
  const uint32_t rate = 44100, channels = 2;
  struct Level {
    uint32_t quality;
    double minSnr;
  };
  // The coarsest level zeroes nearly everything above 920 Hz.
  const Level levels[] = {{0, 14}, {2, 12}, {4, 11}, {20, 9}, {50, 7}, {99, -1}};
  for (bool separate : {true, false}) {
    auto pcm = MakeSignal(Signal::Sweep, rate, channels, rate * 2);
    const auto tone = MakeSignal(Signal::Sine, rate, channels, rate * 2);
    const auto hiss = MakeSignal(Signal::Noise, rate, channels, rate * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((pcm[i] + tone[i]) / 2 + hiss[i] / 16);
    double lastRate = 1e30;
    for (const Level& l : levels) {
      const RoundTripResult r = RoundTrip(rate, channels, separate, l.quality, pcm);
      ASSERT_TRUE(r.lengthsExact);
      const double bytesPerSecond = double(r.codedBytes) * rate * channels * 2 / (pcm.size() * 2);
      const double snr = SnrDb(pcm, r.decoded, pcm.size());
      std::printf("  level %2u %-8s %8.0f bytes/s  SNR %5.1f dB\n", l.quality, separate ? "separate" : "together",
                  bytesPerSecond, snr);
      EXPECT_LE(bytesPerSecond, lastRate) << l.quality;
      EXPECT_GT(snr, l.minSnr) << l.quality;
      lastRate = bytesPerSecond;
    }
  }
}

}  // namespace
