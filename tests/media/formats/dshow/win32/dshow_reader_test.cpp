// The DirectShow reader on Wine's own graph (its AVI and WAVE parsers):
// a generated AVI whose every frame has its own pixels, and WAVE files,
// read through the reader directly and through the graphics open; exact
// frames, counts, rates and totals; backward seeks, repeats and reads past
// the end; closes that come while the streaming thread waits; and every
// sink filter released afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "media/formats/dshow/dshow_files.h"
#include "media/formats/dshow/win32/dshow_sink.h"
#include "media/formats/dshow/win32/dshow_sink_test_seams.h"
#include "media/input/gfile.h"
#include "media/input/gfile_reader.h"
#include "media/input/gfile_test_seams.h"
#include "tests/media/input/gfile_fixtures.h"
#include "tests/support/avi_test_writer.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/scoped_seam.h"

namespace {

struct Wave {
  uint32_t rate = 44100, channels = 2, bits = 16, frames = 44100;
};

uint8_t WaveByte(size_t i) { return uint8_t(i * 31 + i / 977); }

std::vector<uint8_t> WaveData(const Wave& w) {
  std::vector<uint8_t> data(size_t(w.frames) * w.channels * w.bits / 8);
  for (size_t i = 0; i < data.size(); ++i) data[i] = WaveByte(i);
  return data;
}

std::vector<uint8_t> MakeWave(const Wave& w) {
  using le_bytes::Put16;
  using le_bytes::Put32;
  const std::vector<uint8_t> data = WaveData(w);
  std::vector<uint8_t> b;
  avitest::PutTag(b, "RIFF");
  Put32(b, uint32_t(36 + data.size()));
  avitest::PutTag(b, "WAVE");
  avitest::PutTag(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, w.channels);
  Put32(b, w.rate);
  Put32(b, w.rate * w.channels * w.bits / 8);
  Put16(b, w.channels * w.bits / 8);
  Put16(b, w.bits);
  avitest::PutTag(b, "data");
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The clip every video case reads: 64x48 RGB24 at 25 frames a second, ten
// frames, with 22050 Hz stereo sound.
avitest::Clip TestClip() {
  avitest::Clip c;
  c.width = 64;
  c.height = 48;
  c.bits = 24;
  c.frames = 10;
  c.rate = 25;
  c.scale = 1;
  c.soundChannels = 2;
  return c;
}

// The sound bytes the AVI writer puts into frame f's chunk.
std::vector<uint8_t> AviSound(const avitest::Clip& c) {
  std::vector<uint8_t> all;
  const uint32_t perFrame = avitest::SoundPerFrame(c) * avitest::SoundBlock(c);
  for (uint32_t f = 0; f < c.frames; ++f)
    for (uint32_t i = 0; i < perFrame; ++i) all.push_back(uint8_t(i + f));
  return all;
}

class DSReaderWine : public ::testing::Test {
 protected:
  void SetUp() override { live_ = MediaReaderFilterLiveCount(); }
  void TearDown() override {
    // Every sink filter the graphs made is gone with them.
    EXPECT_EQ(MediaReaderFilterLiveCount(), live_);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_.Path(name);
    WriteWholeFile(path, bytes);
    return path;
  }
  std::string WriteClip(const std::string& name, const avitest::Clip& c) { return Write(name, avitest::Make(c)); }

  // Frame f of the clip is the frame the file holds, rows bottom-up as
  // stored.
  static void ExpectFrame(const DSVideoFile* f, const avitest::Clip& c, uint32_t frame, const char* what) {
    ASSERT_NE(f->pixels, nullptr) << what;
    const std::vector<uint8_t> want = avitest::FramePixels(c, frame);
    ASSERT_EQ(f->pitch, avitest::Pitch(c)) << what;
    EXPECT_EQ(std::memcmp(f->pixels, want.data(), want.size()), 0) << what << ": not frame " << frame;
  }

  ScratchFolder folder_;
  long live_ = 0;
};

TEST_F(DSReaderWine, AviFiguresAndEveryFrame) {
  const avitest::Clip c = TestClip();
  const std::string path = WriteClip("clip.avi", c);
  DSVideoFile* f = DSVideoOpen(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, 64u);
  EXPECT_EQ(f->height, 48u);
  EXPECT_EQ(f->bitCount, 24u);
  EXPECT_EQ(f->pitch, 192u);
  EXPECT_EQ(f->frameCount, 10u);
  EXPECT_EQ(f->rateNum, 25u);
  EXPECT_EQ(f->rateDen, 1u);
  EXPECT_EQ(f->hasSound, 1u);  // on the splitter, not on the file source
  EXPECT_EQ(f->argb, 0u);
  const uint64_t size = avitest::Make(c).size();
  EXPECT_EQ(f->fileSize, size);
  EXPECT_EQ(f->averageFrameBytes, uint32_t(size / 10));
  for (uint32_t frame = 0; frame < 10; ++frame) {
    const int taken = DSVideoGetFrame(f);
    // The last frame's sample was taken while fetching the one before.
    EXPECT_EQ(taken, frame < 9 ? 1 : 0) << frame;
    EXPECT_EQ(f->nextFrame, frame + 1);
    ExpectFrame(f, c, frame, "forward");
  }
  DSVideoClose(f);
}

// Backward steps seek (or rewind for frame 0), a repeat takes nothing,
// and past the end the last frame stays.
TEST_F(DSReaderWine, SeeksRepeatsAndPastTheEnd) {
  const avitest::Clip c = TestClip();
  const std::string path = WriteClip("seek.avi", c);
  DSVideoFile* f = DSVideoOpen(path.c_str());
  ASSERT_NE(f, nullptr);
  struct Step {
    uint32_t frame;
    int taken;        // -1: either
    uint32_t shows;
  };
  const Step steps[] = {
      {0, 1, 0}, {1, 1, 1}, {7, 1, 7}, {2, 1, 2}, {2, 0, 2}, {3, 1, 3}, {0, 1, 0},
      {5, 1, 5}, {9, -1, 9}, {10, 0, 9}, {25, 0, 9}, {4, 1, 4}, {4, 0, 4},
  };
  for (const Step& s : steps) {
    f->nextFrame = s.frame;
    const int taken = DSVideoGetFrame(f);
    const std::string what = "frame " + std::to_string(s.frame);
    if (s.taken >= 0) {
      EXPECT_EQ(taken, s.taken) << what;
    }
    ExpectFrame(f, c, s.shows, what.c_str());
  }
  DSVideoClose(f);
}

TEST_F(DSReaderWine, AviWithoutSoundAndFilesThatAreNoMedia) {
  avitest::Clip c = TestClip();
  c.soundChannels = 0;
  c.rate = 30000;
  c.scale = 1001;
  c.frames = 6;
  const std::string path = WriteClip("silent.avi", c);
  DSVideoFile* f = DSVideoOpen(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->hasSound, 0u);
  EXPECT_EQ(f->frameCount, 6u);
  // 10,000,000 over the time per frame (333,666 or 333,667 units, as the
  // splitter rounds it): 29.97 a second, not 29.
  ASSERT_NE(f->rateDen, 0u);
  EXPECT_NEAR(double(f->rateNum) / f->rateDen, 30000.0 / 1001, 0.001);
  for (uint32_t frame = 0; frame < 6; ++frame) {
    DSVideoGetFrame(f);
    ExpectFrame(f, c, frame, "silent");
  }
  DSVideoClose(f);
  const std::string junk = Write("junk.avi", std::vector<uint8_t>(300, 7));
  EXPECT_EQ(DSVideoOpen(junk.c_str()), nullptr);
  EXPECT_EQ(DSSoundOpen(junk.c_str(), 0), nullptr);
  EXPECT_EQ(DSVideoOpen(folder_.Path("missing.avi").c_str()), nullptr);
  // A WAVE file has no video for the video reader.
  const std::string wav = Write("sound.wav", MakeWave(Wave{}));
  EXPECT_EQ(DSVideoOpen(wav.c_str()), nullptr);
}

TEST_F(DSReaderWine, WaveTotalsBytesAndReset) {
  struct Case {
    Wave w;
    uint64_t total;
  };
  Wave stereo;
  stereo.frames = 44100 * 2;
  Wave mono8;
  mono8.rate = 22050;
  mono8.channels = 1;
  mono8.bits = 8;
  mono8.frames = 11025;
  const Case cases[] = {{stereo, 352800}, {mono8, 11025}};
  for (const Case& k : cases) {
    const std::string label = std::to_string(k.w.rate) + "/" + std::to_string(k.w.bits);
    const std::string path = Write("tone" + std::to_string(k.w.bits) + ".wav", MakeWave(k.w));
    DSSoundFile* s = DSSoundOpen(path.c_str(), 3);
    ASSERT_NE(s, nullptr) << label;
    EXPECT_EQ(s->rate, k.w.rate) << label;
    EXPECT_EQ(s->bits, k.w.bits) << label;
    EXPECT_EQ(s->channels, k.w.channels) << label;
    EXPECT_EQ(s->totalBytes, k.total) << label;
    const std::vector<uint8_t> want = WaveData(k.w);
    // Asking for more than there is delivers the total, and those bytes.
    std::vector<uint8_t> got(size_t(k.total) + 50000, 0xEE);
    EXPECT_EQ(DSSoundRead(s, got.data(), uint32_t(got.size())), uint32_t(k.total)) << label;
    EXPECT_EQ(std::memcmp(got.data(), want.data(), size_t(k.total)), 0) << label;
    EXPECT_EQ(DSSoundRead(s, got.data(), 1000), 0u) << label;
    // Back to the start: the same bytes again, in small reads.
    DSSoundReset(s);
    std::vector<uint8_t> again;
    uint8_t chunk[3001];
    for (uint32_t n; (n = DSSoundRead(s, chunk, sizeof chunk)) > 0;) again.insert(again.end(), chunk, chunk + n);
    ASSERT_EQ(again.size(), size_t(k.total)) << label;
    EXPECT_EQ(std::memcmp(again.data(), want.data(), again.size()), 0) << label;
    DSSoundClose(s);
  }
  // PCM the sound input cannot convert is refused.
  Wave wide;
  wide.bits = 24;
  wide.frames = 1000;
  const std::string path24 = Write("wide.wav", MakeWave(wide));
  EXPECT_EQ(DSSoundOpen(path24.c_str(), 0), nullptr);
}

TEST_F(DSReaderWine, AviSoundThroughTheSoundReader) {
  const avitest::Clip c = TestClip();
  const std::string path = WriteClip("sound.avi", c);
  DSSoundFile* s = DSSoundOpen(path.c_str(), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->rate, 22050u);
  EXPECT_EQ(s->bits, 16u);
  EXPECT_EQ(s->channels, 2u);
  const std::vector<uint8_t> want = AviSound(c);
  EXPECT_EQ(s->totalBytes, uint64_t(want.size()));
  std::vector<uint8_t> got(want.size());
  EXPECT_EQ(DSSoundRead(s, got.data(), uint32_t(got.size())), uint32_t(want.size()));
  EXPECT_EQ(got, want);
  DSSoundClose(s);
}

// The streaming thread waits with the next sample whenever the caller is
// not taking one: closing then must let it go at once.
TEST_F(DSReaderWine, ClosingWhileTheStreamerWaitsReturnsPromptly) {
  const avitest::Clip c = TestClip();
  const std::string path = WriteClip("close.avi", c);
  const std::string wav = Write("close.wav", MakeWave(Wave{}));
  for (int fetched : {0, 1, 4}) {
    DSVideoFile* f = DSVideoOpen(path.c_str());
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < fetched; ++i) DSVideoGetFrame(f);
    PlatSleep(100);  // the streamer is waiting by now
    const DWORD start = GetTickCount();
    DSVideoClose(f);
    EXPECT_LT(GetTickCount() - start, 3000u) << "after " << fetched << " frames";
  }
  DSSoundFile* s = DSSoundOpen(wav.c_str(), 0);
  ASSERT_NE(s, nullptr);
  uint8_t some[1000];
  DSSoundRead(s, some, sizeof some);
  PlatSleep(100);
  const DWORD start = GetTickCount();
  DSSoundClose(s);
  EXPECT_LT(GetTickCount() - start, 3000u);
}

TEST_F(DSReaderWine, GraphicsOpenTakesItAsDirectShow) {
  using namespace gfile_test;
  const ScopedSeam systemSlot(GFileSetDirectShowSlotForTest, nullptr);
  Messages().clear();
  const avitest::Clip c = TestClip();
  const std::string path = WriteClip("open.avi", c);
  GFileHandle* h = OpenPlain(path);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kGFileDirectShow);
  EXPECT_STREQ(h->kindText, "DirectShow");
  EXPECT_EQ(std::string(h->name), path);
  EXPECT_EQ(h->sourceWidth, 64u);
  EXPECT_EQ(h->sourceHeight, 48u);
  EXPECT_EQ(h->sourceDepth, 24u);
  EXPECT_EQ(h->totalFrames, 10u);
  EXPECT_EQ(h->outputFrameCount, 10u);
  EXPECT_EQ(h->sourceRateNum, 25u);
  EXPECT_EQ(h->sourceRateDen, 1u);
  EXPECT_EQ(h->hasSound, 1u);
  EXPECT_EQ(h->hasAlpha, 0u);
  ASSERT_NE(GFileStateOf<DSVideoFile>(h), nullptr);
  // The reader the handle keeps gives the frames.
  DSVideoFile* f = GFileStateOf<DSVideoFile>(h);
  f->nextFrame = 3;
  DSVideoGetFrame(f);
  ExpectFrame(f, c, 3, "through the open");
  GFileClose(h);
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
