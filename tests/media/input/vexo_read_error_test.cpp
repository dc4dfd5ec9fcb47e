// A Vexo file the decoder cannot read to its end, through the picture and
// the sound input: a file cut inside its frames and one whose frame data is
// overwritten are told once per handle with the player's text, as a
// warning, while frames and sound go on as they do after the end; a good
// file is told nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "media/input/gfile.h"
#include "media/sound/sfile.h"
#include "tests/media/input/gfile_fixtures.h"

using namespace gfile_test;

namespace {

using Bytes = std::vector<uint8_t>;
using Picture = std::vector<uint8_t>;

constexpr char kReadError[] = "Error reading Vexo file.";
constexpr uint32_t kFrames = 50;
constexpr uint32_t kTrackId = 5;  // the track MakeVexo gives the clip

size_t ReadErrorWarnings() {
  size_t n = 0;
  for (const Message& m : Messages()) n += m.text == kReadError ? 1 : 0;
  return n;
}
bool AllReadErrorsAreWarnings() {
  for (const Message& m : Messages())
    if (m.text == kReadError && m.kind != GFileMessage::Warning) return false;
  return true;
}

// Every output frame of a true-colour open, `count` of them (past the end
// too: the last frame again).
std::vector<Picture> Pictures(GFileHandle* h, uint32_t count) {
  std::vector<Picture> frames;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(GFileGet(h, 0, 0, 0, 100, 1.0f, 0), 1) << "frame " << i;
    frames.emplace_back(h->outputBuffer, h->outputBuffer + size_t(h->outputPitch) * h->outputHeight);
  }
  return frames;
}

Bytes Sound(SFileHandle* h) {
  Bytes out, buffer(4096);
  while (uint32_t n = SFileGet(h, buffer.data(), uint32_t(buffer.size())))
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  return out;
}

SFileHandle* OpenSound(const std::string& name) {
  return SFileOpen(name.c_str(), 0, 0, 0, 0, 0, kTrackId, 0, 0, 0, &Record);
}

// The frame data of frame f (from 0) as the index places it.
uint32_t FrameStart(const WrittenVexo& v, uint32_t f) { return v.index[f] & ~1u; }

class VexoReadError : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = MemGetStats().liveBlocks;
    VexoClip clip;
    clip.width = 64;
    clip.height = 48;
    clip.frames = kFrames;
    clip.rateNum = 25;
    clip.channels = 2;
    good_ = folder_.Path("good.vxo");
    ASSERT_TRUE(MakeVexo(good_, clip));
    written_ = ReadWrittenVexo(good_);
    ASSERT_TRUE(written_.valid);
    ASSERT_EQ(written_.framesWritten, kFrames);
    ASSERT_EQ(written_.tracks, 1u);

    // Cut at half its size, inside the frames: the first frame it does not
    // hold whole is the first it cannot read.
    Bytes cut = written_.bytes;
    cut.resize(cut.size() / 2);
    while (cutFrame_ < kFrames && FrameStart(written_, cutFrame_ + 1) <= cut.size()) ++cutFrame_;
    ASSERT_GT(cutFrame_, 0u);
    ASSERT_LT(cutFrame_, kFrames);
    cut_ = Write("cut.vxo", cut);

    // Frame 25's first bytes overwritten: its first sound packet then
    // claims more than the frame holds, as the decoder reads it.
    Bytes overwritten = written_.bytes;
    damagedFrame_ = 24;
    const uint32_t at = FrameStart(written_, damagedFrame_);
    ASSERT_GE(FrameStart(written_, damagedFrame_ + 1) - at, 16u);
    std::memset(overwritten.data() + at, 0xA5, 16);
    overwritten_ = Write("overwritten.vxo", overwritten);
    Messages().clear();
  }
  void TearDown() override { EXPECT_EQ(MemGetStats().liveBlocks, live_) << "blocks leaked"; }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = folder_.Path(name);
    WriteWholeFile(path, bytes);
    return path;
  }

  ScratchFolder folder_;
  uint64_t live_ = 0;
  std::string good_, cut_, overwritten_;
  WrittenVexo written_;
  uint32_t cutFrame_ = 0, damagedFrame_ = 0;
};

TEST_F(VexoReadError, PicturesAreToldOncePerHandleAndRepeatTheLastGoodFrame) {
  GFileHandle* g = OpenPlain(good_);
  ASSERT_NE(g, nullptr);
  const std::vector<Picture> expected = Pictures(g, kFrames);
  GFileClose(g);
  ASSERT_EQ(ReadErrorWarnings(), 0u) << "a good file is told nothing";

  struct Case {
    const char* label;
    std::string name;
    uint32_t firstBad;  // the first frame (from 0) that cannot be read; kFrames: none
  } cases[] = {
      {"good", good_, kFrames},
      {"cut at half", cut_, cutFrame_},
      {"frame 25 overwritten", overwritten_, damagedFrame_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (int handle = 0; handle < 2; ++handle) {
      Messages().clear();
      GFileHandle* h = OpenPlain(c.name);
      ASSERT_NE(h, nullptr);
      // Past the end as well, then once more after a reset.
      const std::vector<Picture> got = Pictures(h, kFrames + 3);
      EXPECT_EQ(GFileReset(h), 0);
      Pictures(h, 2);
      GFileClose(h);
      EXPECT_EQ(ReadErrorWarnings(), c.firstBad < kFrames ? 1u : 0u) << "handle " << handle;
      EXPECT_TRUE(AllReadErrorsAreWarnings());
      // Frames read before the failure are the good file's; from the
      // failure on, the frame before it is delivered again.
      uint32_t k = 0;
      while (k < kFrames && got[k] == expected[k]) ++k;
      EXPECT_EQ(k, c.firstBad);
      ASSERT_GT(k, 0u);
      for (uint32_t i = k; i < got.size(); ++i) ASSERT_TRUE(got[i] == got[k - 1]) << "frame " << i;
    }
  }
}

// 8-bit output with palettes made from the input: the colour analysis reads
// the input ahead on a handle of its own, and the caller still hears once.
TEST_F(VexoReadError, PalettesMadeFromTheInputTellItOnce) {
  for (const std::string& name : {cut_, overwritten_}) {
    SCOPED_TRACE(name);
    Messages().clear();
    GFileHandle* h = GFileOpen(name.c_str(), 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 256, 0, 0, 0, nullptr,
                               nullptr, &Record);
    ASSERT_NE(h, nullptr);
    for (uint32_t i = 0; i < kFrames; ++i) EXPECT_EQ(GFileGet(h, 0, 0, 0, 100, 1.0f, 0), 1) << "frame " << i;
    GFileClose(h);
    EXPECT_EQ(ReadErrorWarnings(), 1u);
  }
}

TEST_F(VexoReadError, SoundIsToldOncePerHandleAndKeepsWhatWasRead) {
  SFileHandle* g = OpenSound(good_);
  ASSERT_NE(g, nullptr);
  const Bytes expected = Sound(g);
  SFileClose(g);
  ASSERT_EQ(ReadErrorWarnings(), 0u) << "a good file is told nothing";
  ASSERT_FALSE(expected.empty());

  // The sound the packets of the frames before frame f decode to.
  const TrackPackets packets = ReadTrack(written_, 0);
  auto soundBefore = [&](uint32_t f) {
    size_t bytes = 0;
    for (uint32_t i = 0; i < f; ++i) bytes += packets.decodedBytes[i];
    return bytes;
  };

  // A cut file's sound ends where the reading failed; an overwritten
  // frame's packet is left out and the frames after it play on.
  struct Case {
    const char* label;
    std::string name;
    bool told;
    size_t intact;   // leading bytes that are the good file's
    bool endsThere;  // and nothing follows them
  } cases[] = {
      {"good", good_, false, expected.size(), true},
      {"cut at half", cut_, true, soundBefore(cutFrame_), true},
      {"frame 25 overwritten", overwritten_, true, soundBefore(damagedFrame_), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (int handle = 0; handle < 2; ++handle) {
      Messages().clear();
      SFileHandle* h = OpenSound(c.name);
      ASSERT_NE(h, nullptr);
      const Bytes got = Sound(h);
      SFileReset(h);
      Sound(h);
      SFileClose(h);
      EXPECT_EQ(ReadErrorWarnings(), c.told ? 1u : 0u) << "handle " << handle;
      EXPECT_TRUE(AllReadErrorsAreWarnings());
      ASSERT_LE(c.intact, got.size());
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::ptrdiff_t(c.intact), expected.begin()));
      if (c.endsThere) {
        EXPECT_EQ(got.size(), c.intact);
      } else {
        EXPECT_LT(got.size(), expected.size());
        EXPECT_GT(got.size(), c.intact);
      }
    }
  }
}

}  // namespace
