// The FLI/FLC reader on hand-made files: every chunk kind against golden
// frames, periods, sizes and refusals, seeking, and damaged files.
#include <gtest/gtest.h>

#include <string>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "include/zelutil/flic.h"
#include "tests/media/formats/flic/flic_test_file.h"
#include "tests/support/encoder/encoder_fixtures.h"

namespace {

using namespace flic_test;

// Writes hand-made FLI and FLC files to a scratch folder, opens them through the ZELFlic calls and
// compares the decoded pixels byte by byte. Many frames hold only changes, so one buffer is passed
// through successive ZELFlicGetNext and ZELFlicGoto calls and carries the picture forward. A
// result of 1 means success, 2 success with a palette chunk met, and 0 a failure. Live memory
// blocks are compared around each test, so a handle that opened has to be closed.
class FlicReader : public ::testing::Test {
 protected:
  std::string Write(const Bytes& bytes, const std::string& name = "clip.flc") {
    const std::string path = folder_.Path(name);
    WriteWholeFile(path, bytes);
    return path;
  }
  ZELFlicHandle* Open(const Bytes& bytes) { return ZELFlicOpen(Write(bytes).c_str()); }
  // Filled with 0xEE rather than zero, so pixels or padding that the reader should clear but
  // leaves alone show up in the comparisons.
  static Bytes Buffer(const ZELFlicHandle* h) { return Bytes(size_t(h->paddedWidth) * h->paddedHeight, 0xEE); }
  void TearDown() override { EXPECT_EQ(MemGetStats().liveBlocks, live_); }

  ScratchFolder folder_;
  // Initialised after folder_, in declaration order, and compared before folder_ is destroyed, so
  // any blocks the folder holds count on both sides.
  uint64_t live_ = MemGetStats().liveBlocks;
};

// A 5 x 3 FLI (rows of 8) with one frame per chunk kind the writer never
// makes, and a word delta at an odd width.
Bytes ChunkTourFli() {
  Header h;
  h.magic = 0xAF11;
  h.width = 5;
  h.height = 3;
  h.speed = 5;
  Bytes literal;
  for (uint8_t v = 1; v <= 15; ++v) literal.push_back(v);
  // Frame 2 starts at row 1: skip 1, then 0xFD (-3) repeats 0x77 three times; row 2 takes A and B,
  // skips 2 and sets C in column 4. Frame 4 has the opposite signs: 5, 9 is a run of five 9s and
  // 0xFE (-2) copies two bytes, after a packet count of 0 that is ignored. Frame 5 reads words:
  // 0xFFFF (-1) skips row 0, 0x805A puts 0x5A in the last column, and 2, 0xFF writes 0x11 0x22
  // once at column 2.
  const std::vector<Frame> frames = {
      {{{18, {1, 2, 3, 4}},  // a stamp: skipped
        {11, {2, 0, 0, 2, 63, 0, 32, 1, 2, 3, 3, 1, 10, 20, 30}},
        {16, literal}}},
      {{{12, {1, 0, 2, 0, 1, 1, 0xFD, 0x77, 2, 0, 2, 0xA, 0xB, 2, 1, 0xC}}}},
      {{{13, {}}}},
      {{{15, {0, 5, 9, 0, 0xFE, 1, 2, 3, 4, 0, 0xFB, 5, 6, 7, 8, 9}}}},
      {{{7, {2, 0, 0xFF, 0xFF, 0x5A, 0x80, 1, 0, 2, 0xFF, 0x11, 0x22, 1, 0, 0, 2, 1, 2, 3, 4}}}},
  };
  return MakeFlic(h, frames);
}

// Each picture is 8 x 4 after padding, with columns 5 to 7 and row 3 at zero. Row 0 of the last
// one is still the run from frame 4.
const Bytes kTourGolden[] = {
    {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 2, 3, 4, 5, 0, 0, 0, 6, 0x77, 0x77, 0x77, 10, 0, 0, 0, 0xA, 0xB, 13, 14, 0xC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    Bytes(32, 0),
    {9, 9, 9, 9, 9, 0, 0, 0, 1, 2, 4, 4, 4, 0, 0, 0, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {9, 9, 9, 9, 9, 0, 0, 0, 1, 2, 0x11, 0x22, 0x5A, 0, 0, 0, 1, 2, 3, 4, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

TEST_F(FlicReader, EveryChunkKindDecodesToItsGoldenFrame) {
  ZELFlicHandle* h = Open(ChunkTourFli());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->width, 5u);
  EXPECT_EQ(h->height, 3u);
  EXPECT_EQ(h->paddedWidth, 8u);
  EXPECT_EQ(h->paddedHeight, 4u);
  EXPECT_EQ(h->frames, 5u);
  Bytes buffer = Buffer(h);
  for (int f = 0; f < 5; ++f) {
    EXPECT_EQ(ZELFlicGetNext(h, buffer.data()), f == 0 ? 2 : 1) << f;
    EXPECT_EQ(buffer, kTourGolden[f]) << "frame " << f + 1;
  }
  // The six-bit palette is widened as (v << 2) | (v >> 4), skips count entries.
  const uint8_t* palette = ZELFlicGetPalette(h);
  // 32 becomes 128 | 2 = 130 and 20 becomes 80 | 1 = 81. The first packet fills entries 0 and 1,
  // then a skip of 3 leads to entry 5, bytes 15 to 17.
  const uint8_t expected[18] = {255, 0, 130, 4, 8, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 81, 121};
  EXPECT_EQ(Bytes(palette, palette + 18), Bytes(expected, expected + 18));
  // Past the last frame the file starts over at frame 1.
  EXPECT_EQ(ZELFlicGetNext(h, buffer.data()), 2);
  EXPECT_EQ(buffer, kTourGolden[0]);
  ZELFlicClose(h);
}

// A jump reports 2 if a palette was met on the way. Going from 5 back to 2 starts over at frame 1
// and meets it again, while 99 is held to 5 and decodes frames 3 to 5, which have none.
TEST_F(FlicReader, GotoDecodesForwardAndStartsOverBackward) {
  ZELFlicHandle* h = Open(ChunkTourFli());
  ASSERT_NE(h, nullptr);
  Bytes buffer = Buffer(h);
  EXPECT_EQ(ZELFlicGoto(h, 4, buffer.data()), 2);  // frame 1's palette was met
  EXPECT_EQ(buffer, kTourGolden[3]);
  EXPECT_EQ(ZELFlicGoto(h, 5, buffer.data()), 1);
  EXPECT_EQ(buffer, kTourGolden[4]);
  EXPECT_EQ(ZELFlicGoto(h, 2, buffer.data()), 2);
  EXPECT_EQ(buffer, kTourGolden[1]);
  EXPECT_EQ(ZELFlicGoto(h, 99, buffer.data()), 1);  // held to the frame count
  EXPECT_EQ(buffer, kTourGolden[4]);
  EXPECT_EQ(h->currentFrame, 5u);
  ZELFlicClose(h);
}

TEST_F(FlicReader, EightBitPaletteAndStartingOverZeroesTheBuffer) {
  // One packet, skip 0, and a count byte of 0 that stands for 256 entries. The three channels
  // differ, so a swapped order would show.
  Bytes whole = {1, 0, 0, 0};
  for (uint32_t i = 0; i < 256; ++i) whole.insert(whole.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i ^ 0x55)});
  Header header;
  header.width = 4;
  header.height = 2;
  const Bytes file = MakeFlic(header, {
                                          {{{4, whole}, {12, {0, 0, 1, 0, 1, 1, 1, 5}}}},
                                          {{{4, {0, 0}}, {12, {1, 0, 1, 0, 1, 2, 1, 6}}}},
                                          {{}},
                                      });
  ZELFlicHandle* h = Open(file);
  ASSERT_NE(h, nullptr);
  Bytes buffer = Buffer(h);
  EXPECT_EQ(ZELFlicGetNext(h, buffer.data()), 2);
  const uint8_t* palette = ZELFlicGetPalette(h);
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(palette[3 * i], i);
    ASSERT_EQ(palette[3 * i + 1], 255 - i);
    ASSERT_EQ(palette[3 * i + 2], i ^ 0x55);
  }
  EXPECT_EQ(ZELFlicGetNext(h, buffer.data()), 2);  // an empty palette chunk still counts
  EXPECT_EQ(ZELFlicGetNext(h, buffer.data()), 1);  // a frame of no chunks
  // Height 2 is padded to 4, giving 16 bytes. Zeros where Buffer put 0xEE show that the first
  // frame clears the buffer before its delta.
  Bytes expected(16, 0);
  expected[1] = 5;
  expected[4 + 2] = 6;
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(ZELFlicGetNext(h, buffer.data()), 2);
  expected[4 + 2] = 0;  // the delta of frame 1 lands on a zeroed buffer
  EXPECT_EQ(buffer, expected);
  ZELFlicClose(h);
}

TEST_F(FlicReader, OddWidthsDecodeIntoPaddedRowsWithZeroPadding) {
  Header header;
  header.width = 321;
  header.height = 2;
  Bytes runs;
  for (int row = 0; row < 2; ++row) runs.insert(runs.end(), {0, 127, 'a', 127, 'b', 67, 'c'});
  // A word at column 320 spills into column 321, which the reader clears.
  const Bytes delta = {1, 0, 2, 0, 254, 0, 66, 0xFF, 9, 9};
  // The delta reaches column 320 in two packets because a skip is one byte: 254 with nothing to
  // copy, then 66 and one repeated word of two 9s.
  ZELFlicHandle* h = Open(MakeFlic(header, {{{{15, runs}}}, {{{7, delta}}}}));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->paddedWidth, 324u);
  Bytes buffer = Buffer(h);
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(ZELFlicGetNext(h, buffer.data()), 1);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 324; ++x) {
        uint8_t want = 0;
        if (y < 2 && x < 321) want = x < 127 ? 'a' : x < 254 ? 'b' : 'c';
        if (f == 1 && y == 0 && x == 320) want = 9;
        ASSERT_EQ(buffer[y * 324 + x], want) << "frame " << f << " at " << x << "," << y;
      }
  }
  ZELFlicClose(h);
}

TEST_F(FlicReader, PeriodsFromSpeedAndTheExactField) {
  // Periods are negative and count hundredths of a millisecond: an FLC speed of 40 gives -4000.
  // The exact field wins when it agrees with the whole milliseconds, as -3336 does with 33, or
  // when the speed is 0. With no usable speed or exact value the period is -20000. An FLI speed of
  // 5 gives 5 * 100000 / 70 = 7142.
  struct Case {
    uint16_t magic;
    uint32_t speed, exact;
    int32_t period;
  } cases[] = {
      {0xAF12, 40, 0, -4000},
      {0xAF12, 0, 0, -20000},
      {0xAF12, 30001, 0, -20000},
      {0xAF12, 30000, 0, -3000000},
      {0xAF12, 33, uint32_t(-3336), -3336},
      {0xAF12, 33, uint32_t(-3400), -3300},        // disagrees with the speed
      {0xAF12, 33, 0x464C4942, -3300},             // a creator id, not a period
      {0xAF12, 0, uint32_t(-50), -50},             // an exact period below a millisecond
      {0xAF11, 5, 0, -7142},                       // 1/70 seconds, truncated
      {0xAF11, 0, 0, -20000},
      {0xAF11, 0x00010005, 0, -7142},              // FLI speeds have 16 bits
      {0xAF11, 65535, 0, -93621428},
  };
  for (const Case& c : cases) {
    Header header;
    header.magic = c.magic;
    header.speed = c.speed;
    header.exactPeriod = c.exact;
    ZELFlicHandle* h = Open(MakeFlic(header, {{}}));
    ASSERT_NE(h, nullptr) << c.speed;
    EXPECT_EQ(h->period, c.period) << std::hex << c.magic << std::dec << " speed " << c.speed;
    ZELFlicClose(h);
  }
}

TEST_F(FlicReader, RefusesWhatItCannotHold) {
  // The FLC width limit of 8192 is tried from both sides. Depth matters for FLC alone: the FLI row
  // with depth 0 has to open.
  struct Case {
    const char* what;
    uint16_t magic, width, height, depth;
    bool opens;
  } cases[] = {
      {"FLC 8192 wide", 0xAF12, 8192, 1, 8, true},
      {"FLC 8193 wide", 0xAF12, 8193, 1, 8, false},
      {"FLC 8193 high", 0xAF12, 1, 8193, 8, false},
      {"FLC 16-bit", 0xAF12, 8, 4, 16, false},
      {"FLI any depth", 0xAF11, 8, 4, 0, true},
      {"FLI 9000 wide", 0xAF11, 9000, 2, 8, false},
      {"FLI 65535 high", 0xAF11, 4, 65535, 8, false},
      {"FLI no height", 0xAF11, 4, 0, 8, false},
      {"FLC no width", 0xAF12, 0, 4, 8, false},
      {"other magic", 0xAF13, 8, 4, 8, false},
  };
  for (const Case& c : cases) {
    Header header;
    header.magic = c.magic;
    header.width = c.width;
    header.height = c.height;
    header.depth = c.depth;
    ZELFlicHandle* h = Open(MakeFlic(header, {}));
    EXPECT_EQ(h != nullptr, c.opens) << c.what;
    // Refused rows arrive here with a null handle, so ZELFlicClose has to accept null.
    ZELFlicClose(h);
  }
  Bytes shortHeader = MakeFlic(Header{}, {});
  shortHeader.resize(127);
  EXPECT_EQ(Open(shortHeader), nullptr);
  EXPECT_EQ(ZELFlicOpen(folder_.Path("missing.flc").c_str()), nullptr);
  EXPECT_EQ(ZELFlicGetNext(nullptr, nullptr), 0);
  EXPECT_EQ(ZELFlicGoto(nullptr, 1, nullptr), 0);
  EXPECT_EQ(ZELFlicGetName(nullptr, nullptr), nullptr);
}

TEST_F(FlicReader, NamesWithoutExtensionTryFlcThenFli) {
  Header fli;
  fli.magic = 0xAF11;
  Write(MakeFlic(Header{}, {{}}), "movie.flc");
  Write(MakeFlic(fli, {{}}), "old.fli");
  ZELFlicHandle* movie = ZELFlicOpen(folder_.Path("movie").c_str());
  ZELFlicHandle* old = ZELFlicOpen(folder_.Path("old").c_str());
  ASSERT_NE(movie, nullptr);
  ASSERT_NE(old, nullptr);
  char name[kZELFileNameSize];
  EXPECT_EQ(std::string(ZELFlicGetName(movie, name)), folder_.Path("movie.flc"));
  EXPECT_EQ(std::string(name), folder_.Path("movie.flc"));
  EXPECT_EQ(std::string(ZELFlicGetName(old, nullptr)), folder_.Path("old.fli"));
  ZELFlicClose(movie);
  ZELFlicClose(old);
  EXPECT_EQ(ZELFlicOpen(folder_.Path("movie.fli").c_str()), nullptr);  // an extension is taken as given
}

TEST_F(FlicReader, GotoOnATruncatedFileReturnsAtOnce) {
  Header header;
  header.frames = 100;  // two are there
  header.width = 4;
  header.height = 1;
  ZELFlicHandle* h = Open(MakeFlic(header, {{{{16, {1, 2, 3, 4}}}}, {{{16, {5, 6, 7, 8}}}}}));
  ASSERT_NE(h, nullptr);
  Bytes buffer = Buffer(h);
  // Frame 50 lies within the header's count of 100, so it is not held back; decoding stops after
  // the two frames that exist, and currentFrame stays at 2.
  EXPECT_EQ(ZELFlicGoto(h, 50, buffer.data()), 0);
  EXPECT_EQ(h->currentFrame, 2u);
  EXPECT_EQ(ZELFlicGetNext(h, buffer.data()), 1);  // no frame header left: the buffer stays
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{5, 6, 7, 8}));
  EXPECT_EQ(ZELFlicGoto(h, 1, buffer.data()), 1);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{1, 2, 3, 4}));
  ZELFlicClose(h);
}

TEST_F(FlicReader, FirstFrameOffsetInsideTheHeaderMeansRightAfterIt) {
  Header header;
  header.width = 4;
  header.height = 1;
  Bytes file = MakeFlic(header, {{{{16, {1, 2, 3, 4}}}}});
  // Offset 80 holds the position of the first frame; 0 would point at the file header itself, so
  // the reader uses 128 instead.
  Set32(file, 80, 0);
  ZELFlicHandle* h = Open(file);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->firstFrameOffset, 128u);
  Bytes buffer = Buffer(h);
  EXPECT_EQ(ZELFlicGetNext(h, buffer.data()), 1);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{1, 2, 3, 4}));
  ZELFlicClose(h);
}

TEST_F(FlicReader, DamagedFramesAndChunksStayInsideTheirData) {
  Header header;
  header.width = 5;
  header.height = 3;
  const Bytes full(15, 7);
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    Bytes last;  // the last frame's first 15 pixels of rows 0-2 (pitch 8)
  };
  const Bytes sevens = {7, 7, 7, 7, 7, 0, 0, 0, 7, 7, 7, 7, 7, 0, 0, 0, 7, 7, 7, 7, 7, 0, 0, 0};
  Bytes partial(24, 0);
  // Six data bytes cover the five pixels of row 0 and the first of row 1, index 8; the rest stays
  // zero.
  for (size_t x = 0; x < 5; ++x) partial[x] = 3;
  partial[8] = 3;
  Frame huge{{{16, full}}};
  huge.sizeField = 0xFFFFFFF0u;  // far more than the file holds
  Frame tooMany{{{16, full}}};
  tooMany.chunkCount = 40;
  // A size of 3 gives no usable way to the next chunk, so the literal after it is not drawn and
  // the cleared buffer stays zero.
  Frame tiny{{{16, {}, 3}, {16, full}}};  // a chunk smaller than its header ends the frame
  Frame shortChunk{{{16, Bytes(6, 3), 1000}}};
  Bytes pastTheEnd = {1, 0, 250, 10};  // ten entries from 250 on
  for (uint8_t v = 0; v < 30; ++v) pastTheEnd.push_back(v);
  Frame outside{{{4, pastTheEnd},
                 {12, {0xFF, 0x7F, 1, 0, 1, 0, 0x85, 9}},               // a first line past the end
                 {7, {2, 0, 0x00, 0xC0, 0, 0, 1, 0, 0x80, 1, 0, 0}},   // a line skip past the end
                 {16, full}}};
  const Case cases[] = {
      {"frame size past the end", {{{{16, Bytes(15, 1)}}}, huge}, sevens},
      {"more chunks than present", {tooMany}, sevens},
      {"chunk smaller than its header", {tiny}, Bytes(24, 0)},
      {"chunk larger than the frame", {shortChunk}, partial},
      {"writes outside buffer and palette", {outside}, sevens},
  };
  for (const Case& c : cases) {
    ZELFlicHandle* h = Open(MakeFlic(header, c.frames));
    ASSERT_NE(h, nullptr) << c.what;
    Bytes buffer = Buffer(h);
    for (size_t f = 0; f < c.frames.size(); ++f) ZELFlicGetNext(h, buffer.data());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 24), c.last) << c.what;
    EXPECT_EQ(Bytes(buffer.begin() + 24, buffer.end()), Bytes(8, 0)) << c.what;
    ZELFlicClose(h);
  }
}

}  // namespace
