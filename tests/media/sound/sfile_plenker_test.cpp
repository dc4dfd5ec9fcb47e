// The sound input on Plenker files: the track chosen by number or the
// first with flags, its plain PCM frame after frame, frame-number times,
// frames that carry more than two seconds, and reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/sound/sfile.h"
#include "plenker/plenk_format.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/media/sfile_test_fixture.h"
#include "tests/support/plenker/plenker_test_writer.h"
#include "tests/support/plenker_sound_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 16 by 16 file of one fill run a frame; frameRate as the header's field.
Bytes SilentFile(uint32_t frames, int32_t frameRate) {
  plenktest::TestFile file;
  file.width = 16;
  file.height = 16;
  file.frameRate = frameRate;
  file.frames.resize(frames);
  for (auto& f : file.frames) f.runs = {plenktest::VideoRun{plenktest::BlockType(3, 16, 3), 0, {}}};
  const plenktest::BuiltFile built = plenktest::BuildFile(file);
  EXPECT_TRUE(built.ok);
  return built.bytes;
}

std::vector<Bytes> FramesOfSound(uint32_t frames, uint32_t bytesPerFrame, uint32_t seed) {
  std::vector<Bytes> out(frames);
  uint32_t x = seed;
  for (auto& f : out)
    for (uint32_t i = 0; i < bytesPerFrame; ++i) f.push_back(uint8_t((x = x * 1664525u + 1013904223u) >> 24));
  return out;
}

Bytes Joined(const std::vector<Bytes>& frames) {
  Bytes out;
  for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

constexpr uint32_t kMono16 = 8000 | kPlenkTrack16Bit | kPlenkTrackPresent;
constexpr uint32_t kStereo8 = 11025 | kPlenkTrackStereo | kPlenkTrackPresent;

class SFilePlenker : public SFileFixture {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    WriteWholeFile(folder_.Path(name), bytes);
    return folder_.Path(name);
  }
};

TEST_F(SFilePlenker, TracksAreChosenByNumberOrTheFirstWithFlags) {
  // 25 frames a second: 640 bytes of 8000 Hz 16-bit mono per frame.
  const std::vector<Bytes> first = FramesOfSound(10, 640, 1);
  // Track 3 (number 4): 11025 Hz 8-bit stereo, 441 sample frames and change.
  const std::vector<Bytes> fourth = FramesOfSound(10, 884, 2);
  Bytes file = plenksound::AddTrack(SilentFile(10, 40), 1, kMono16, first);
  file = plenksound::AddTrack(file, 3, kStereo8, fourth);
  const std::string name = Write("two.plk", file);

  SFileHandle* h = Open(name);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kSFilePlenker);
  EXPECT_STREQ(h->kindText, "Plenker");
  EXPECT_EQ(h->sourceRate, 8000u);
  EXPECT_EQ(h->sourceBits, 16u);
  EXPECT_EQ(h->sourceChannels, 1u);
  EXPECT_EQ(h->total, 6400u);
  const Bytes expect = Joined(first);
  EXPECT_TRUE(ReadAll(h, 1000) == expect);
  SFileReset(h);
  EXPECT_TRUE(ReadAll(h, 300) == expect);
  SFileClose(h);

  h = Open(name, 4);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->kindText, "");
  EXPECT_EQ(h->sourceChannels, 2u);
  // 22050 bytes a second for 0.4 s, in whole words.
  EXPECT_EQ(h->total, 8820u);
  const Bytes all = Joined(fourth);
  EXPECT_TRUE(ReadAll(h, 999 - 999 % 2) == Bytes(all.begin(), all.begin() + 8820));
  SFileClose(h);

  EXPECT_EQ(Open(name, 3), nullptr);
  EXPECT_EQ(SFileErrors(), std::vector<std::string>{"No sound found in the specified Plenker track."});
  SFileErrors().clear();
  // Numbers above 7 mean the last track.
  EXPECT_EQ(Open(name, 9), nullptr);
  EXPECT_EQ(SFileErrors(), std::vector<std::string>{"No sound found in the specified Plenker track."});
  SFileErrors().clear();
  EXPECT_EQ(Open(Write("none.plk", SilentFile(4, 40))), nullptr);
  EXPECT_EQ(SFileErrors(), std::vector<std::string>{"No sound found in the Plenker file."});
}

TEST_F(SFilePlenker, FrameNumbersAtTwentyFiveFramesASecond) {
  std::vector<Bytes> sound = FramesOfSound(60, 640, 3);
  const std::string name = Write("cut.plk", plenksound::AddTrack(SilentFile(60, 40), 0, kMono16, sound));
  // Frames 25 to 50: 960 ms to 2000 ms.
  SFileHandle* h = Open(name, 0, -25, -50);
  ASSERT_NE(h, nullptr);
  const Bytes all = Joined(sound);
  const Bytes expect(all.begin() + 960 * 16, all.begin() + 2000 * 16);
  EXPECT_EQ(h->total, expect.size());
  EXPECT_TRUE(ReadAll(h, 512) == expect);
  SFileReset(h);
  EXPECT_TRUE(ReadAll(h, 4096) == expect);
  SFileClose(h);
}

TEST_F(SFilePlenker, FramesLongerThanTwoSecondsArriveWhole) {
  // Three seconds a frame: 48000 bytes each, more than two seconds' buffer.
  std::vector<Bytes> sound = FramesOfSound(4, 48000, 4);
  // Frames without sound give nothing, and the rest goes on.
  sound[1].clear();
  const std::string name = Write("long.plk", plenksound::AddTrack(SilentFile(4, 3000), 0, kMono16, sound));
  SFileHandle* h = Open(name);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->total, 4u * 48000);
  EXPECT_TRUE(ReadAll(h, 7000) == Joined(sound));
  SFileClose(h);
}

}  // namespace
