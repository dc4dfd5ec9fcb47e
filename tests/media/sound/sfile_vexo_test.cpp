// The sound input on encoder-made Vexo files: the track's decoded packets
// frame by frame, chosen by track id, cut by frame numbers, converted,
// and the same bytes again after a reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/sound/sfile.h"
#include "media/sound/sfile_internal.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/media/sfile_test_fixture.h"
#include "tests/support/runtime/real_sound_seams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes a short Vexo clip, decodes its track with the test helpers, and compares those bytes
// with what the sound input returns for the same file. MakeClip supplies both sides: the path that
// a test opens, and the sound it expects. The sound tests require non-empty pcm first, because a
// clip that could not be made also leaves it empty. After that they open, read and close, and two
// of them reset in between to read the same bytes again.
struct VexoClip {
  std::string path;
  Bytes pcm;  // the track's decoded sound, frame after frame
};

// 60 frames at 25 a second with one track (or none).
VexoClip MakeClip(const ScratchFolder& folder, const char* name, uint32_t channels, uint32_t id, bool sound = true) {
  VexoClip clip;
  clip.path = folder.Path(name);
  const uint32_t w = 32, h = 16, frames = 60, rate = 22050;
  PcmSource src;
  src.pcm = TonePcm(rate, channels, rate * 4, 9000);
  const VexoMakeTrack track = TrackFrom(&src, id, rate, channels, 60);
  // The track is built from a pointer to src, so both stay in scope until VexoMakeClose. A silent
  // clip passes a count of 0 and a null track.
  VexoMakeHandle* mk = VexoMake(clip.path.c_str(), int32_t(w * 4), w, h, frames, 0, 0, 25, 1, sound ? 1 : 0,
                                sound ? &track : nullptr, 2, &RecordingCallback);
  if (!mk) return clip;
  for (uint32_t f = 1; f <= frames; ++f) {
    const std::vector<uint32_t> pixels = TestFrame(w, h, f);
    VexoMakePutVideo(mk, w * h / 4, 100000, f == 1, pixels.data());
  }
  if (VexoMakeClose(mk, 0) <= 0) return clip;
  if (sound) {
    // The expected sound is decoded from the finished file, not taken from the tone that went into
    // the encoder.
    const TrackPackets packets = ReadTrack(ReadWrittenVexo(clip.path), 0);
    clip.pcm.resize(packets.decoded.size() * 2);
    std::memcpy(clip.pcm.data(), packets.decoded.data(), clip.pcm.size());
  }
  return clip;
}

class SFileVexo : public SFileFixture {
 protected:
  RealSoundSeams seams_;
};

TEST_F(SFileVexo, TheTrackDecodesFrameByFrameUpToTheFilesLength) {
  const VexoClip clip = MakeClip(folder_, "stereo.vxo", 2, 0);
  ASSERT_FALSE(clip.pcm.empty());
  SFileHandle* h = Open(clip.path);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kSFileVexo);
  EXPECT_STREQ(h->kindText, "");
  EXPECT_EQ(h->sourceRate, 22050u);
  EXPECT_EQ(h->sourceChannels, 2u);
  EXPECT_EQ(h->sourceBits, 16u);
  // 2.4 seconds of 88200 bytes.
  EXPECT_EQ(h->total, 211680u);
  const Bytes got = ReadAll(h, 3000);
  // The decoded track need not be exactly 2.4 seconds long, so the shorter of the two lengths
  // counts.
  const size_t expectBytes = std::min<size_t>(211680, clip.pcm.size());
  ASSERT_EQ(got.size(), expectBytes);
  EXPECT_TRUE(got == Bytes(clip.pcm.begin(), clip.pcm.begin() + std::ptrdiff_t(expectBytes)));
  SFileReset(h);
  EXPECT_TRUE(ReadAll(h, 4096) == got);
  SFileClose(h);
}

TEST_F(SFileVexo, FrameNumbersCutTheSoundAtTheFramesTimes) {
  const VexoClip clip = MakeClip(folder_, "cut.vxo", 2, 0);
  ASSERT_FALSE(clip.pcm.empty());
  // Frames 25 to 50 at 25 a second: 960 ms to 2000 ms.
  SFileHandle* h = Open(clip.path, 0, -25, -50);
  ASSERT_NE(h, nullptr);
  // One millisecond is 88.2 bytes, written as 882 / 10 and multiplied first to stay in whole
  // numbers: 84672 bytes are skipped and 91728 are kept. Frame 50 is included, since it ends at 50
  // * 40 ms.
  const size_t from = 960 * 882 / 10, bytes = 1040 * 882 / 10;
  EXPECT_EQ(h->total, bytes);
  ASSERT_GE(clip.pcm.size(), from + bytes);
  const Bytes expect(clip.pcm.begin() + std::ptrdiff_t(from), clip.pcm.begin() + std::ptrdiff_t(from + bytes));
  EXPECT_TRUE(ReadAll(h, 1000) == expect);
  SFileReset(h);
  EXPECT_TRUE(ReadAll(h, 5000) == expect);
  SFileClose(h);
}

TEST_F(SFileVexo, TheTrackIsChosenByItsIdAndConverted) {
  const VexoClip clip = MakeClip(folder_, "id5.vxo", 1, 5);
  ASSERT_FALSE(clip.pcm.empty());
  // The only track has id 5, so opening without an id finds nothing.
  EXPECT_EQ(Open(clip.path), nullptr);
  EXPECT_EQ(SFileErrors(), std::vector<std::string>{"No sound found in the Vexo file."});
  // Without extension: ".vxo" is tried after ".wav".
  std::string bare = clip.path.substr(0, clip.path.size() - 4);
  SFileHandle* h = Open(bare, 5, 0, 0, 11025, 8, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(h->name), clip.path);
  const Bytes got = ReadAll(h, 999);
  // Every second 16-bit sample, as an 8-bit value.
  const size_t sourceFrames = std::min<size_t>(h->total, clip.pcm.size()) / 2;
  // An odd last sample still gives one output value: 5 source samples become 3.
  ASSERT_EQ(got.size(), (sourceFrames + 1) / 2);
  for (size_t k = 0; k < got.size(); ++k) {
    const int32_t a = int16_t(clip.pcm[4 * k] | clip.pcm[4 * k + 1] << 8);
    const int32_t b = 2 * k + 1 < sourceFrames ? int16_t(clip.pcm[4 * k + 2] | clip.pcm[4 * k + 3] << 8) : a;
    const int32_t mean = 2 * k + 1 < sourceFrames ? (a + b) / 2 : a;
    // Each output is the mean of two samples, moved from signed to unsigned: -256 and -512 give
    // -384, then -1 after truncation, then 127. Silence gives 128.
    ASSERT_EQ(got[k], uint8_t(mean / 256 + 128)) << "frame " << k;
  }
  SFileClose(h);
}

TEST_F(SFileVexo, AFileWithoutSoundSaysSo) {
  const VexoClip clip = MakeClip(folder_, "silent.vxo", 1, 0, false);
  // A missing track reports the same error as an unmatched id.
  EXPECT_EQ(Open(clip.path), nullptr);
  EXPECT_EQ(SFileErrors(), std::vector<std::string>{"No sound found in the Vexo file."});
}

}  // namespace
