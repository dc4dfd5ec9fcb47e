// The framework's operations on a Vexo handle: key-frame search on a bare
// index, moving to any frame of encoder-made files (colour, grayscale,
// alpha, with and without sound, several key-frame spacings) against a
// sequential decode, a track decoded frame by frame against what the
// sound-track feeding hands an output, the whole-frame copy, and damaged
// input (bad frame numbers, damaged packets, the open fuzzer's seeds).
// zel-test: threads
#include "runtime/vexo_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "include/vexo_format.h"
#include "platform/zel_platform.h"
#include "runtime/copy_to_buffer.h"
#include "runtime/service_thread_vexo.h"
#include "runtime/sound_output_select.h"
#include "runtime/sound_output_select_test_seams.h"
#include "runtime/sound_track_feed.h"
#include "runtime/surface_types.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/runtime/fake_sound_output.h"
#include "tests/support/runtime/real_sound_seams.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/source_tree.h"
#include "tests/support/vexo_test_writer.h"

namespace {

namespace F = VexoOpenFlags;
namespace K = VexoKeySearch;
namespace G = VexoGotoFlags;

// ---------------------------------------------------------------- key frames
// A handle that holds nothing but an index: frames 1..count, the given ones
// marked as key frames.
struct IndexOnly {
  std::vector<uint32_t> index;
  VexoHandle handle{};
  IndexOnly(uint32_t count, std::vector<uint32_t> keys) : index(count + 1) {
    for (uint32_t k = 0; k <= count; ++k) index[k] = 1000 + 16 * k;
    for (uint32_t f : keys) index[f - 1] |= kVexoIndexKeyBit;
    handle.Frames = count;
    handle.FrameIndex = index.data();
  }
};

TEST(VexoFindKeyFrame, EveryModeOnKeyFrames1_30_60) {
  IndexOnly file(70, {1, 30, 60});
  struct Case {
    uint32_t frame, mode, expect;
  } cases[] = {
      {45, K::Previous, 30}, {45, K::Next, 60}, {45, K::Closest, 30},  // 15 both ways: the earlier
      {30, K::Previous, 30}, {30, K::Previous | K::NotItself, 1},
      {30, K::Next | K::NotItself, 60}, {30, K::Closest | K::NotItself, 1},  // 29 before, 30 after
      {50, K::Closest, 60}, {40, K::Closest, 30},
      {2, K::Previous, 1}, {1, K::Previous, 1}, {1, K::Previous | K::NotItself, 0},
      {61, K::Next, 0}, {60, K::Next | K::NotItself, 0}, {70, K::Closest, 60},
      {45, 3, 0}, {45, 0x7F, 0}, {30, 3, 30},  // an unknown mode still takes the frame itself
      // Only frames the index describes.
      {0, K::Previous, 0}, {0, K::Next, 0}, {0, K::Closest, 0}, {71, K::Previous, 0}, {71, K::Closest, 0},
      {0xFFFFFFFFu, K::Next, 0}, {0xFFFFFFFFu, K::Closest | K::NotItself, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VexoFindKeyFrame(c.frame, c.mode, &file.handle), c.expect)
        << "frame " << c.frame << " mode " << std::hex << c.mode;
  EXPECT_EQ(VexoFindKeyFrame(45, K::Previous, nullptr), 0u);
}

TEST(VexoFindKeyFrame, WithoutKeyFramesPreviousFallsBackToFrameOne) {
  IndexOnly file(10, {});
  EXPECT_EQ(VexoFindKeyFrame(5, K::Previous, &file.handle), 1u);
  EXPECT_EQ(VexoFindKeyFrame(1, K::Previous, &file.handle), 0u);
  EXPECT_EQ(VexoFindKeyFrame(5, K::Next, &file.handle), 0u);
  EXPECT_EQ(VexoFindKeyFrame(5, K::Closest, &file.handle), 0u);
  IndexOnly one(1, {1});
  EXPECT_EQ(VexoFindKeyFrame(1, K::Closest | K::NotItself, &one.handle), 0u);
  EXPECT_EQ(VexoFindKeyFrame(1, K::Next, &one.handle), 1u);
}

// ---------------------------------------------------------------- encoder-made clips
struct ClipSpec {
  const char* name;
  uint32_t width, height, frames, rate;
  uint32_t encodeFlags;        // VexoMake flags: 100 grayscale, 1000 alpha
  std::vector<uint32_t> keys;  // frames handed in as key frames (frame 1 always)
  uint32_t keyInterval;        // the encoder's own spacing, 0 none
  uint32_t soundChannels;      // 0: no sound track
};

const ClipSpec kColourOneKey{"colour_one_key", 40, 24, 36, 25, 0, {1}, 0, 0};
const ClipSpec kColourKeys{"colour_keys", 40, 24, 40, 25, 0, {1}, 7, 0};
const ClipSpec kGray{"gray", 33, 20, 30, 25, 100, {1, 12, 13}, 0, 0};
const ClipSpec kAlphaSound{"alpha_sound", 24, 24, 32, 25, 1000, {1}, 9, 1};
// 15 frames per second with sound and key frames 1 and 30.
const ClipSpec kSound15{"sound15", 32, 16, 60, 15, 0, {1, 30}, 0, 2};

struct Clip {
  std::vector<uint8_t> bytes;
  std::string path;  // kept for the runs that read through the file reader
};

ScratchFolder& ClipFolder() {
  static ScratchFolder folder;
  return folder;
}

// Encoded once per process: the encoder is the slow part.
const Clip& MakeClip(const ClipSpec& c) {
  static std::map<std::string, Clip> made;
  auto it = made.find(c.name);
  if (it != made.end()) return it->second;
  Clip clip;
  clip.path = ClipFolder().Path(std::string(c.name) + ".vxo");
  PcmSource src;
  src.pcm = TonePcm(22050, std::max(c.soundChannels, 1u), 22050 * (c.frames / c.rate + 2));
  const VexoMakeTrack track = TrackFrom(&src, 0, 22050, c.soundChannels, 60);
  VexoMakeHandle* mk = VexoMake(clip.path.c_str(), int32_t(c.width * 4), c.width, c.height, c.frames, c.keyInterval,
                                c.encodeFlags, c.rate, 1, c.soundChannels ? 1 : 0, c.soundChannels ? &track : nullptr,
                                2, &RecordingCallback);
  if (mk) {
    for (uint32_t f = 1; f <= c.frames; ++f) {
      const std::vector<uint32_t> pixels = TestFrame(c.width, c.height, f);
      const bool key = std::find(c.keys.begin(), c.keys.end(), f) != c.keys.end();
      VexoMakePutVideo(mk, c.width * c.height / 4, 100000, key, pixels.data());
    }
    if (VexoMakeClose(mk, 0) > 0) clip.bytes = ReadWholeFile(clip.path);
  }
  return made.emplace(c.name, std::move(clip)).first->second;
}

std::vector<uint32_t> KeyFramesOf(const std::vector<uint8_t>& bytes) {
  const VexoHeader hd = VexoHeaderFromBytes(bytes.data());
  const uint64_t at = VexoIndexOffsetInFile(hd.Tracks);
  std::vector<uint32_t> keys;
  for (uint32_t f = 1; f <= hd.FramesWritten; ++f) {
    uint32_t e;
    std::memcpy(&e, bytes.data() + at + 4 * (f - 1), 4);
    if (VexoIndexIsKey(e)) keys.push_back(f);
  }
  return keys;
}

// The picture of the current frame: every present plane of the newest set,
// its coded width by its rows.
std::vector<uint8_t> Picture(const VexoHandle* h) {
  std::vector<uint8_t> out;
  const PlaneLayout* layout = h->Layout;
  const PlaneSet& set = layout->Sets[layout->CurrentSet];
  for (int32_t k = 0; k < 4; ++k) {
    const PlaneBuffer& p = set.Planes[k];
    if (!p.Present) continue;
    const int32_t width = k == PlaneY || k == PlaneAlpha ? layout->YWidth : layout->ChromaWidth;
    for (int32_t row = 0; row < PlaneLayoutRows(layout, k); ++row)
      out.insert(out.end(), p.Pixels + size_t(row) * p.Pitch, p.Pixels + size_t(row) * p.Pitch + width);
  }
  return out;
}

class VexoOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // As inside the library: no sound output, so a handle opens no track.
    VexoSoundOutputResetForTest();
    gFakes.clear();
    live_ = MemGetStats().liveBlocks;
  }
  void TearDown() override {
    for (VexoAudioTrack* t : tracks_) VexoAudioTrackClose(t);
    for (VexoHandle* h : handles_) VexoClose(h);
    EXPECT_EQ(MemGetStats().liveBlocks, live_) << "blocks leaked";
    VexoSoundOutputResetForTest();
  }
  VexoHandle* Keep(VexoHandle* h) {
    if (h) handles_.push_back(h);
    return h;
  }
  VexoHandle* OpenBytes(const std::vector<uint8_t>& bytes, uint32_t flags = 0) {
    return Keep(VexoOpenMemory(bytes.data(), bytes.size(), flags | F::NoReadThread));
  }
  VexoAudioTrack* KeepTrack(VexoAudioTrack* t) {
    if (t) tracks_.push_back(t);
    return t;
  }
  void CloseTrack(VexoAudioTrack* t) {
    VexoAudioTrackClose(t);
    tracks_.erase(std::find(tracks_.begin(), tracks_.end(), t));
  }
  void Close(VexoHandle* h) {
    VexoClose(h);
    handles_.erase(std::find(handles_.begin(), handles_.end(), h));
  }
  // The picture after each frame of a decode from frame 1 on.
  std::vector<std::vector<uint8_t>> SequentialPictures(const std::vector<uint8_t>& bytes, uint32_t flags) {
    std::vector<std::vector<uint8_t>> pictures;
    VexoHandle* h = OpenBytes(bytes, flags);
    if (!h) return pictures;
    for (uint32_t f = 1; f <= h->Frames; ++f) {
      EXPECT_EQ(VexoDecodeFrame(h), 0u);
      pictures.push_back(Picture(h));
      if (f < h->Frames) VexoAdvanceFrame(h);
    }
    Close(h);
    return pictures;
  }

  // Another suite may have swapped a seam; these tests want the real ones.
  RealSoundSeams seams_;
  std::vector<VexoHandle*> handles_;
  std::vector<VexoAudioTrack*> tracks_;
  uint64_t live_ = 0;
};

// ---------------------------------------------------------------- goto
struct GotoCase {
  const ClipSpec* clip;
  uint32_t openFlags;
  bool throughFile;  // open by name instead of from memory
};
void PrintTo(const GotoCase& c, std::ostream* os) {
  *os << c.clip->name << " open flags 0x" << std::hex << c.openFlags << (c.throughFile ? " by name" : " in memory");
}

class VexoGotoMatchesSequential : public VexoOps, public ::testing::WithParamInterface<GotoCase> {};

TEST_P(VexoGotoMatchesSequential, ForwardsAndBackwardsToRandomFrames) {
  const GotoCase& c = GetParam();
  const Clip& clip = MakeClip(*c.clip);
  ASSERT_FALSE(clip.bytes.empty()) << "the encoder made no file";
  const std::vector<std::vector<uint8_t>> expect = SequentialPictures(clip.bytes, c.openFlags);
  ASSERT_EQ(expect.size(), c.clip->frames);
  const uint32_t frames = c.clip->frames;

  VexoHandle* h = c.throughFile ? Keep(VexoOpen(clip.path.c_str(), c.openFlags)) : OpenBytes(clip.bytes, c.openFlags);
  ASSERT_NE(h, nullptr) << VexoErrorText;
  std::mt19937 rng(20261215u);
  std::uniform_int_distribution<uint32_t> pick(0, frames + 2);
  const uint32_t choices[] = {0, G::NoPreroll};
  for (int step = 0; step < 60; ++step) {
    const uint32_t asked = pick(rng);
    const uint32_t flags = choices[step % 2];
    const uint32_t target = std::clamp<uint32_t>(asked, 1, frames);
    SCOPED_TRACE(testing::Message() << "step " << step << ": from " << h->FrameNum << " to " << asked << " flags "
                                    << flags);
    VexoGotoFrame(asked, h, flags);
    ASSERT_EQ(h->FrameNum, int32_t(target));
    ASSERT_EQ(VexoDecodeFrame(h), 0u);
    ASSERT_EQ(h->VideoOn, 1);
    ASSERT_TRUE(Picture(h) == expect[target - 1]);
    // Playing on from there stays in step with the sequential decode.
    if (target < frames && step % 3 == 0) {
      VexoAdvanceFrame(h);
      ASSERT_EQ(VexoDecodeFrame(h), 0u);
      ASSERT_TRUE(Picture(h) == expect[target]);
    }
  }
  // Straight back to the frame decoded last: its planes are still there
  // and are not decoded onto themselves.
  VexoGotoFrame(6, h, 0);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  VexoAdvanceFrame(h);
  VexoGotoFrame(6, h, G::FromTarget | G::NoPreroll);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  ASSERT_TRUE(Picture(h) == expect[5]);
  // Decoding straight from a key frame needs nothing before it.
  for (uint32_t key : KeyFramesOf(clip.bytes)) {
    for (uint32_t flags : {uint32_t(G::FromTarget), uint32_t(G::FromTarget | G::NoPreroll)}) {
      if (h->FrameNum == int32_t(key)) VexoGotoFrame(key == 1 ? frames : 1, h, 0);
      VexoGotoFrame(key, h, flags);
      ASSERT_EQ(h->FrameNum, int32_t(key));
      ASSERT_EQ(VexoDecodeFrame(h), 0u);
      ASSERT_TRUE(Picture(h) == expect[key - 1]) << "key frame " << key << " flags " << flags;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EncoderClips, VexoGotoMatchesSequential,
    ::testing::Values(GotoCase{&kColourOneKey, 0, false}, GotoCase{&kColourKeys, 0, false},
                      GotoCase{&kColourKeys, 0, true}, GotoCase{&kGray, 0, false},
                      GotoCase{&kAlphaSound, F::Alpha, false}, GotoCase{&kAlphaSound, 0, true},
                      GotoCase{&kSound15, 0, false}),
    [](const testing::TestParamInfo<GotoCase>& info) {
      return std::string(info.param.clip->name) + (info.param.openFlags & F::Alpha ? "_alpha" : "") +
             (info.param.throughFile ? "_file" : "_memory");
    });

TEST_F(VexoOps, GotoWithSoundDecodesFromTheKeyFrameOrASecondBefore) {
  const Clip& clip = MakeClip(kSound15);
  ASSERT_FALSE(clip.bytes.empty());
  ASSERT_EQ(KeyFramesOf(clip.bytes), (std::vector<uint32_t>{1, 30}));
  struct Case {
    uint32_t target, flags, firstLoaded, decodes;
  } cases[] = {
      // A second (15 frames) before 45 is the key frame itself.
      {45, 0, 30, 16},
      // A second before 44 is 29, before the key frame: 29 brings only sound.
      {44, 0, 29, 16},
      {44, G::NoPreroll, 30, 15},
      {31, 0, 16, 16},
      // From the target: the pre-roll still comes first.
      {40, G::FromTarget, 25, 16},
      // Straight there: loaded, not decoded.
      {40, G::FromTarget | G::NoPreroll, 40, 0},
      {30, G::NoPreroll, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "to " << c.target << " flags " << c.flags);
    VexoHandle* h = OpenBytes(clip.bytes);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(VexoDecodeFrame(h), 0u);
    const uint32_t before = h->FramesDecoded;
    VexoGotoFrame(c.target, h, c.flags);
    EXPECT_EQ(h->FrameNum, int32_t(c.target));
    EXPECT_EQ(h->FramesDecoded - before, c.decodes);
    if (c.decodes) {
      EXPECT_EQ(h->LastDecodedFrame, int32_t(c.target));
    }
    // Going on from the current frame when it lies on the way.
    const uint32_t more = h->FramesDecoded;
    VexoGotoFrame(c.target + 3, h, c.flags & ~G::FromTarget);
    EXPECT_EQ(h->FrameNum, int32_t(c.target + 3));
    EXPECT_EQ(h->FramesDecoded - more, c.decodes ? 3u : 4u);
    Close(h);
  }
}

TEST_F(VexoOps, GotoClampsAndKeepsVideoOffWhenTheCallerSwitchedItOff) {
  const Clip& clip = MakeClip(kColourKeys);
  ASSERT_FALSE(clip.bytes.empty());
  VexoHandle* h = OpenBytes(clip.bytes);
  ASSERT_NE(h, nullptr);
  VexoGotoFrame(1000000, h, 0);
  EXPECT_EQ(h->FrameNum, int32_t(h->Frames));
  VexoGotoFrame(0, h, 0);
  EXPECT_EQ(h->FrameNum, 1);
  VexoGotoFrame(0xFFFFFFFFu, h, G::FromTarget | G::NoPreroll);
  EXPECT_EQ(h->FrameNum, int32_t(h->Frames));
  // Already there: nothing happens.
  const uint32_t decoded = h->FramesDecoded;
  VexoGotoFrame(h->Frames, h, 0);
  EXPECT_EQ(h->FramesDecoded, decoded);

  h->VideoOn = 0;
  const std::vector<uint8_t> before = Picture(h);
  VexoGotoFrame(20, h, 0);
  EXPECT_EQ(h->FrameNum, 20);
  EXPECT_EQ(h->VideoOn, 0);
  EXPECT_TRUE(Picture(h) == before);
  VexoGotoFrame(3, nullptr, 0);
}

// A handle that plays its track: sound goes off for the walk and on again,
// with the second before the target queued in the ring.
TEST_F(VexoOps, GotoSwitchesPlayingSoundOffAndOnAroundTheWalk) {
  const Clip& clip = MakeClip(kSound15);
  ASSERT_FALSE(clip.bytes.empty());
  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  VexoHandle* h = OpenBytes(clip.bytes);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->OpenTrackCount, 1u);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  const int onOffs = gFakes.at(0).onOffs;
  VexoGotoFrame(50, h, 0);
  EXPECT_EQ(h->FrameNum, 50);
  EXPECT_EQ(gFakes.at(0).onOffs, onOffs + 2);
  EXPECT_EQ(h->SoundPlaying, 1);
  EXPECT_EQ(h->ClockStart, 0u);
  // The sound thread feeds under the handle's sound lock: read what it made
  // under that lock too.
  PlatMutexLock(h->SoundClient.Mutex);
  const size_t made = h->SoundOutputs[0].Queued + gFakes.at(0).played.size();
  PlatMutexUnlock(h->SoundClient.Mutex);
  EXPECT_GT(made, 0u);
}

// ---------------------------------------------------------------- tracks
struct TrackCase {
  const char* name;
  uint32_t bits, channels, compression;
};
void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

class VexoTrackMatchesFeeding : public VexoOps, public ::testing::WithParamInterface<TrackCase> {};

// Two tracks of different kinds, so the wanted one sits behind another's
// packets in every frame.
TEST_P(VexoTrackMatchesFeeding, FrameByFrame) {
  const TrackCase& c = GetParam();
  const std::string path = ClipFolder().Path(std::string("track_") + c.name + ".vxo");
  PcmSource first, second;
  first.pcm = TonePcm(11025, 1, 11025 * 3, 5000);
  second.pcm = TonePcm(22050, c.channels, 22050 * 3);
  const VexoMakeTrack tracks[] = {TrackFrom(&first, 7, 11025, 1, 160, 16),
                                  TrackFrom(&second, 9, 22050, c.channels, c.compression, c.bits)};
  const uint32_t frames = 40;
  VexoMakeHandle* mk = VexoMake(path.c_str(), 16 * 4, 16, 16, frames, 0, 0, 20, 1, 2, tracks, 2, &RecordingCallback);
  ASSERT_NE(mk, nullptr);
  const std::vector<uint32_t> flat(16 * 16, 0xFF808080u);
  for (uint32_t k = 0; k < frames; ++k) VexoMakePutVideo(mk, 200, 100000, k == 0, flat.data());
  ASSERT_GT(VexoMakeClose(mk, 0), 0u);
  const WrittenVexo v = ReadWrittenVexo(path);
  ASSERT_TRUE(v.valid);
  const TrackPackets packets = ReadTrack(v, 1);

  // What the feeding hands an output.
  ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
  VexoOpenSettings.TrackIdCount = 1;
  VexoOpenSettings.TrackIdList[0] = 9;
  VexoHandle* played = Keep(VexoOpen(path.c_str(), F::UseTrackIds));
  ASSERT_NE(played, nullptr);
  ASSERT_EQ(played->OpenTrackCount, 1u);
  for (uint32_t k = 0; k < frames; ++k) {
    ASSERT_EQ(VexoDecodeFrame(played), 0u);
    VexoShouldWait(played);
    if (k + 1 < frames) VexoAdvanceFrame(played);
  }
  VexoFeedSound(played);
  ASSERT_EQ(played->SoundOutputs[0].Queued, 0u);
  const std::vector<uint8_t> expect = gFakes.at(0).played;
  ASSERT_EQ(gFakes.at(0).bits, c.bits);
  Close(played);
  VexoSoundOutputResetForTest();

  // The same track read frame by frame, as the sound input does.
  VexoHandle* h = Keep(VexoOpen(path.c_str(), 0));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->OpenTrackCount, 0u);
  h->VideoOn = 0;
  VexoAudioTrack* t = KeepTrack(VexoAudioTrackOpen(h, 1));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->SampleRate, 22050u);
  EXPECT_EQ(t->Bits, c.bits);
  EXPECT_EQ(t->Channels, c.channels);
  EXPECT_EQ(t->TrackIndex, 1u);
  EXPECT_EQ(t->Owner, h);
  const uint32_t largest16 = (v.maxBytes[1] + 3) & ~3u;
  EXPECT_EQ(t->LargestOutput, c.bits == 16 ? largest16 : largest16 / 2);
  // Reads the track from the current frame to the last.
  auto readToEnd = [&](VexoAudioTrack* track) {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(track->LargestOutput);
    for (;;) {
      const uint32_t k = uint32_t(h->FrameNum) - 1;
      const uint32_t n = VexoAudioTrackDecode(track, buffer.data());
      EXPECT_LE(n, track->LargestOutput);
      // 8-bit output: one byte for each 16-bit sample of the packet.
      EXPECT_EQ(n, c.bits == 16 ? packets.decodedBytes[k] : packets.decodedBytes[k] / 2) << "frame " << k + 1;
      bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
      if (k + 1 == frames) return bytes;
      VexoAdvanceFrame(h);
    }
  };
  const std::vector<uint8_t> got = readToEnd(t);
  ASSERT_GT(got.size(), 20000u);
  ASSERT_EQ(got.size(), expect.size());
  EXPECT_TRUE(got == expect);

  // After a seek the sound is what a track that starts there reads: back
  // at frame 1 (a reset of the sound input) the very same bytes again.
  VexoGotoFrame(0, h, G::NoPreroll);
  EXPECT_TRUE(readToEnd(t) == expect);
  VexoGotoFrame(20, h, G::NoPreroll);
  const std::vector<uint8_t> fromMiddle = readToEnd(t);
  VexoGotoFrame(20, h, G::NoPreroll);
  VexoAudioTrack* fresh = KeepTrack(VexoAudioTrackOpen(h, 1));
  ASSERT_NE(fresh, nullptr);
  ASSERT_FALSE(fromMiddle.empty());
  EXPECT_TRUE(readToEnd(fresh) == fromMiddle);
}

INSTANTIATE_TEST_SUITE_P(BitsAndChannels, VexoTrackMatchesFeeding,
                         ::testing::Values(TrackCase{"mono16", 16, 1, 60}, TrackCase{"stereo16", 16, 2, 60},
                                           TrackCase{"mono8", 8, 1, 60}, TrackCase{"stereo8", 8, 2, 160},
                                           TrackCase{"stereo16_together", 16, 2, 160}),
                         [](const testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

TEST_F(VexoOps, TrackOpenRefusesWhatItCannotDecode) {
  const Clip& clip = MakeClip(kAlphaSound);
  ASSERT_FALSE(clip.bytes.empty());
  VexoHandle* h = OpenBytes(clip.bytes);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->TrackCount, 1u);
  const uint32_t memory = h->MemoryUsed;
  EXPECT_EQ(VexoAudioTrackOpen(nullptr, 0), nullptr);
  EXPECT_EQ(VexoAudioTrackOpen(h, 1), nullptr);
  EXPECT_EQ(VexoAudioTrackOpen(h, 0xFFFFFFFFu), nullptr);
  // The handle's memory figure grows by the blocks the track really takes.
  static uint64_t taken;
  taken = 0;
  VexoAudioTrack* t;
  {
    const ScopedSeam hooks(MemSetHooksForTest, MemHooks{[](uint32_t raw) {
                                                          // the allocator keeps 64 bytes in front of each block
                                                          taken += raw - 64;
                                                          return std::malloc(raw);
                                                        },
                                                        [](void* raw) { std::free(raw); }});
    t = KeepTrack(VexoAudioTrackOpen(h, 0));
  }
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(h->MemoryUsed, memory + taken);
  CloseTrack(t);
  VexoAudioTrackClose(nullptr);
  EXPECT_EQ(VexoAudioTrackDecode(nullptr, nullptr), 0u);

  // A track coded with neither variant.
  std::vector<uint8_t> bytes = clip.bytes;
  VexoTestPut32(bytes, kVexoHeaderBytes + 4, 22050 | kVexoTrack16Bit);
  VexoHandle* other = OpenBytes(bytes);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(VexoAudioTrackOpen(other, 0), nullptr);
}

// ---------------------------------------------------------------- damage
// Damaged packets in the last frame of an image that ends with it, so that
// any read past the frame is a read past the bytes (caught by ASan). The
// image is the clip cut after a frame with sound, its header saying so.
TEST_F(VexoOps, DamagedPacketsAreRefusedInsideTheFrame) {
  const Clip& clip = MakeClip(kSound15);
  ASSERT_FALSE(clip.bytes.empty());
  const WrittenVexo v = ReadWrittenVexo(clip.path);
  ASSERT_TRUE(v.valid);
  const uint32_t last = 12;
  const uint64_t begin = v.index[last - 1] & ~1u, end = v.index[last] & ~1u;
  const uint64_t from = begin;
  const uint32_t size = v.Word(from);
  ASSERT_GT(size, 8u);
  ASSERT_GT(v.Word(from + 4), 0u);
  std::vector<uint8_t> cut(clip.bytes.begin(), clip.bytes.begin() + end);
  VexoTestPut32(cut, 4, uint32_t(end - 8));
  VexoTestPut32(cut, 8, last);

  struct Case {
    const char* name;
    std::optional<uint32_t> sizeWord, decodedWord;  // none: as in the packet
    bool refused;                    // 0 bytes
    bool frameDamaged;               // the packets run past the frame, as the decoder sees it
  } cases[] = {
      {"intact", {}, {}, false, false},
      {"size word past the frame", uint32_t(end - begin), {}, true, true},
      {"size word of all ones", 0xFFFFFFFFu, {}, true, true},
      {"size not whole words", size - 2, {}, true, false},
      {"no room for the decoded count", 2, {}, true, false},
      {"more sound than the largest packet", {}, v.maxBytes[0] + 4, true, false},
      {"a count of all ones", {}, 0xFFFFFFFFu, true, false},
      {"audio frames cut short", 12, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = cut;
    if (c.sizeWord) VexoTestPut32(bytes, begin, *c.sizeWord);
    if (c.decodedWord) VexoTestPut32(bytes, begin + 4, *c.decodedWord);
    VexoHandle* h = OpenBytes(bytes);
    ASSERT_NE(h, nullptr);
    VexoAudioTrack* t = KeepTrack(VexoAudioTrackOpen(h, 0));
    ASSERT_NE(t, nullptr);
    VexoGotoFrame(last, h, G::FromTarget | G::NoPreroll);
    ASSERT_EQ(h->FrameNum, int32_t(last));
    std::vector<uint8_t> out(t->LargestOutput);
    const uint32_t n = VexoAudioTrackDecode(t, out.data());
    if (c.refused)
      EXPECT_EQ(n, 0u);
    else
      EXPECT_LE(n, std::min(t->LargestOutput, v.Word(from + 4)));
    EXPECT_EQ(t->FrameDamaged, c.frameDamaged ? 1u : 0u);
    if (std::string(c.name) == "intact") {
      EXPECT_EQ(n, v.Word(from + 4));
    }
    if (std::string(c.name) == "audio frames cut short") {
      EXPECT_LT(n, v.Word(from + 4));
    }
    CloseTrack(t);
    Close(h);
  }
}

// The open fuzzer's seeds, and damaged copies of them, through every
// operation; the sanitizers catch any read outside the bytes.
TEST_F(VexoOps, OpenFuzzerSeedsAndTheirMutationsPassThroughEveryOperation) {
  const std::filesystem::path dir = SourceTreePath("fuzz/seeds/fuzz_vexo_open");
  std::vector<std::vector<uint8_t>> seeds;
  // Each seed starts with the fuzzer's feature-word byte; the file follows.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::vector<uint8_t> seed = ReadWholeFile(entry.path().string());
    if (!seed.empty()) seed.erase(seed.begin());
    seeds.push_back(std::move(seed));
  }
  ASSERT_GE(seeds.size(), 3u);
  seeds.push_back(MakeClip(kAlphaSound).bytes);
  std::mt19937 rng(77u);
  int opened = 0;
  for (const std::vector<uint8_t>& seed : seeds) {
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> bytes = seed;
      // Round 0 as it is; then a few bytes changed, and now and then cut short.
      if (round > 0 && !bytes.empty()) {
        for (int k = 0; k < 1 + round % 4; ++k) bytes[rng() % bytes.size()] = uint8_t(rng());
        if (round % 5 == 0) bytes.resize(rng() % bytes.size() + 1);
      }
      VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), F::NoReadThread | F::Alpha);
      if (!h) continue;
      ++opened;
      const uint32_t frames = h->Frames;
      for (uint32_t f : {0u, 1u, frames / 2, frames, frames + 1, 0xFFFFFFFFu})
        for (uint32_t mode : {0u, 1u, 2u, 3u, 0x80u, 0x81u, 0x82u}) {
          const uint32_t key = VexoFindKeyFrame(f, mode, h);
          EXPECT_LE(key, frames);
        }
      std::vector<VexoAudioTrack*> tracks;
      for (uint32_t k = 0; k < std::min(h->TrackCount, 4u); ++k)
        if (VexoAudioTrack* t = VexoAudioTrackOpen(h, k)) tracks.push_back(t);
      const uint32_t targets[] = {frames, 1, frames / 2 + 1, 0, frames + 5};
      for (uint32_t target : targets) {
        VexoGotoFrame(target, h, uint32_t(round % 4));
        for (VexoAudioTrack* t : tracks) {
          // Exactly the room the record announces (a damaged table may
          // announce more than a test should allocate).
          if (t->LargestOutput > (1u << 20)) continue;
          std::vector<uint8_t> out(t->LargestOutput);
          EXPECT_LE(VexoAudioTrackDecode(t, out.data()), t->LargestOutput);
        }
      }
      VexoDecodeFrame(h);
      if (uint64_t{h->Width} * h->Height <= (1u << 20)) {
        std::vector<uint32_t> picture(size_t(h->Width) * h->Height);
        VexoCopyFrame(h, kSurfaceArgb32, picture.data(), int32_t(h->Width * 4), int32_t(h->Height), 0, 0);
      }
      for (VexoAudioTrack* t : tracks) VexoAudioTrackClose(t);
      VexoClose(h);
    }
  }
  EXPECT_GT(opened, 40);
}

// ---------------------------------------------------------------- copy
TEST_F(VexoOps, CopyFrameIsTheWholeFrameAtThePosition) {
  const Clip& clip = MakeClip(kColourKeys);
  ASSERT_FALSE(clip.bytes.empty());
  VexoHandle* h = OpenBytes(clip.bytes);
  ASSERT_NE(h, nullptr);
  VexoGotoFrame(10, h, 0);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  const uint32_t w = h->Width, ht = h->Height;
  const uint32_t flags = kSurfaceArgb32 | VexoCopyFlags::FullCopy;
  std::vector<uint32_t> direct(size_t(w) * ht, 0);
  ASSERT_EQ(VexoCopyToBufferRect(h, direct.data(), int32_t(w * 4), int32_t(ht), 0, 0, 0, 0, w, ht, flags), 0);
  // Into a larger buffer at (5, 3): the frame there, the rest untouched.
  const uint32_t bw = w + 9, bh = ht + 7;
  std::vector<uint32_t> big(size_t(bw) * bh, 0x12345678u);
  EXPECT_EQ(VexoCopyFrame(h, flags, big.data(), int32_t(bw * 4), int32_t(bh), 5, 3), 0);
  for (uint32_t y = 0; y < bh; ++y)
    for (uint32_t x = 0; x < bw; ++x) {
      const bool inside = x >= 5 && x < 5 + w && y >= 3 && y < 3 + ht;
      const uint32_t want = inside ? direct[size_t(y - 3) * w + (x - 5)] : 0x12345678u;
      ASSERT_EQ(big[size_t(y) * bw + x], want) << x << "," << y;
    }
  EXPECT_EQ(VexoCopyFrame(nullptr, flags, big.data(), int32_t(bw * 4), int32_t(bh), 0, 0), 0);

  // The library holds the 32-bit layouts only: any other leaves the buffer
  // as it was.
  for (uint32_t type : {uint32_t(kSurfaceBgr24), uint32_t(kSurfaceRgb24), uint32_t(kSurfaceRgb565),
                        uint32_t(kSurfaceYuy2), uint32_t(kSurfacePalette332)}) {
    std::vector<uint32_t> other(size_t(bw) * bh, 0x12345678u);
    EXPECT_EQ(VexoCopyFrame(h, type | VexoCopyFlags::FullCopy, other.data(), int32_t(bw * 4), int32_t(bh), 0, 0), 0);
    EXPECT_EQ(other, std::vector<uint32_t>(size_t(bw) * bh, 0x12345678u)) << "type " << type;
  }
}

}  // namespace
