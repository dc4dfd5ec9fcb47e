// The subset movie reader behind the QuickTime input, on movies made by the
// test writer: every picture and every PCM byte as stored, for each shape
// of sample table, and the movies it refuses, which the graphics open then
// hands on to the next reader.
#include "media/formats/quicktime/movie_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "media/formats/quicktime/movie_layer.h"
#include "media/formats/quicktime/movie_layer_test_seams.h"
#include "media/formats/quicktime/qtfile.h"
#include "media/input/gfile_test_seams.h"
#include "tests/media/input/gfile_fixtures.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/movie_test_writer.h"
#include "tests/support/scoped_seam.h"

namespace {

// The frame number goes into the pattern so that each picture can be told from its neighbours; a
// test that got the wrong frame would otherwise pass. Zero frames gives a picture track without
// samples, which the refusal test uses.
MovieTestPictures Pictures(uint32_t width, uint32_t height, uint32_t depth, uint32_t frames) {
  MovieTestPictures p;
  p.width = width;
  p.height = height;
  p.depth = depth;
  for (uint32_t f = 0; f < frames; ++f) p.frames.push_back(MovieTestPattern(width, height, depth, f));
  return p;
}

// Builds interleaved PCM of frames * channels * bits / 8 bytes. Zero frames leaves the data empty
// for a caller that fills in its own.
MovieTestSound Sound(const char* format, uint32_t channels, uint32_t bits, uint32_t rate, uint32_t frames) {
  MovieTestSound s;
  s.format = format;
  s.channels = channels;
  s.bits = bits;
  s.rate = rate;
  s.data.resize(size_t(frames) * channels * bits / 8);
  // The first term alone repeats every 256 bytes, so i / 256 shifts each block by one: byte 0 is
  // 3, byte 256 is 4. A chunk read from the wrong place then shows up as a mismatch, even when it
  // is off by a whole block.
  for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = uint8_t(i * 13 + i / 256 + 3);
  return s;
}

// Gathers the picture without the gaps between rows: rows start pitch bytes apart, but only width
// * 4 bytes of each are picture. The result can be compared directly with the writer's expected
// pixels.
std::vector<uint8_t> FramePixels(const QTFileHandle* qt) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < qt->height; ++y) {
    const uint8_t* row = qt->pixels + size_t(y) * qt->pitch;
    out.insert(out.end(), row, row + qt->width * 4);
  }
  return out;
}

// Reads from the handle's current position until a read returns 0, so after a QTSFileGoto it gives
// the rest of the sound. The last read may be short, so only the bytes it reports are kept.
std::vector<uint8_t> ReadAllSound(QTSFileHandle* qts, uint32_t request) {
  std::vector<uint8_t> all, part(request);
  for (uint32_t got; (got = QTSFileGet(qts, part.data(), request)) > 0;) {
    all.insert(all.end(), part.begin(), part.begin() + got);
    // Ends the loop if a reader never reports the end; the size check in the calling test then
    // fails instead of the run hanging.
    if (all.size() > (64u << 20)) break;
  }
  return all;
}

// Each test runs between two shutdowns, with the count of live memory blocks compared across them.
// A test must therefore close every handle it opens, and a refused open must free whatever it had
// taken, or TearDown reports it.
class MovieReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZELQTShutdown();
    gfile_test::Messages().clear();
    // Taken after the shutdown, so that the baseline and the check in TearDown are both measured
    // in the shut-down state.
    live_ = MemGetStats().liveBlocks;
  }
  void TearDown() override {
    ZELQTShutdown();
    EXPECT_EQ(MemGetStats().liveBlocks, live_) << "an open or close kept memory";
  }
  // Returns the full path for the open calls. The case loops reuse one name, so each handle is
  // closed before the next case writes its file.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_.Path(name);
    ::WriteWholeFile(path, bytes);
    return path;
  }
  ScratchFolder folder_;
  // The subset reader, whatever an earlier test left.
  const ScopedSeam<MovieLayer*> layerInUse_{MovieLayerSetForTest, nullptr};
  uint64_t live_ = 0;
};

// Every case starts from the same seven 5 by 3 pictures and changes only how the file stores them,
// so one set of expectations serves all. A shape that altered size, count or rate would need
// expectations of its own.
TEST_F(MovieReaderTest, PicturesComeOutExactlyForEveryTableShape) {
  struct Case {
    const char* label;
    uint32_t depth;
    // A plain function pointer is enough because the lambdas capture nothing; they change the
    // movie only through the argument.
    void (*shape)(MovieTestMovie&);
  };
  const Case cases[] = {
      {"24-bit, one picture a chunk", 24, [](MovieTestMovie&) {}},
      {"32-bit with alpha", 32, [](MovieTestMovie&) {}},
      {"padded rows", 24, [](MovieTestMovie& m) { m.pictures[0].rowPadding = 3; }},
      {"three pictures a chunk", 24, [](MovieTestMovie& m) { m.pictures[0].picturesPerChunk = 3; }},
      {"a size table", 32, [](MovieTestMovie& m) { m.pictures[0].sizeTable = true; }},
      {"padded rows with a size table", 24,
       [](MovieTestMovie& m) {
         // Five 24-bit pixels take 15 bytes, and one byte of padding makes 16 a row, so 48 for a
         // picture of three rows.
         m.pictures[0].rowPadding = 1;
         m.pictures[0].sizeTable = true;
       }},
      {"64-bit chunk offsets", 24,
       [](MovieTestMovie& m) {
         m.wideOffsets = true;
         // Seven pictures do not divide by two, so the last chunk holds a single picture.
         m.pictures[0].picturesPerChunk = 2;
       }},
      {"64-bit headers and mdat size", 32,
       [](MovieTestMovie& m) {
         m.wideHeaders = true;
         m.largeMdat = true;
       }},
      {"a plain edit list", 24, [](MovieTestMovie& m) { m.plainEdits = true; }},
      {"media clock apart from the movie's", 24,
       [](MovieTestMovie& m) {
         // One unit of 25 lasts as long as 24 units of 600, so the expected rate of 25/1 holds
         // here too.
         m.pictures[0].mediaTimeScale = 25;
         m.pictures[0].durations.assign(7, 1);
       }},
      {"sound before the pictures", 24,
       [](MovieTestMovie& m) {
         // 2000 frames at 8000 a second last 250 ms, a little less than the 280 ms of pictures.
         m.sounds.push_back(Sound("sowt", 1, 16, 8000, 2000));
         m.pictureFirst = false;
       }},
  };
  for (const Case& c : cases) {
    MovieTestMovie movie;
    movie.pictures.push_back(Pictures(5, 3, c.depth, 7));
    // Must follow the push above, since the shapes reach into pictures[0].
    c.shape(movie);
    const std::string path = Write("clip.mov", MakeMovie(movie));
    QTFileHandle* qt = QTFileOpen(path.c_str(), 0, 0, &gfile_test::Record);
    ASSERT_NE(qt, nullptr) << c.label;
    EXPECT_EQ(qt->width, 5u) << c.label;
    EXPECT_EQ(qt->height, 3u) << c.label;
    EXPECT_EQ(qt->frameCount, 7u) << c.label;
    EXPECT_EQ(qt->rateNum, 25u) << c.label;  // 24 of 600 each
    EXPECT_EQ(qt->rateDen, 1u) << c.label;
    EXPECT_EQ(qt->hasAlpha, c.depth == 32 ? 1u : 0u) << c.label;
    EXPECT_EQ(qt->hasSound, movie.sounds.empty() ? 0u : 1u) << c.label;
    for (uint32_t f = 0; f < 7; ++f) {
      // Each get moves on by itself: seven calls with no goto between them must show frames 0 to 6
      // in order.
      QTFileGet(qt);
      EXPECT_EQ(FramePixels(qt), MovieTestExpectedPixels(movie.pictures[0], f)) << c.label << " frame " << f;
    }
    // Going back shows the asked frame again.
    QTFileGoto(qt, 2);
    QTFileGet(qt);
    EXPECT_EQ(FramePixels(qt), MovieTestExpectedPixels(movie.pictures[0], 2)) << c.label;
    QTFileClose(qt);
  }
}

// The colour bytes land where a 32-bit blue-green-red-alpha buffer wants them.
TEST_F(MovieReaderTest, PictureBytesKeepTheirColours) {
  MovieTestMovie movie;
  MovieTestPictures p;
  p.width = 2;
  p.height = 1;
  p.depth = 24;
  // Stored red, green, blue: 10 20 30 must come out as 30 20 10 with a filled-in alpha of FF.
  p.frames = {{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
  movie.pictures.push_back(p);
  MovieTestPictures q = p;
  q.depth = 32;
  // Here alpha is stored first: 80 11 22 33 must come out as 33 22 11 80. The first pixel's alpha
  // is not FF, so a reader that merely filled it in would fail.
  q.frames = {{0x80, 0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66}};
  struct Case {
    MovieTestPictures pictures;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {{p, {0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0xFF}},
                        {q, {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0xFF}}};
  for (const Case& c : cases) {
    // Replaces the whole list, so the movie has one picture track in both cases.
    movie.pictures = {c.pictures};
    const std::string path = Write("two.mov", MakeMovie(movie));
    QTFileHandle* qt = QTFileOpen(path.c_str(), 0, 0, nullptr);
    ASSERT_NE(qt, nullptr);
    QTFileGet(qt);
    EXPECT_EQ(FramePixels(qt), c.expected);
    EXPECT_EQ(qt->frameBytes, c.pictures.depth == 32 ? 8u : 6u);  // the picture's bytes in the file
    QTFileClose(qt);
  }
}

// Rows padded to 4 bytes, each picture's size listed on its own (a common
// muxer's uncompressed movies): 17 pixels take 52 bytes a row.
TEST_F(MovieReaderTest, PaddedRowsFollowEachPicturesOwnSize) {
  MovieTestMovie movie;
  movie.pictures.push_back(Pictures(17, 16, 24, 1));
  movie.pictures[0].rowPadding = 1;
  movie.pictures[0].sizeTable = true;
  const std::string path = Write("odd.mov", MakeMovie(movie));
  QTFileHandle* qt = QTFileOpen(path.c_str(), 0, 0, nullptr);
  ASSERT_NE(qt, nullptr);
  QTFileGet(qt);
  // 52 bytes by 16 rows. Without the padding it would be 816, so the count covers the stored bytes
  // and not just the pixels.
  EXPECT_EQ(qt->frameBytes, 832u);
  EXPECT_EQ(FramePixels(qt), MovieTestExpectedPixels(movie.pictures[0], 0));
  QTFileClose(qt);
}

// Sound that outlasts the pictures leaves their rate, count and times as
// the picture track gives them; the sound keeps its own length.
TEST_F(MovieReaderTest, RateAndFramesComeFromThePictureTrack) {
  // In the first case three pictures last 200 ms beside 1000 ms of sound; a rate worked out from
  // the movie's full length would give 3 a second instead of 600 / 40 = 15. In the second, 400 ms
  // stand beside 418 ms, a difference small enough to be missed by eye.
  struct Case {
    const char* label;
    uint32_t pictures, pictureDuration;  // of 600 a second
    uint32_t soundFrames;                // at 8000 a second
    uint32_t rateNum, rateDen;
  } cases[] = {
      {"15 a second beside a second of sound", 3, 40, 8000, 15, 1},
      {"25 a second beside sound 18 ms longer", 10, 24, 3344, 25, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MovieTestMovie movie;
    movie.pictures.push_back(Pictures(4, 2, 24, c.pictures));
    movie.pictures[0].durations.assign(c.pictures, c.pictureDuration);
    movie.sounds.push_back(Sound("sowt", 1, 16, 8000, c.soundFrames));
    const std::string path = Write("long.mov", MakeMovie(movie));
    QTFileHandle* qt = QTFileOpen(path.c_str(), 0, 0, nullptr);
    ASSERT_NE(qt, nullptr);
    EXPECT_EQ(qt->frameCount, c.pictures);
    EXPECT_EQ(qt->rateNum, c.rateNum);
    EXPECT_EQ(qt->rateDen, c.rateDen);
    for (uint32_t f = 0; f < c.pictures; ++f) {
      QTFileGet(qt);
      EXPECT_EQ(FramePixels(qt), MovieTestExpectedPixels(movie.pictures[0], f)) << "frame " << f;
    }
    QTFileClose(qt);
    QTSFileHandle* qts = QTSFileOpen(path.c_str(), 0, nullptr);
    ASSERT_NE(qts, nullptr);
    // 16-bit mono takes 2 bytes a frame, so the second case expects 6688 bytes, which the reads of
    // 4000 below fetch as one full and one short part.
    EXPECT_EQ(qts->totalBytes, uint64_t(c.soundFrames) * 2);
    EXPECT_EQ(ReadAllSound(qts, 4000).size(), size_t(c.soundFrames) * 2);
    QTSFileClose(qts);
  }
}

TEST_F(MovieReaderTest, PicturesOfUnevenLengthShowAtTheirTimes) {
  MovieTestMovie movie;
  movie.pictures.push_back(Pictures(2, 2, 24, 3));
  movie.pictures[0].durations = {24, 48, 24};  // 96 units: four frames of 24
  const std::string path = Write("uneven.mov", MakeMovie(movie));
  QTFileHandle* qt = QTFileOpen(path.c_str(), 0, 0, nullptr);
  ASSERT_NE(qt, nullptr);
  EXPECT_EQ(qt->frameCount, 3u);  // the samples count, whatever their lengths
  // Three samples over 96 units space the frames 32 apart. Picture 1 covers units 24 to 72 and so
  // is shown at both 32 and 64; picture 2 starts at 72, after the last frame time, and is not
  // shown.
  const uint32_t shown[] = {0, 1, 1};  // frames at 0, 32, 64
  for (uint32_t f = 0; f < 3; ++f) {
    QTFileGet(qt);
    EXPECT_EQ(FramePixels(qt), MovieTestExpectedPixels(movie.pictures[0], shown[f])) << f;
  }
  QTFileClose(qt);
}

TEST_F(MovieReaderTest, SoundComesOutAsTheSoundInputReadsIt) {
  // Each sound here lasts longer than one second, which the seek below relies on: a shorter one
  // would make the expected remainder wrap below zero.
  struct Case {
    const char* label;
    MovieTestSound sound;
    bool wideOffsets;
  };
  MovieTestSound bigFrames = Sound("twos", 2, 16, 11025, 30000);
  bigFrames.sizeIsFrameBytes = true;
  MovieTestSound oddChunks = Sound("raw ", 1, 8, 8000, 20000);
  // 20000 frames make 25 chunks of 777 and a last one of 575, so the reader has to cope with a
  // short final chunk.
  oddChunks.framesPerChunk = 777;
  const Case cases[] = {
      {"twos 16-bit stereo", Sound("twos", 2, 16, 22050, 50000), false},
      {"sowt 16-bit mono", Sound("sowt", 1, 16, 8000, 17001), false},
      {"raw 8-bit", Sound("raw ", 1, 8, 11025, 25000), false},
      {"twos 8-bit stereo", Sound("twos", 2, 8, 8000, 9000), true},
      {"frame-sized samples", bigFrames, false},
      {"odd chunks", oddChunks, true},
  };
  for (const Case& c : cases) {
    MovieTestMovie movie;
    movie.timeScale = 600;
    movie.sounds.push_back(c.sound);
    movie.wideOffsets = c.wideOffsets;
    const std::string path = Write("sound.mov", MakeMovie(movie));
    QTSFileHandle* qts = QTSFileOpen(path.c_str(), 0, &gfile_test::Record);
    ASSERT_NE(qts, nullptr) << c.label;
    EXPECT_EQ(qts->channels, c.sound.channels) << c.label;
    EXPECT_EQ(qts->bits, c.sound.bits) << c.label;
    EXPECT_EQ(qts->sampleRate, c.sound.rate) << c.label;
    const std::vector<uint8_t> expected = MovieTestExpectedPcm(c.sound);
    EXPECT_EQ(qts->totalBytes, expected.size()) << c.label;
    // The extra 6 bytes keep requests off round sizes. For 16-bit stereo the request is 4006
    // bytes, which is not a whole number of 4-byte frames.
    const std::vector<uint8_t> got = ReadAllSound(qts, 1000 * c.sound.channels * c.sound.bits / 8 + 6);
    EXPECT_EQ(got.size(), expected.size()) << c.label;
    EXPECT_TRUE(got == expected) << c.label;

    // From one second in, the frames from one second on.
    QTSFileGoto(qts, 1000);
    const std::vector<uint8_t> later = ReadAllSound(qts, 4096);
    const size_t second = size_t(c.sound.rate) * c.sound.channels * c.sound.bits / 8;
    // Has to stop the test on a mismatch, because the comparison below walks the expected bytes
    // for as long as the sound read.
    ASSERT_EQ(later.size(), expected.size() - second) << c.label;
    EXPECT_TRUE(std::equal(later.begin(), later.end(), expected.begin() + second)) << c.label;
    QTSFileClose(qts);
  }
}

// Byte order and sign as the sound input wants them, known values.
TEST_F(MovieReaderTest, SoundSamplesAreLittleEndianOrUnsigned) {
  struct Case {
    const char* format;
    uint32_t bits;
    // Big-endian "twos" samples of 16 bits have their bytes swapped, 12 34 to 34 12. Signed 8-bit
    // ones have the top bit flipped, so 00 becomes 80 and 80 becomes 00. The other two formats
    // pass unchanged.
    std::vector<uint8_t> stored, delivered;
  };
  const Case cases[] = {
      {"twos", 16, {0x12, 0x34, 0xFF, 0x80}, {0x34, 0x12, 0x80, 0xFF}},
      {"sowt", 16, {0x12, 0x34, 0xFF, 0x80}, {0x12, 0x34, 0xFF, 0x80}},
      {"twos", 8, {0x00, 0x7F, 0x80, 0xFF}, {0x80, 0xFF, 0x00, 0x7F}},
      {"raw ", 8, {0x00, 0x7F, 0x80, 0xFF}, {0x00, 0x7F, 0x80, 0xFF}},
  };
  for (const Case& c : cases) {
    MovieTestMovie movie;
    MovieTestSound s = Sound(c.format, 1, c.bits, 8000, 0);
    s.data = c.stored;
    // The sound is only two or four frames long, less than one unit of a 600-a-second clock; at
    // 8000 each frame is one unit.
    movie.timeScale = 8000;
    movie.sounds.push_back(s);
    const std::string path = Write("known.mov", MakeMovie(movie));
    QTSFileHandle* qts = QTSFileOpen(path.c_str(), 0, nullptr);
    ASSERT_NE(qts, nullptr) << c.format;
    EXPECT_EQ(ReadAllSound(qts, 64), c.delivered) << c.format << c.bits;
    QTSFileClose(qts);
  }
}

TEST_F(MovieReaderTest, EveryTrackOfAMultiTrackMovie) {
  MovieTestMovie movie;
  movie.pictures.push_back(Pictures(4, 4, 32, 10));
  // Ten pictures fall into chunks of 4, 4 and 2, while each sound makes ten chunks of 40 ms, so
  // the tracks' chunk tables do not line up.
  movie.pictures[0].picturesPerChunk = 4;
  movie.sounds.push_back(Sound("twos", 2, 16, 8000, 3200));
  movie.sounds.push_back(Sound("raw ", 1, 8, 11025, 4410));
  movie.sounds[0].framesPerChunk = 320;
  movie.sounds[1].framesPerChunk = 441;
  const std::string path = Write("multi.mov", MakeMovie(movie));

  QTFileHandle* qt = QTFileOpen(path.c_str(), 0, 0, nullptr);
  ASSERT_NE(qt, nullptr);
  EXPECT_EQ(qt->hasSound, 1u);
  EXPECT_EQ(qt->frameCount, 10u);
  for (uint32_t f = 0; f < 10; ++f) {
    QTFileGet(qt);
    EXPECT_EQ(FramePixels(qt), MovieTestExpectedPixels(movie.pictures[0], f)) << f;
  }
  QTFileClose(qt);

  // Sound tracks count from 1, and 0 means the first: tracks 0 and 1 both give sounds[0], track 2
  // gives sounds[1]. Track 3 has no sound behind it and is refused below.
  for (uint32_t track = 0; track <= 2; ++track) {
    QTSFileHandle* qts = QTSFileOpen(path.c_str(), track, nullptr);
    ASSERT_NE(qts, nullptr) << track;
    EXPECT_EQ(qts->videoLength, 10u);
    const MovieTestSound& s = movie.sounds[track == 2 ? 1 : 0];
    EXPECT_EQ(ReadAllSound(qts, 3000), MovieTestExpectedPcm(s)) << track;
    QTSFileClose(qts);
  }
  EXPECT_EQ(QTSFileOpen(path.c_str(), 3, nullptr), nullptr);
}

// Movies outside the subset, and damaged ones, are refused whole.
TEST_F(MovieReaderTest, MoviesOutsideTheSubsetAreRefused) {
  MovieTestMovie good;
  good.pictures.push_back(Pictures(4, 2, 24, 3));
  good.sounds.push_back(Sound("twos", 1, 16, 8000, 800));
  const std::vector<uint8_t> bytes = MakeMovie(good);
  // Swaps the first match for a name of the same length, so sizes and offsets elsewhere stay true
  // and the name is the only thing wrong. A name that is not found leaves the movie whole.
  auto replaced = [&](const char* from, const char* to) {
    std::vector<uint8_t> b = bytes;
    for (size_t i = 0; i + 4 <= b.size(); ++i)
      if (std::memcmp(&b[i], from, 4) == 0) {
        std::memcpy(&b[i], to, 4);
        break;
      }
    return b;
  };
  // A table atom whose field `at` bytes after its type says `value`.
  auto larger = [&](const char* type, size_t at, uint32_t value) {
    std::vector<uint8_t> b = bytes;
    for (size_t i = 0; i + 16 <= b.size(); ++i)
      if (std::memcmp(&b[i], type, 4) == 0) {
        for (int k = 0; k < 4; ++k) b[i + at + k] = uint8_t(value >> (24 - 8 * k));
        break;
      }
    return b;
  };
  MovieTestMovie sixteen = good;
  sixteen.pictures[0].depth = 16;
  // 4 by 2 pixels at 2 bytes each is 16 bytes, so the pictures are complete and only their depth
  // is outside the subset.
  sixteen.pictures[0].frames.assign(3, std::vector<uint8_t>(16, 1));
  MovieTestMovie silentVideo;  // a picture track without samples
  silentVideo.pictures.push_back(Pictures(4, 2, 24, 0));
  // Set by hand, since there are no samples to give the movie a length.
  silentVideo.duration = 600;
  struct Case {
    const char* label;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"compressed pictures", replaced("raw ", "jpeg")},
      {"16-bit pictures", MakeMovie(sixteen)},
      {"no movie atom", replaced("moov", "free")},
      {"no sample sizes", replaced("stsz", "free")},
      {"cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 40)},
      {"pictures past the end", larger("stsz", 8, 0x00100000)},
      {"chunk past the end", larger("stco", 12, 0x00100000)},
      {"not a movie", std::vector<uint8_t>(100, 1)},
      {"empty", {}},
      {"no pictures to show", MakeMovie(silentVideo)},
  };
  for (const Case& c : cases) {
    const std::string path = Write("bad.mov", c.file);
    // No handle comes back to close, so the block count in TearDown is what checks that a refusal
    // partway through frees its memory.
    EXPECT_EQ(QTFileOpen(path.c_str(), 0, 0, &gfile_test::Record), nullptr) << c.label;
  }
  // Compressed sound stops the sound open only.
  const std::string path = Write("mulaw.mov", replaced("twos", "ulaw"));
  EXPECT_EQ(QTSFileOpen(path.c_str(), 0, nullptr), nullptr);
  // The picture opens above were given the recorder, so this shows that the reader refuses without
  // a message and leaves reporting to its caller.
  EXPECT_TRUE(gfile_test::Messages().empty());
}

TEST_F(MovieReaderTest, EditListsThatMoveTheMediaAreRefused) {
  MovieTestMovie movie;
  movie.pictures.push_back(Pictures(4, 2, 24, 3));
  movie.plainEdits = true;
  std::vector<uint8_t> bytes = MakeMovie(movie);
  // The edit's media time: 24 instead of 0.
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], "elst", 4) == 0) {
      // Past the 4-byte type come 8 bytes of version, flags and entry count, then 4 of duration;
      // the media time follows, and + 3 is its low byte, as the field is big-endian. A start of 24
      // would skip into the media, where the plain edit list of the first test starts at 0.
      bytes[i + 4 + 8 + 4 + 3] = 24;
      break;
    }
  const std::string path = Write("edited.mov", bytes);
  EXPECT_EQ(QTFileOpen(path.c_str(), 0, 0, nullptr), nullptr);
}

// Through the graphics open: a movie the reader takes is a QuickTime
// input; one it refuses goes on through the probe order, as on a machine
// without QuickTime.
TEST_F(MovieReaderTest, TheGraphicsOpenTakesOrPassesMovies) {
  MovieTestMovie movie;
  movie.pictures.push_back(Pictures(6, 4, 32, 5));
  movie.sounds.push_back(Sound("sowt", 2, 16, 8000, 1600));  // as long as the pictures
  const std::string good = Write("clip.mov", MakeMovie(movie));
  GFileHandle* h = gfile_test::OpenPlain(good);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kGFileQuickTime);
  EXPECT_STREQ(h->kindText, "QuickTime");
  EXPECT_EQ(h->sourceWidth, 6u);
  EXPECT_EQ(h->sourceHeight, 4u);
  EXPECT_EQ(h->totalFrames, 5u);
  EXPECT_EQ(h->sourceRateNum, 25u);
  EXPECT_EQ(h->sourceRateDen, 1u);
  EXPECT_EQ(h->sourceDepth, 32u);
  EXPECT_EQ(h->hasSound, 1u);
  EXPECT_EQ(h->hasAlpha, 1u);
  // The handle carries the path of the file actually opened; after the bare-name open below it
  // must include the extension too.
  EXPECT_STREQ(h->name, good.c_str());
  GFileClose(h);

  // A bare name finds the movie with ".mov".
  h = gfile_test::OpenPlain(folder_.Path("clip"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kGFileQuickTime);
  EXPECT_STREQ(h->name, good.c_str());
  GFileClose(h);

  // Static so that the trace lambda can reach it without a capture; cleared because it outlives
  // the test and would keep steps from a repeated run.
  static std::vector<std::string> steps;
  steps.clear();
  MovieTestMovie jpeg = movie;
  std::vector<uint8_t> bytes = MakeMovie(jpeg);
  // The sound is "sowt", so "raw " names the pictures' format; the sound stays readable.
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], "raw ", 4) == 0) {
      std::memcpy(&bytes[i], "jpeg", 4);
      break;
    }
  const std::string refused = Write("other.mov", bytes);
  {
    // Scoped to this one open, so the trace is taken off again before the steps are looked at.
    const ScopedSeam trace(GFileSetProbeTraceForTest, [](const char* step) { steps.push_back(step); });
    EXPECT_EQ(gfile_test::OpenPlain(refused), nullptr);
  }
  // Only the last eight steps are compared. QuickTime is third among them, so the five after it
  // show that the refusal did not end the probing.
  const std::vector<std::string> tail(steps.end() - 8, steps.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"TIFF", "JPEG", "QuickTime", "DirectShow", "AVI", "PNG", "Sound", "RAWB"}));
  ASSERT_FALSE(gfile_test::Messages().empty());
  // Comes from the graphics open once every probe has failed, and names the path as it was asked
  // for.
  EXPECT_EQ(gfile_test::Messages().back().text, "Error opening: " + refused);
}

}  // namespace
