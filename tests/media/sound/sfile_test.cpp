// The sound input: WAVE files (chunk walk, formats refused), raw PCM, the
// conversion of rate, channels and sample size against a plain reference
// worked out per output frame, start and end times, reset, lists and
// sequences, the streamed-reader slots, the switches and the graphics
// input's sound-only probe.
#include "media/sound/sfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "media/formats/quicktime/qtfile.h"
#include "media/input/gfile.h"
#include "media/sound/sfile_internal.h"
#include "media/sound/sfile_test_seams.h"
#include "platform/crash_guard.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/movie_test_writer.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/wave_test_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- messages
std::vector<std::pair<int32_t, std::string>>& Seen() {
  // Record is a plain callback with no user pointer, so what it hears has to live in shared
  // storage. The list outlives each test, which is why SetUp clears it, and tests clear it again
  // before a check that must not match an earlier message.
  static std::vector<std::pair<int32_t, std::string>> seen;
  return seen;
}
// Has the calling convention SFileOpen expects of its message callback. A null text is kept as an
// empty string, because building a std::string from null is undefined.
int32_t ZEL_STDCALL Record(const char* text, int32_t kind) {
  Seen().emplace_back(kind, text ? text : "");
  return 0;
}
bool SawError(const std::string& text) {
  // Both the kind and the whole text must match, so a progress line or an error with one more word
  // in it doesn't count.
  for (const auto& m : Seen())
    if (m.first == GFileMessage::Error && m.second == text) return true;
  return false;
}

// ---------------------------------------------------------------- the plain reference
struct Format {
  // The order rate, bits, channels is relied on by the brace lists throughout the tests, such as
  // {22050, 16, 2}, which has frames of 16 / 8 * 2 = 4 bytes.
  uint32_t rate, bits, channels;
  uint32_t FrameBytes() const { return bits / 8 * channels; }
};

// One frame on the 16-bit scale, whatever the sample size of the source. The fields are 32 bits
// wide so that sums and differences of two samples fit.
struct Pair {
  int32_t l, r;
};

std::vector<Pair> SourceFrames(const Bytes& pcm, const Format& f) {
  std::vector<Pair> out;
  const uint32_t fb = f.FrameBytes();
  // The bound drops an incomplete frame at the end: 7 bytes of 16-bit stereo give one frame, and
  // the last 3 bytes are left out.
  for (size_t at = 0; at + fb <= pcm.size(); at += fb) {
    // Sixteen-bit samples are put together low byte first and then given their sign. Eight-bit
    // samples are unsigned with silence at 128, so 0x90 becomes 16 * 256 = 4096, 0x00 becomes
    // -32768 and 0xFF becomes 32512, not 32767.
    auto sample = [&](size_t p) {
      return f.bits == 16 ? int32_t(int16_t(uint16_t(pcm[p] | pcm[p + 1] << 8))) : (int32_t(pcm[p]) - 128) * 256;
    };
    const int32_t l = sample(at);
    // A mono sample goes to both sides, so Resample and Store need only one path, and Store finds
    // the sides equal when it writes mono again.
    out.push_back({l, f.channels == 2 ? sample(at + f.bits / 8) : l});
  }
  return out;
}

// Output frame k straight from its definition: the mean of the source
// frames whose scaled position is k (rate lowered), or the point k of the
// line between the source frames on either side of it (rate raised).
std::vector<Pair> Resample(const std::vector<Pair>& s, uint32_t from, uint32_t to) {
  std::vector<Pair> out;
  if (s.empty()) return out;
  // The position is rounded down, and the product is taken in 64 bits so that a long source at a
  // high rate doesn't overflow.
  auto pos = [&](uint64_t j) { return j * to / from; };
  if (to == from) return s;
  // From 48000 to 44100, source frames 0 and 1 both have position 0 and are averaged into output
  // frame 0, while frame 2 has position 1 to itself. The inner loop moves j on, so each source
  // frame is used once and n is at least 1.
  if (to < from) {
    for (size_t j = 0; j < s.size();) {
      const uint64_t k = pos(j);
      int64_t sl = 0, sr = 0, n = 0;
      while (j < s.size() && pos(j) == k) {
        sl += s[j].l;
        sr += s[j].r;
        ++n;
        ++j;
      }
      // Integer division rounds toward zero, so a sum of -3 over 2 frames gives -1. The comparison
      // is byte for byte, so the rounding is part of the definition.
      out.push_back({int32_t(sl / n), int32_t(sr / n)});
    }
    return out;
  }
  for (size_t j = 0; j + 1 < s.size(); ++j) {
    // With the rate raised, neighbouring positions are at least 1 apart, so the divisions below
    // never divide by zero. A gap of 1 adds no point between the two frames.
    const int64_t gap = int64_t(pos(j + 1) - pos(j));
    // The slope is held in 1024ths and rounded once. From 0 to 100 over a gap of 3 it is 102400 /
    // 3 = 34133, so the points between are 33 and 66. The widest step, 65535 * 1024, still fits in
    // 32 bits.
    const int32_t stepL = (s[j + 1].l - s[j].l) * 1024 / int32_t(gap);
    const int32_t stepR = (s[j + 1].r - s[j].r) * 1024 / int32_t(gap);
    out.push_back(s[j]);
    for (int64_t i = 1; i < gap; ++i)
      out.push_back({int32_t((s[j].l * 1024 + stepL * i) / 1024), int32_t((s[j].r * 1024 + stepR * i) / 1024)});
  }
  // The last frame has no right neighbour to draw a line to, so it's given once. Doubling 5 frames
  // therefore yields 9, not 10.
  out.push_back(s.back());
  return out;
}

Bytes Store(const std::vector<Pair>& frames, const Format& f) {
  Bytes out;
  for (const Pair& p : frames) {
    // The two sides are averaged only after the rate conversion, with the half rounded toward
    // zero: 3 and -4 give 0.
    const int32_t mono = p.l == p.r ? p.l : (p.l + p.r) / 2;
    const int32_t v[2] = {f.channels == 1 ? mono : p.l, f.channels == 1 ? mono : p.r};
    for (uint32_t c = 0; c < f.channels; ++c) {
      if (f.bits == 16) {
        out.push_back(uint8_t(v[c]));
        out.push_back(uint8_t(uint32_t(v[c]) >> 8));
      } else {
        // Division rounds toward zero where a shift would round down: -1 becomes 128 here, but a
        // shift would make it 127. The extremes -32768 and 32767 come out as 0 and 255.
        out.push_back(uint8_t(v[c] / 256 + 128));
      }
    }
  }
  return out;
}

Bytes Reference(const Bytes& pcm, const Format& in, const Format& out) {
  // The order matters to the exact bytes: samples are widened to 16-bit pairs, then the rate is
  // changed, and only then are channels merged and samples narrowed. Each step rounds, so another
  // order could differ by one.
  return Store(Resample(SourceFrames(pcm, in), in.rate, out.rate), out);
}

// A source with steps, ramps and both extremes, different in each channel.
Bytes TestPcm(const Format& f, uint32_t frames, uint32_t seed = 1) {
  Bytes out;
  uint32_t x = seed * 2654435761u;
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < f.channels; ++c) {
      // The generator advances for every sample, even where the pattern doesn't use it. The result
      // depends on the arguments alone, so a failing case can be repeated exactly.
      x = x * 1103515245u + 12345u;
      int32_t v;
      // The pattern changes every 37 frames, and the second channel runs one pattern ahead. At
      // frame 40 the left side is on the ramp, 40 * 331 - 32768 = -19528, while the right is at
      // the extreme 32767, so swapped or merged channels show up.
      switch ((i / 37 + c) % 4) {
        case 0: v = int32_t((x >> 8) & 0xFFFF) - 32768; break;         // noise
        case 1: v = int32_t(i * 331 % 65536) - 32768; break;           // ramp
        case 2: v = (i & 8) ? 32767 : -32768; break;                   // extremes
        default: v = c ? -int32_t(i * 97 % 30000) : int32_t(i * 97 % 30000); break;
      }
      if (f.bits == 16) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(uint32_t(v) >> 8));
      } else {
        out.push_back(uint8_t((v >> 8) + 128));
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------- fixture
class SFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Seen().clear();
    // The baseline is taken per test, so blocks that earlier code keeps alive aren't counted
    // against this one.
    live_ = MemGetStats().liveBlocks;
  }
  // Runs before the fixture's members are destroyed. A test must have closed all its handles by
  // the end of its body, or the count differs and the test fails.
  void TearDown() override { EXPECT_EQ(MemGetStats().liveBlocks, live_) << "blocks leaked"; }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = folder_.Path(name);
    WriteWholeFile(path, bytes);
    return path;
  }
  std::string WriteText(const std::string& name, const std::string& text) {
    // The text goes out byte for byte, so tests spell out the \r\n of a list file themselves.
    return Write(name, Bytes(text.begin(), text.end()));
  }
  std::string WriteWave(const std::string& name, const Format& f, const Bytes& pcm) {
    // Only the format and the samples are set; the other header fields keep the defaults of
    // wavetest::Wave.
    wavetest::Wave w;
    w.rate = f.rate;
    w.bits = f.bits;
    w.channels = f.channels;
    w.samples = pcm;
    return Write(name, wavetest::Make(w));
  }
  static SFileHandle* Open(const std::string& name, uint32_t rate = 0, uint32_t bits = 0, uint32_t channels = 0,
                           int32_t start = 0, int32_t end = 0, uint32_t raw = 0, uint64_t skip = 0) {
    // The skip travels as two 32-bit halves: 1 << 33 is passed as low 0 and high 2. Record is
    // given on every open, so each message ends up in Seen().
    return SFileOpen(name.c_str(), rate, bits, channels, start, end, 0, raw, uint32_t(skip), uint32_t(skip >> 32),
                     &Record);
  }
  // Everything the handle gives, asked for in pieces of `piece` bytes; each
  // piece must come back as whole frames.
  static Bytes ReadAllInWholeFrames(SFileHandle* h, uint32_t piece = 1000) {
    Bytes out, buffer(piece);
    for (;;) {
      // The piece need not be a multiple of the frame size; the check below then demands that the
      // handle itself stops at a frame boundary. It is an EXPECT because gtest's ASSERT macros
      // can't be used in a function that returns a value.
      const uint32_t n = SFileGet(h, buffer.data(), piece);
      EXPECT_EQ(n % h->outFrameBytes, 0u);
      if (n == 0) break;
      out.insert(out.end(), buffer.begin(), buffer.begin() + n);
      // Stops after 64 MiB, so that a handle that never reports its end makes the comparison fail
      // instead of hanging the test.
      if (out.size() > (64u << 20)) break;
    }
    return out;
  }

  ScratchFolder folder_;
  uint64_t live_ = 0;
};

// ---------------------------------------------------------------- conversion
struct ConversionCase {
  Format in, out;
  uint32_t frames;
};

TEST_F(SFileTest, EveryConversionMatchesThePlainReference) {
  // Both directions are covered by whole and odd ratios. The one-hertz steps are the extreme
  // cases: going from 44100 to 44099 almost every output frame comes from a single source frame,
  // and to 44101 almost every gap is 1.
  const ConversionCase cases[] = {
      {{22050, 16, 2}, {22050, 16, 2}, 3001},  // as it is
      {{22050, 16, 2}, {22050, 16, 1}, 3001},  // stereo to mono
      {{22050, 8, 1}, {22050, 16, 2}, 3001},   // 8 to 16 bits, mono to stereo
      {{22050, 16, 2}, {22050, 8, 2}, 3001},   // 16 to 8 bits
      {{44100, 16, 2}, {22050, 16, 2}, 4001},  // halved
      {{44100, 16, 1}, {11025, 8, 1}, 4001},   // quartered
      {{48000, 16, 2}, {44100, 16, 2}, 4800},  // lowered by an odd ratio
      {{44100, 8, 2}, {8000, 16, 1}, 4410},
      {{22050, 8, 1}, {44100, 16, 2}, 2205},   // doubled
      {{8000, 16, 2}, {44100, 16, 2}, 800},    // raised by an odd ratio
      {{11025, 16, 1}, {48000, 8, 2}, 1103},
      {{44100, 16, 2}, {44101, 16, 2}, 2000},  // raised by a hair
      {{44100, 16, 2}, {44099, 16, 1}, 2000},  // lowered by a hair
      {{1, 16, 1}, {3, 16, 1}, 5},             // the slowest rates
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.rate << "/" << c.in.bits << "/" << c.in.channels << " -> " << c.out.rate
                                    << "/" << c.out.bits << "/" << c.out.channels);
    const Bytes pcm = TestPcm(c.in, c.frames);
    const std::string name = WriteWave("conv.wav", c.in, pcm);
    // All three output settings are given explicitly, even where they equal the source, so the
    // first case also shows that asking for the same format leaves the bytes as they are.
    SFileHandle* h = Open(name, c.out.rate, c.out.bits, c.out.channels);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->outRate, c.out.rate);
    EXPECT_EQ(h->outFrameBytes, c.out.FrameBytes());
    const Bytes expect = Reference(pcm, c.in, c.out);
    // Pieces that are no multiple of anything.
    const Bytes got = ReadAllInWholeFrames(h, 777 - 777 % c.out.FrameBytes());
    // The size is compared on its own first, so a failure tells a wrong length from wrong samples;
    // the byte comparison alone would only say false.
    EXPECT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
    // Ties the forecast of SFileOutputFrames to what was really read. For 5 frames raised from 1
    // Hz to 3 Hz, the positions are 0, 3, 6, 9 and 12, which makes 13 output frames.
    EXPECT_EQ(got.size() / c.out.FrameBytes(), SFileOutputFrames(c.frames, c.in.rate, c.out.rate));
    EXPECT_EQ(h->atEnd, 1u);
    SFileClose(h);
  }
}

TEST_F(SFileTest, MonoEightBitAtHalfTheRateBecomesInterpolatedStereoSixteenBit) {
  // The expected values are worked out by hand, so this test doesn't lean on Reference. 0x80 is 0
  // and 0x90 is 4096, with 2048 half way between them; 0xFF is 32512 and 0x00 is -32768, with -128
  // between them.
  const Bytes pcm = {0x80, 0x90, 0x70, 0xFF, 0x00};
  const std::string name = WriteWave("m8.wav", {22050, 8, 1}, pcm);
  SFileHandle* h = Open(name, 44100, 16, 2);
  ASSERT_NE(h, nullptr);
  const Bytes got = ReadAllInWholeFrames(h);
  std::vector<int16_t> v(got.size() / 2);
  // The output holds each sample low byte first, so this copy gives the right values on a
  // little-endian host. Copying also avoids reading int16_t through a byte pointer.
  std::memcpy(v.data(), got.data(), got.size());
  // Each source frame, then the point half way to the next; left = right.
  const std::vector<int16_t> expect = {0, 0, 2048, 2048, 4096, 4096, 0, 0, -4096, -4096, 14208, 14208,
                                       32512, 32512, -128, -128, -32768, -32768};
  EXPECT_EQ(v, expect);
  SFileClose(h);
}

// ---------------------------------------------------------------- WAVE files
TEST_F(SFileTest, WaveChunksAreWalkedToFmtAndData) {
  const Format f{11025, 16, 2};
  const Bytes pcm = TestPcm(f, 500);
  struct Case {
    const char* label;
    wavetest::Wave wave;
    uint64_t expectBytes;
  };
  wavetest::Wave plain;
  plain.rate = f.rate;
  plain.bits = f.bits;
  plain.channels = f.channels;
  plain.samples = pcm;
  // Each case starts from a fresh copy of the plain file and changes one thing, so a failure
  // points at that one feature of the header.
  auto with = [&](auto change) {
    wavetest::Wave w = plain;
    change(w);
    return w;
  };
  // RIFF pads chunks of odd length to an even offset, so the 7-byte and 33-byte chunks fail if the
  // walk goes by the bare size. The oversized data field must be cut to the 500 * 4 = 2000 bytes
  // really there.
  const Case cases[] = {
      {"plain", plain, pcm.size()},
      {"odd chunk before fmt, padded", with([](wavetest::Wave& w) { w.before = {{"LIST", Bytes(7, 'x')}}; }),
       pcm.size()},
      {"chunks between fmt and data",
       with([](wavetest::Wave& w) { w.between = {{"fact", Bytes(4, 0)}, {"junk", Bytes(33, 1)}}; }), pcm.size()},
      {"a longer fmt (WAVEFORMATEX)", with([](wavetest::Wave& w) { w.fmtBytes = 18; }), pcm.size()},
      {"a data size past the end of the file", with([](wavetest::Wave& w) { w.dataSizeField = 0xFFFFFFF0u; }),
       pcm.size()},
      {"a data chunk of 0 bytes", with([](wavetest::Wave& w) { w.samples.clear(); }), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SFileHandle* h = Open(Write("chunks.wav", wavetest::Make(c.wave)));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->kind, kSFileWave);
    EXPECT_STREQ(h->kindText, "Wave");
    EXPECT_EQ(h->total, c.expectBytes);
    // A file with no samples still opens, but is at its end from the start, before anything has
    // been read.
    EXPECT_EQ(h->atEnd, c.expectBytes ? 0u : 1u);
    const Bytes got = ReadAllInWholeFrames(h);
    EXPECT_TRUE(got == Bytes(pcm.begin(), pcm.begin() + std::ptrdiff_t(c.expectBytes)));
    SFileClose(h);
  }
}

TEST_F(SFileTest, AnyOtherWaveIsNotTakenAndTheOpenFailsWithItsMessage) {
  // Starts from a file that differs from a default one only in its 400 sample bytes, so the single
  // change in each case is the reason for the refusal.
  auto wave = [](auto change) {
    wavetest::Wave w;
    w.samples = Bytes(400, 0x11);
    change(w);
    return wavetest::Make(w);
  };
  Bytes noData = wave([](wavetest::Wave&) {});
  // The 36 bytes kept are the 12-byte RIFF head, the 8-byte chunk head and the 16 bytes of the
  // format itself.
  noData.resize(12 + 8 + 16);  // "fmt " and nothing after
  const struct {
    const char* label;
    Bytes bytes;
  } cases[] = {
      // Formats the conversion cannot take are refused, not half read.
      {"24-bit", wave([](wavetest::Wave& w) { w.bits = 24; })},
      {"32-bit", wave([](wavetest::Wave& w) { w.bits = 32; })},
      {"three channels", wave([](wavetest::Wave& w) { w.channels = 3; })},
      {"no channels", wave([](wavetest::Wave& w) { w.channels = 0; })},
      {"rate 0", wave([](wavetest::Wave& w) { w.rate = 0; })},
      {"not PCM (tag 3)", wave([](wavetest::Wave& w) { w.tag = 3; })},
      {"extensible (tag 0xFFFE)", wave([](wavetest::Wave& w) { w.tag = 0xFFFE; })},
      {"fmt shorter than 16 bytes", wave([](wavetest::Wave& w) { w.fmtBytes = 14; })},
      {"no data chunk", noData},
      {"RIFF but not WAVE", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}},
      {"only the RIFF head", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"empty file", Bytes{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this, the message of the case before would satisfy the check below even if this open
    // failed silently.
    Seen().clear();
    EXPECT_EQ(Open(Write("bad.wav", c.bytes)), nullptr);
    EXPECT_TRUE(SawError(kSFileOpenError));
  }
}

TEST_F(SFileTest, ANameWithoutExtensionIsOpenedWithWavAppended) {
  const Bytes pcm = TestPcm({8000, 8, 1}, 100);
  WriteWave("plain.wav", {8000, 8, 1}, pcm);
  SFileHandle* h = Open(folder_.Path("plain"));
  ASSERT_NE(h, nullptr);
  // The handle keeps the name that was really opened, with the extension added, not the name
  // passed in.
  EXPECT_EQ(std::string(h->name), folder_.Path("plain.wav"));
  EXPECT_TRUE(ReadAllInWholeFrames(h) == pcm);
  SFileClose(h);
  EXPECT_EQ(Open(folder_.Path("gone")), nullptr);
  EXPECT_TRUE(SawError(kSFileOpenError));
}

// ---------------------------------------------------------------- raw PCM
TEST_F(SFileTest, RawFilesAreReadAsTheirFormatAfterTheSkip) {
  // 300 frames of 4 bytes make 1200 bytes, so the highest skip the file allows is 1199.
  const Bytes bytes = TestPcm({16000, 16, 2}, 300);
  const std::string name = Write("sound.raw", bytes);
  // Skip 3 at 16-bit mono leaves 1197 bytes, of which 1196 are whole frames. For the skip of 1 <<
  // 33 the low 32 bits are 0, so losing the high half would show as a read from the very start.
  const struct {
    uint32_t code;  // 1-5
    Format format;
    uint64_t skip, expectSkip;
  } cases[] = {
      {1, {16000, 8, 1}, 0, 0},      {2, {16000, 8, 2}, 10, 10},
      {3, {16000, 16, 1}, 3, 3},     {4, {16000, 16, 2}, 0, 0},
      {5, {16000, 8, 1}, 0, 0},      // code 5 reads as code 1
      {4, {16000, 16, 2}, 5000, bytes.size() - 1},  // the skip stays inside the file
      {4, {16000, 16, 2}, 1ull << 33, bytes.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " skip " << c.skip);
    // The raw argument packs the rate and the code as rate * 8 + code - 1, so 16000 Hz with code 4
    // is 128003. The low three bits hold the code minus one.
    SFileHandle* h = Open(name, 0, 0, 0, 0, 0, 16000 * 8 + c.code - 1, c.skip);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->sourceBits, c.format.bits);
    EXPECT_EQ(h->sourceChannels, c.format.channels);
    // The total counts all bytes after the skip, including an incomplete last frame. With a skip
    // of 1199 it is 1 although no frame can be read, so total and bytes delivered may differ.
    EXPECT_EQ(h->total, bytes.size() - c.expectSkip);
    const Bytes rest(bytes.begin() + std::ptrdiff_t(c.expectSkip), bytes.end());
    const Bytes whole(rest.begin(), rest.end() - std::ptrdiff_t(rest.size() % c.format.FrameBytes()));
    EXPECT_TRUE(ReadAllInWholeFrames(h) == whole);
    SFileClose(h);
  }
}

TEST_F(SFileTest, AnEmptyRawFileOpensWithNothingToGive) {
  const std::string name = Write("empty.raw", {});
  SFileHandle* h = Open(name, 0, 0, 0, 0, 0, 22050 * 8 + 3, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->total, 0u);
  EXPECT_EQ(h->atEnd, 1u);
  uint8_t buffer[64];
  // The progress line of an empty input divides by nothing.
  EXPECT_EQ(SFileGet(h, buffer, sizeof buffer), 0u);
  // The last message is the one from the SFileGet above. With a total of 0 the percentage can't be
  // a quotient, and the input reports itself complete.
  EXPECT_EQ(Seen().back().second, "Processing sound data (100%)...");
  // Resetting an input that has nothing to give must leave it readable, still answering 0.
  SFileReset(h);
  EXPECT_EQ(SFileGet(h, buffer, sizeof buffer), 0u);
  SFileClose(h);
  // A raw format of rate 0 cannot be converted.
  Seen().clear();
  EXPECT_EQ(Open(Write("r.raw", Bytes(100)), 0, 0, 0, 0, 0, 3), nullptr);
  EXPECT_TRUE(SawError(kSFileOpenError));
}

// ---------------------------------------------------------------- times, reset, messages
TEST_F(SFileTest, StartAndEndInMillisecondsCutTheSound) {
  const Format f{1000, 16, 2};  // 4 bytes a millisecond
  const Bytes pcm = TestPcm(f, 3000);
  const std::string name = WriteWave("t.wav", f, pcm);
  // At 1000 frames a second and 4 bytes a frame, a time in milliseconds times 4 is its byte
  // offset: 100 to 300 ms is bytes 400 to 1200. The whole file is 3000 ms or 12000 bytes, and
  // later ends are cut to that.
  const struct {
    int32_t start, end;
    uint64_t from, to;  // bytes
  } cases[] = {
      {0, 0, 0, 12000},       {100, 0, 400, 12000},     {100, 300, 400, 1200},
      {0, 250, 0, 1000},      {-100, -300, 400, 1200},  // no video: the value as milliseconds
      {300, 100, 1200, 12000},  // an end before the start is no end
      {2999, 0, 11996, 12000},  {3000, 0, 0, 0},  // a start at the end leaves nothing
      {100000, 0, 0, 0},      {100, 100000, 400, 12000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " end " << c.end);
    SFileHandle* h = Open(name, 0, 0, 0, c.start, c.end);
    ASSERT_NE(h, nullptr);
    // The total is already reduced by the cut at open time, before the first read.
    EXPECT_EQ(h->total, c.to - c.from);
    EXPECT_TRUE(ReadAllInWholeFrames(h) == Bytes(pcm.begin() + std::ptrdiff_t(c.from), pcm.begin() + std::ptrdiff_t(c.to)));
    SFileClose(h);
  }
}

TEST_F(SFileTest, ResetGivesTheSameBytesAgain) {
  const Format f{22050, 16, 2};
  const Bytes pcm = TestPcm(f, 5000);
  const std::string wave = WriteWave("r.wav", f, pcm);
  const std::string raw = Write("r.raw", pcm);
  // The list combines a cut line and a repeated one, so a reset has to bring back both the entry's
  // own start and the count of plays.
  const std::string list = WriteText("r.lst", wave + " /S-10\r\n" + wave + " /L2\r\n");
  const struct {
    const char* label;
    std::string name;
    uint32_t rate, channels, raw;
    int32_t start;
  } cases[] = {
      {"WAVE", wave, 0, 0, 0, 0},         {"WAVE raised, from 20 ms", wave, 48000, 1, 0, 20},
      {"WAVE lowered", wave, 8000, 2, 0, 0}, {"raw, from 5 ms", raw, 0, 0, 22050 * 8 + 3, 5},
      {"list", list, 0, 0, 0, 0},         {"list lowered, from 40 ms", list, 11025, 1, 0, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SFileHandle* h = Open(c.name, c.rate, 0, c.channels, c.start, 0, c.raw);
    ASSERT_NE(h, nullptr);
    const Bytes first = ReadAllInWholeFrames(h, 1024);
    // Two empty reads would compare as equal, so the first one must have given something for the
    // checks after it to mean anything.
    ASSERT_FALSE(first.empty());
    SFileReset(h);
    EXPECT_EQ(h->atEnd, 0u);
    EXPECT_TRUE(ReadAllInWholeFrames(h, 4000) == first);
    // A reset in the middle too.
    Bytes part(4096);
    // Leaves the input part way through, with source data taken but not yet delivered. The reset
    // must discard that as well, or the next read would begin with leftovers.
    SFileGet(h, part.data(), 4096);
    SFileReset(h);
    EXPECT_TRUE(ReadAllInWholeFrames(h, 333 - 333 % h->outFrameBytes) == first);
    SFileClose(h);
  }
}

TEST_F(SFileTest, ProgressIsThePartOfTheTotalAlreadyTaken) {
  const Format f{1000, 8, 1};
  const std::string name = WriteWave("p.wav", f, TestPcm(f, 1000));
  SFileHandle* h = Open(name);
  ASSERT_NE(h, nullptr);
  uint8_t buffer[250];
  // Drops whatever was said while opening, so that the count below covers just the four reads.
  Seen().clear();
  for (int i = 0; i < 4; ++i) SFileGet(h, buffer, sizeof buffer);
  // One message is sent per read. The first has its own kind, FirstLine, and shows the share taken
  // before that read, hence 0%.
  ASSERT_EQ(Seen().size(), 4u);
  EXPECT_EQ(Seen()[0], std::make_pair(GFileMessage::FirstLine, std::string("Processing sound data (0%)...")));
  EXPECT_EQ(Seen()[1].first, GFileMessage::Progress);
  // The whole 1000 bytes were taken into the buffer at once.
  EXPECT_EQ(Seen()[1].second, "Processing sound data (100%)...");
  SFileClose(h);
  // Null handles and buffers do nothing.
  EXPECT_EQ(SFileGet(nullptr, buffer, 10), 0u);
  SFileReset(nullptr);
  // The null calls have no results to check for reset and close; the test passes if they return.
  SFileClose(nullptr);
}

// ---------------------------------------------------------------- switches
TEST_F(SFileTest, CommandLineSwitches) {
  // Without /D the rate of a raw format is 11025, so /Y1 gives 11025 * 8 + 0. With /Y9 the number
  // is passed through unchanged, and /K2 isn't used up but stays in the line for the caller to
  // see.
  const struct {
    const char* line;
    uint32_t rate, bits, channels;
    int32_t start, end;
    uint32_t track, raw, skip;
    const char* rest;
  } cases[] = {
      {"in.wav /R22050 /B8 /C1 /S100 /E-50 /T2", 22050, 8, 1, 100, -50, 2, 0, 0, "in.wav"},
      {"in.raw /Y3 /D22050", 0, 0, 0, 0, 0, 0, 22050 * 8 + 2, 0, "in.raw"},
      {"in.raw /Y1 /K44", 0, 0, 0, 0, 0, 0, 11025 * 8, 44, "in.raw"},
      {"in.raw /Y5 /D8000 /K2", 0, 0, 0, 0, 0, 0, 8000 * 8 + 4, 2, "in.raw"},
      {"in.raw /Y9 /K2", 0, 0, 0, 0, 0, 0, 9, 0, "in.raw /K2"},  // not a raw code: as given, no skip
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // SFileCommandLine removes the switches it knows from the line itself, so it needs a writable
    // copy and not the literal.
    char line[260];
    std::snprintf(line, sizeof line, "%s", c.line);
    // The outputs start at 7, a value no case expects, so one that is left unset is caught. A
    // switch that isn't given must be written as 0.
    uint32_t rate = 7, bits = 7, channels = 7, track = 7, raw = 7, skip = 7;
    int32_t start = 7, end = 7;
    SFileCommandLine(line, &rate, &bits, &channels, &start, &end, &track, &raw, &skip);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(track, c.track);
    EXPECT_EQ(raw, c.raw);
    EXPECT_EQ(skip, c.skip);
    // Runs of blanks are reduced to one and the ends trimmed, so the test doesn't depend on how
    // many blanks are left where a switch stood.
    std::string rest;
    for (const char* p = line; *p; ++p)
      if (*p != ' ' || (!rest.empty() && rest.back() != ' ')) rest += *p;
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    EXPECT_EQ(rest, c.rest);
  }
  char line[] = "x /R1 /Y2";
  // A caller may pass null for every value it doesn't want; the check is that the call returns.
  SFileCommandLine(line, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------- lists and sequences
TEST_F(SFileTest, AListPlaysItsEntriesInTurnInTheFirstEntrysFormat) {
  const Format a{22050, 16, 2}, b{11025, 8, 1};
  const Bytes pa = TestPcm(a, 2000, 1), pb = TestPcm(b, 1500, 2);
  const std::string wa = WriteWave("a.wav", a, pa), wb = WriteWave("b.wav", b, pb);
  // Comments and empty lines are skipped; /L plays a line again.
  const std::string list = WriteText("l.lst", "# two clips\r\n" + wa + "\r\n\r\n" + wb + " /L3\r\n" + wa + "\r\n");
  SFileHandle* h = Open(list);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kSFileList);
  EXPECT_STREQ(h->kindText, "List");
  EXPECT_EQ(h->outRate, a.rate);
  EXPECT_EQ(h->outBits, a.bits);
  EXPECT_EQ(h->outChannels, a.channels);
  Bytes expect = pa;
  // Each play is converted by itself: the 1500 frames raised from 11025 to 22050 give 2999, with
  // no point drawn between the last frame of one entry and the first of the next.
  const Bytes bConverted = Reference(pb, b, a);
  for (int i = 0; i < 3; ++i) expect.insert(expect.end(), bConverted.begin(), bConverted.end());
  expect.insert(expect.end(), pa.begin(), pa.end());
  // The repeats count in the total: nothing is cut short.
  EXPECT_EQ(h->total, expect.size());
  EXPECT_TRUE(ReadAllInWholeFrames(h, 1111 - 1111 % 4) == expect);
  EXPECT_EQ(h->atEnd, 1u);
  SFileClose(h);

  // Asked for another format, every entry is converted to it.
  const Format out{8000, 8, 1};
  h = Open(list, out.rate, out.bits, out.channels);
  ASSERT_NE(h, nullptr);
  Bytes expectOut = Reference(pa, a, out);
  const Bytes bOut = Reference(pb, b, out);
  for (int i = 0; i < 3; ++i) expectOut.insert(expectOut.end(), bOut.begin(), bOut.end());
  const Bytes aOut = Reference(pa, a, out);
  expectOut.insert(expectOut.end(), aOut.begin(), aOut.end());
  // A list's total is in bytes of the output format, since its entries may differ in theirs.
  // Compare the movie test, where the total stays in source bytes.
  EXPECT_EQ(h->total, expectOut.size());
  EXPECT_TRUE(ReadAllInWholeFrames(h) == expectOut);
  SFileClose(h);
}

TEST_F(SFileTest, AListsStartAndEndCutAcrossItsEntries) {
  const Format f{1000, 16, 1};  // 2 bytes a millisecond
  const Bytes p1 = TestPcm(f, 100, 1), p2 = TestPcm(f, 100, 2), p3 = TestPcm(f, 100, 3);
  const std::string list =
      WriteText("se.lst", WriteWave("1.wav", f, p1) + "\r\n" + WriteWave("2.wav", f, p2) + "\r\n" +
                              WriteWave("3.wav", f, p3) + "\r\n");
  Bytes all = p1;
  all.insert(all.end(), p2.begin(), p2.end());
  all.insert(all.end(), p3.begin(), p3.end());
  // Each clip lasts 100 ms. The case 150 to 250 takes the second half of clip 2 and the first half
  // of clip 3, 210 to 220 lies wholly in the third, and 100 falls exactly on a border between
  // clips.
  const struct {
    int32_t start, end;
  } cases[] = {{0, 0}, {50, 0}, {100, 0}, {150, 250}, {210, 220}, {-120, -180}, {299, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
    SFileHandle* h = Open(list, 0, 0, 0, c.start, c.end);
    ASSERT_NE(h, nullptr);
    // No entry has video, so negative values count as milliseconds too. An end of 0 means the end
    // of the list.
    const size_t from = size_t(std::abs(c.start)) * 2, to = c.end ? size_t(std::abs(c.end)) * 2 : all.size();
    EXPECT_TRUE(ReadAllInWholeFrames(h, 64) == Bytes(all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(to)));
    SFileReset(h);
    EXPECT_TRUE(ReadAllInWholeFrames(h, 6) == Bytes(all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(to)));
    SFileClose(h);
  }
}

TEST_F(SFileTest, AListEntrysStartAndEndAreItsOwn) {
  const Format f{1000, 8, 1};
  const Bytes p = TestPcm(f, 200);
  const std::string wave = WriteWave("e.wav", f, p);
  // Without video a line's /S and /E are milliseconds either way.
  const std::string list = WriteText("e.lst", wave + " /S10 /E30\r\n" + wave + " /S-150\r\n");
  SFileHandle* h = Open(list);
  ASSERT_NE(h, nullptr);
  // At one byte a millisecond the lines give bytes 10 to 30 and 150 to 200, 70 bytes in all. The
  // second line has no /E and runs to the end of its file.
  Bytes expect(p.begin() + 10, p.begin() + 30);
  expect.insert(expect.end(), p.begin() + 150, p.end());
  EXPECT_TRUE(ReadAllInWholeFrames(h) == expect);
  SFileClose(h);
}

TEST_F(SFileTest, SequencesPlayTheirMembersInOrder) {
  const Format f{8000, 8, 1};
  std::vector<Bytes> members;
  for (int i = 0; i <= 12; ++i) {
    // Each member has its own length and seed, so a member skipped, doubled or out of order
    // changes both the total and the bytes. For 3 to 6 the total is 53 + 54 + 55 + 56 = 218.
    members.push_back(TestPcm(f, 50 + uint32_t(i), uint32_t(i) + 5));
    char name[32];
    std::snprintf(name, sizeof name, "s%02d.wav", i);
    WriteWave(name, f, members.back());
    // The same sounds are stored again without the leading zero. With one ? in the pattern,
    // counting from 9 to 11 then has to widen the number.
    std::snprintf(name, sizeof name, "t%d.wav", i);
    WriteWave(name, f, members.back());
  }
  auto concat = [&](std::vector<int> order) {
    Bytes out;
    for (int i : order) out.insert(out.end(), members[size_t(i)].begin(), members[size_t(i)].end());
    return out;
  };
  // Without a range the count starts at 1, so s00.wav isn't played although it exists, and it ends
  // after 12 because there is no s13.wav.
  const struct {
    std::string name;
    std::vector<int> order;
  } cases[] = {
      {"s??.wav*3-6", {3, 4, 5, 6}},
      {"s??.wav*6-3", {6, 5, 4, 3}},      // counting down
      {"t?.wav*9-11", {9, 10, 11}},       // the number grows past its places
      {"s??.wav", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},  // up to the first one missing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SFileHandle* h = Open(folder_.Path(c.name));
    ASSERT_NE(h, nullptr);
    const Bytes expect = concat(c.order);
    EXPECT_EQ(h->total, expect.size());
    EXPECT_TRUE(ReadAllInWholeFrames(h, 30) == expect);
    SFileReset(h);
    EXPECT_TRUE(ReadAllInWholeFrames(h, 77) == expect);
    SFileClose(h);
  }
  // Inside a list, with /S and /E counting members.
  SFileHandle* h = Open(WriteText("q.lst", folder_.Path("s??.wav*2-9") + " /S2 /E3\r\n"));
  ASSERT_NE(h, nullptr);
  // The start and end count places in the range, not file numbers: from 2 to 9, the second and
  // third members are numbers 3 and 4.
  EXPECT_TRUE(ReadAllInWholeFrames(h) == concat({3, 4}));
  SFileClose(h);
}

TEST_F(SFileTest, ListsThatGiveNothingOrNameThemselvesFail) {
  const std::string missing = WriteText("m.lst", folder_.Path("gone1.wav") + "\r\n" + folder_.Path("gone2") + "\r\n");
  EXPECT_EQ(Open(missing), nullptr);
  EXPECT_TRUE(SawError(kSFileNoListFiles));
  Seen().clear();
  EXPECT_EQ(Open(WriteText("c.lst", "# nothing\r\n\r\n")), nullptr);
  EXPECT_TRUE(SawError(kSFileNoListFiles));
  Seen().clear();
  // A list file that isn't there is an ordinary open error, while one that can be read but yields
  // no sound has a message of its own.
  EXPECT_EQ(Open(folder_.Path("gone.lst")), nullptr);
  EXPECT_TRUE(SawError(kSFileOpenError));

  // A list naming itself, and two naming each other: the nesting stops.
  const std::string self = folder_.Path("self.lst");
  WriteText("self.lst", self + "\r\n");
  Seen().clear();
  EXPECT_EQ(Open(self), nullptr);
  EXPECT_TRUE(SawError(kSFileNoListFiles));
  const Format f{8000, 8, 1};
  const Bytes p = TestPcm(f, 80);
  const std::string wave = WriteWave("w.wav", f, p);
  // x names y and y names x. The inner x fails, so y has nothing to give and is passed over, and x
  // still opens with the entry that works.
  WriteText("x.lst", wave + "\r\n" + folder_.Path("y.lst") + "\r\n");
  WriteText("y.lst", folder_.Path("x.lst") + "\r\n");
  // Inside y, x is refused: x plays its clip once.
  SFileHandle* h = Open(folder_.Path("x.lst"));
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(ReadAllInWholeFrames(h) == p);
  SFileClose(h);
  // Many lines naming the list itself cost one refused open each.
  std::string lines;
  // Thirty bad lines come before the good one, so the list also has to carry on past entries that
  // fail.
  for (int i = 0; i < 30; ++i) lines += folder_.Path("many_self.lst") + "\r\n";
  h = Open(WriteText("many_self.lst", lines + wave + "\r\n"));
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(ReadAllInWholeFrames(h) == p);
  SFileClose(h);

  // A huge repeat count is counted, not looped through.
  h = Open(WriteText("many.lst", wave + " /L2000000000\r\n"));
  ASSERT_NE(h, nullptr);
  // 80 bytes times 2,000,000,000 is 160,000,000,000, well past 32 bits. The total must be kept in
  // 64 bits, and the open must return without going through the plays.
  EXPECT_EQ(h->total, uint64_t(p.size()) * 2000000000u);
  SFileClose(h);
}

// /L values that do not fit play the line once; a start deep inside the
// repeats of a line passes them without opening each.
TEST_F(SFileTest, RepeatCountsThatDoNotFitOrRunLong) {
  const Format f{8000, 8, 1};
  const Bytes p = TestPcm(f, 80);  // 10 ms
  const std::string wave = WriteWave("w.wav", f, p);
  // The lowest 32-bit value has no positive counterpart, so this also covers code that would turn
  // the sign around.
  SFileHandle* h = Open(WriteText("neg.lst", wave + " /L-2147483648\r\n"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->total, p.size());
  EXPECT_TRUE(ReadAllInWholeFrames(h) == p);
  SFileClose(h);

  // A million plays; the start leaves the second half of the last but
  // one and the last whole.
  const uint64_t allocations = MemGetStats().allocations;
  h = Open(WriteText("long.lst", wave + " /L1000000\r\n"), 0, 0, 0, 9999985);
  ASSERT_NE(h, nullptr);
  // A million plays of 10 ms last 10,000,000 ms. The start leaves 15 ms, and at 8 bytes a
  // millisecond that is 120 bytes: 40 from the last play but one and 80 from the last.
  EXPECT_EQ(h->total, 120u);
  Bytes want(p.begin() + 40, p.end());
  want.insert(want.end(), p.begin(), p.end());
  EXPECT_TRUE(ReadAllInWholeFrames(h) == want);
  SFileClose(h);
  // An open for each skipped play would cost at least about a million allocations. The bound is
  // far below that, yet wide enough for ordinary bookkeeping to change.
  EXPECT_LT(MemGetStats().allocations - allocations, 1000u) << "an open per line, not per repeat";
}

// A switch no reader knows makes the list line an error, as on a tool's
// command line.
TEST_F(SFileTest, ListLinesWithUnknownSwitchesAreRefused) {
  const Format f{8000, 8, 1};
  const std::string wave = WriteWave("w.wav", f, TestPcm(f, 80));
  // The first line is good on its own. One bad switch still refuses the whole list, rather than
  // skipping the line as is done for a missing file.
  EXPECT_EQ(Open(WriteText("q.lst", wave + "\r\n" + wave + " /Q5\r\n")), nullptr);
  EXPECT_TRUE(SawError("Unknown switch /Q5 in the list file line \"" + wave +
                       " /Q5\" (a line takes only /S, /E and /L)."));
  // Only the precise message is given; the general one about a list without files would hide the
  // cause.
  EXPECT_FALSE(SawError(kSFileNoListFiles));
}

// ---------------------------------------------------------------- streamed readers
// A stand-in for the system's readers: PCM from memory, seeking or only
// rewinding, and a crash on demand.
struct FakeStream {
  Bytes pcm;
  size_t pos = 0;
  bool crashOnRead = false;
};
// One global stream is enough because the tests open one at a time. Fill pcm and gStreamInfo
// before calling Open, since FakeOpen copies the info at that moment.
FakeStream gStream;
SFileStreamInfo gStreamInfo;
// Nothing resets these counters between tests, so a test sets the one it checks to 0 first.
int gStreamOpens = 0, gStreamCloses = 0;

bool FakeOpen(const char*, uint32_t, SFileStreamInfo* info, void** state) {
  ++gStreamOpens;
  *info = gStreamInfo;
  // Each open starts from the beginning, as a newly opened file would, even after an earlier test
  // case read to the end.
  gStream.pos = 0;
  *state = &gStream;
  return true;
}
uint32_t FakeRead(void* state, void* dst, uint32_t bytes) {
  auto* s = static_cast<FakeStream*>(state);
  if (s->crashOnRead) {
    // The volatile pointer target keeps the compiler from dropping the read, so a real access
    // violation reaches the crash guard.
    volatile int* bad = nullptr;
    return uint32_t(*bad);
  }
  // At the end of the data n becomes 0, which is how the reader reports that nothing is left. The
  // subtraction needs pos to be no greater than the size.
  const size_t n = std::min<size_t>(bytes, s->pcm.size() - s->pos);
  std::memcpy(dst, s->pcm.data() + s->pos, n);
  s->pos += n;
  return uint32_t(n);
}
// The position is in bytes from the start of the stream and must lie within pcm, because FakeRead
// subtracts it from the size.
bool FakeSeek(void* state, uint64_t byte) {
  static_cast<FakeStream*>(state)->pos = size_t(byte);
  return true;
}
void FakeRewind(void* state) { static_cast<FakeStream*>(state)->pos = 0; }
// There is nothing to free, as the state is the global stream; the count shows that each
// successful open is matched by one close.
void FakeClose(void*) { ++gStreamCloses; }

TEST_F(SFileTest, StreamedReadersDropOrSeekTheStartAndRewindOnReset) {
  const Format f{1000, 16, 2};
  gStream.pcm = TestPcm(f, 1000);
  gStream.crashOnRead = false;
  // The last value is the frame period in hundredths of a millisecond: 4000 is 40 ms, or 25 frames
  // a second. It is what lets negative start and end values be read as frame numbers.
  gStreamInfo = {f.rate, f.bits, f.channels, gStream.pcm.size(), 4000};  // video at 25 frames a second
  // With no seek function, the input can reach a start time only by reading and dropping the bytes
  // before it, and must do so again after each rewind. The other table takes the direct way, and
  // both must give the same sound.
  const SFileSystemStream dropping{FakeOpen, FakeRead, nullptr, FakeRewind, FakeClose};
  const SFileSystemStream seeking{FakeOpen, FakeRead, FakeSeek, FakeRewind, FakeClose};
  // Probed before the AVI reader: declines, so no real graph is built on
  // the test's file of zeros (Wine's can stall on one).
  const SFileSystemStream declining{[](const char*, uint32_t, SFileStreamInfo*, void**) { return false; }, FakeRead,
                                    nullptr, FakeRewind, FakeClose};
  const std::string name = Write("movie.avi", Bytes(10, 0));
  const struct {
    const SFileSystemStream* stream;
    uint32_t kind;
    const char* kindText;
  } readers[] = {{&dropping, kSFileDirectShow, "DirectShow"}, {&seeking, kSFileAvi, "AVI"}};
  for (const auto& r : readers) {
    SCOPED_TRACE(r.kindText);
    const bool avi = r.kind == kSFileAvi;
    // The seams are set anew in each round and restored when it ends. For the AVI round the
    // DirectShow slot must decline, or it would take the file first.
    const ScopedSeam directShow(SFileSetStreamForTest, kSFileDirectShow, avi ? &declining : r.stream);
    const ScopedSeam aviStream(SFileSetStreamForTest, kSFileAvi, avi ? r.stream : nullptr);
    gStreamCloses = 0;
    // Frames 6 to 10 of the video: 200 ms to 400 ms.
    SFileHandle* h = Open(name, 0, 0, 0, -6, -10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->kind, r.kind);
    EXPECT_STREQ(h->kindText, r.kindText);
    // Frame numbers count from 1 and the end frame is included. Frame 6 starts at 5 * 40 = 200 ms
    // and frame 10 ends at 10 * 40 = 400 ms, which at 4 bytes a millisecond is bytes 800 to 1600.
    const Bytes expect(gStream.pcm.begin() + 800, gStream.pcm.begin() + 1600);
    EXPECT_TRUE(ReadAllInWholeFrames(h, 100) == expect);
    SFileReset(h);
    EXPECT_TRUE(ReadAllInWholeFrames(h, 256) == expect);
    SFileClose(h);
    // Exactly one close for an open, two full reads and a reset shows that the stream isn't closed
    // at its end or on reset, only by SFileClose.
    EXPECT_EQ(gStreamCloses, 1);
  }

  // A reader that crashes ends the input; a format that can't be converted
  // is closed again and declined.
  const ScopedSeam directShow(SFileSetStreamForTest, kSFileDirectShow, &dropping);
  // The crash is provoked only where the guard can recover from it; elsewhere it would take down
  // the whole test program.
  if (ZelGuardRecovers()) {
    gStream.crashOnRead = true;
    SFileHandle* h = Open(name);
    ASSERT_NE(h, nullptr);
    uint8_t buffer[64];
    // Opening from the start reads nothing, so the crash first comes here. It is turned into a
    // normal end: 0 bytes and atEnd set, after which the handle can still be closed.
    EXPECT_EQ(SFileGet(h, buffer, sizeof buffer), 0u);
    EXPECT_EQ(h->atEnd, 1u);
    SFileClose(h);
    gStream.crashOnRead = false;
  }
  // A WAVE file that is not PCM goes on to the other readers, which may know it.
  {
    wavetest::Wave w;
    w.tag = 0x55;
    w.samples = Bytes(100, 1);
    gStreamOpens = 0;
    SFileHandle* h = Open(Write("coded.wav", wavetest::Make(w)));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(gStreamOpens, 1);
    EXPECT_EQ(h->kind, kSFileDirectShow);
    SFileClose(h);
  }
  gStreamInfo.bits = 24;
  gStreamCloses = 0;
  EXPECT_EQ(Open(name), nullptr);
  // The reader itself accepted the file, so its state exists by the time the 24-bit format is
  // refused. It has to be closed even though the caller gets no handle.
  EXPECT_EQ(gStreamCloses, 1);
}

TEST_F(SFileTest, MovieNamesTryQuickTimeFirst) {
  std::vector<std::string> order;
  // The fakes must be plain function pointers, so their lambdas can't capture the local list. They
  // reach it through this static pointer, which is valid only while the test runs.
  static std::vector<std::string>* sOrder;
  sOrder = &order;
  auto make = [](bool (*open)(const char*, uint32_t, SFileStreamInfo*, void**)) {
    return SFileSystemStream{open, FakeRead, nullptr, FakeRewind, FakeClose};
  };
  const SFileSystemStream ds = make([](const char*, uint32_t, SFileStreamInfo*, void**) {
    sOrder->push_back("DirectShow");
    return false;
  });
  const SFileSystemStream avi = make([](const char*, uint32_t, SFileStreamInfo*, void**) {
    sOrder->push_back("AVI");
    return false;
  });
  const SFileSystemStream qt = make([](const char*, uint32_t, SFileStreamInfo*, void**) {
    sOrder->push_back("QuickTime");
    return false;
  });
  const ScopedSeam directShow(SFileSetStreamForTest, kSFileDirectShow, &ds);
  const ScopedSeam aviStream(SFileSetStreamForTest, kSFileAvi, &avi);
  const ScopedSeam quickTime(SFileSetStreamForTest, kSFileQuickTime, &qt);
  EXPECT_EQ(Open(Write("m.mov", Bytes(8, 1))), nullptr);
  // For a movie name QuickTime is asked ahead of the usual order, and after all have declined it
  // is asked once more in its regular place. The .mpg name below goes through the usual order
  // alone.
  EXPECT_EQ(order, (std::vector<std::string>{"QuickTime", "DirectShow", "AVI", "QuickTime"}));
  order.clear();
  EXPECT_EQ(Open(Write("m.mpg", Bytes(8, 1))), nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"DirectShow", "AVI", "QuickTime"}));
}

// ---------------------------------------------------------------- movies
// A movie of the test writer with one sound track (and 10 pictures, so that
// frame numbers have a period: 2 s of 10 pictures, 200 ms each).
Bytes SoundMovie(const char* format, const Format& f, const Bytes& stored, bool pictures) {
  MovieTestSound sound;
  sound.format = format;
  sound.rate = f.rate;
  sound.bits = f.bits;
  sound.channels = f.channels;
  sound.data = stored;
  // 700 doesn't divide the lengths used here: 16000 frames make 22 full chunks and one of 600, so
  // reading has to cross chunk borders and cope with a short last chunk.
  sound.framesPerChunk = 700;
  MovieTestMovie movie;
  movie.timeScale = 600;
  movie.sounds.push_back(sound);
  if (pictures) {
    MovieTestPictures p;
    for (uint32_t i = 0; i < 10; ++i) p.frames.push_back(MovieTestPattern(p.width, p.height, p.depth, i));
    // 120 units at 600 to the second are 0.2 s a picture, which gives the ten pictures their 2
    // seconds.
    p.durations.assign(10, 120);
    movie.pictures.push_back(p);
  }
  return MakeMovie(movie);
}

TEST_F(SFileTest, MovieSoundIsItsPcmConvertedWhenAskedAndAgainAfterReset) {
  const struct {
    const char* format;
    Format in, out;
  } cases[] = {
      {"twos", {8000, 16, 2}, {8000, 16, 2}},   // big-endian samples, as they are
      {"sowt", {8000, 16, 1}, {8000, 16, 1}},   // little-endian samples
      {"twos", {8000, 8, 1}, {8000, 8, 1}},     // signed 8-bit samples
      {"twos", {8000, 16, 2}, {11025, 8, 1}},   // converted
      {"sowt", {11025, 16, 2}, {8000, 16, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.in.rate) + "/" + std::to_string(c.in.bits) + "/" +
                 std::to_string(c.in.channels) + " to " + std::to_string(c.out.rate) + "/" +
                 std::to_string(c.out.bits) + "/" + std::to_string(c.out.channels));
    // Two seconds of arbitrary bytes. They are put in the movie as they stand, and the format code
    // decides how they are read as samples.
    const Bytes stored = TestPcm(c.in, c.in.rate * 2);
    MovieTestSound sound;
    sound.format = c.format;
    sound.rate = c.in.rate;
    sound.bits = c.in.bits;
    sound.channels = c.in.channels;
    sound.data = stored;
    // Movie samples may be big-endian or signed 8-bit, while the sound input gives little-endian
    // and unsigned ones. The expected bytes are put in that form before Reference works on them.
    const Bytes pcm = MovieTestExpectedPcm(sound);
    const std::string name = Write("sound.mov", SoundMovie(c.format, c.in, stored, false));
    SFileHandle* h = Open(name, c.out.rate, c.out.bits, c.out.channels);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->kind, kSFileQuickTime);
    EXPECT_EQ(h->sourceRate, c.in.rate);
    EXPECT_EQ(h->sourceBits, c.in.bits);
    EXPECT_EQ(h->sourceChannels, c.in.channels);
    // The total is in bytes of the source, even in the cases that convert to another format, so it
    // can't be used as the size of the output there.
    EXPECT_EQ(h->total, pcm.size());
    const Bytes expect = Reference(pcm, c.in, c.out);
    EXPECT_TRUE(ReadAllInWholeFrames(h, 1000) == expect);
    SFileReset(h);
    EXPECT_TRUE(ReadAllInWholeFrames(h, 444) == expect);
    SFileClose(h);
  }
  // A bare name is opened with ".mov" appended.
  const Format f{8000, 16, 1};
  Write("bare.mov", SoundMovie("sowt", f, TestPcm(f, 800), false));
  SFileHandle* h = Open(folder_.Path("bare"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kSFileQuickTime);
  EXPECT_EQ(std::string(h->name), folder_.Path("bare.mov"));
  SFileClose(h);
  // Called in the test body, after the last handle is closed and before TearDown compares the
  // number of live blocks.
  ZELQTShutdown();
}

TEST_F(SFileTest, MovieStartAndEndByFrameNumberOrMilliseconds) {
  const Format f{8000, 16, 1};
  const struct {
    int32_t start, end;
    uint32_t fromMs, toMs;
  } cases[] = {
      {-3, -5, 400, 1000},  // frames 3 to 5 of 200 ms pictures
      {250, 750, 250, 750},
      {0, 500, 0, 500},
  };
  // 2 s of sound as long as the pictures, and 3 s that outlast them: the
  // frames keep their 200 ms either way.
  for (uint32_t soundFrames : {16000u, 24000u}) {
    // At 8000 Hz and 2 bytes a frame, one millisecond is 16 bytes, the factor used below to cut
    // out the expected part.
    const Bytes pcm = TestPcm(f, soundFrames);  // little-endian as 'sowt' stores it
    const std::string name = Write("frames.mov", SoundMovie("sowt", f, pcm, true));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(soundFrames) + ": " + std::to_string(c.start) + " " + std::to_string(c.end));
      SFileHandle* h = Open(name, 0, 0, 0, c.start, c.end);
      ASSERT_NE(h, nullptr);
      // 20000 hundredths of a millisecond are 200 ms. Dividing the length of the longer sound by
      // ten pictures would give 300 ms, so the period has to come from the pictures.
      EXPECT_EQ(h->framePeriod, 20000u);
      // Frame 3 starts at 2 * 200 = 400 ms and frame 5 ends at 5 * 200 = 1000 ms, so the end frame
      // is included; positive values are milliseconds as they stand.
      const Bytes expect(pcm.begin() + c.fromMs * 16, pcm.begin() + c.toMs * 16);
      EXPECT_TRUE(ReadAllInWholeFrames(h, 1000) == expect);
      SFileReset(h);
      EXPECT_TRUE(ReadAllInWholeFrames(h, 1000) == expect);
      SFileClose(h);
    }
  }
  ZELQTShutdown();
}

TEST_F(SFileTest, ARefusedMovieGoesOnToTheOtherReaders) {
  static std::vector<std::string>* sOrder;
  std::vector<std::string> order;
  sOrder = &order;
  // Not const, because its open function is exchanged further down while the seam is still in
  // place. It must outlive the seam that refers to it, so it is declared first.
  SFileSystemStream ds{[](const char*, uint32_t, SFileStreamInfo*, void**) {
                         sOrder->push_back("DirectShow");
                         return false;
                       },
                       FakeRead, nullptr, FakeRewind, FakeClose};
  const ScopedSeam directShow(SFileSetStreamForTest, kSFileDirectShow, &ds);
  EXPECT_EQ(Open(Write("junk.mov", Bytes(64, 7))), nullptr);
  // The real QuickTime reader isn't replaced here and so leaves no mark in the list; the one entry
  // shows that its refusal led on to the next reader.
  EXPECT_EQ(order, (std::vector<std::string>{"DirectShow"}));
  EXPECT_TRUE(SawError(kSFileOpenError));
  // Taken by the next reader when it knows the file.
  gStream.pcm = TestPcm({1000, 16, 2}, 100);
  gStream.crashOnRead = false;
  gStreamInfo = {1000, 16, 2, gStream.pcm.size(), 0};
  ds.open = FakeOpen;
  SFileHandle* h = Open(Write("other.mov", Bytes(64, 7)));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kSFileDirectShow);
  SFileClose(h);
  ZELQTShutdown();
}

// ---------------------------------------------------------------- the graphics input
int32_t ZEL_STDCALL Quiet(const char*, int32_t) { return 0; }

TEST_F(SFileTest, ASoundFileOpensAsASoundOnlyPictureInput) {
  const Format f{8000, 16, 2};
  // 16100 frames at 8000 Hz, chosen to run a little past a whole number of picture frames, so that
  // the rounding of the frame count is tested.
  const std::string name = WriteWave("so.wav", f, TestPcm(f, 8000 * 2 + 100));  // 2.0125 s
  GFileHandle* g = GFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0, nullptr,
                             nullptr, &Quiet);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->kind, kGFileSoundOnly);
  EXPECT_STREQ(g->kindText, "Sound-only");
  EXPECT_EQ(g->sourceWidth, 4u);
  EXPECT_EQ(g->sourceHeight, 4u);
  EXPECT_EQ(g->hasSound, 1u);
  // 2.0125 s times 15 is 30.1875, which is rounded down to 30 before the extra frame is added.
  EXPECT_EQ(g->totalFrames, 31u);  // 30 fifteenths and a bit, plus one
  EXPECT_EQ(g->sourceRateNum, 15u);
  EXPECT_EQ(std::string(g->name), name);
  GFileClose(g);
}

}  // namespace
