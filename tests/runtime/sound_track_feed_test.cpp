// Sound-track feeding against a fake output driver: how a track opens
// (rate, ring, pre-roll), how the ring's sound reaches the output (feed
// units, the end tail, 8-bit conversion, whole sample frames), sound off
// and on with silence padding, pause, and the close.
// zel-test: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "audio/audio_decoder.h"
#include "audio/audio_encoder.h"
#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "base/vexo_timer_test_seams.h"
#include "format/vexo_open_limits.h"
#include "include/vexo_format.h"
#include "platform/zel_platform.h"
#include "platform/zel_platform_test_seams.h"
#include "runtime/service_thread_vexo.h"
#include "runtime/sound_output_select.h"
#include "runtime/sound_output_select_test_seams.h"
#include "runtime/sound_track_feed.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/runtime/fake_sound_output.h"
#include "tests/support/runtime/real_sound_seams.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/vexo_test_writer.h"

namespace {

namespace F = VexoOpenFlags;

int32_t OtherOpen(SoundTrackOutput*, uint32_t, uint32_t, uint32_t, uint32_t, VexoHandle*) { return 0; }
SoundTrackOpen OtherDriver(void*) { return OtherOpen; }

// ------------------------------------------------------------ fixture
class SoundTrackFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    VexoSoundOutputResetForTest();
    gFakes.clear();
    gRefuseOpens = 0;
    gNextBufferBytes = 4096;
    VexoOpenSettings.TrackIdCount = 1;
    VexoOpenSettings.TrackIdList[0] = 0;
    live_ = MemGetStats().liveBlocks;
  }
  void TearDown() override {
    for (VexoHandle* h : handles_) VexoClose(h);
    EXPECT_EQ(MemGetStats().liveBlocks, live_) << "blocks leaked";
    VexoSoundOutputResetForTest();
  }
  // A file with the given tracks and `frames` frames without sound.
  VexoHandle* Open(std::vector<VexoTestTrack> tracks, uint32_t rateNum = 25, uint32_t rateDiv = 1,
                   uint32_t frames = 100, uint32_t flags = 0) {
    VexoTestFile f;
    f.Width = 32;
    f.Height = 32;
    f.RateNum = rateNum;
    f.RateDiv = rateDiv;
    f.Tracks = std::move(tracks);
    // Frames large enough for the sound the tables claim: the open refuses
    // an entry that no packet of the largest frame could decode to.
    uint32_t planeBytes = 40;
    for (const VexoTestTrack& t : f.Tracks)
      while (VexoTrackPlayable(t.Flags) && t.MaxBytes > VexoTrackDecodedLimit(t.Flags, planeBytes)) planeBytes *= 2;
    for (uint32_t k = 0; k < frames; ++k) f.Frames.push_back(VexoTestMakeFrame(f, planeBytes, uint8_t(k)));
    files_.push_back(VexoTestBuild(f));
    VexoHandle* h = VexoOpenMemory(files_.back().data(), files_.back().size(), flags | F::NoReadThread);
    if (h) handles_.push_back(h);
    return h;
  }
  void Close(VexoHandle* h) {
    VexoClose(h);
    handles_.erase(std::find(handles_.begin(), handles_.end(), h));
  }
  // Queues n bytes of 16-bit sound into the track's ring as the decoder does.
  static void Queue(SoundTrackOutput* out, const std::vector<int16_t>& samples) {
    const auto* src = reinterpret_cast<const uint8_t*>(samples.data());
    for (size_t k = 0; k < samples.size() * 2; ++k) {
      *out->RingWrite++ = src[k];
      if (out->RingWrite == out->RingLimit) out->RingWrite = out->RingBase;
    }
    out->Queued += uint32_t(samples.size() * 2);
  }
  // Another suite may have swapped a seam; these tests want the real ones.
  RealSoundSeams seams_;
  std::deque<std::vector<uint8_t>> files_;
  std::vector<VexoHandle*> handles_;
  uint64_t live_ = 0;
};

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kStereo16 = kVexoTrackFft | kVexoTrack16Bit | kVexoTrackStereo;

// ------------------------------------------------------------ opening
TEST(SoundTrackRate, FollowsTheFrameRateInForceRoundedToNearest) {
  struct Case {
    const char* name;
    uint32_t track, fileRate, fileDiv, frameRate, frameDiv, expect;
  } cases[] = {
      {"the file's own rate", 22050, 25, 1, 25, 1, 22050},
      // 22050 x 1001 x 30000 passes 32 bits.
      {"30000/1001 at its own rate", 22050, 30000, 1001, 30000, 1001, 22050},
      {"44100 at 30000/1001", 44100, 30000, 1001, 30000, 1001, 44100},
      {"twice the frame rate", 22050, 25, 1, 50, 1, 44100},
      {"30000/1001 played at 25", 22050, 30000, 1001, 25, 1, 18393},   // 18393.375
      {"25 played at 30000/1001", 22050, 25, 1, 30000, 1001, 26434},   // 26433.57
      {"a half rounds up", 11025, 2, 1, 1, 1, 5513},
      {"no frame rate", 22050, 25, 1, 0, 1, 22050},
      {"no divisor", 22050, 25, 1, 25, 0, 22050},
      {"huge factors keep their ratio", 48000, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 48000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SoundTrackOutputRate(c.track, c.fileRate, c.fileDiv, c.frameRate, c.frameDiv), c.expect) << c.name;
}

TEST_F(SoundTrackFeed, TracksOpenAtTheScaledRateWithRingAndPreroll) {
  struct Case {
    const char* name;
    uint32_t trackFlags, maxBytes, rateNum, rateDiv;
    int32_t overrideRate;  // -1 none
    uint32_t overrideDiv;
    uint32_t rate, bits, channels, ringBytes, preroll;
    int32_t eightBit;
  } cases[] = {
      {"22050 stereo 16-bit", 22050 | kStereo16, 100000, 25, 1, -1, 0, 22050, 16, 2, 100096, 66148, 0},
      {"at twice the frame rate", 22050 | kStereo16, 200000, 25, 1, 50, 1, 44100, 16, 2, 200192, 132300, 0},
      {"30000/1001 file", 22050 | kStereo16, 100000, 30000, 1001, -1, 0, 22050, 16, 2, 100096, 66148, 0},
      {"8-bit mono DCT", 11025 | kVexoTrackDct, 20000, 15, 1, -1, 0, 11025, 8, 1, 20224, 16536, 1},
      {"pre-roll capped at the ring", 44100 | kStereo16, 1000, 25, 1, -1, 0, 44100, 16, 2, 1024, 1024, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
    gFakes.clear();
    uint32_t flags = 0;
    if (c.overrideRate >= 0) {
      VexoOpenSettings.OverrideRate = c.overrideRate;
      VexoOpenSettings.OverrideRateDiv = c.overrideDiv;
      flags = F::OverrideRate;
    }
    VexoHandle* h = Open({{c.maxBytes, c.trackFlags, 0}}, c.rateNum, c.rateDiv, 10, flags);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->OpenTrackCount, 1u);
    ASSERT_EQ(gFakes.size(), 1u);
    EXPECT_EQ(gFakes[0].rate, c.rate);
    EXPECT_EQ(gFakes[0].bits, c.bits);
    EXPECT_EQ(gFakes[0].channels, c.channels);
    const SoundTrackOutput& out = h->SoundOutputs[0];
    EXPECT_EQ(out.RingBytes, c.ringBytes);
    EXPECT_EQ(out.RingLimit - out.RingBase, ptrdiff_t(c.ringBytes));
    EXPECT_EQ(out.RingRead, out.RingBase);
    EXPECT_EQ(out.RingWrite, out.RingBase);
    EXPECT_EQ(out.PrerollBytes, c.preroll);
    EXPECT_EQ(out.EightBitOut, c.eightBit);
    EXPECT_EQ(out.FeedMask, 0xFFFFFFFFu);
    EXPECT_EQ(out.Speed, 0x10000u);
    EXPECT_EQ(out.Queued, 0u);
    ASSERT_NE(out.TrackDecoder, nullptr);
    EXPECT_EQ(out.TrackDecoder->rate, c.trackFlags & 0xFFFF);
    EXPECT_EQ(out.TrackDecoder->flags & kAudioDecoderSeparate, (c.trackFlags & kVexoTrackDct) ? 1u : 0u);
    // 10 frames less the final 0.75 s.
    EXPECT_EQ(out.FrameLimit, int32_t(10 - uint64_t{c.rateNum} * 3 / (uint64_t{c.rateDiv} * 4)));
    EXPECT_EQ(h->SoundPlaying, 1);
    Close(h);
    EXPECT_EQ(gFakes[0].closes, 1);
  }
  EXPECT_EQ(TracksEverOpened, 5u);
}

TEST_F(SoundTrackFeed, WithoutADriverOrAPlayableTrackNothingOpens) {
  VexoHandle* h = Open({{4000, 22050 | kStereo16, 0}});
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->OpenTrackCount, 0u);
  EXPECT_EQ(h->SoundPlaying, 0);
  EXPECT_EQ(TracksEverOpened, 0u);
  // Plays silently: the frames still decode and step.
  EXPECT_EQ(VexoDecodeFrame(h), 0u);
  VexoAdvanceFrame(h);
  EXPECT_EQ(h->FrameNum, 2);
  Close(h);

  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  h = Open({{4000, 22050 | kVexoTrack16Bit, 0}});  // neither coding variant
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->OpenTrackCount, 0u);
  EXPECT_TRUE(gFakes.empty());
}

TEST_F(SoundTrackFeed, ARefusedOutputGivesItsPlaceToTheNextTrack) {
  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  VexoOpenSettings.TrackIdCount = 2;
  VexoOpenSettings.TrackIdList[0] = 4;
  VexoOpenSettings.TrackIdList[1] = 5;
  gRefuseOpens = 1;
  VexoHandle* h = Open({{4000, 22050 | kStereo16, 4}, {2000, 11025 | kVexoTrackDct, 5}}, 25, 1, 10, F::UseTrackIds);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->OpenTrackCount, 1u);
  EXPECT_EQ(h->OpenTracks[0], 1u);
  EXPECT_EQ(h->SoundOutputs[0].RingBytes, 2048u);
  EXPECT_EQ(gFakes.at(0).rate, 11025u);
  // Only the ring that was made counts.
  EXPECT_EQ(TracksEverOpened, 1u);
}

TEST_F(SoundTrackFeed, AnotherDriverIsRefusedOnceATrackOpened) {
  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  VexoHandle* h = Open({{4000, 22050 | kStereo16, 0}});
  ASSERT_EQ(h->OpenTrackCount, 1u);
  Close(h);
  EXPECT_EQ(VexoSelectSoundOutput(OtherDriver, nullptr), 0);
  EXPECT_EQ(CurrentTrackOpen, FakeOpen);
  // The next file still plays through the first choice.
  h = Open({{4000, 22050 | kStereo16, 0}});
  EXPECT_EQ(h->OpenTrackCount, 1u);
  EXPECT_EQ(gFakes.size(), 2u);
}

// ------------------------------------------------------------ feeding
TEST_F(SoundTrackFeed, FeedingWaitsForMoreThanAFeedUnitUntilTheEndTail) {
  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  gNextBufferBytes = 4096;
  VexoHandle* h = Open({{100000, 22050 | kStereo16, 0}}, 4, 1, 20);  // the tail: frames 18 to 20
  ASSERT_EQ(h->OpenTrackCount, 1u);
  SoundTrackOutput* out = &h->SoundOutputs[0];
  FakeOut& f = gFakes[0];
  ASSERT_EQ(out->FeedUnit, 4096u);
  ASSERT_EQ(out->FrameLimit, 17);
  struct Step {
    const char* name;
    int32_t frame;
    uint32_t add;  // bytes queued before the feed
    std::vector<uint32_t> submits;
    uint32_t left;
  } steps[] = {
      {"exactly one unit waits", 5, 4096, {}, 4096},
      {"more than a unit: whole units go", 5, 4, {4096}, 4},
      {"two units and a bit", 5, 8192, {4096, 4096}, 4},
      {"the last frame before the tail", 17, 0, {}, 4},
      {"in the tail the rest goes", 18, 296, {300}, 0},
      {"a bigger rest goes in buffers", 19, 5000, {4096, 904}, 0},
  };
  uint32_t queued = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    std::vector<int16_t> samples(s.add / 2);
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = int16_t(queued / 2 + k);
    Queue(out, samples);
    queued += s.add;
    h->FrameNum = s.frame;
    f.submits.clear();
    VexoFeedSound(h);
    EXPECT_EQ(f.submits, s.submits);
    EXPECT_EQ(out->Queued, s.left);
  }
  // Every byte went out once, in order.
  ASSERT_EQ(f.played.size(), queued);
  for (size_t k = 0; k < queued / 2; ++k) {
    int16_t v;
    std::memcpy(&v, &f.played[2 * k], 2);
    ASSERT_EQ(v, int16_t(k)) << k;
  }
}

TEST_F(SoundTrackFeed, EightBitOutputsTakeTheHighBytePlus128AcrossTheRingsEnd) {
  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  gNextBufferBytes = 4096;
  VexoHandle* h = Open({{10000, 8000 | kVexoTrackDct, 0}});  // 8-bit mono
  ASSERT_EQ(h->OpenTrackCount, 1u);
  SoundTrackOutput* out = &h->SoundOutputs[0];
  ASSERT_EQ(out->EightBitOut, 1);
  ASSERT_EQ(out->FeedUnit, 8192u);
  // Start near the ring's end so the copy wraps.
  out->RingRead = out->RingWrite = out->RingLimit - 100;
  std::vector<int16_t> samples(4200, 0x1234);
  samples[0] = int16_t(0xFF7F);
  samples[1] = int16_t(0x8000);
  samples[2] = 0x7FFF;
  samples[49] = int16_t(0xAB00);  // the last sample before the wrap
  samples[50] = 0x0100;           // the first after it
  Queue(out, samples);
  h->FrameNum = 2;
  VexoFeedSound(h);
  FakeOut& f = gFakes[0];
  ASSERT_EQ(f.submits, std::vector<uint32_t>{4096});
  EXPECT_EQ(out->Queued, 8400u - 8192u);
  EXPECT_EQ(f.played[0], 0x7F);  // -129: high byte 0xFF
  EXPECT_EQ(f.played[1], 0x00);
  EXPECT_EQ(f.played[2], 0xFF);
  EXPECT_EQ(f.played[49], 0x2B);
  EXPECT_EQ(f.played[50], 0x81);
  EXPECT_EQ(f.played[3], 0x92);
  EXPECT_EQ(f.played[4095], 0x92);
  EXPECT_EQ(out->RingRead, out->RingBase + (8192 - 100));
}

TEST_F(SoundTrackFeed, OddBufferSizesAndAmountsKeepWholeSampleFrames) {
  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  gNextBufferBytes = 4097;  // an output offering a part of a frame
  VexoHandle* h = Open({{100000, 22050 | kStereo16, 0}}, 25, 1, 100);
  SoundTrackOutput* out = &h->SoundOutputs[0];
  std::vector<int16_t> samples(6000);
  for (size_t k = 0; k < samples.size(); ++k) samples[k] = int16_t(k & 1 ? -1000 : 1000);
  Queue(out, samples);
  h->FrameNum = 2;
  VexoFeedSound(h);
  FakeOut& f = gFakes[0];
  ASSERT_EQ(f.submits.size(), 2u);
  for (uint32_t n : f.submits) EXPECT_EQ(n % 4, 0u);
  EXPECT_EQ(out->Queued % 4, 0u);
  for (size_t k = 0; k < f.played.size() / 2; ++k) {
    int16_t v;
    std::memcpy(&v, &f.played[2 * k], 2);
    ASSERT_EQ(v, k & 1 ? -1000 : 1000) << k;
  }
}

// A real file whose first packet claims a decoded length that ends inside
// a sample frame: the sound after it keeps its channel order.
TEST_F(SoundTrackFeed, ADamagedDecodedLengthDoesNotSwapTheChannels) {
  ScratchFolder dir;
  const std::string path = dir.Path("odd.vxo");
  PcmSource src;
  const uint32_t rate = 22050, frames = 25;
  src.pcm.resize(size_t(rate) * 2 * 2);
  for (size_t i = 0; i < src.pcm.size() / 2; ++i)
    src.pcm[2 * i + 1] = int16_t(std::lround(8000 * std::sin(2 * kPi * 441.0 * double(i) / rate)));
  const VexoMakeTrack track = TrackFrom(&src, 0, rate, 2, 60);
  VexoMakeHandle* mk = VexoMake(path.c_str(), 16 * 4, 16, 16, frames, 0, 0, 25, 1, 1, &track, 2, &RecordingCallback);
  ASSERT_NE(mk, nullptr);
  const std::vector<uint32_t> flat(16 * 16, 0xFF808080u);
  for (uint32_t k = 0; k < frames; ++k) VexoMakePutVideo(mk, 2000, 100000, k == 0, flat.data());
  ASSERT_GT(VexoMakeClose(mk, 0), 0u);
  const WrittenVexo v = ReadWrittenVexo(path);
  ASSERT_TRUE(v.valid);
  ASSERT_EQ(v.trackFlags[0] & kVexoTrackStereo, kVexoTrackStereo);

  for (uint32_t cut : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "decoded length less " << cut);
    std::vector<uint8_t> bytes = v.bytes;
    const uint64_t first = v.index[0] & ~1u;
    const uint32_t decoded = v.Word(first + 4);
    ASSERT_GT(decoded, 4096u);
    VexoTestPut32(bytes, first + 4, decoded - cut);
    gFakes.clear();
    files_.push_back(bytes);
    ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
    VexoHandle* h = VexoOpenMemory(files_.back().data(), files_.back().size(), F::NoReadThread);
    ASSERT_NE(h, nullptr);
    handles_.push_back(h);
    ASSERT_EQ(h->OpenTrackCount, 1u);
    for (uint32_t k = 0; k < frames; ++k) {
      ASSERT_EQ(VexoDecodeFrame(h), 0u);
      // The sound thread takes from Queued while the decoder adds to it.
      EXPECT_EQ(__atomic_load_n(&h->SoundOutputs[0].Queued, __ATOMIC_SEQ_CST) % 4, 0u);
      VexoShouldWait(h);
      if (k + 1 < frames) VexoAdvanceFrame(h);
    }
    VexoFeedSound(h);
    const FakeOut& f = gFakes.at(0);
    ASSERT_GT(f.played.size(), 40000u);
    // Left silent, right the tone, all through.
    double left = 0, right = 0;
    const size_t count = f.played.size() / 4;
    for (size_t i = 0; i < count; ++i) {
      int16_t l, r;
      std::memcpy(&l, &f.played[4 * i], 2);
      std::memcpy(&r, &f.played[4 * i + 2], 2);
      left += double(l) * l;
      right += double(r) * r;
    }
    EXPECT_LT(std::sqrt(left / count), 300.0);
    EXPECT_GT(std::sqrt(right / count), 3000.0);
    Close(h);
    VexoSoundOutputResetForTest();
  }
}

// ------------------------------------------------------------ off, on, pause
TEST_F(SoundTrackFeed, OffEmptiesAndPadsWithSilenceThatPlaysFirstWhenOn) {
  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  VexoHandle* h = Open({{100000, 22050 | kStereo16, 0}});
  SoundTrackOutput* out = &h->SoundOutputs[0];
  FakeOut& f = gFakes[0];
  // Frame 1 not decoded yet: off empties but does not pad.
  ASSERT_EQ(h->FrameNum, 1);
  Queue(out, std::vector<int16_t>(1000, 77));
  EXPECT_EQ(VexoSetSoundOn(h, 0), 0);
  EXPECT_EQ(out->Queued, 0u);
  EXPECT_EQ(h->SoundPlaying, 0);
  EXPECT_EQ(VexoSetSoundOn(h, 1), 1);
  EXPECT_EQ(h->SoundPlaying, 1);
  EXPECT_EQ(h->ClockStart, 0u);

  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  VexoAdvanceFrame(h);
  std::vector<int16_t> sound(2000);
  for (size_t k = 0; k < sound.size(); ++k) sound[k] = int16_t(k + 1);
  Queue(out, sound);
  // Old bytes of the ring, to see where the pad goes.
  std::memset(out->RingLimit - 70000, 0x55, 70000);
  EXPECT_EQ(VexoSetSoundOn(h, 0), 0);
  EXPECT_EQ(h->SoundPlaying, 0);
  // Emptied, then the pre-roll of silence ahead of the ring's start.
  EXPECT_EQ(out->Queued, 66148u);
  EXPECT_EQ(out->RingWrite, out->RingBase);
  EXPECT_EQ(out->RingRead, out->RingLimit - 66148);
  EXPECT_EQ(out->RingRead[-1], 0x55);
  // Off: nothing is fed.
  VexoFeedSound(h);
  EXPECT_TRUE(f.submits.empty());
  // Sound decoded while off follows the silence.
  Queue(out, sound);
  EXPECT_EQ(SoundTrackPadSilence(out), 0u);  // already more than the pre-roll
  EXPECT_EQ(VexoSetSoundOn(h, 1), 1);
  VexoFeedSound(h);
  ASSERT_GE(f.played.size(), 66148u + 4000u - 4096u);
  for (size_t k = 0; k < 66148; ++k) ASSERT_EQ(f.played[k], 0) << k;
  int16_t v;
  std::memcpy(&v, &f.played[66148], 2);
  EXPECT_EQ(v, 1);
}

TEST_F(SoundTrackFeed, PadReportsTheSilenceInMilliseconds) {
  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  VexoHandle* h = Open({{100000, 22050 | kStereo16, 0}});
  SoundTrackOutput* out = &h->SoundOutputs[0];
  // Read point 1000 bytes in: the silence wraps behind it.
  out->RingRead = out->RingWrite = out->RingBase + 1000;
  std::memset(out->RingBase, 0x55, out->RingBytes);
  Queue(out, std::vector<int16_t>(22050, 5));  // 250 ms
  EXPECT_EQ(SoundTrackPadSilence(out), (66148u - 44100u) * 1000 / 88200);
  EXPECT_EQ(out->Queued, 66148u);
  EXPECT_EQ(out->RingRead, out->RingLimit - (22048 - 1000));
  for (const uint8_t* p = out->RingRead; p < out->RingLimit; ++p) ASSERT_EQ(*p, 0);
  for (const uint8_t* p = out->RingBase; p < out->RingBase + 1000; ++p) ASSERT_EQ(*p, 0);
  EXPECT_EQ(out->RingRead[-1], 0x55);
}

TEST_F(SoundTrackFeed, AnOutputThatStaysOffLeavesTheClockToTheVideo) {
  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  VexoHandle* h = Open({{100000, 22050 | kStereo16, 0}});
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  gFakes[0].onResult = 0;
  EXPECT_EQ(VexoSetSoundOn(h, 0), 0);
  EXPECT_EQ(VexoSetSoundOn(h, 1), 0);
  EXPECT_EQ(h->SoundPlaying, 0);
  EXPECT_EQ(gFakes[0].onOffs, 2);
}

TEST_F(SoundTrackFeed, PauseHoldsTheQueuedSound) {
  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  VexoHandle* h = Open({{100000, 22050 | kStereo16, 0}});
  SoundTrackOutput* out = &h->SoundOutputs[0];
  FakeOut& f = gFakes[0];
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  Queue(out, std::vector<int16_t>(10000, 3));
  EXPECT_EQ(VexoPause(h, 1), 1);
  EXPECT_EQ(f.paused, 1);
  VexoFeedSound(h);
  EXPECT_TRUE(f.submits.empty());
  EXPECT_EQ(out->Queued, 20000u);
  EXPECT_EQ(VexoPause(h, 0), 0);
  EXPECT_EQ(f.paused, 0);
  // Resuming feeds at once.
  EXPECT_EQ(f.submits.size(), 4u);
  EXPECT_EQ(out->Queued, 20000u - 4 * 4096u);
}

// Off for a restart (after a track ran dry) keeps what the ring holds and
// puts silence ahead of it only up to the pre-roll: the sound that was
// waiting is heard after the restart, in its place against the picture.
TEST_F(SoundTrackFeed, OffForARestartKeepsTheQueueBehindThePad) {
  struct Case {
    const char* name;
    uint32_t queued;  // bytes in the ring when sound goes off
    uint32_t pad;     // silence put ahead of them
  } cases[] = {
      {"less than the pre-roll", 20000, 66148 - 20000},
      {"exactly the pre-roll", 66148, 0},
      {"more than the pre-roll", 90000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
    gFakes.clear();
    VexoHandle* h = Open({{100000, 22050 | kStereo16, 0}});
    SoundTrackOutput* out = &h->SoundOutputs[0];
    ASSERT_EQ(VexoDecodeFrame(h), 0u);
    VexoAdvanceFrame(h);
    std::vector<int16_t> sound(c.queued / 2);
    for (size_t k = 0; k < sound.size(); ++k) sound[k] = int16_t(k % 30000 + 1);
    // Some bytes fed before, so that the queue wraps past the ring's end.
    out->RingRead = out->RingWrite = out->RingBase + 50000;
    Queue(out, sound);
    EXPECT_EQ(VexoSetSoundOn(h, kVexoSoundOffKeepingQueue), 0);
    EXPECT_EQ(h->SoundPlaying, 0);
    EXPECT_EQ(out->Queued, c.queued + c.pad);
    EXPECT_EQ(gFakes[0].onOffs, 1);
    EXPECT_EQ(VexoSetSoundOn(h, kVexoSoundOn), 1);
    for (int k = 0; k < 100 && out->Queued > out->FeedUnit; ++k) VexoFeedSound(h);
    const std::vector<uint8_t>& played = gFakes[0].played;
    ASSERT_GE(played.size(), c.pad + c.queued - out->FeedUnit);
    for (size_t k = 0; k < c.pad; ++k) ASSERT_EQ(played[k], 0) << k;
    for (size_t k = 0; (c.pad + 2 * k + 1) < played.size(); ++k) {
      int16_t v;
      std::memcpy(&v, &played[c.pad + 2 * k], 2);
      ASSERT_EQ(v, sound[k]) << k;
    }
    Close(h);
  }
}

// An output found run dry gets nothing more until the frame advances and
// sound restarts (which drops what the device holds): the sound waits in
// the ring and is all heard after the restart. On frame 1 and in the final
// 0.75 s no restart follows, and the output is fed at once; so it is for
// frames longer than half a second, whose outputs take up the sound by
// themselves (a sound skip all the same).
TEST_F(SoundTrackFeed, AnOutputThatRanDryIsFedAgainOnlyAfterItsRestart) {
  struct Case {
    const char* name;
    uint32_t rateNum, rateDiv;
    int32_t frame;
    bool skip, restarts;
  } cases[] = {
      {"frame 1", 4, 1, 1, false, false},
      {"a frame in the middle", 4, 1, 5, true, true},
      {"the last frame before the final 0.75 s", 4, 1, 17, true, true},
      {"in the final 0.75 s", 4, 1, 18, false, false},
      {"a frame in the middle, at 1.5 frames a second", 3, 2, 5, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
    gFakes.clear();
    VexoHandle* h = Open({{100000, 22050 | kStereo16, 0}}, c.rateNum, c.rateDiv, 20);
    SoundTrackOutput* out = &h->SoundOutputs[0];
    FakeOut& f = gFakes[0];
    ASSERT_EQ(out->FrameLimit, c.rateNum == 4 ? 17 : 19);
    ASSERT_EQ(VexoDecodeFrame(h), 0u);
    if (c.frame > 1) VexoLoadFrame(uint32_t(c.frame), h);
    ASSERT_EQ(h->FrameNum, c.frame);
    const std::vector<int16_t> sound(30000, 1234);
    Queue(out, sound);
    f.dryAtNextReady = true;
    VexoFeedSound(h);
    EXPECT_EQ(out->RanDry, 1);
    if (c.restarts) {
      EXPECT_TRUE(f.submits.empty());
      EXPECT_EQ(out->Queued, 60000u);
    } else {
      // Whole feed units, and in the final 0.75 s the rest as well.
      EXPECT_EQ(f.submits.size(), c.frame > out->FrameLimit ? 15u : 14u);
    }
    VexoAdvanceFrame(h);
    EXPECT_EQ(out->RanDry, 0);
    EXPECT_EQ(h->SoundRestarts, c.skip ? 1u : 0u);
    EXPECT_EQ(f.onOffs, c.restarts ? 2 : 0);
    // Every queued byte reaches the output once, after any silence ahead.
    size_t tone = 0, silence = 0;
    for (uint8_t b : f.played) (b == 0 ? silence : tone) += 1;
    EXPECT_EQ(tone + out->Queued, 60000u);
    EXPECT_EQ(silence, c.restarts ? 66148u - 60000u : 0u);
    Close(h);
  }
}

// Every decoded sample reaches the output, up to the video's end and at any
// frame rate: below 4/3 frames a second the final 0.75 s lie within the
// last frame, and the rest below a feed unit must still go out there.
TEST_F(SoundTrackFeed, DecodedSoundReachesTheOutputThroughTheDecoderAlone) {
  struct Case {
    const char* name;
    uint32_t rateNum, rateDiv, frames;
  } cases[] = {
      {"25 frames a second", 25, 1, 50},
      {"4/3 frames a second", 4, 3, 3},
      {"1.33 frames a second", 133, 100, 3},
      {"1 frame a second", 1, 1, 3},
      {"a frame every 2 s", 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
    gFakes.clear();
    ScratchFolder dir;
    const std::string path = dir.Path("tone.vxo");
    PcmSource src;
    const uint64_t seconds = uint64_t(c.frames) * c.rateDiv / c.rateNum + 2;
    src.pcm = TonePcm(22050, 1, uint32_t(22050 * seconds));
    const VexoMakeTrack track = TrackFrom(&src, 0, 22050, 1, 60);
    VexoMakeHandle* mk = VexoMake(path.c_str(), 16 * 4, 16, 16, c.frames, 0, 0, c.rateNum, c.rateDiv, 1, &track, 2,
                                  &RecordingCallback);
    ASSERT_NE(mk, nullptr);
    const std::vector<uint32_t> flat(16 * 16, 0xFF808080u);
    for (uint32_t k = 0; k < c.frames; ++k) VexoMakePutVideo(mk, 2000, 100000, k == 0, flat.data());
    ASSERT_GT(VexoMakeClose(mk, 0), 0u);
    const WrittenVexo v = ReadWrittenVexo(path);
    const TrackPackets ref = ReadTrack(v, 0);
    // The file holds the sound of the video's whole length.
    const uint64_t videoBytes = (uint64_t{22050} * 2 * c.frames * c.rateDiv / c.rateNum + 3) & ~uint64_t{3};
    ASSERT_EQ(ref.decoded.size() * 2, videoBytes);

    VexoHandle* h = VexoOpen(path.c_str(), 0);
    ASSERT_NE(h, nullptr);
    handles_.push_back(h);
    ASSERT_EQ(h->OpenTrackCount, 1u);
    for (uint32_t k = 0; k < c.frames; ++k) {
      ASSERT_EQ(VexoDecodeFrame(h), 0u);
      VexoShouldWait(h);
      if (k + 1 == c.frames) break;
      VexoAdvanceFrame(h);
      // As the player does: it asks whether the next frame is due before it
      // decodes it.
      VexoShouldWait(h);
    }
    // The last frame shows on while the rest goes out, from this thread or
    // the sound thread; the sound lock keeps a feed whole while it is looked at.
    PlatMutex* lock = h->SoundClient.Mutex;
    auto queued = [&] {
      VexoLockIfAny(lock);
      const uint32_t q = __atomic_load_n(&h->SoundOutputs[0].Queued, __ATOMIC_SEQ_CST);
      VexoUnlockIfAny(lock);
      return q;
    };
    for (int wait = 0; wait < 5000 && queued() != 0; ++wait) {
      VexoShouldWait(h);
      PlatSleep(1);
    }
    // All but what is still below a feed unit; in the final 0.75 s all of it.
    EXPECT_EQ(queued(), 0u);
    VexoLockIfAny(lock);
    const std::vector<uint8_t> played = gFakes.at(0).played;
    VexoUnlockIfAny(lock);
    ASSERT_EQ(played.size(), ref.decoded.size() * 2);
    EXPECT_EQ(std::memcmp(played.data(), ref.decoded.data(), played.size()), 0);
    Close(h);
  }
}

}  // namespace

// ------------------------------------------------------------ playing in the test's own time
namespace timed {

std::atomic<uint32_t> gNow{0};
bool NoCounter(uint64_t*) { return false; }
uint32_t Now() { return gNow; }

enum Heard : uint8_t { kNothing, kSilence, kSound };

// A sound device that plays as the test's clock moves, the way the waveOut
// device does: sixteen buffers of 1/16 s, playing starts once half a second
// is given (or every buffer is full), and once everything given has been
// played the next Ready finds it run dry, and it waits for a new half
// second. It notes what it played in every millisecond.
struct Device {
  static constexpr uint32_t kBytesPerMs = 16;  // 8000 Hz mono, 16-bit
  static constexpr uint32_t kBufferBytes = 1000, kBuffers = 16, kPrefill = 8000;
  std::deque<std::vector<uint8_t>> buffers;  // given, not yet played
  size_t playedOfFront = 0;
  size_t queuedBytes = 0;
  bool on = true, started = false, paused = false;
  uint32_t lastMs = 0, openMs = 0;
  // From the first frame: a time in which the device takes nothing, as when
  // the machine holds up every thread that would feed it.
  uint32_t heldFromMs = 0, heldForMs = 0;
  std::vector<uint8_t> heard;  // per ms since the open
  std::vector<uint8_t> offer;
};
Device* gDevice = nullptr;

void Advance(SoundTrackOutput* out) {
  Device& d = *gDevice;
  for (const uint32_t now = gNow; d.lastMs < now; ++d.lastMs) {
    Heard what = kNothing;
    if (d.on && d.started && !d.paused && !d.buffers.empty()) {
      bool loud = false;
      uint32_t taken = 0;
      while (taken < Device::kBytesPerMs && !d.buffers.empty()) {
        const std::vector<uint8_t>& b = d.buffers.front();
        loud = loud || b[d.playedOfFront] != 0;
        ++taken;
        if (++d.playedOfFront == b.size()) {
          d.buffers.pop_front();
          d.playedOfFront = 0;
        }
      }
      d.queuedBytes -= taken;
      __atomic_store_n(&out->PlayedBytes, out->PlayedBytes + taken, __ATOMIC_RELAXED);
      what = loud ? kSound : kSilence;
    }
    d.heard.push_back(what);
  }
}

uint32_t gFirstFrameMs = 0;

int32_t Ready(SoundTrackOutput* out) {
  Advance(out);
  Device& d = *gDevice;
  // Held up: as if nobody came to look.
  if (gNow - gFirstFrameMs - d.heldFromMs < d.heldForMs) return 0;
  if (!d.on || d.paused) return 0;
  if (d.started && d.buffers.empty()) {
    __atomic_store_n(&out->RanDry, 1, __ATOMIC_SEQ_CST);
    __atomic_store_n(&out->Playing, 0, __ATOMIC_RELAXED);
    d.started = false;
  }
  return d.buffers.size() < Device::kBuffers;
}
int32_t GetBuffer(SoundTrackOutput*, void** address, uint32_t* size) {
  gDevice->offer.assign(Device::kBufferBytes, 0xEE);
  *address = gDevice->offer.data();
  *size = Device::kBufferBytes;
  return 1;
}
int32_t Submit(SoundTrackOutput* out, uint32_t bytes) {
  Device& d = *gDevice;
  if (bytes == 0) return 1;
  d.buffers.emplace_back(d.offer.begin(), d.offer.begin() + std::min<uint32_t>(bytes, Device::kBufferBytes));
  d.queuedBytes += d.buffers.back().size();
  if (!d.started && (d.queuedBytes >= Device::kPrefill || d.buffers.size() == Device::kBuffers)) {
    d.started = true;
    __atomic_store_n(&out->Playing, d.paused ? 0 : 1, __ATOMIC_RELAXED);
  }
  return 1;
}
int32_t Pause(SoundTrackOutput* out, int32_t pause) {
  Advance(out);
  gDevice->paused = pause != 0;
  __atomic_store_n(&out->Playing, gDevice->started && !gDevice->paused ? 1 : 0, __ATOMIC_RELAXED);
  return pause;
}
int32_t OnOff(SoundTrackOutput* out, int32_t on) {
  Advance(out);
  Device& d = *gDevice;
  if (!on) {
    d.buffers.clear();
    d.playedOfFront = d.queuedBytes = 0;
    d.started = false;
    __atomic_store_n(&out->Playing, 0, __ATOMIC_RELAXED);
  }
  d.on = on != 0;
  out->OutputOn = on ? 1 : 0;
  return out->OutputOn;
}
void CloseDevice(SoundTrackOutput*) {}

int32_t OpenDevice(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t, VexoHandle*) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  if (rate != 8000 || bits != 16 || channels != 1) return 0;
  gDevice->lastMs = gDevice->openMs = gNow;
  // Fed from the test's thread alone: a sound thread feeds in real time,
  // and while it held the sound lock the test's clock would run on by a
  // millisecond at every look, the device playing dry in no time at all.
  out->NoThread = 1;
  out->Ops.Ready = Ready;
  out->Ops.GetBuffer = GetBuffer;
  out->Ops.Submit = Submit;
  out->Ops.Pause = Pause;
  out->Ops.OnOff = OnOff;
  out->Ops.Close = CloseDevice;
  out->FeedUnit = Device::kBufferBytes;
  out->OutputOn = 1;
  return 1;
}
SoundTrackOpen Driver(void*) { return OpenDevice; }

constexpr uint32_t kRate = 8000, kBytesPerSecond = 16000;

// The video's sound: a tone over its whole length.
uint64_t VideoBytes(uint32_t rateNum, uint32_t rateDiv, uint32_t frames) {
  return (uint64_t{kBytesPerSecond} * frames * rateDiv / rateNum + 3) & ~uint64_t{3};
}

// A file as our encoder writes it now.
std::vector<uint8_t> EncodedFile(uint32_t rateNum, uint32_t rateDiv, uint32_t frames) {
  ScratchFolder dir;
  const std::string path = dir.Path("timed.vxo");
  PcmSource src;
  src.pcm = TonePcm(kRate, 1, uint32_t(VideoBytes(rateNum, rateDiv, frames) / 2 + kRate));
  const VexoMakeTrack track = TrackFrom(&src, 0, kRate, 1, 40);
  VexoMakeHandle* mk =
      VexoMake(path.c_str(), 16 * 4, 16, 16, frames, 0, 0, rateNum, rateDiv, 1, &track, 2, &RecordingCallback);
  if (!mk) return {};
  const std::vector<uint32_t> flat(16 * 16, 0xFF808080u);
  for (uint32_t k = 0; k < frames; ++k) VexoMakePutVideo(mk, 2000, 100000, k == 0, flat.data());
  if (!VexoMakeClose(mk, 0)) return {};
  return ReadWholeFile(path);
}

// A file as the encoder wrote it before frames longer than 0.75 s took more
// sound: the packet of frame n (from 0) codes the sound up to n frame
// periods plus 0.75 s, the last one up to the video's end.
std::vector<uint8_t> EarlierFile(uint32_t rateNum, uint32_t rateDiv, uint32_t frames) {
  AudioEncoder* e = AudioEncoderCreate(kRate, 1, kAudioEncoderSeparate);
  if (!e) return {};
  const uint64_t total = VideoBytes(rateNum, rateDiv, frames);
  const std::vector<int16_t> pcm = TonePcm(kRate, 1, uint32_t(total / 2 + kRate));
  VexoTestFile f;
  f.Width = f.Height = 32;
  f.RateNum = rateNum;
  f.RateDiv = rateDiv;
  f.Tracks = {{0, kRate | kVexoTrackDct | kVexoTrack16Bit, 0}};
  uint64_t done = 0, taken = 0;
  for (uint32_t n = 0; n < frames; ++n) {
    uint64_t target = uint64_t(n) * kBytesPerSecond * rateDiv / rateNum + kBytesPerSecond * 3 / 4;
    if (n + 1 == frames) target = std::max(target, total);
    std::vector<uint8_t> packet(8, 0);
    const uint64_t before = done;
    while (done < target && done < total) {
      uint8_t* in = nullptr;
      uint32_t size = 0;
      AudioEncoderInput(e, &in, &size);
      const uint32_t got = uint32_t(std::min<uint64_t>(size, pcm.size() * 2 - taken));
      std::memcpy(in, reinterpret_cast<const uint8_t*>(pcm.data()) + taken, got);
      taken += got;
      uint8_t* coded = nullptr;
      uint32_t codedBytes = 0, used = 0;
      AudioEncodeBlock(got, e, 40, &coded, &codedBytes, &used);
      packet.insert(packet.end(), coded, coded + codedBytes);
      done += std::min<uint64_t>(used, total - done);
    }
    VexoTestFrame frame = VexoTestMakeFrame(f, 64, uint8_t(n));
    if (done > before) {
      const uint32_t size = uint32_t(packet.size() - 4), decoded = uint32_t(done - before);
      std::memcpy(packet.data(), &size, 4);
      std::memcpy(packet.data() + 4, &decoded, 4);
      f.Tracks[0].MaxBytes = std::max(f.Tracks[0].MaxBytes, decoded);
      frame.Payload.erase(frame.Payload.begin(), frame.Payload.begin() + 4);  // its empty packet
      frame.Payload.insert(frame.Payload.begin(), packet.begin(), packet.end());
    }
    f.Frames.push_back(frame);
  }
  MemFreeAligned(e);
  return VexoTestBuild(f);
}

struct Playback {
  uint32_t firstSoundMs = 0;  // from the first frame
  uint32_t endMs = 0;         // the video's end, from the first frame
  uint32_t longestGapMs = 0;  // after the first sound
  uint32_t restarts = 0;      // sound skips
  uint32_t gapCount = 0;
  std::string gaps;
};

// Plays the file as the player does (decode, show, advance, wait until the
// next frame is due, the end of the video once the frame after the last
// would be due) with the clock moving a millisecond at every wait.
Playback PlayInTestTime(const std::vector<uint8_t>& file, uint32_t heldFromMs = 0, uint32_t heldForMs = 0) {
  Playback r;
  Device device;
  device.heldFromMs = heldFromMs;
  device.heldForMs = heldForMs;
  gDevice = &device;
  gFirstFrameMs = gNow;
  VexoHandle* h = VexoOpenMemory(file.data(), file.size(), VexoOpenFlags::NoVideo | VexoOpenFlags::NoReadThread);
  EXPECT_NE(h, nullptr) << VexoErrorText;
  if (!h) return r;
  EXPECT_EQ(h->OpenTrackCount, 1u);
  const uint32_t start = gNow;
  for (bool last = false; !last && gNow - start < 600000;) {
    last = h->FrameNum == int32_t(h->Frames);
    EXPECT_EQ(VexoDecodeFrame(h), 0u);
    if (!last) VexoAdvanceFrame(h);
    while (VexoShouldWait(h) && gNow - start < 600000) gNow += 1;
  }
  VexoPause(h, 1);
  VexoLockIfAny(h->SoundClient.Mutex);
  Advance(&h->SoundOutputs[0]);
  const std::vector<uint8_t> heard = device.heard;
  const uint32_t offset = device.openMs - start;
  VexoUnlockIfAny(h->SoundClient.Mutex);
  r.restarts = h->SoundRestarts;
  VexoClose(h);
  gDevice = nullptr;

  r.endMs = gNow - start;
  size_t k = 0;
  while (k < heard.size() && heard[k] != kSound) ++k;
  r.firstSoundMs = uint32_t(k) + offset;
  for (size_t gap = 0; k < heard.size(); ++k) {
    if (heard[k] != kSound) ++gap;
    if (gap && (heard[k] == kSound || k + 1 == heard.size())) {
      r.longestGapMs = std::max<uint32_t>(r.longestGapMs, uint32_t(gap));
      r.gaps += " " + std::to_string(gap) + " ms at " + std::to_string(uint32_t(k) + offset - gap);
      ++r.gapCount;
      gap = 0;
    }
  }
  return r;
}

}  // namespace timed

class SoundTrackFeedTimed : public SoundTrackFeed {
 protected:
  void SetUp() override {
    SoundTrackFeed::SetUp();
    timed::gNow = 1000;
    ZELTimerResetForTest();
    ASSERT_EQ(VexoSelectSoundOutput(timed::Driver, nullptr), 1);
  }
  void TearDown() override {
    ZELTimerResetForTest();
    SoundTrackFeed::TearDown();
  }
  const ScopedSeam<PlatClockSources> clocks_{PlatSetClockSourcesForTest,
                                             PlatClockSources{timed::NoCounter, timed::NoCounter, timed::Now,
                                                              timed::Now}};
};

// Every file sounds from its first frame to its end without a break at
// every frame rate: files of ours, whose frames longer than 0.75 s bring
// the sound to 0.75 s past the next frame, and files written before, whose
// packets run 0.75 s ahead of their own frame only (at 4/3 frames a second
// and slower that is no more than the frame lasts): the sound of a frame
// longer than half a second is decoded as soon as the frame is loaded.
TEST_F(SoundTrackFeedTimed, EveryFileSoundsWithoutABreakAtAnyFrameRate) {
  struct Case {
    const char* name;
    bool ours;
    uint32_t rateNum, rateDiv, frames;
  } cases[] = {
      {"ours, 25 frames a second", true, 25, 1, 100},   {"ours, 2 frames a second", true, 2, 1, 8},
      {"ours, 1.5 frames a second", true, 3, 2, 6},     {"ours, 4/3 frames a second", true, 4, 3, 6},
      {"ours, 1.2 frames a second", true, 6, 5, 6},     {"ours, 1 frame a second", true, 1, 1, 5},
      {"ours, a frame every 2 s", true, 1, 2, 3},       {"ours, a frame every 3.5 s", true, 2, 7, 2},
      {"earlier, 1.4 frames a second", false, 7, 5, 6}, {"earlier, 4/3 frames a second", false, 4, 3, 6},
      {"earlier, 1.2 frames a second", false, 6, 5, 6}, {"earlier, 1 frame a second", false, 1, 1, 5},
      {"earlier, a frame every 2 s", false, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = c.ours ? timed::EncodedFile(c.rateNum, c.rateDiv, c.frames)
                                             : timed::EarlierFile(c.rateNum, c.rateDiv, c.frames);
    ASSERT_FALSE(file.empty());
    const timed::Playback p = timed::PlayInTestTime(file);
    SCOPED_TRACE("gaps:" + p.gaps);
    const uint32_t videoMs = uint32_t(uint64_t{1000} * c.frames * c.rateDiv / c.rateNum);
    EXPECT_NEAR(double(p.endMs), videoMs, 60.0);
    EXPECT_LE(p.firstSoundMs, 50u);
    EXPECT_EQ(p.longestGapMs, 0u);
    EXPECT_EQ(p.restarts, 0u);
  }
}

// A device that takes nothing for 1.5 s stands dry once it has played what
// it held (0.75 s to a second), and then the sound goes on from where it
// stopped: a restart keeps the sound that waited meanwhile, and frames
// longer than half a second are not restarted at all, their output taking
// up the sound at once. Dropping it, and starting over with 0.75 s of
// silence, would make the break 0.75 s longer.
TEST_F(SoundTrackFeedTimed, ADeviceHeldUpLosesOnlyTheTimeItStoodDry) {
  struct Case {
    const char* name;
    bool ours;
    uint32_t rateNum, rateDiv, frames;
  } cases[] = {
      {"ours, 25 frames a second", true, 25, 1, 150},
      {"ours, 1 frame a second", true, 1, 1, 6},
      {"earlier, 1 frame a second", false, 1, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = c.ours ? timed::EncodedFile(c.rateNum, c.rateDiv, c.frames)
                                             : timed::EarlierFile(c.rateNum, c.rateDiv, c.frames);
    ASSERT_FALSE(file.empty());
    const timed::Playback p = timed::PlayInTestTime(file, 1500, 1500);
    SCOPED_TRACE("gaps:" + p.gaps);
    EXPECT_EQ(p.restarts, 1u);
    EXPECT_EQ(p.gapCount, 1u);
    // Dry from when the 0.75 s to 1 s it held ran out; a restart comes at
    // the next frame.
    EXPECT_GE(p.longestGapMs, 1500u - 1000u - 60u);
    EXPECT_LE(p.longestGapMs, 1500u - 750u + 100u);
  }
}
