// The Plenker reader's own sound playback through fake output hooks: each
// frame's sound lands in the track's ring exactly as the track's reader
// gives it, with no silence before a track that is on time, for PCM,
// delta-coded and Vexo-coded tracks; a frame is late once the output has
// played up to where its sound ends.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "plenker/plenk_format.h"
#include "plenker/plenk_reader.h"
#include "plenker/plenk_reader_playback_test_seams.h"
#include "tests/support/media/plenker_sound_fixtures.h"
#include "tests/support/plenker/plenker_test_writer.h"
#include "tests/support/scoped_seam.h"

using plenktest::Compress;
using plenktest::CompressOptions;
using plenktest::RawChunk;
using plenktest::ReadSoundTrack;
using plenktest::SoundFormat;
using plenktest::SoundTrackFile;
using plenktest::TestSound;
using plenktest::TrackFlagsFor;

namespace {

constexpr uint32_t kTrack0 = 1u << 13;

// The fake output: records what the reader asks and plays as far as told.
struct FakeOutput {
  int opens = 0, closes = 0, resets = 0, services = 0;
  uint64_t played = 0;
  PlenkTrackRecord* track = nullptr;
};
FakeOutput gOut;

bool OpenTrack(uint32_t, PlenkTrackRecord* t) {
  ++gOut.opens;
  gOut.track = t;
  return true;
}
void Service() { ++gOut.services; }
void ResetTrack(PlenkTrackRecord*) { ++gOut.resets; }
void CloseTrack(PlenkTrackRecord*) {
  ++gOut.closes;
  gOut.track = nullptr;
}
uint64_t PlayPosition(PlenkTrackRecord*) { return gOut.played; }
const PlenkPlaybackHooks kHooks = {OpenTrack, Service, ResetTrack, CloseTrack, PlayPosition};

class PlenkerPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    gOut = FakeOutput{};
    live_ = MemGetStats().liveBlocks;
  }
  void TearDown() override { EXPECT_EQ(MemGetStats().liveBlocks, live_) << "blocks leaked"; }
  uint64_t live_ = 0;
  const ScopedSeam<const PlenkPlaybackHooks*> hooks_{PlenkSetPlaybackHooksForTest, &kHooks};
};

// What the ring holds from its start, as written.
std::vector<uint8_t> RingBytes(const PlenkTrackRecord* t) {
  return std::vector<uint8_t>(t->ringStart, t->ringStart + t->bytesWritten);
}


// Opens the image with track 0 for playback and decodes its first frames
// (staying on the last: the step past it would rewind the track).
Plenk* Play(const std::vector<uint8_t>& image, uint32_t frames) {
  Plenk* p = PlenkOpenMemory(image.data(), image.size(), kTrack0, 0);
  if (p == nullptr) return nullptr;
  EXPECT_EQ(p->openFlags & kPlenkOpenTrackMask, kTrack0) << "the track opened for playback";
  for (uint32_t f = 0; f < frames; ++f) {
    if (f > 0) PlenkAdvanceFrame(p);
    EXPECT_EQ(PlenkDecodeFrame(p), 0) << "nothing played yet: never late";
  }
  return p;
}

// 25 frames a second: 1764 bytes a frame at 22050 Hz, 16-bit mono.
const SoundFormat kFormat{22050, 16, 1};
constexpr uint32_t kPerFrame = 1764;

TEST_F(PlenkerPlayback, EveryCodingLandsInTheRingAsTheReaderGivesIt) {
  const uint32_t frames = 8;
  const std::vector<uint8_t> pcm = TestSound(kFormat, kPerFrame / 2 * frames, 3);
  struct Case {
    const char* what;
    int32_t level;
    bool raw;
  } cases[] = {{"PCM", 4, true}, {"delta-coded", 4, false}, {"Vexo-coded", 150, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<uint8_t>> chunks;
    if (c.raw) {
      for (uint32_t k = 0; k < frames; ++k)
        chunks.push_back(RawChunk({pcm.begin() + k * kPerFrame, pcm.begin() + (k + 1) * kPerFrame}));
    } else {
      CompressOptions options;
      options.level = c.level;
      chunks = Compress(pcm, kFormat, options, std::vector<uint32_t>(frames, kPerFrame)).chunks;
      ASSERT_EQ(chunks.size(), frames);
    }
    const std::vector<uint8_t> image = SoundTrackFile(TrackFlagsFor(kFormat, c.level, c.raw), chunks);
    const std::vector<uint8_t> want = ReadSoundTrack(image);
    ASSERT_FALSE(want.empty());
    gOut = FakeOutput{};
    Plenk* p = Play(image, frames);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(gOut.track, nullptr);
    EXPECT_EQ(gOut.track->silenceFills, 0u) << "a track on time gets no silence";
    EXPECT_EQ(gOut.track->bytesWritten, want.size());
    EXPECT_TRUE(RingBytes(gOut.track) == want);
    if (c.raw) {
      EXPECT_TRUE(want == pcm);
    }
    PlenkClose(p);
    EXPECT_EQ(gOut.closes, 1);
  }
}

// A frame without sound leaves the track a frame behind: the next chunk
// comes after a frame of silence, so the sound stays in step.
TEST_F(PlenkerPlayback, AFrameWithoutSoundIsMadeUpWithSilence) {
  const std::vector<uint8_t> pcm = TestSound(kFormat, kPerFrame / 2 * 3, 5);
  std::vector<std::vector<uint8_t>> chunks;
  for (uint32_t k = 0; k < 3; ++k)
    chunks.push_back(RawChunk({pcm.begin() + k * kPerFrame, pcm.begin() + (k + 1) * kPerFrame}));
  chunks.insert(chunks.begin() + 2, std::vector<uint8_t>{});  // frame 2 has none
  const std::vector<uint8_t> image = SoundTrackFile(TrackFlagsFor(kFormat, 4, true), chunks);
  Plenk* p = Play(image, 4);
  ASSERT_NE(p, nullptr);
  std::vector<uint8_t> want(pcm.begin(), pcm.begin() + 2 * kPerFrame);
  want.insert(want.end(), kPerFrame, 0);
  want.insert(want.end(), pcm.begin() + 2 * kPerFrame, pcm.end());
  EXPECT_EQ(gOut.track->silenceFills, 1u);
  EXPECT_EQ(gOut.track->framesShort, 1u);
  EXPECT_TRUE(RingBytes(gOut.track) == want);
  PlenkClose(p);
}

// The frame is late once the output has played up to where its sound ends;
// the rewind to frame 0 resets the track.
TEST_F(PlenkerPlayback, LateOnceTheSoundHasPlayedPastTheFrame) {
  const std::vector<uint8_t> pcm = TestSound(kFormat, kPerFrame / 2 * 3, 7);
  std::vector<std::vector<uint8_t>> chunks;
  for (uint32_t k = 0; k < 3; ++k)
    chunks.push_back(RawChunk({pcm.begin() + k * kPerFrame, pcm.begin() + (k + 1) * kPerFrame}));
  const std::vector<uint8_t> image = SoundTrackFile(TrackFlagsFor(kFormat, 4, true), chunks);
  Plenk* p = PlenkOpenMemory(image.data(), image.size(), kTrack0, 0);
  ASSERT_NE(p, nullptr);
  gOut.played = kPerFrame - 1;
  EXPECT_EQ(PlenkDecodeFrame(p), 0);
  PlenkAdvanceFrame(p);
  gOut.played = 2 * kPerFrame;
  EXPECT_EQ(PlenkDecodeFrame(p), 1) << "frame 1's sound has played";
  PlenkAdvanceFrame(p);
  PlenkAdvanceFrame(p);  // past the last frame: back to frame 0
  EXPECT_EQ(p->frameNumber, 0u);
  EXPECT_EQ(gOut.resets, 1);
  EXPECT_EQ(gOut.track->bytesWritten, 0u);
  PlenkClose(p);
}

}  // namespace
