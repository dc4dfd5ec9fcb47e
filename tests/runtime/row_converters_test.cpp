// zel-test: 32bit
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "runtime/converter_select.h"
#include "runtime/row_converters.h"
#include "runtime/row_converters_mmx.h"
#include "tests/runtime/conv_test_reference.h"

namespace {

using namespace convref;

// Converts one pixel pair (or pixel) of constant planes through the copy
// and answers the pixel value at plane column x of plane row r.
uint32_t ConvertFlat(int type, bool mmx, int y, int u, int v, int x = 0, int r = 0) {
  Frame f(16, 4, false, 0, 1);
  std::fill(f.Y.begin(), f.Y.end(), uint8_t(y));
  std::fill(f.Cb.begin(), f.Cb.end(), uint8_t(u));
  std::fill(f.Cr.begin(), f.Cr.end(), uint8_t(v));
  // The scope must be set before the copy, because the converter family is chosen by the setting
  // in force when the copy runs.
  MmxScope scope(mmx);
  const int bpp = BytesOf(type);
  std::vector<uint8_t> out(size_t(16 * bpp * 4), 0);
  VexoCopyToBufferRect(&f.handle, out.data(), 16 * bpp, 4, 0, 0, 0, 0, 16, 4, uint32_t(type));
  // Only `bpp` bytes are copied in, so starting from 0 leaves the upper bytes clear and lets
  // narrow layouts be compared as plain numbers.
  uint32_t p = 0;
  std::memcpy(&p, out.data() + size_t(r) * 16 * bpp + size_t(x) * bpp, size_t(bpp));
  return p;
}

struct Rgb {
  int r, g, b;
};
// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; 0x00828381 gives {130,
// 131, 129}. Whatever is in the top byte is dropped.
Rgb Split32(uint32_t p) { return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}; }

TEST(RowConvFormulas, WorkedExamplesOfBothFamilies) {
  struct Case {
    int y, u, v;
    // Expected values are kept per family because the two round differently even with neutral
    // chroma: at luma 128 red is 130 in the MMX form and 128 in the plain one, while green and
    // blue agree.
    Rgb mmx, plain;
  } cases[] = {
      {128, 128, 128, {130, 131, 129}, {128, 131, 129}},
      {16, 128, 128, {0, 1, 0}, {0, 1, 0}},
      {235, 128, 128, {254, 255, 254}, {253, 255, 254}},
  };
  for (const Case& c : cases) {
    const Rgb p = Split32(ConvertFlat(3, false, c.y, c.u, c.v));
    EXPECT_EQ(p.r, c.plain.r) << c.y;
    EXPECT_EQ(p.g, c.plain.g) << c.y;
    EXPECT_EQ(p.b, c.plain.b) << c.y;
    if (!HaveMmx()) continue;
    const Rgb m = Split32(ConvertFlat(3, true, c.y, c.u, c.v));
    EXPECT_EQ(m.r, c.mmx.r) << c.y;
    EXPECT_EQ(m.g, c.mmx.g) << c.y;
    EXPECT_EQ(m.b, c.mmx.b) << c.y;
  }
}

TEST(RowConvFormulas, PlainTablesHoldTheirEdgeEntries) {
  MmxScope scope(false);
  // The pixel is thrown away; the call is here so that a plain conversion has run before the
  // tables are read.
  ConvertFlat(3, false, 128, 128, 128);
  // Chroma is centred on entry 128, with 128 entries below it and 127 above, so the two ends are
  // not mirror images: -52 against 51.
  EXPECT_EQ(ChromaTermTable[0], -52);
  EXPECT_EQ(ChromaTermTable[128], 0);
  EXPECT_EQ(ChromaTermTable[255], 51);
  EXPECT_EQ(LumaTable[15], 0);
  EXPECT_EQ(LumaTable[234], 254);
  EXPECT_EQ(LumaTable[235], 255);
}

// Every RGB layout, every pixel value class that reaches the clamp table's
// extremes (dark luma with low chroma, bright luma with high chroma), both
// dither rows and all four lanes: exact against the formulas.
TEST(RowConvFormulas, ExtremesOfEveryRgbLayoutMatchTheFormulas) {
  // The lists straddle the nominal limits, such as 234 and 235 for luma, and give 8 * 8 * 8 = 512
  // flat colours for each layout and family.
  const int ys[] = {0, 5, 16, 20, 128, 234, 235, 255};
  const int cs[] = {0, 1, 2, 16, 128, 240, 254, 255};
  for (int mmx = 0; mmx < 2; ++mmx) {
    if (mmx && !HaveMmx()) continue;
    // Layouts 0 to 12 are the RGB ones; 13 to 15 are the YUV formats, which the random-plane test
    // below covers.
    for (int type = 0; type <= 12; ++type) {
      for (int y : ys)
        for (int u : cs)
          for (int v : cs) {
            Frame f(16, 4, false, 0, 1);
            std::fill(f.Y.begin(), f.Y.end(), uint8_t(y));
            std::fill(f.Cb.begin(), f.Cb.end(), uint8_t(u));
            std::fill(f.Cr.begin(), f.Cr.end(), uint8_t(v));
            MmxScope scope(mmx != 0);
            const int bpp = BytesOf(type);
            std::vector<uint8_t> out(size_t(16 * bpp * 2), 0);
            VexoCopyToBufferRect(&f.handle, out.data(), 16 * bpp, 2, 0, 0, 0, 0, 16, 2, uint32_t(type));
            for (int r = 0; r < 2; ++r)
              for (int x = 0; x < 4; ++x) {
                uint32_t got = 0;
                std::memcpy(&got, out.data() + size_t(r) * 16 * bpp + size_t(x) * bpp, size_t(bpp));
                // The mask cuts the model's value to the bytes that `got` can hold, for example
                // 0xFFFFFF for 3 bytes. Four bytes need their own branch, since shifting a 32-bit
                // 1 by 32 is undefined.
                const uint32_t want = RgbPixel(type, mmx != 0, y, u, v, 0, false, x, r) &
                                      (bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1);
                ASSERT_EQ(got, want) << "type " << type << " mmx " << mmx << " y " << y << " u " << u << " v "
                                     << v << " x " << x << " row " << r;
              }
          }
    }
  }
}

TEST(RowConvFormulas, FamiliesAgreeWithinSixLevelsInTheNominalRange) {
  if (!HaveMmx()) GTEST_SKIP();
  int worst = 0;
  for (int y = 16; y <= 235; y += 7)
    for (int u = 16; u <= 240; u += 14)
      for (int v = 16; v <= 240; v += 14) {
        // Both sides come from the reference model, so this loop measures the formulas and runs no
        // converter; the sample after it ties the MMX converter to the model.
        const Rgb a = Split32(RgbPixel(3, true, y, u, v, 0, false, 0, 0));
        const Rgb b = Split32(RgbPixel(3, false, y, u, v, 0, false, 0, 0));
        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      }
  EXPECT_LE(worst, 6);
  // And the converters themselves match the model at a sample.
  const Rgb m = Split32(ConvertFlat(3, true, 200, 60, 190));
  const Rgb want = Split32(RgbPixel(3, true, 200, 60, 190, 0, false, 0, 0));
  EXPECT_EQ(m.r, want.r);
  EXPECT_EQ(m.g, want.g);
  EXPECT_EQ(m.b, want.b);
}

TEST(RowConvLayouts, GreenOfFiveSixFiveKeepsItsLowBitOnlyInTheMmxForm) {
  // Each flag collects the bit over the whole luma sweep, so one set bit anywhere is enough.
  // Layout 10 has its green mask at 0x07E0, which makes bit 5 the lowest green bit.
  bool plainLow = false, mmxLow = false;
  for (int y = 16; y < 236; ++y) {
    plainLow |= (ConvertFlat(10, false, y, 100, 150) >> 5 & 1) != 0;
    if (HaveMmx()) mmxLow |= (ConvertFlat(10, true, y, 100, 150) >> 5 & 1) != 0;
  }
  EXPECT_FALSE(plainLow);
  // Without MMX the sweep never touches `mmxLow`, so it would still be false here.
  if (HaveMmx()) {
    EXPECT_TRUE(mmxLow);
  }
}

TEST(RowConvLayouts, FieldsSitWhereThePixelFormatsSay) {
  // Pure red-ish, green-ish and blue-ish inputs light only their own field.
  struct Case {
    int type;
    // Masks of the three fields within the pixel value. Layout 0 is a single byte with red in the
    // low three bits, green in the next three and blue in the top two.
    uint32_t red, green, blue;
  } cases[] = {
      {7, 0x0F00, 0x00F0, 0x000F},   {8, 0x7C00, 0x03E0, 0x001F}, {9, 0x7C00, 0x03E0, 0x001F},
      {10, 0xF800, 0x07E0, 0x001F},  {11, 0xFC00, 0x03E0, 0x001F}, {12, 0xFC00, 0x03F0, 0x000F},
      {0, 0x07, 0x38, 0xC0},
  };
  for (const Case& c : cases)
    for (int mmx = 0; mmx < 2; ++mmx) {
      if (mmx && !HaveMmx()) continue;
      const uint32_t all = c.red | c.green | c.blue;
      const uint32_t white = ConvertFlat(c.type, mmx != 0, 255, 128, 128);
      // Bits outside the colour fields must stay clear for a frame without alpha: in layout 7
      // `all` is 0x0FFF, so bits 12 to 15 have to be 0.
      EXPECT_EQ(white & ~all, 0u) << c.type;
      EXPECT_EQ(white & c.red & c.green & c.blue, 0u);
      EXPECT_TRUE((white & c.red) && (white & c.green) && (white & c.blue)) << c.type;
      EXPECT_EQ(ConvertFlat(c.type, mmx != 0, 0, 128, 128), 0u) << c.type;
      // Strong red: the red field's top bit set, blue empty.
      const uint32_t red = ConvertFlat(c.type, mmx != 0, 81, 90, 240);
      // `c.red & ~(c.red >> 1)` leaves just the top bit of a contiguous mask: 0x7C00 shifted is
      // 0x3E00, and what remains is 0x4000.
      EXPECT_NE(red & c.red & ~(c.red >> 1), 0u) << c.type;
      EXPECT_EQ(red & c.blue, 0u) << c.type;
    }
}

TEST(RowConvLayouts, FlatColourInSixteenBitsGetsFourDitherOffsets) {
  // The 2x2 area sees the thresholds 0, 1/2, 1/4, 3/4 of one step; with
  // a value just short of a step the four pixels split 2 : 2 or better.
  for (int mmx = 0; mmx < 2; ++mmx) {
    if (mmx && !HaveMmx()) continue;
    std::vector<int> seen;
    // Eight neighbouring lumas are tried because a colour that lies right on a step may give the
    // same value at all four places. The check after the loop asks only that the best luma shows
    // more than one value.
    for (int y = 40; y < 48; ++y) {
      std::set<uint32_t> values;
      for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 2; ++x) values.insert(ConvertFlat(9, mmx != 0, y, 128, 128, x, r));
      seen.push_back(int(values.size()));
    }
    EXPECT_GT(*std::max_element(seen.begin(), seen.end()), 1) << mmx;
  }
}

// Splitting: what a converter takes of a call.
TEST(RowConvSplitting, CallsConvertWhatTheRulesSay) {
  struct Case {
    // `n` pixels starting at column `x`, and how many each family hands back unconverted. The
    // numbers fit grouping by column, not by count: 20 pixels at column 6 are 2 up to column 8,
    // then 16 in eights, so MMX leaves 2, while pairs leave none. One pixel at column 5 is the
    // second half of a pair and is taken; the last of 3 at column 0 is a first half and is left.
    int n, x, mmxLeft, plainLeft;
  } cases[] = {
      {13, 3, 0, 0}, {3, 0, 1, 1}, {1, 5, 0, 0}, {8, 0, 0, 0}, {9, 0, 1, 1}, {20, 6, 2, 0}, {12, 0, 4, 0}, {7, 1, 0, 0}, {2, 1, 1, 1},
  };
  Frame f(64, 2, false, 0, 3);
  std::vector<uint8_t> out(64 * 4 + 64, 0);
  for (const Case& c : cases)
    for (int mmx = 0; mmx < 2; ++mmx) {
      if (mmx && !HaveMmx()) continue;
      MmxScope scope(mmx != 0);
      // Selection fills the global `VexoConverter` for the current feature setting, so it has to
      // follow the scope and be repeated for each family.
      ASSERT_TRUE(SelectConverter(3, 0));
      ConverterRow row{};
      row.Dest = out.data();
      row.Luma = f.Y.data() + c.x;
      // Chroma has half the luma's width, so columns 2 and 3 share sample 1. Cr goes in `Chroma1`
      // and Cb in `Chroma2`.
      row.Chroma1 = f.Cr.data() + c.x / 2;
      row.Chroma2 = f.Cb.data() + c.x / 2;
      const int left = VexoConverter.Converter(&row, c.n, c.x);
      EXPECT_EQ(left, mmx ? c.mmxLeft : c.plainLeft) << c.n << " at " << c.x << " mmx " << mmx;
      const int done = c.n - left;
      EXPECT_EQ(row.Dest - out.data(), done * 4);
      EXPECT_EQ(row.Luma - f.Y.data(), c.x + done);
      // Chroma advances by the number of samples touched, counting a half-used first one. For 13
      // pixels at column 3 the last column is 15, so samples 1 to 7 are used and the pointer moves
      // by 7.
      EXPECT_EQ(row.Chroma1 - f.Cr.data(), c.x / 2 + (((c.x + done - 1) >> 1) - (c.x >> 1) + 1));
    }
}

// Every converter and twin equals the model on random planes, odd widths
// and odd offsets, in all sixteen layouts.
TEST(RowConvTwins, RandomPlanesOddRectanglesEveryLayout) {
  // The fixed seed makes every run draw the same rectangles, so a failure can be repeated.
  std::mt19937 rng(77);
  for (int type = 0; type < 16; ++type)
    for (int mmx = 0; mmx < 2; ++mmx) {
      if (mmx && !HaveMmx()) continue;
      for (int trial = 0; trial < 6; ++trial) {
        const bool alpha = (trial & 1) != 0;
        Frame f(61, 13, alpha, 0, uint32_t(rng()));
        const int px = int(rng() % 20), py = int(rng() % 5);
        // Width and height are at least 1 and stay inside the source plane: with `px` 19 the width
        // is 1 to 42, ending at column 61 at most.
        const int pw = 1 + int(rng() % (61 - px)), ph = 1 + int(rng() % (13 - py));
        const int bpp = BytesOf(type);
        const int pitch = 61 * bpp + 7, height = 13;
        // Layout 15 keeps two chroma planes behind the luma rows, each with half the pitch and
        // half the height, rounded down: 6 rows for a height of 13.
        const size_t bytes = size_t(pitch) * height + (type == 15 ? size_t(pitch / 2) * (height / 2) * 2 : 0);
        Dest got(bytes);
        // Starting from the canary byte lets the comparison cover the whole buffer, so a write
        // into the row padding or outside the rectangle fails too.
        std::vector<uint8_t> want(bytes, Dest::kCanary);
        MmxScope scope(mmx != 0);
        const int dx = int(rng() % 3), dy = int(rng() % 2);
        EXPECT_EQ(VexoCopyToBufferRect(&f.handle, got.data(), pitch, height, dx, dy, uint32_t(px), uint32_t(py),
                                       uint32_t(pw), uint32_t(ph), uint32_t(type)),
                  0);
        // Layout 15 has one set-up for both feature settings (index 12 in the selection test), so
        // the model must use the plain form for it even with MMX on.
        const bool usesMmx = mmx && type != 15;
        ExpectedCopy(f, {type, usesMmx, 0, 0, dx, dy, pitch, height}, px, py, pw, ph, want.data());
        ASSERT_TRUE(got.GuardsIntact()) << type;
        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), bytes))
            << "type " << type << " mmx " << mmx << " rect " << px << "," << py << " " << pw << "x" << ph;
      }
    }
}

TEST(RowConvStores, PackingAndDoublingStores) {
  const uint8_t src[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ConverterRow row{};
  struct Case {
    StoreRoutine store;
    // The 24-bit stores drop every fourth source byte. The doubling YUV stores repeat each luma
    // and share the chroma: YUY2 bytes 1 2 3 4 become 1 2 1 4 3 2 3 4, and a trailing half group 5
    // 6 becomes 5 6 5 6.
    std::vector<uint8_t> want;
    // Several MMX rows use a count just over the 8 bytes of an MMX register, such as 9 or 10, so
    // the odd tail is checked along with the full group.
    size_t srcBytes;
  } cases[] = {
      {StoreRows24Plain, {1, 2, 3, 5, 6, 7, 9, 10, 11}, 12},
      {StoreRows24Mmx, {1, 2, 3, 5, 6, 7, 9, 10, 11}, 12},
      {StoreRows24DoubledPlain, {1, 2, 3, 1, 2, 3, 5, 6, 7, 5, 6, 7}, 8},
      {StoreRows24DoubledMmx, {1, 2, 3, 1, 2, 3, 5, 6, 7, 5, 6, 7}, 8},
      {StoreRowsDoubledPlain, {1, 2, 3, 4, 1, 2, 3, 4}, 4},
      {StoreRowsDoubledMmx, {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 9, 10, 11, 12, 9, 10, 11, 12}, 12},
      {StoreRows16DoubledMmx, {1, 2, 1, 2, 3, 4, 3, 4, 5, 6, 5, 6, 7, 8, 7, 8, 9, 10, 9, 10}, 10},
      {StoreRows16DoubledPlain, {1, 2, 1, 2, 3, 4, 3, 4}, 4},
      {StoreRows8DoubledMmx, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}, 9},
      {StoreRows8DoubledPlain, {1, 1, 2, 2, 3, 3}, 3},
      {StoreRowsYuy2DoubledPlain, {1, 2, 1, 4, 3, 2, 3, 4, 5, 6, 5, 6}, 6},
      {StoreRowsYuy2DoubledMmx, {1, 2, 1, 4, 3, 2, 3, 4, 5, 6, 5, 8, 7, 6, 7, 8, 9, 10, 9, 10}, 10},
      {StoreRowsUyvyDoubledPlain, {1, 2, 3, 2, 1, 4, 3, 4, 5, 6, 5, 6}, 6},
      {StoreRowsUyvyDoubledMmx, {1, 2, 3, 2, 1, 4, 3, 4, 5, 6, 7, 6, 5, 8, 7, 8, 9, 10, 9, 10}, 10},
      {StoreRowsMmx, std::vector<uint8_t>(src, src + 16), 16},
      {StoreBytesPlain, {1, 2, 3}, 3},
  };
  int index = 0;
  for (const Case& c : cases) {
    // The spare 0xEE bytes reveal an overrun: the first one behind the expected output must be
    // unchanged after the store.
    std::vector<uint8_t> out(c.want.size() + 8, 0xEE);
    uint8_t* end = c.store(&row, out.data(), src, src + c.srcBytes);
    EXPECT_EQ(size_t(end - out.data()), c.want.size()) << index;
    EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), out.begin())) << index;
    EXPECT_EQ(out[c.want.size()], 0xEE) << index;
    ++index;
  }
  uint8_t doubled[6];
  DoubleBytes(doubled, src, 3);
  EXPECT_EQ(0, std::memcmp(doubled, "\1\1\2\2\3\3", 6));
}

TEST(RowConvSelect, SetUpsAreTriedInOrderByTheFeatureWord) {
  struct Case {
    uint32_t type;
    int alpha;
    // Index expected with MMX on and off. The alpha flag matters only for layouts that can hold
    // alpha: layout 5 moves from 2 to 1 with it, while layout 9 gets 4 just as layout 12 does
    // without it.
    int mmxIndex, plainIndex;
  } cases[] = {
      {5, 1, 1, 7}, {5, 0, 2, 8},  {1, 0, 2, 8},  {7, 1, 3, 9},   {7, 0, 4, 10}, {12, 0, 4, 10},
      {13, 0, 5, 11}, {14, 0, 5, 11}, {15, 0, 12, 12}, {0, 0, 6, 13}, {9, 1, 4, 10},
  };
  for (const Case& c : cases) {
    if (HaveMmx()) {
      MmxScope on(true);
      ASSERT_TRUE(SelectConverter(c.type, c.alpha));
      EXPECT_EQ(VexoConverter.SetupIndex, c.mmxIndex) << c.type;
    }
    MmxScope off(false);
    ASSERT_TRUE(SelectConverter(c.type, c.alpha));
    EXPECT_EQ(VexoConverter.SetupIndex, c.plainIndex) << c.type;
  }
}

TEST(RowConvSelect, PixelFormatsMapToLayouts) {
  const uint32_t yuy2 = VexoMakeFourCC('Y', 'U', 'Y', '2');
  struct Case {
    // The values are the FourCC, the bit count, then the red, green, blue and alpha masks. The
    // alpha mask alone separates layout 3 from 5, and 8 from 9.
    VexoPixelFormat f;
    // -1 means that no layout fits: masks must match exactly, so 0x07E0 for green beside 0x7C00
    // for red is refused, and so are 5-5-5 masks with a bit count of 15.
    int type;
  } cases[] = {
      {{VexoMakeFourCC('U', 'Y', 'V', 'Y'), 16, 0, 0, 0, 0}, 14},
      {{VexoMakeFourCC('Y', 'V', '1', '2'), 12, 0, 0, 0, 0}, 15},
      {{yuy2, 16, 0, 0, 0, 0}, 13},
      {{VexoMakeFourCC('I', '4', '2', '0'), 12, 0, 0, 0, 0}, -1},
      {{0, 8, 0, 0, 0, 0}, 0},
      {{0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, 1},
      {{0, 24, 0xFF, 0xFF00, 0xFF0000, 0}, 2},
      {{0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, 3},
      {{0, 32, 0xFF, 0xFF00, 0xFF0000, 0}, 4},
      {{0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 5},
      {{0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 6},
      {{0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}, 7},
      {{0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}, 8},
      {{0, 16, 0x7C00, 0x07E0, 0x001F, 0x8000}, -1},
      {{0, 16, 0x7C00, 0x03E0, 0x001F, 0}, 9},
      {{0, 16, 0xF800, 0x07E0, 0x001F, 0}, 10},
      {{0, 16, 0xFC00, 0x03E0, 0x001F, 0}, 11},
      {{0, 16, 0xFC00, 0x03F0, 0x000F, 0}, 12},
      {{0, 16, 0x00F0, 0x0F00, 0x000F, 0}, -1},
      {{0, 15, 0x7C00, 0x03E0, 0x001F, 0}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(SurfaceTypeFromPixelFormat(&c.f), c.type) << c.f.BitCount;
  EXPECT_EQ(SurfaceTypeFromPixelFormat(nullptr), -1);
}

}  // namespace
