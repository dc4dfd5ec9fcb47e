// VexoMix: sound tracks copied, replaced, removed or added by id, with
// delays and a new rate, while every frame's video bytes stay as they were;
// and bad input refused with a message and no output left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder/make_handle.h"
#include "encoder/vexo_mix.h"
#include "encoder/vexo_mix_test_seams.h"
#include "include/vexo_format.h"
#include "include/vexomake.h"
#include "platform/zel_platform.h"
#include "platform/zel_platform_test_seams.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/runtime/runtime_read_back.h"
#include "tests/support/scoped_seam.h"

namespace {

constexpr uint32_t kFrames = 30;
constexpr uint32_t kRate = 25;

class VexoMixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEncoderMessages();
    input_ = dir_.Path("in.vxo");
    output_ = dir_.Path("out.vxo");
    // The input: two tracks (ids 1 and 2), video from the steered plane
    // compressor with a pattern per frame, key frames every 4.
    FakePlaneSettings s;
    s.planeBytes = 20;
    InstallFakePlanes(s);
    a_.pcm = TonePcm(22050, 2, 22050 * 2);
    b_.pcm = TonePcm(11025, 1, 11025 * 2, 3000);
    const VexoMakeTrack tracks[2] = {TrackFrom(&a_, 1, 22050, 2, 20), TrackFrom(&b_, 2, 11025, 1, 130)};
    VexoMakeHandle* h = VexoMake(input_.c_str(), 32 * 4, 32, 16, kFrames, 4, 0, kRate, 1, 2, tracks, 3,
                                 &RecordingCallback);
    ASSERT_NE(h, nullptr);
    for (uint32_t f = 0; f < kFrames; ++f) {
      const auto px = TestFrame(32, 16, f);
      VexoMakePutVideo(h, 3000, 100000, f == 0, px.data());
    }
    ASSERT_GT(VexoMakeClose(h, 0), 0u);
    RemoveFakePlanes();
    in_ = ReadWrittenVexo(input_);
    ASSERT_TRUE(in_.valid);
    ASSERT_EQ(in_.tracks, 2u);
    ResetEncoderMessages();
  }
  void TearDown() override {
    RemoveWriteLimit();
  }
  uint32_t Mix(std::vector<VexoMakeTrack>& tracks, int32_t delay = 0, uint32_t num = 0, uint32_t div = 0,
               const std::string& input = "", uint32_t offset = 0) {
    const std::string in = input.empty() ? input_ : input;
    return VexoMix(in.c_str(), output_.c_str(), offset, num, div, delay, uint32_t(tracks.size()),
                   tracks.empty() ? nullptr : tracks.data(), &RecordingCallback);
  }
  // The video of every frame and its key bit are those of the input.
  void ExpectSameVideo(const WrittenVexo& out) {
    ASSERT_EQ(out.framesWritten, in_.framesWritten);
    const auto a = VideoBytesOfFrames(in_), b = VideoBytesOfFrames(out);
    ASSERT_EQ(a.size(), kFrames);
    ASSERT_EQ(b.size(), kFrames);
    for (uint32_t f = 0; f < kFrames; ++f) {
      EXPECT_EQ(a[f], b[f]) << "frame " << f;
      EXPECT_EQ(in_.index[f] & 1, out.index[f] & 1) << "frame " << f;
    }
  }
  // Output and temporary file are absent (or the output as it was).
  void ExpectNothingWritten(const std::vector<uint8_t>& outputBefore = {}) {
    EXPECT_FALSE(FileExists(output_ + ".tmp"));
    if (outputBefore.empty())
      EXPECT_FALSE(FileExists(output_));
    else
      EXPECT_EQ(ReadWholeFile(output_), outputBefore);
  }

  ScratchFolder dir_;
  std::string input_, output_;
  PcmSource a_, b_;
  WrittenVexo in_;
};

struct MixCase {
  const char* name;
  std::vector<uint32_t> ids;        // descriptor ids
  std::vector<bool> withCallback;   // per descriptor
  std::vector<uint32_t> outIds;     // track ids of the output, in order
  std::vector<int> copiedFrom;      // per output track: input track copied, -1 coded
};

TEST_F(VexoMixTest, TracksAreCopiedReplacedRemovedOrAddedById) {
  const MixCase cases[] = {
      {"copy (an id no track has, no callback)", {99}, {false}, {1, 2}, {0, 1}},
      {"replace track 2", {2}, {true}, {1, 2}, {0, -1}},
      {"replace track 1", {1}, {true}, {1, 2}, {-1, 1}},
      {"remove track 1", {1}, {false}, {2}, {1}},
      {"remove both", {2, 1}, {false, false}, {}, {}},
      {"add track 5", {5}, {true}, {1, 2, 5}, {0, 1, -1}},
      {"replace 2, add 7 and 8, remove 1", {8, 2, 1, 7}, {true, true, false, true}, {2, 8, 7}, {-1, -1, -1}},
      {"the first of two descriptors with one id takes the track", {2, 2}, {true, false}, {1, 2}, {0, -1}},
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PcmSource> sources(c.ids.size());
    std::vector<VexoMakeTrack> tracks;
    for (size_t i = 0; i < c.ids.size(); ++i) {
      sources[i].pcm = TonePcm(16000, 1, 16000 * 3);
      tracks.push_back(TrackFrom(c.withCallback[i] ? &sources[i] : nullptr, c.ids[i], 16000, 1, 10));
    }
    const uint32_t size = Mix(tracks);
    ASSERT_GT(size, 0u);
    const WrittenVexo out = ReadWrittenVexo(output_);
    ASSERT_TRUE(out.valid);
    EXPECT_EQ(size, out.bytes.size());
    EXPECT_EQ(out.sizeLess8, size - 8);
    EXPECT_EQ(out.magic, kVexoMagicI);
    EXPECT_EQ(out.framesPlanned, in_.framesPlanned);
    EXPECT_EQ(out.rateNum, kRate);
    ASSERT_EQ(out.tracks, c.outIds.size());
    EXPECT_EQ(out.trackIds, c.outIds);
    ExpectSameVideo(out);
    // The second "2" of the last case found its track taken and added nothing.
    for (size_t t = 0; t < c.outIds.size(); ++t) {
      const TrackPackets p = ReadTrack(out, uint32_t(t));
      EXPECT_TRUE(p.framesExact) << t;
      if (c.copiedFrom[t] >= 0) {
        const uint32_t from = uint32_t(c.copiedFrom[t]);
        EXPECT_EQ(out.trackFlags[t], in_.trackFlags[from]);
        EXPECT_EQ(out.maxBytes[t], in_.maxBytes[from]);
        EXPECT_EQ(p.packets, ReadTrack(in_, from).packets) << t;
      } else {
        EXPECT_EQ(out.trackFlags[t], 16000u | kVexoTrack16Bit | kVexoTrackDct);
        EXPECT_EQ(out.maxBytes[t], *std::max_element(p.decodedBytes.begin(), p.decodedBytes.end()));
        uint64_t total = 0;
        for (uint32_t d : p.decodedBytes) total += d;
        EXPECT_EQ(total, 32000u * kFrames / kRate);
      }
    }
    for (size_t i = 0; i < tracks.size(); ++i) {
      // Descriptors taken are marked by a rate of 0; the rest are untouched.
      const bool taken = c.withCallback[i] || std::find(in_.trackIds.begin(), in_.trackIds.end(), c.ids[i]) != in_.trackIds.end();
      const bool secondOfTwo = i > 0 && c.ids[i] == c.ids[0];
      EXPECT_EQ(tracks[i].rate, taken && !secondOfTwo ? 0u : 16000u) << i;
    }
    // The output opens with the decoder runtime.
    VexoHandle* d = VexoOpen(output_.c_str(), VexoOpenFlags::NoReadThread);
    ASSERT_NE(d, nullptr) << VexoErrorText;
    EXPECT_EQ(d->TrackCount, c.outIds.size());
    EXPECT_EQ(d->Frames, kFrames);
    VexoClose(d);
  }
}

struct DelayCase {
  int32_t delay;
  uint32_t num, div;  // a replacement rate, or 0
  uint64_t silence;   // bytes of silence before the source's sound
};

// The silence is what the encoder was given beyond what the source gave.
TEST_F(VexoMixTest, DelaysAndANewRate) {
  const uint32_t bps = 16000 * 2;
  const DelayCase cases[] = {
      {0, 0, 0, 0},
      {1, 0, 0, 0},
      {3, 0, 0, (2 * bps / kRate) & ~3u},
      {-500, 0, 0, bps / 2},
      {-7, 0, 0, (7 * bps / 1000) & ~3u},
      {4, 30000, 1001, (3ull * bps * 1001 / 30000) & ~3ull},
  };
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.delay);
    PcmSource src;
    src.pcm = TonePcm(16000, 1, 16000 * 3);
    std::vector<VexoMakeTrack> tracks = {TrackFrom(&src, 9, 16000, 1, 0)};
    ASSERT_GT(Mix(tracks, c.delay, c.num, c.div), 0u);
    const WrittenVexo out = ReadWrittenVexo(output_);
    ASSERT_EQ(out.tracks, 3u);
    EXPECT_EQ(out.rateNum, c.num ? c.num : kRate);
    EXPECT_EQ(out.rateDiv, c.div ? c.div : 1u);
    ExpectSameVideo(out);
    const TrackPackets p = ReadTrack(out, 2);
    ASSERT_TRUE(p.framesExact);
    uint64_t total = 0;
    for (uint32_t d : p.decodedBytes) total += d;
    const uint64_t duration = c.num ? (uint64_t(bps) * kFrames * c.div / c.num + 3) & ~3ull : bps * kFrames / kRate;
    EXPECT_EQ(total, duration);
    // Every call of the wrapper asked for a whole block: the first of 1024
    // bytes, the rest 960. The source was asked for all but the silence.
    const uint64_t blocks = (total - 960 + 959) / 960 + 1;
    EXPECT_EQ(1024 + (blocks - 1) * 960 - src.pos, c.silence);
    // And the decoded start is silent for that long.
    int peak = 0;
    for (size_t i = 0; i + 512 < c.silence / 2; ++i) peak = std::max(peak, std::abs(int(p.decoded[i])));
    EXPECT_LE(peak, 2);
  }
}

struct SeenProgress {
  std::vector<uint32_t> frames;
  uint32_t width = 0, height = 0, num = 0;
  void* firstTrack = nullptr;
  bool emptyTexts = true;
};
SeenProgress gSeen;

int ZEL_STDCALL ProgressRecorder(int kind, VexoMakeHandle* h, const char* text) {
  const auto* p = reinterpret_cast<const VexoMixProgress*>(h);
  if (kind == kVexoMakeProgress) {
    if (std::strcmp(text, "") != 0) gSeen.emptyTexts = false;
    gSeen.frames.push_back(p->frame);
    gSeen.width = p->width;
    gSeen.height = p->height;
    gSeen.num = p->rateNumerator;
    gSeen.firstTrack = p->firstTrack;
  }
  return 0;
}

TEST_F(VexoMixTest, CallbacksGetTheProgressRecord) {
  gSeen = SeenProgress{};
  PcmSource src;
  src.pcm = TonePcm(8000, 1, 8000 * 2);
  std::vector<VexoMakeTrack> tracks = {TrackFrom(&src, 4, 8000, 1, 0)};
  ASSERT_GT(VexoMix(input_.c_str(), output_.c_str(), 0, 0, 0, 0, 1, tracks.data(), &ProgressRecorder), 0u);
  ASSERT_EQ(gSeen.frames.size(), kFrames);
  for (uint32_t f = 0; f < kFrames; ++f) EXPECT_EQ(gSeen.frames[f], f);
  EXPECT_TRUE(gSeen.emptyTexts);
  EXPECT_EQ(gSeen.width, 32u);
  EXPECT_EQ(gSeen.height, 16u);
  EXPECT_EQ(gSeen.num, kRate);
  EXPECT_NE(gSeen.firstTrack, nullptr);
  // The audio callback got the same record.
  ASSERT_FALSE(src.handles.empty());
  EXPECT_EQ(reinterpret_cast<const VexoMixProgress*>(src.handles[0])->width, 32u);
}

TEST_F(VexoMixTest, NoTracksReturnsZeroAndCreatesNothing) {
  std::vector<VexoMakeTrack> none;
  EXPECT_EQ(Mix(none), 0u);
  ExpectNothingWritten();
  EXPECT_TRUE(EncoderMessages().empty());
}

TEST_F(VexoMixTest, StopFromTheCallbackDeletesTheNewFile) {
  WriteWholeFile(output_, {1, 2, 3, 4});
  SetEncoderStopAfter(3);
  std::vector<VexoMakeTrack> tracks = {TrackFrom(nullptr, 1, 0, 0, 0)};
  EXPECT_GT(Mix(tracks), 0u);  // the size of the file that was then deleted
  ExpectNothingWritten({1, 2, 3, 4});
}

TEST_F(VexoMixTest, OlderRevisionKeepsItsMagicAndOffsetInputsAreRead) {
  // VexoMix never decodes video, so a patched magic makes an older file.
  std::vector<uint8_t> bytes = in_.bytes;
  std::memcpy(bytes.data(), "VXOf", 4);
  std::vector<uint8_t> embedded(1000 + bytes.size() + 333, 0xDD);
  std::fill_n(embedded.begin(), 1000, uint8_t{0xEE});
  std::copy(bytes.begin(), bytes.end(), embedded.begin() + 1000);
  const std::string container = dir_.Path("container.bin");
  WriteWholeFile(container, embedded);
  std::vector<VexoMakeTrack> tracks = {TrackFrom(nullptr, 2, 0, 0, 0)};
  ASSERT_GT(Mix(tracks, 0, 0, 0, container, 1000), 0u);
  const WrittenVexo out = ReadWrittenVexo(output_);
  ASSERT_TRUE(out.valid);
  EXPECT_EQ(out.magic, kVexoMagicF);
  EXPECT_EQ(out.tracks, 1u);
  ExpectSameVideo(out);
}

TEST_F(VexoMixTest, MixingAFileOntoItself) {
  output_ = input_;
  std::vector<VexoMakeTrack> tracks = {TrackFrom(nullptr, 1, 0, 0, 0)};
  const WrittenVexo before = in_;
  ASSERT_GT(Mix(tracks), 0u);
  const WrittenVexo out = ReadWrittenVexo(input_);
  ASSERT_TRUE(out.valid);
  EXPECT_EQ(out.tracks, 1u);
  in_ = before;
  ExpectSameVideo(out);
  EXPECT_FALSE(FileExists(input_ + ".tmp"));
}

// ---------------------------------------------------------------- bad input

TEST_F(VexoMixTest, MissingOrForeignInputIsRefused) {
  std::vector<VexoMakeTrack> tracks = {TrackFrom(nullptr, 1, 0, 0, 0)};
  EXPECT_EQ(Mix(tracks, 0, 0, 0, dir_.Path("missing.vxo")), 0u);
  EXPECT_TRUE(SawMessage(kVexoMakeMessage, kVexoMixOpenFailed));
  ExpectNothingWritten();

  const std::string foreign = dir_.Path("foreign.vxo");
  WriteWholeFile(foreign, std::vector<uint8_t>(200, 'x'));
  ResetEncoderMessages();
  EXPECT_EQ(Mix(tracks, 0, 0, 0, foreign), 0u);
  EXPECT_TRUE(SawMessage(kVexoMakeMessage, kVexoMixNotVexo));
  ExpectNothingWritten();

  WriteWholeFile(foreign, {'V', 'X', 'O'});  // shorter than a header
  ResetEncoderMessages();
  EXPECT_EQ(Mix(tracks, 0, 0, 0, foreign), 0u);
  EXPECT_TRUE(SawMessage(kVexoMakeMessage, kVexoMixNotVexo));
  ExpectNothingWritten();
}

TEST_F(VexoMixTest, BadTrackValuesAreRefused) {
  struct Case {
    VexoMakeTrack track;
    const char* text;
  };
  PcmSource src;
  const Case cases[] = {
      {TrackFrom(&src, 1, 0, 1, 0), "A sound track's sample rate is invalid."},
      {TrackFrom(&src, 1, 70000, 1, 0), "A sound track's sample rate is invalid."},
      {TrackFrom(&src, 1, 8000, 3, 0), "A sound track's channel count is invalid."},
      {TrackFrom(&src, 1, 8000, 1, 0, 12), "A sound track's sample size is invalid."},
  };
  for (const Case& c : cases) {
    ResetEncoderMessages();
    std::vector<VexoMakeTrack> tracks = {c.track};
    EXPECT_EQ(Mix(tracks), 0u);
    EXPECT_TRUE(SawMessage(kVexoMakeMessage, c.text)) << c.text;
    ExpectNothingWritten();
  }
  ResetEncoderMessages();
  EXPECT_EQ(VexoMix(input_.c_str(), output_.c_str(), 0, 0, 0, 0, 2, nullptr, &RecordingCallback), 0u);
  ExpectNothingWritten();
}

// Sizes in the file that would send a read or copy past the frame buffer
// or the index are refused.
TEST_F(VexoMixTest, DamagedInputsAreRefusedWithoutOutput) {
  struct Mutation {
    const char* name;
    void (*apply)(std::vector<uint8_t>& b, const WrittenVexo& v);
  };
  auto put = [](std::vector<uint8_t>& b, uint64_t at, uint32_t value) { std::memcpy(b.data() + at, &value, 4); };
  static decltype(put) sPut = put;
  const Mutation mutations[] = {
      {"frames written above frames planned", [](auto& b, const WrittenVexo&) { sPut(b, 8, 31); }},
      {"huge track count", [](auto& b, const WrittenVexo&) { sPut(b, 40, 0x40000000); }},
      {"index past the file", [](auto& b, const WrittenVexo& v) {
         sPut(b, VexoIndexOffsetInFile(v.tracks) + 4 * 5, uint32_t(b.size()) + 64);
       }},
      {"decreasing index", [](auto& b, const WrittenVexo& v) {
         sPut(b, VexoIndexOffsetInFile(v.tracks) + 4 * 7, v.index[3]);
       }},
      {"first frame inside the index", [](auto& b, const WrittenVexo& v) {
         sPut(b, VexoIndexOffsetInFile(v.tracks), 48);
       }},
      {"packet size past the frame", [](auto& b, const WrittenVexo& v) {
         sPut(b, v.index[4] & ~1u, 0x7FFFFFF0);
       }},
      {"second packet past the frame", [](auto& b, const WrittenVexo& v) {
         const uint32_t p = v.index[9] & ~1u;
         sPut(b, p + 4 + v.Word(p), (v.index[10] & ~1u) - p);
       }},
      {"cut short", [](auto& b, const WrittenVexo&) { b.resize(b.size() - 100); }},
      // Each frame of 25/524289 lasts almost six hours: the new track would
      // be coded for days.
      {"one bit of the rate divisor", [](auto& b, const WrittenVexo& v) { sPut(b, 32, v.rateDiv | 0x80000); }},
      {"rate divisor 0", [](auto& b, const WrittenVexo&) { sPut(b, 32, 0); }},
      {"rate numerator 0", [](auto& b, const WrittenVexo&) { sPut(b, 28, 0); }},
      // Track 2 is copied: its entry would size the player's ring.
      {"copied track's largest packet 4.28 GB", [](auto& b, const WrittenVexo& v) {
         sPut(b, kVexoHeaderBytes + 4, v.maxBytes[1] | 0xFF000000u);
       }},
      {"cut inside the index", [](auto& b, const WrittenVexo& v) { b.resize(VexoIndexOffsetInFile(v.tracks) + 8); }},
  };
  const std::string bad = dir_.Path("bad.vxo");
  for (const Mutation& m : mutations) {
    SCOPED_TRACE(m.name);
    std::vector<uint8_t> bytes = in_.bytes;
    m.apply(bytes, in_);
    WriteWholeFile(bad, bytes);
    ResetEncoderMessages();
    PcmSource src;
    src.pcm = TonePcm(8000, 1, 8000);
    std::vector<VexoMakeTrack> tracks = {TrackFrom(&src, 1, 8000, 1, 0)};
    EXPECT_EQ(Mix(tracks, 0, 0, 0, bad), 0u);
    EXPECT_TRUE(SawMessage(kVexoMakeMessage, kVexoMixDamaged));
    ExpectNothingWritten();
  }
}

// The video's length decides how much sound is coded; no more than a
// second per byte of the frames is taken from one file.
TEST(VexoMixBounds, DurationAgainstTheFramesBytes) {
  struct Row {
    uint32_t frames, num, div;
    uint64_t bytes;
    bool fits;
  };
  const Row rows[] = {
      {30, 25, 1, 3000, true},
      {3000, 1, 1, 3000, true},         // a second per frame, a byte per frame
      {3001, 1, 1, 3000, false},
      {10, 30, 524289, 7596, false},    // 1.6 days for 7.6 kB
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, true},
      {0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
      {1, 1, 1, 0, true},               // an empty frame still counts one byte
      {1, 0, 1, 1000, false},
      {1, 1, 0, 1000, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(VexoMixDurationFits(r.frames, r.num, r.div, r.bytes), r.fits)
        << r.frames << " frames at " << r.num << "/" << r.div << " in " << r.bytes;
}

TEST_F(VexoMixTest, ANewRateBeyondTheBoundIsRefused) {
  PcmSource src;
  std::vector<VexoMakeTrack> tracks = {TrackFrom(&src, 9, 8000, 1, 0)};
  EXPECT_EQ(Mix(tracks, 0, 1, 0x7FFFFFFF), 0u);
  EXPECT_TRUE(SawMessage(kVexoMakeMessage, "The frame rate is invalid."));
  EXPECT_EQ(src.calls, 0u);
  ExpectNothingWritten();
}

// 0/0 keeps the file's rate; a replacement with one zero member would make
// a file the decoder refuses, and so does an input whose own rate has one
// unless a whole replacement takes its place.
TEST_F(VexoMixTest, RatesWithAZeroMemberAreRefused) {
  struct Case {
    const char* name;
    bool zeroInputDivisor;
    uint32_t num, div;
    bool coding;
    const char* text;  // null: the mix is made
  } cases[] = {
      {"replacement divisor 0", false, 25, 0, true, "The frame rate is invalid."},
      {"replacement numerator 0", false, 0, 25, true, "The frame rate is invalid."},
      {"replacement divisor 0, tracks only copied", false, 25, 0, false, "The frame rate is invalid."},
      {"input divisor 0, tracks only copied", true, 0, 0, false, kVexoMixDamaged},
      {"input divisor 0 with a whole replacement", true, 15, 1, false, nullptr},
  };
  const std::string zeroRate = dir_.Path("zero_rate.vxo");
  std::vector<uint8_t> bytes = in_.bytes;
  std::memset(bytes.data() + 32, 0, 4);  // rate divisor, as files of 25/0 were stored
  WriteWholeFile(zeroRate, bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEncoderMessages();
    PcmSource src;
    src.pcm = TonePcm(8000, 1, 8000);
    std::vector<VexoMakeTrack> tracks = {c.coding ? TrackFrom(&src, 9, 8000, 1, 0) : TrackFrom(nullptr, 2, 0, 0, 0)};
    const uint32_t size = Mix(tracks, 0, c.num, c.div, c.zeroInputDivisor ? zeroRate : "");
    if (!c.text) {
      ASSERT_GT(size, 0u);
      const WrittenVexo out = ReadWrittenVexo(output_);
      EXPECT_EQ(out.rateNum, c.num);
      EXPECT_EQ(out.rateDiv, c.div);
      VexoHandle* d = VexoOpen(output_.c_str(), VexoOpenFlags::NoReadThread);
      EXPECT_NE(d, nullptr) << VexoErrorText;
      if (d) VexoClose(d);
      ASSERT_TRUE(std::filesystem::remove(output_));
      continue;
    }
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(SawMessage(kVexoMakeMessage, c.text));
    EXPECT_EQ(src.calls, 0u);
    EXPECT_EQ(tracks[0].rate, c.coding ? 8000u : 0u);  // not taken
    ExpectNothingWritten();
  }
}

TEST_F(VexoMixTest, ShortWritesKeepTheOutputAsItWas) {
  WriteWholeFile(output_, {9, 9, 9});
  for (uint64_t limit : {uint64_t{0}, uint64_t{100}, uint64_t{5000}, uint64_t(in_.bytes.size() / 2)}) {
    SCOPED_TRACE(limit);
    ResetEncoderMessages();
    InstallWriteLimit(limit);
    std::vector<VexoMakeTrack> tracks = {TrackFrom(nullptr, 2, 0, 0, 0)};
    EXPECT_EQ(Mix(tracks), 0u);
    RemoveWriteLimit();
    EXPECT_TRUE(SawMessage(kVexoMakeMessage, kVexoMixWriteFailed));
    ExpectNothingWritten({9, 9, 9});
  }
}

// The output as it stood just before and just after the temporary file's
// move.
std::vector<std::vector<uint8_t>>& OutputsAtTheMove() {
  static std::vector<std::vector<uint8_t>> outputs;
  return outputs;
}
bool SeeTheMove(PlatReplaceStep, const char*, const char* to) {
  OutputsAtTheMove().push_back(ReadWholeFile(to));
  return true;
}

TEST_F(VexoMixTest, TheNewOutputReplacesTheOldInOneStep) {
  const ScopedSeam watch(PlatSetReplaceWatchForTest, &SeeTheMove);
  WriteWholeFile(output_, {9, 9, 9});
  OutputsAtTheMove().clear();
  std::vector<VexoMakeTrack> tracks = {TrackFrom(nullptr, 2, 0, 0, 0)};
  EXPECT_GT(Mix(tracks), 0u);
  ASSERT_EQ(OutputsAtTheMove().size(), 2u);
  EXPECT_EQ(OutputsAtTheMove()[0], (std::vector<uint8_t>{9, 9, 9}));  // never without an output
  EXPECT_EQ(OutputsAtTheMove()[1], ReadWholeFile(output_));
  EXPECT_FALSE(FileExists(output_ + ".tmp"));
}

TEST_F(VexoMixTest, OutputThatWouldPassTheOffsetLimitIsRefused) {
  const ScopedSeam limit(SetMixOffsetLimitForTest, in_.bytes.size() / 2);
  std::vector<VexoMakeTrack> tracks = {TrackFrom(nullptr, 2, 0, 0, 0)};
  EXPECT_EQ(Mix(tracks), 0u);
  uint32_t texts = 0;
  for (const auto& m : EncoderMessages()) texts += m.kind == kVexoMakeMessage;
  EXPECT_EQ(texts, 1u);
  ExpectNothingWritten();
}

}  // namespace
