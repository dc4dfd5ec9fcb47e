// The palette helpers the frame fetch maps with: the nearest-entry search
// and its cache, the remap of input palettes, the BGRA copy, the system
// colours and the histogram adders.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/vexo_memory.h"
#include "media/pixels/palette.h"

namespace {

using Palette = std::vector<uint8_t>;

// Entry i is the grey i, i, i in red, green, blue order. Once the search drops to six bits, each
// run of four neighbours (0-3, 4-7 and so on) becomes one colour, which is where the ties in the
// tests come from.
Palette Grey() {
  Palette p(768);
  for (int i = 0; i < 256; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = uint8_t(i);
  return p;
}

void Set(Palette& p, int i, uint8_t r, uint8_t g, uint8_t b) {
  p[3 * i] = r, p[3 * i + 1] = g, p[3 * i + 2] = b;
}

// The context holds bare pointers to the palette's bytes and to the cache, so a test may overwrite
// entries in place but must not resize the palette. The cache is usable straight from
// NearestCacheMake and goes back through MemFreeAligned.
struct NearestFixture : ::testing::Test {
  Palette palette = Grey();
  uint8_t* cache = NearestCacheMake();
  PixelContext context;
  NearestFixture() {
    context.OutputPalette = palette.data();
    context.NearestCache = cache;
    context.FirstEntry = 0;
    context.EntryCount = 256;
  }
  ~NearestFixture() override { MemFreeAligned(cache); }
};

// The index is one value times 64 plus the other, and the order doesn't matter: 20 and 17 give 3 x
// 3 = 9. The largest square, 3969, fits 16 bits.
TEST(PaletteSquares, HoldTheSquaredDifferenceOfSixBitValues) {
  const uint16_t* squares = PaletteSquares();
  EXPECT_EQ(squares[(63 << 6) + 0], 63 * 63);
  EXPECT_EQ(squares[(0 << 6) + 63], 63 * 63);
  EXPECT_EQ(squares[(20 << 6) + 17], 9);
  EXPECT_EQ(squares[(5 << 6) + 5], 0);
}

TEST_F(NearestFixture, FirstOfEqualDistancesWinsAndTheRangeIsKept) {
  // Grey 6 is 6-bit 1: entries 4-7 are all exact and the first wins.
  EXPECT_EQ(NearestPaletteIndex(&context, PaletteColour18(6, 6, 6)), 4);
  // Only entries 100-109 allowed: white goes to the brightest of them that
  // comes first among equals (108 and 109 share 6-bit 27).
  NearestCacheClear(cache);
  context.FirstEntry = 100;
  context.EntryCount = 10;
  EXPECT_EQ(NearestPaletteIndex(&context, PaletteColour18(255, 255, 255)), 108);
  EXPECT_EQ(NearestPaletteIndex(&context, PaletteColour18(0, 0, 0)), 100);
}

// The cache doesn't notice palette edits: after red moves from entry 200 to entry 10, the old
// answer stands until NearestCacheClear. Whoever changes the palette must clear the cache too.
TEST_F(NearestFixture, AnswersFromTheCacheUntilItIsCleared) {
  const uint32_t red = PaletteColour18(255, 0, 0);
  Set(palette, 200, 255, 0, 0);
  EXPECT_EQ(NearestPaletteIndex(&context, red), 200);
  Set(palette, 200, 0, 0, 0);
  Set(palette, 10, 255, 0, 0);
  EXPECT_EQ(NearestPaletteIndex(&context, red), 200) << "the cache remembers";
  NearestCacheClear(cache);
  EXPECT_EQ(NearestPaletteIndex(&context, red), 10);
}

TEST_F(NearestFixture, ARangeBeyondThePaletteIsClipped) {
  // Entries 250-349 are cut to 250-255; 252 is the first whose six-bit value is 63.
  context.FirstEntry = 250;
  context.EntryCount = 100;
  EXPECT_EQ(NearestPaletteIndex(&context, PaletteColour18(255, 255, 255)), 252);
  // Without a cache every call searches, so the answer 252 just stored for white can't come back
  // here.
  context.NearestCache = nullptr;
  // The count runs from the unclipped start: -5 to 2 leaves entries 0-2. Moving the start to 0 and
  // keeping all 8 would let in entries 4-7, which are brighter, and give 4.
  context.FirstEntry = -5;
  context.EntryCount = 8;
  EXPECT_EQ(NearestPaletteIndex(&context, PaletteColour18(255, 255, 255)), 0) << "entries 0-2: 6-bit 0, first wins";
}

TEST(RemapPalette, ColourDecidesAndTheIndexBreaksTies) {
  Palette out(768, 0), in(768, 0);
  // Output entries 20-29 hold red at 22 and 27, green at 25; the rest black.
  Set(out, 22, 255, 0, 0);
  Set(out, 27, 255, 0, 0);
  Set(out, 25, 0, 255, 0);
  Set(in, 26, 255, 0, 0);  // inside the range: 27 is nearer in index than 22
  Set(in, 23, 255, 0, 0);  // inside: 22 is nearer
  Set(in, 5, 255, 0, 0);   // outside: the index distance still counts, 22
  Set(in, 200, 255, 0, 0); // and here 27
  Set(in, 21, 0, 250, 0);  // not exact: the nearest colour
  std::vector<uint8_t> remap(256);
  // The results are whole palette indices, not offsets from 20.
  RemapPalette(remap.data(), out.data(), in.data(), 20, 10);
  EXPECT_EQ(remap[26], 27);
  EXPECT_EQ(remap[23], 22);
  EXPECT_EQ(remap[5], 22);
  EXPECT_EQ(remap[200], 27);
  EXPECT_EQ(remap[21], 25);
  EXPECT_EQ(remap[24], 24) << "black on black at its own index";
  EXPECT_EQ(remap[0], 20) << "black outside the range: the range start";
  for (int j = 0; j < 256; ++j) {
    EXPECT_GE(remap[size_t(j)], 20) << j;
    EXPECT_LT(remap[size_t(j)], 30) << j;
  }
}

TEST(RemapPalette, WrapsRoundTheRangeFromTheInputIndex) {
  Palette out(768, 0), in(768, 0);
  Set(out, 10, 9, 9, 9);  // two equal greys at the range ends
  Set(out, 19, 9, 9, 9);
  Set(in, 18, 9, 9, 9);
  Set(in, 11, 9, 9, 9);
  std::vector<uint8_t> remap(256);
  // Input 18 is one step from 19 but eight from 10, or two by going round the end; input 11
  // mirrors this.
  RemapPalette(remap.data(), out.data(), in.data(), 10, 10);
  EXPECT_EQ(remap[18], 19);
  EXPECT_EQ(remap[11], 10);
}

TEST(PaletteFromBGRA, CopiesAndSaysWhetherAnythingChanged) {
  // The fourth byte of each pixel, 99, is skipped: the second pixel lands at p[3], not p[4].
  const uint8_t bgra[8] = {1, 2, 3, 99, 4, 5, 6, 99};
  Palette p(768, 0);
  EXPECT_TRUE(PaletteFromBGRA(bgra, 2, p.data()));
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(p[2], 1);
  EXPECT_EQ(p[3], 6);
  EXPECT_EQ(p[5], 4);
  EXPECT_EQ(p[6], 0) << "entries past the count are left";
  EXPECT_FALSE(PaletteFromBGRA(bgra, 2, p.data()));
}

TEST(PaletteSystemColours, FillTheTwentyStaticEntriesOnly) {
  // 77 marks untouched bytes, so the last loop can tell that entries 10-245 were left alone.
  Palette p(768, 77);
  PaletteWriteSystemColours(p.data());
  // Each row is an entry number, then its red, green and blue.
  const uint8_t expected[][4] = {{0, 0, 0, 0},         {1, 128, 0, 0},      {7, 192, 192, 192},
                                 {8, 192, 220, 192},   {9, 166, 202, 240},  {246, 255, 251, 240},
                                 {247, 160, 160, 164}, {248, 128, 128, 128}, {255, 255, 255, 255}};
  for (const auto& e : expected) {
    EXPECT_EQ(p[3 * e[0]], e[1]) << int(e[0]);
    EXPECT_EQ(p[3 * e[0] + 1], e[2]) << int(e[0]);
    EXPECT_EQ(p[3 * e[0] + 2], e[3]) << int(e[0]);
  }
  for (int i = 10; i < 246; ++i) EXPECT_EQ(p[3 * i], 77) << i;
}

struct HistogramFixture : ::testing::Test {
  std::vector<uint32_t> histogram = std::vector<uint32_t>(kPaletteColours18);
};

TEST_F(HistogramFixture, EveryDepthCountsTheTopSixBits) {
  Palette palette(768, 0);
  Set(palette, 3, 255, 128, 7);
  Set(palette, 12, 8, 4, 0);
  const uint32_t a = PaletteColour18(255, 128, 7), b = PaletteColour18(8, 4, 0);
  const uint8_t row8[] = {3, 12, 3};
  // The last argument counts pixels, not bytes. Colour a gains two here, one from the 4-bit row
  // and one from the 24-bit row; b gains one each from the 8-, 4- and 32-bit rows.
  HistogramAddRow8(histogram.data(), palette.data(), row8, 3);
  const uint8_t row4[] = {0x3C};  // 3, then 12
  HistogramAddRow4(histogram.data(), palette.data(), row4, 2);
  const uint8_t row24[] = {7, 128, 255};  // blue, green, red
  HistogramAddRow24(histogram.data(), row24, 1);
  const uint8_t row32[] = {0, 4, 8, 0xFF};
  HistogramAddRow32(histogram.data(), row32, 1);
  EXPECT_EQ(histogram[a], 4u);
  EXPECT_EQ(histogram[b], 3u);
  // 5-5-5 red 31, green 16, blue 1: doubled to 62, 32, 2.
  const uint16_t v = uint16_t(31 << 10 | 16 << 5 | 1);
  // The low byte comes first in memory.
  const uint8_t row16[] = {uint8_t(v), uint8_t(v >> 8)};
  HistogramAddRow16(histogram.data(), row16, 1);
  EXPECT_EQ(histogram[62u << 12 | 32u << 6 | 2u], 1u);
}

TEST_F(HistogramFixture, CountsSaturateInsteadOfWrapping) {
  histogram[5] = 0xFFFFFFF0u;
  // A plain 32-bit sum would wrap round to 84.
  HistogramAdd(histogram.data(), 5, 100);
  EXPECT_EQ(histogram[5], 0xFFFFFFFFu);
  const uint8_t row24[] = {0, 0, 0};
  histogram[0] = 0xFFFFFFFFu;
  HistogramAddRow24(histogram.data(), row24, 1);
  EXPECT_EQ(histogram[0], 0xFFFFFFFFu);
  // The low 32 bits of this count are all zero, so cutting it to 32 bits before adding would leave
  // the entry at 0.
  HistogramAdd(histogram.data(), 7, uint64_t(1) << 40);
  EXPECT_EQ(histogram[7], 0xFFFFFFFFu);
}

}  // namespace
