// Sound tracks of a compression: PCM pulled through each track's callback,
// padded with silence when the source runs short, coded 0.75 s ahead of
// the video (of the next frame, for frames longer than that), and readable
// by the decoder runtime.
#include "encoder/sound_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio_encoder.h"
#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "encoder/make_handle.h"
#include "include/vexo_format.h"
#include "include/vexomake.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/runtime/runtime_read_back.h"
#include "tests/support/scoped_seam.h"

namespace {

class EncoderSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEncoderMessages();
    target_ = dir_.Path("sound.vxo");
    InstallFakePlanes({});
  }
  void TearDown() override { RemoveFakePlanes(); }
  // A compression of `frames` flat 16x16 frames with the given tracks,
  // closed after `given` of them (all when 0).
  uint64_t Compress(uint32_t frames, uint32_t rateNum, uint32_t rateDiv, const std::vector<VexoMakeTrack>& tracks,
                    uint32_t given = 0) {
    VexoMakeHandle* h = VexoMake(target_.c_str(), 16 * 4, 16, 16, frames, 0, 0, rateNum, rateDiv,
                                 uint32_t(tracks.size()), tracks.data(), 2, &RecordingCallback);
    if (!h) return 0;
    const std::vector<uint32_t> flat(16 * 16, 0xFF808080u);
    for (uint32_t f = 0; f < (given ? given : frames); ++f) VexoMakePutVideo(h, 2000, 100000, f == 0, flat.data());
    return VexoMakeClose(h, 0);
  }
  ScratchFolder dir_;
  std::string target_;
};

struct ScheduleCase {
  const char* name;
  uint32_t rate, channels, compression, rateNum, rateDiv, frames;
  double sourceSeconds;  // how long the source lasts
  uint32_t given = 0;    // frames handed in before the close; 0 all
  int stopAt = -1;       // the progress call that asks to stop; -1 none
};

// PCM bytes of `frames` frames of video: the sound a file of them holds.
uint64_t VideoPcmBytes(uint64_t bytesPerSecond, uint64_t frames, uint32_t rateNum, uint32_t rateDiv) {
  return (bytesPerSecond * frames * rateDiv / rateNum + 3) & ~uint64_t{3};
}

// Packet n holds whole audio frames until the coded sound reaches
// n x divisor / numerator seconds plus 0.75 s, and not one frame more; at
// frame periods over 0.75 s it reaches 0.75 s past the next frame's time
// instead, so that the sound lasts until the next packet comes. The packet
// of the last frame reaches the video's end as well, and the total is the
// video's length exactly. A compression closed before its planned frames,
// or stopped, codes sound up to the end of the frames it holds.
TEST_F(EncoderSoundTest, PacketsKeepTheSoundThreeQuartersOfASecondAheadAndReachTheEnd) {
  const ScheduleCase cases[] = {
      {"44.1 kHz stereo at 25 fps", 44100, 2, 50, 25, 1, 40, 10},
      {"22.05 kHz mono at 30000/1001", 22050, 1, 150, 30000, 1001, 45, 10},
      {"8 kHz mono, source shorter than the video", 8000, 1, 20, 15, 1, 30, 0.4},
      {"48 kHz stereo, together, source silent", 48000, 2, 120, 24, 1, 12, 0},
      {"22.05 kHz stereo at 2 fps", 22050, 2, 50, 2, 1, 3, 5},
      {"22.05 kHz stereo at 4/3 fps", 22050, 2, 50, 4, 3, 3, 5},
      {"16 kHz mono at 1.33 fps", 16000, 1, 30, 133, 100, 3, 5},
      {"44.1 kHz stereo at 1.2 fps", 44100, 2, 50, 6, 5, 5, 6},
      {"44.1 kHz mono, together, at 1 fps", 44100, 1, 130, 1, 1, 3, 5},
      {"8 kHz mono at 0.5 fps", 8000, 1, 20, 1, 2, 3, 8},
      {"11.025 kHz mono at 0.5 fps, source shorter than the video", 11025, 1, 10, 1, 2, 4, 5},
      {"22.05 kHz mono at 1 fps, closed after 3 of 6 frames", 22050, 1, 40, 1, 1, 6, 8, 3},
      {"22.05 kHz mono at 1 fps, stopped at the third of 6 frames", 22050, 1, 40, 1, 1, 6, 8, 0, 2},
  };
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t given = c.given ? c.given : c.frames;
    const uint32_t written = c.stopAt >= 0 ? uint32_t(c.stopAt) + 1 : given;
    ResetEncoderMessages();
    SetEncoderStopAfter(c.stopAt);
    PcmSource src;
    src.pcm = TonePcm(c.rate, c.channels, uint32_t(c.rate * c.sourceSeconds));
    ASSERT_GT(Compress(c.frames, c.rateNum, c.rateDiv, {TrackFrom(&src, 7, c.rate, c.channels, c.compression)}, given),
              0u);
    const WrittenVexo v = ReadWrittenVexo(target_);
    ASSERT_TRUE(v.valid);
    ASSERT_EQ(v.tracks, 1u);
    ASSERT_EQ(v.framesWritten, written);
    const TrackPackets p = ReadTrack(v, 0);
    EXPECT_TRUE(p.framesExact);
    ASSERT_EQ(p.decodedBytes.size(), written);

    const uint64_t bps = uint64_t(c.rate) * c.channels * 2;
    const uint64_t duration = VideoPcmBytes(bps, c.frames, c.rateNum, c.rateDiv);
    const uint64_t videoEnd = VideoPcmBytes(bps, written, c.rateNum, c.rateDiv);
    const uint32_t L = c.rate >= 44100 ? 2048 : c.rate >= 22050 ? 1024 : 512;
    const uint64_t step = uint64_t(L) * c.channels * 2 * 15 / 16;  // PCM bytes per audio frame
    uint64_t total = 0;
    const bool longFrames = uint64_t(c.rateDiv) * 4 > uint64_t(c.rateNum) * 3;
    for (uint32_t n = 0; n < written; ++n) {
      const uint64_t reachedAt = longFrames ? n + 1 : n;  // the frame the sound must outlast
      uint64_t target = reachedAt * bps * c.rateDiv / c.rateNum + bps * 3 / 4;
      if (n + 1 == written) target = std::max(target, videoEnd);
      const uint64_t before = total;
      total += p.decodedBytes[n];
      if (before >= target || before >= duration) {
        EXPECT_EQ(p.packetBytes[n], 4u) << "frame " << n;  // nothing to add: an empty packet
        continue;
      }
      EXPECT_GE(total, std::min(target, duration)) << "frame " << n;
      EXPECT_LT(total - std::min<uint64_t>(step, p.decodedBytes[n]), target) << "frame " << n;  // no frame too many
    }
    if (written == c.frames) {
      EXPECT_EQ(total, duration);
    }
    EXPECT_GE(total, videoEnd);
    EXPECT_EQ(p.decoded.size() * 2, total);
    EXPECT_EQ(v.maxBytes[0], *std::max_element(p.decodedBytes.begin(), p.decodedBytes.end()));

    // The source's own sound comes back, to the end; past the source's end, silence.
    const size_t have = std::min(src.pcm.size(), p.decoded.size());
    if (have > L * c.channels * 2) {
      EXPECT_GT(PcmSnrDb(src.pcm, p.decoded, 0, have - L * c.channels), 12.0);
      const size_t lastHalfSecond = c.rate * c.channels / 2;
      if (have > lastHalfSecond + L * c.channels) {
        EXPECT_GT(PcmSnrDb(src.pcm, p.decoded, have - lastHalfSecond - L * c.channels, lastHalfSecond), 12.0);
      }
    }
    if (src.pcm.size() + L * c.channels < p.decoded.size()) {
      int peak = 0;
      for (size_t i = src.pcm.size() + L * c.channels; i < p.decoded.size(); ++i) peak = std::max(peak, std::abs(int(p.decoded[i])));
      EXPECT_LE(peak, 2);
    }
  }
}

// VexoMix codes a new track up to the video's end as well, at the file's own
// rate and at a replacement rate.
TEST_F(EncoderSoundTest, MixedSoundReachesTheVideosEndAtEveryRate) {
  struct Case {
    const char* name;
    uint32_t fileNum, fileDiv;  // the rate the input was made at
    uint32_t mixNum, mixDiv;    // the mix's replacement rate, 0/0 none
  } cases[] = {
      {"a 25 fps file", 25, 1, 0, 0},
      {"a 1 fps file", 1, 1, 0, 0},
      {"a 25 fps file mixed at 1/2", 25, 1, 1, 2},
      {"a 25 fps file mixed at 133/100", 25, 1, 133, 100},
      {"a 1 fps file mixed at 4/3", 1, 1, 4, 3},
  };
  const uint32_t frames = 3;
  const std::string mixed = dir_.Path("mixed.vxo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcmSource first;
    first.pcm = TonePcm(8000, 1, 8000 * 4);
    ASSERT_GT(Compress(frames, c.fileNum, c.fileDiv, {TrackFrom(&first, 3, 8000, 1, 20)}), 0u);
    const uint32_t num = c.mixNum ? c.mixNum : c.fileNum, div = c.mixNum ? c.mixDiv : c.fileDiv;
    PcmSource a, b;
    a.pcm = b.pcm = TonePcm(16000, 2, uint32_t(16000 * (frames * div / num + 2)));
    // Track 3 coded anew, and track 5 added.
    std::vector<VexoMakeTrack> tracks = {TrackFrom(&a, 3, 16000, 2, 40), TrackFrom(&b, 5, 16000, 2, 140)};
    ResetEncoderMessages();
    ASSERT_GT(VexoMix(target_.c_str(), mixed.c_str(), 0, c.mixNum, c.mixDiv, 0, 2, tracks.data(), &RecordingCallback),
              0u)
        << (EncoderMessages().empty() ? "" : EncoderMessages()[0].text);
    const WrittenVexo v = ReadWrittenVexo(mixed);
    ASSERT_TRUE(v.valid);
    ASSERT_EQ(v.tracks, 2u);
    EXPECT_EQ(v.rateNum, num);
    EXPECT_EQ(v.rateDiv, div);
    const uint64_t duration = VideoPcmBytes(16000 * 2 * 2, frames, num, div);
    for (uint32_t t = 0; t < 2; ++t) {
      const TrackPackets p = ReadTrack(v, t);
      EXPECT_TRUE(p.framesExact) << t;
      uint64_t total = 0;
      for (uint32_t d : p.decodedBytes) total += d;
      EXPECT_EQ(total, duration) << t;
      EXPECT_EQ(p.decoded.size() * 2, duration) << t;
      EXPECT_EQ(v.maxBytes[t], *std::max_element(p.decodedBytes.begin(), p.decodedBytes.end())) << t;
    }
    VexoHandle* d = VexoOpen(mixed.c_str(), VexoOpenFlags::NoReadThread);
    ASSERT_NE(d, nullptr) << VexoErrorText;
    VexoClose(d);
  }
}

// Once the source has delivered less than asked and the silence has filled
// the video's length, the source is not asked again.
TEST_F(EncoderSoundTest, ShortSourceIsPaddedAndNotAskedAgain) {
  PcmSource src;
  src.pcm = TonePcm(11025, 1, 3000);
  ASSERT_GT(Compress(50, 25, 1, {TrackFrom(&src, 1, 11025, 1, 10)}), 0u);
  const uint32_t callsAtEnd = src.calls;
  // The video lasts 2 s: 44100 bytes, in blocks of 960 bytes after the
  // first of 1024; the source is asked for every block.
  const TrackPackets p = ReadTrack(ReadWrittenVexo(target_), 0);
  uint64_t total = 0;
  for (uint32_t d : p.decodedBytes) total += d;
  EXPECT_EQ(total, 44100u);
  EXPECT_EQ(callsAtEnd, 1 + (44100 - 960 + 959) / 960);
  for (const void* h : src.handles) EXPECT_NE(h, nullptr);
}

TEST_F(EncoderSoundTest, SourceClaimingMoreThanAskedIsClamped) {
  PcmSource src;
  src.pcm = TonePcm(22050, 2, 22050 * 3);
  src.extraBytes = 100000;
  ASSERT_GT(Compress(20, 10, 1, {TrackFrom(&src, 1, 22050, 2, 0)}), 0u);
  const TrackPackets p = ReadTrack(ReadWrittenVexo(target_), 0);
  EXPECT_TRUE(p.framesExact);
  uint64_t total = 0;
  for (uint32_t d : p.decodedBytes) total += d;
  EXPECT_EQ(total, 22050u * 4 * 2);
}

TEST_F(EncoderSoundTest, FileWithSoundOpensAndItsTablesAreRight) {
  PcmSource a, b;
  a.pcm = TonePcm(44100, 2, 44100);
  b.pcm = TonePcm(16000, 1, 16000);
  ASSERT_GT(Compress(10, 10, 1, {TrackFrom(&a, 21, 44100, 2, 105), TrackFrom(&b, 9, 16000, 1, 3, 8)}), 0u);
  const WrittenVexo v = ReadWrittenVexo(target_);
  ASSERT_TRUE(v.valid);
  VexoHandle* d = VexoOpen(target_.c_str(), VexoOpenFlags::NoReadThread);
  ASSERT_NE(d, nullptr) << VexoErrorText;
  ASSERT_EQ(d->TrackCount, 2u);
  EXPECT_EQ(d->TrackIdsTable[0], 21u);
  EXPECT_EQ(d->TrackIdsTable[1], 9u);
  EXPECT_EQ(d->TrackFlagsTable[0], 44100u | kVexoTrackFft | kVexoTrackStereo | kVexoTrack16Bit);
  EXPECT_EQ(d->TrackFlagsTable[1], 16000u | kVexoTrackDct);
  for (uint32_t t = 0; t < 2; ++t) {
    const TrackPackets p = ReadTrack(v, t);
    EXPECT_TRUE(p.framesExact);
    EXPECT_EQ(d->TrackMaxBytesTable[t], *std::max_element(p.decodedBytes.begin(), p.decodedBytes.end()));
  }
  EXPECT_EQ(d->Frames, 10u);
  VexoClose(d);
}

TEST_F(EncoderSoundTest, EightBitTrackCountsHalfThePcmIn) {
  PcmSource src;
  src.pcm = TonePcm(8000, 1, 8000);
  VexoMakeTrack t = TrackFrom(&src, 1, 8000, 1, 0, 8);
  VexoMakeHandle* h = VexoMake(target_.c_str(), 64, 16, 16, 4, 0, 0, 4, 1, 1, &t, 2, &RecordingCallback);
  ASSERT_NE(h, nullptr);
  const std::vector<uint32_t> flat(256, 0);
  VexoMakePutVideo(h, 1000, 100000, 1, flat.data());
  VexoMakePutVideo(h, 1000, 100000, 0, flat.data());  // writes frame 1
  EXPECT_EQ(h->tracks[0].pcmBytesIn, 45 + src.pos / 2);
  EXPECT_GT(h->tracks[0].codedBytesOut, 10u);
  VexoMakeClose(h, 1);
}

// The audio encoder that cannot be made is out of memory: a message, no
// handle, no temporary file.
TEST_F(EncoderSoundTest, EncoderThatCannotBeMadeIsOutOfMemory) {
  static uint32_t encoderRaw = 0;
  static bool recording = false;
  PcmSource src;
  VexoMakeTrack t = TrackFrom(&src, 1, 32000, 2, 40);
  VexoMakeHandle* h;
  {
    const ScopedSeam hooks(MemSetHooksForTest, MemHooks{[](uint32_t raw) -> void* {
                                                          if (recording)
                                                            encoderRaw = raw;
                                                          else if (raw == encoderRaw)
                                                            return reinterpret_cast<void*>(~uintptr_t{0});
                                                          return nullptr;
                                                        },
                                                        [](void*) {}});
    recording = true;
    MemFreeAligned(AudioEncoderCreate(32000, 2, kAudioEncoderSeparate));
    recording = false;
    ASSERT_NE(encoderRaw, 0u);
    h = VexoMake(target_.c_str(), 64, 16, 16, 4, 0, 0, 4, 1, 1, &t, 2, &RecordingCallback);
  }
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(SawMessage(kVexoMakeMessage, kVexoOutOfMemory));
  EXPECT_FALSE(FileExists(target_ + ".tmp"));
}

TEST(EncoderSoundTrack, SetupFillsTheRecord) {
  VexoMakeTrack d{5, 44100, 16, 2, 150, 77, nullptr};
  AudioTrackState t;
  ASSERT_TRUE(SetupAudioTrack(&d, &t, 30000, 30000, 1001));
  EXPECT_EQ(t.id, 5u);
  EXPECT_EQ(t.flags, 44100u | kVexoTrack16Bit | kVexoTrackStereo | kVexoTrackFft);
  EXPECT_EQ(t.bytesPerSecond, 176400u);
  EXPECT_EQ(t.lookAhead, 132300u);
  EXPECT_EQ(t.bytesLeft, (176400ull * 30000 * 1001 / 30000 + 3) & ~3ull);
  EXPECT_EQ(t.quality, 50u);
  EXPECT_EQ(t.pcmBytesIn, 45u);
  EXPECT_EQ(t.codedBytesOut, 10u);
  ASSERT_NE(t.encoder, nullptr);
  EXPECT_EQ(t.encoder->transforms, 1u);  // 150: the channels-together variant
  FreeAudioTrack(&t);
  EXPECT_EQ(t.encoder, nullptr);
}

}  // namespace
