// The still-image kit's colour conversions: a picture with few colours
// keeps an entry for each and expands back to them, a smaller colour
// budget maps every pixel to its nearest entry, the work rectangles bound
// what is read and written, and unsuitable images are refused.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "media/formats/image_kit/image_kit.h"
#include "media/formats/image_kit/image_kit_convert.h"

namespace {

struct Images {
  ImageDescriptor rgb{}, palettised{}, back{};
  Images(int32_t w, int32_t h) {
    EXPECT_EQ(allocimage(&rgb, w, h, 24), kImageOk);
    EXPECT_EQ(allocimage(&palettised, w, h, 8), kImageOk);
    EXPECT_EQ(allocimage(&back, w, h, 24), kImageOk);
  }
  ~Images() {
    freeimage(&rgb);
    freeimage(&palettised);
    freeimage(&back);
  }
  uint8_t* Rgb(uint32_t x, uint32_t y) { return ImageRowFromTop(&rgb, y) + 3 * x; }
  uint8_t* Back(uint32_t x, uint32_t y) { return ImageRowFromTop(&back, y) + 3 * x; }
  uint8_t Index(uint32_t x, uint32_t y) { return ImageRowFromTop(&palettised, y)[x]; }
};

// The quantiser works in 6-bit steps: a colour comes back within 3 levels.
bool Near(const uint8_t* a, const uint8_t* b, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > 3) return false;
  return true;
}

// Pictures of a few colours (blue, green, red), colour (x x step + y) mod
// count at each pixel.
struct FewColours {
  std::vector<std::array<uint8_t, 3>> colours;
  uint32_t step;
};

TEST(ImageKitConvert, FewColoursKeepAnEntryEachAndExpandBack) {
  const FewColours cases[] = {
      {{{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 130, 255}, {66, 197, 129}}, 3},
      {{{0, 0, 255}, {255, 0, 0}, {65, 130, 195}, {255, 255, 255}}, 1},
  };
  for (const FewColours& c : cases) {
    const uint32_t n = uint32_t(c.colours.size());
    SCOPED_TRACE(n);
    Images im(17, 9);
    const auto colourAt = [&](uint32_t x, uint32_t y) { return (x * c.step + y) % n; };
    for (uint32_t y = 0; y < 9; ++y)
      for (uint32_t x = 0; x < 17; ++x) std::memcpy(im.Rgb(x, y), c.colours[colourAt(x, y)].data(), 3);
    ASSERT_EQ(convertrgbtopal(256, &im.rgb, &im.palettised), kImageOk);
    EXPECT_EQ(im.palettised.colourCount, n);
    EXPECT_EQ(im.palettised.flags, 0u) << "no longer the grey ramp";
    ASSERT_EQ(convertpaltorgb(&im.palettised, &im.back), kImageOk);
    for (uint32_t y = 0; y < 9; ++y) EXPECT_TRUE(Near(im.Back(0, y), im.Rgb(0, y), 17 * 3)) << "row " << y;
    // Pixels of one colour share one entry, different colours never do.
    std::vector<uint8_t> entryOf(n);
    for (uint32_t x = 0; x < n; ++x) entryOf[colourAt(x, 0)] = im.Index(x, 0);
    EXPECT_EQ(std::set<uint8_t>(entryOf.begin(), entryOf.end()).size(), n);
    for (uint32_t y = 0; y < 9; ++y)
      for (uint32_t x = 0; x < 17; ++x) EXPECT_EQ(im.Index(x, y), entryOf[colourAt(x, y)]) << x << "," << y;
  }
}

TEST(ImageKitConvert, ASmallerBudgetGivesEachPixelItsNearestEntry) {
  Images im(16, 16);
  // A ramp of greys in 256 steps, reduced to 4 and to 1 colour.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) std::memset(im.Rgb(x, y), int(y * 16 + x), 3);
  for (int budget : {4, 1}) {
    SCOPED_TRACE(budget);
    ASSERT_EQ(convertrgbtopal(budget, &im.rgb, &im.palettised), kImageOk);
    const uint32_t count = im.palettised.colourCount;
    EXPECT_EQ(count, uint32_t(budget));
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const uint8_t index = im.Index(x, y);
        ASSERT_LT(index, count);
        const int grey = int(y * 16 + x) >> 2;  // as the quantiser sees it
        const auto distance = [&](uint32_t e) { return std::abs(int(im.palettised.palette[e].red >> 2) - grey); };
        for (uint32_t e = 0; e < count; ++e) ASSERT_LE(distance(index), distance(e)) << x << "," << y;
      }
  }
}

TEST(ImageKitConvert, OnlyTheWorkRectanglesAreReadAndWritten) {
  Images im(8, 6);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 8; ++x) std::memset(im.Rgb(x, y), x < 4 ? 0xFF : 0x40, 3);
  // The source's right half (dark grey) into the result's lower right corner,
  // which holds 3 x 2 of it.
  im.rgb.workLeft = 4;
  im.palettised.workLeft = 5;
  im.palettised.workTop = 4;
  std::memset(im.palettised.pixels, 0xEE, size_t(im.palettised.pitch) * 6);
  ASSERT_EQ(convertrgbtopal(256, &im.rgb, &im.palettised), kImageOk);
  EXPECT_EQ(im.palettised.colourCount, 1u) << "only the right half was read";
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(im.Index(x, y), x >= 5 && y >= 4 ? 0 : 0xEE) << x << "," << y;
}

TEST(ImageKitConvert, UnsuitableImagesAreRefused) {
  Images im(4, 4);
  ImageDescriptor empty{};
  EXPECT_EQ(convertrgbtopal(256, &im.palettised, &im.palettised), kImageErrBits);
  EXPECT_EQ(convertrgbtopal(256, &im.rgb, &im.back), kImageErrBits);
  EXPECT_EQ(convertrgbtopal(0, &im.rgb, &im.palettised), kImageErrArgument);
  EXPECT_EQ(convertrgbtopal(257, &im.rgb, &im.palettised), kImageErrArgument);
  EXPECT_EQ(convertrgbtopal(256, &empty, &im.palettised), kImageErrArgument);
  EXPECT_EQ(convertrgbtopal(256, &im.rgb, nullptr), kImageErrArgument);
  EXPECT_EQ(convertpaltorgb(&im.rgb, &im.back), kImageErrBits);
  EXPECT_EQ(convertpaltorgb(&im.palettised, &im.palettised), kImageErrBits);
  EXPECT_EQ(convertpaltorgb(&empty, &im.back), kImageErrArgument);
  im.rgb.workRight = 9;  // past the image
  EXPECT_EQ(convertrgbtopal(256, &im.rgb, &im.palettised), kImageErrArgument);
}

}  // namespace
