// The frame fetch of QuickTime movies through GFileOpen and GFileGet: every
// frame arrives as stored, from the first frame of the range (/S) and again
// after a reset; a crash in the movie reader warns once and keeps the
// delivered picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/input/gfile.h"
#include "media/input/gfile_fetch.h"
#include "media/input/gfile_test_seams.h"
#include "platform/crash_guard.h"
#include "tests/media/input/gfile_fixtures.h"
#include "tests/support/movie_test_writer.h"
#include "tests/support/scoped_seam.h"

using namespace gfile_test;

namespace {

constexpr uint32_t kFrames = 7;

MovieTestPictures Pictures() {
  MovieTestPictures p;
  p.width = 6;
  p.height = 4;
  for (uint32_t f = 0; f < kFrames; ++f) p.frames.push_back(MovieTestPattern(p.width, p.height, p.depth, f));
  return p;
}

std::string WriteMovie(const ScratchFolder& folder) {
  MovieTestMovie movie;
  movie.pictures.push_back(Pictures());
  const std::string path = folder.Path("frames.mov");
  WriteWholeFile(path, MakeMovie(movie));
  return path;
}

bool Get(GFileHandle* h) { return GFileGet(h, 0, 0, 0, 100, 1.0f, 0) != 0; }

// The true-colour output of a stored picture: its pixels with the top byte
// cleared, row after row.
std::vector<uint8_t> Expected(uint32_t frame) {
  std::vector<uint8_t> pixels = MovieTestExpectedPixels(Pictures(), frame);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
  return pixels;
}

std::vector<uint8_t> Delivered(const GFileHandle* h) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < h->outputHeight; ++y) {
    const uint8_t* row = h->outputBuffer + size_t(y) * uint32_t(h->outputPitch);
    out.insert(out.end(), row, row + 4 * size_t(h->outputWidth));
  }
  return out;
}

TEST(GFileFetchMovie, EveryFrameFromTheRangeStartAndAfterReset) {
  ScratchFolder folder;
  const std::string path = WriteMovie(folder);
  for (const uint32_t first : {0u, 1u, 4u}) {
    SCOPED_TRACE(testing::Message() << "/S" << first);
    GFileHandle* h = GFileOpen(path.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, first, 0, 0, 0, 256, 0, 0, 2, nullptr,
                               nullptr, &Record);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->kind, uint32_t(kGFileQuickTime));
    const uint32_t start = first ? first - 1 : 0;
    ASSERT_EQ(h->outputFrameCount, kFrames - start);
    for (uint32_t f = start; f < kFrames; ++f) {
      ASSERT_TRUE(Get(h));
      EXPECT_EQ(Delivered(h), Expected(f)) << "frame " << f;
    }
    // Past the end the last frame is delivered again.
    ASSERT_TRUE(Get(h));
    EXPECT_EQ(Delivered(h), Expected(kFrames - 1));
    GFileReset(h);
    for (uint32_t f = start; f < start + 2; ++f) {
      ASSERT_TRUE(Get(h));
      EXPECT_EQ(Delivered(h), Expected(f)) << "frame " << f << " after the reset";
    }
    GFileClose(h);
  }
}

// A real fault where the guard recovers, else the seam's own crash.
bool Fault(uint32_t kind) {
  if (kind != kGFileQuickTime) return false;
  if (ZelGuardRecovers()) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  return true;
}

size_t CountText(int32_t kind, const std::string& text) {
  size_t n = 0;
  for (const Message& m : Messages()) n += (m.kind == kind && m.text == text) ? 1 : 0;
  return n;
}

TEST(GFileFetchMovie, ACrashWarnsOnceAndKeepsTheDeliveredPicture) {
  ScratchFolder folder;
  const std::string path = WriteMovie(folder);
  const std::string warning =
      "QuickTime crashed while reading this file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work "
      "around the crash.";
  GFileResetCrashWarningsForTest();
  for (int open = 0; open < 2; ++open) {
    Messages().clear();
    GFileHandle* h = OpenPlain(path);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(Get(h));
    const std::vector<uint8_t> before = Delivered(h);
    EXPECT_EQ(before, Expected(0));
    {
      const ScopedSeam faults(GFileSetFetchFaultForTest, &Fault);
      ASSERT_TRUE(Get(h));
      ASSERT_TRUE(Get(h));
    }
    EXPECT_EQ(CountText(GFileMessage::Warning, warning), open == 0 ? 1u : 0u);
    EXPECT_EQ(CountText(GFileMessage::Progress, "Crash while reading input file..."), 2u);
    EXPECT_EQ(Delivered(h), before);
    GFileClose(h);
  }
}

}  // namespace
