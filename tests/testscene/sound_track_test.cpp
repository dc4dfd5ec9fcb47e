// Sound tracks of a compression: PCM pulled through each track's callback,
// padded with silence when the source runs short, coded 0.75 s ahead of
// the video, and readable by the decoder runtime.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio_encoder.h"
#include "base/vexo_format.h"
#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "encoder/make_handle.h"
#include "encoder/sound_track.h"
#include "encoder/vexomake.h"
#include "runtime/vexo_handle.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"

namespace {

class EncoderSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEncoderMessages();
    target_ = dir_.Path("sound.vxo");
    InstallFakePlanes({});
  }
  void TearDown() override {
    RemoveFakePlanes();
    MemSetHooks(nullptr, nullptr);
  }
  // A compression of `frames` flat 16x16 frames with the given tracks.
  uint64_t Compress(uint32_t frames, uint32_t rateNum, uint32_t rateDiv, const std::vector<VexoMakeTrack>& tracks) {
    VexoMakeHandle* h = VexoMake(target_.c_str(), 16 * 4, 16, 16, frames, 0, 0, rateNum, rateDiv,
                                 uint32_t(tracks.size()), tracks.data(), 2, &RecordingCallback);
    if (!h) return 0;
    const std::vector<uint32_t> flat(16 * 16, 0xFF808080u);
    for (uint32_t f = 0; f < frames; ++f) VexoMakePutVideo(h, 2000, 100000, f == 0, flat.data());
    return VexoMakeClose(h, 0);
  }
  ScratchFolder dir_;
  std::string target_;
};

struct ScheduleCase {
  const char* name;
  uint32_t rate, channels, compression, rateNum, rateDiv, frames;
  double sourceSeconds;  // how long the source lasts
};

// Packet n holds whole audio frames until the coded sound reaches
// n x divisor / numerator seconds plus 0.75 s (or the video's length), and
// not one frame more; the total is the video's length exactly.
TEST_F(EncoderSoundTest, PacketsKeepTheSoundThreeQuartersOfASecondAhead) {
  const ScheduleCase cases[] = {
      {"44.1 kHz stereo at 25 fps", 44100, 2, 50, 25, 1, 40, 10},
      {"22.05 kHz mono at 30000/1001", 22050, 1, 150, 30000, 1001, 45, 10},
      {"8 kHz mono, source shorter than the video", 8000, 1, 20, 15, 1, 30, 0.4},
      {"48 kHz stereo, together, source silent", 48000, 2, 120, 24, 1, 12, 0},
  };
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.name);
    PcmSource src;
    src.pcm = TonePcm(c.rate, c.channels, uint32_t(c.rate * c.sourceSeconds));
    ASSERT_GT(Compress(c.frames, c.rateNum, c.rateDiv, {TrackFrom(&src, 7, c.rate, c.channels, c.compression)}), 0u);
    const WrittenVexo v = ReadWrittenVexo(target_);
    ASSERT_TRUE(v.valid);
    ASSERT_EQ(v.tracks, 1u);
    const TrackPackets p = ReadTrack(v, 0);
    EXPECT_TRUE(p.framesExact);
    ASSERT_EQ(p.decodedBytes.size(), c.frames);

    const uint64_t bps = uint64_t(c.rate) * c.channels * 2;
    const uint64_t duration = (bps * c.frames * c.rateDiv / c.rateNum + 3) & ~uint64_t{3};
    const uint32_t L = c.rate >= 44100 ? 2048 : c.rate >= 22050 ? 1024 : 512;
    const uint64_t step = uint64_t(L) * c.channels * 2 * 15 / 16;  // PCM bytes per audio frame
    uint64_t total = 0;
    for (uint32_t n = 0; n < c.frames; ++n) {
      const uint64_t target = uint64_t(n) * bps * c.rateDiv / c.rateNum + bps * 3 / 4;
      const uint64_t before = total;
      total += p.decodedBytes[n];
      if (before >= target || before >= duration) {
        EXPECT_EQ(p.packetBytes[n], 4u) << "frame " << n;  // nothing to add: an empty packet
        continue;
      }
      EXPECT_GE(total, std::min(target, duration)) << "frame " << n;
      EXPECT_LT(total - std::min<uint64_t>(step, p.decodedBytes[n]), target) << "frame " << n;  // no frame too many
    }
    EXPECT_EQ(total, duration);
    EXPECT_EQ(p.decoded.size() * 2, duration);
    EXPECT_EQ(v.maxBytes[0], *std::max_element(p.decodedBytes.begin(), p.decodedBytes.end()));

    // The source's own sound comes back; past its end, silence.
    const size_t have = std::min(src.pcm.size(), p.decoded.size());
    if (have > L * c.channels * 2) {
      EXPECT_GT(PcmSnrDb(src.pcm, p.decoded, 0, have - L * c.channels), 12.0);
    }
    if (src.pcm.size() + L * c.channels < p.decoded.size()) {
      int peak = 0;
      for (size_t i = src.pcm.size() + L * c.channels; i < p.decoded.size(); ++i) peak = std::max(peak, std::abs(int(p.decoded[i])));
      EXPECT_LE(peak, 2);
    }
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
  MemSetHooks(
      [](uint32_t raw) -> void* {
        if (recording) encoderRaw = raw;
        else if (raw == encoderRaw) return reinterpret_cast<void*>(~uintptr_t{0});
        return nullptr;
      },
      [](void*) {});
  recording = true;
  MemFreeAligned(AudioEncoderCreate(32000, 2, kAudioEncoderSeparate));
  recording = false;
  ASSERT_NE(encoderRaw, 0u);
  PcmSource src;
  VexoMakeTrack t = TrackFrom(&src, 1, 32000, 2, 40);
  VexoMakeHandle* h = VexoMake(target_.c_str(), 64, 16, 16, 4, 0, 0, 4, 1, 1, &t, 2, &RecordingCallback);
  MemSetHooks(nullptr, nullptr);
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
