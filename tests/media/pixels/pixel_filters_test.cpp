// The pixel fetchers, the per-pixel filters and their driver, the median
// de-noise and the de-interlace, on small hand-made frames.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "media/pixels/pixel_filters.h"

namespace {

// Arguments are not masked, so a component above 255 would spill into the next channel; callers
// keep each one within a byte.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) { return a << 24 | r << 16 | g << 8 | b; }
// A grey pixel with a marker alpha that every per-pixel filter keeps.
uint32_t Grey(uint32_t c) { return Rgb(c, c, c, 0x5A); }

TEST(PixelFetch, EveryDepthGivesTheSamePixel) {
  std::vector<uint8_t> palette(768);
  // Entry i holds red i, green 255 - i and a constant blue of 7, three bytes per entry, so a wrong
  // index or swapped channels gives a different colour.
  for (int i = 0; i < 256; ++i) palette[3 * i] = uint8_t(i), palette[3 * i + 1] = uint8_t(255 - i), palette[3 * i + 2] = 7;
  PixelContext context;
  context.InputPalette = palette.data();
  // Read as little-endian words these are 0x7FFF, 0xFFFF, 0x001F and 0x03E0. Each 5-bit component
  // is widened by a shift of 3 with zeros below, so 31 gives 248 (0xF8) and not 255.
  const uint8_t row16[] = {0xFF, 0x7F, 0xFF, 0xFF, 0x1F, 0x00, 0xE0, 0x03};
  EXPECT_EQ(FetchPixel16(&context, row16, 0), 0x00F8F8F8u);
  EXPECT_EQ(FetchPixel16(&context, row16, 1), 0x00F8F8F8u);  // bit 15 ignored
  EXPECT_EQ(FetchPixel16(&context, row16, 2), 0x000000F8u);
  EXPECT_EQ(FetchPixel16(&context, row16, 3), 0x0000F800u);
  const uint8_t row24[] = {1, 2, 3, 0x10, 0x20, 0x30};
  // Pixel 1 starts at byte 3, and its bytes are blue, green, red in that order; the alpha byte
  // comes out as zero.
  EXPECT_EQ(FetchPixel24(&context, row24, 1), 0x00302010u);
  const uint32_t row32[] = {0x11223344, 0xFFEEDDCC};
  EXPECT_EQ(FetchPixel32(&context, reinterpret_cast<const uint8_t*>(row32), 1), 0xFFEEDDCCu);
  const uint8_t row8[] = {0, 200};
  EXPECT_EQ(FetchPixel8(&context, row8, 1), Rgb(200, 55, 7));
  // The leftmost pixel of a 4-bit byte is its high nibble.
  const uint8_t row4[] = {0x3A, 0xF0};
  EXPECT_EQ(FetchPixel4(&context, row4, 0), Rgb(3, 252, 7));
  EXPECT_EQ(FetchPixel4(&context, row4, 1), Rgb(10, 245, 7));
  EXPECT_EQ(FetchPixel4(&context, row4, 2), Rgb(15, 240, 7));
  for (int depth : {4, 8, 16, 24, 32}) EXPECT_NE(PixelFetcherFor(depth), nullptr) << depth;
  for (int depth : {0, 1, 2, 15, 31, 64}) EXPECT_EQ(PixelFetcherFor(depth), nullptr) << depth;
}

struct ChannelCase {
  const char* name;
  PixelFilter filter;
  int32_t value;
  uint32_t in, out;
};

// Filters take their parameter as int32_t, so a gamma factor has to go through
// PixelFilterGammaValue first; a plain cast would turn 0.5 into 0.
int32_t GammaBits(float g) { return PixelFilterGammaValue(g); }

TEST(PixelFilters, ChannelValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // For contrast 64 the outputs follow (in - 64) * 255 / 127 cut to a whole number: 65 gives 2,
  // 128 gives 128, 190 gives 252. Brightness is a percentage, also cut down: 255 at 50 gives 127.
  // Gamma is 255 * (in / 255) ^ g rounded to nearest: 64 at 0.5 gives 127.75, hence 128.
  const ChannelCase cases[] = {
      {"contrast 64: 64 and below to 0", FilterContrast, 64, 64, 0},
      {"contrast 64", FilterContrast, 64, 0, 0},
      {"contrast 64: 65 stretched", FilterContrast, 64, 65, 2},
      {"contrast 64: 128", FilterContrast, 64, 128, 128},
      {"contrast 64: 190", FilterContrast, 64, 190, 252},
      {"contrast 64: 191 and above to 255", FilterContrast, 64, 191, 255},
      {"contrast 128: 127 to 255", FilterContrast, 128, 127, 255},
      {"contrast 128: 126 to 0", FilterContrast, 128, 126, 0},
      {"contrast 0 keeps", FilterContrast, 0, 77, 77},
      {"brightness 200: 100", FilterBrightness, 200, 100, 200},
      {"brightness 200: 200 limited", FilterBrightness, 200, 200, 255},
      {"brightness 50: 255", FilterBrightness, 50, 255, 127},
      {"brightness 100 keeps", FilterBrightness, 100, 201, 201},
      {"negative brightness is black", FilterBrightness, -50, 200, 0},
      {"brightness far below zero", FilterBrightness, std::numeric_limits<int32_t>::min(), 255, 0},
      {"brightness far above", FilterBrightness, std::numeric_limits<int32_t>::max(), 1, 255},
      {"gamma 2: 128", FilterGamma, GammaBits(2.0f), 128, 64},
      {"gamma 2: 255", FilterGamma, GammaBits(2.0f), 255, 255},
      {"gamma 0.5: 64", FilterGamma, GammaBits(0.5f), 64, 128},
      {"gamma 0 keeps", FilterGamma, GammaBits(0.0f), 0, 0},
      {"gamma 0 keeps 90", FilterGamma, GammaBits(0.0f), 90, 90},
      {"negative gamma keeps black", FilterGamma, GammaBits(-1.0f), 0, 0},
      {"negative gamma keeps", FilterGamma, GammaBits(-2.5f), 130, 130},
      {"NaN gamma keeps", FilterGamma, GammaBits(nan), 130, 130},
      {"huge gamma darkens", FilterGamma, GammaBits(1e30f), 254, 0},
  };
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.filter(Grey(c.in), c.value), Grey(c.out));
    // Each channel alone.
    EXPECT_EQ(c.filter(Rgb(c.in, 0, 0, 0xA0), c.value) & 0xFFFF0000u, Rgb(c.out, 0, 0, 0xA0));
    EXPECT_EQ(c.filter(Rgb(0, 0, c.in, 0xA0), c.value) & 0xFF0000FFu, Rgb(0, 0, c.out, 0xA0));
  }
}

TEST(PixelFilters, GammaOneAndContrastZeroChangeNothing) {
  for (uint32_t c = 0; c < 256; ++c) {
    EXPECT_EQ(FilterGamma(Grey(c), GammaBits(1.0f)), Grey(c)) << c;
    EXPECT_EQ(FilterContrast(Grey(c), 0), Grey(c)) << c;
  }
  // The limit lies between the two distances tried here: 0.00005 from 1 counts as no gamma, 0.0002
  // on either side counts as one.
  EXPECT_FALSE(PixelGammaWanted(1.00005f));
  EXPECT_TRUE(PixelGammaWanted(1.0002f));
  EXPECT_TRUE(PixelGammaWanted(0.9998f));
}

TEST(PixelFilters, BlackClampLooksAtAllThreeChannels) {
  // A channel equal to the limit still counts as dark. All three must be at or below 16; then the
  // colour goes to zero and alpha 0x80 stays.
  EXPECT_EQ(FilterBlackClamp(Rgb(16, 16, 15, 0x80), 16), 0x80000000u);
  EXPECT_EQ(FilterBlackClamp(Rgb(16, 16, 17, 0x80), 16), Rgb(16, 16, 17, 0x80));
  EXPECT_EQ(FilterBlackClamp(Rgb(17, 0, 0), 16), Rgb(17, 0, 0));
  EXPECT_EQ(FilterBlackClamp(Rgb(255, 255, 255, 0xFF), 255), 0xFF000000u);
}

// A frame of 32-bit pixels stored bottom-up or top-down.
struct Frame32 {
  int32_t w, h;
  std::vector<uint32_t> pixels;  // top row first
  Frame32(int32_t width, int32_t height, uint32_t seed) : w(width), h(height), pixels(size_t(width) * height) {
    std::mt19937 rng(seed);
    for (auto& p : pixels) p = uint32_t(rng());
  }
  uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * w + x]; }
  // Storage with padding and the first row and pitch to read it with.
  struct View {
    std::vector<uint8_t> bytes;
    // Points into bytes, so it holds only while this View's own storage lives. Moving the vector
    // keeps the buffer, but a copied View would still point into the one it was copied from.
    const uint8_t* first;
    intptr_t pitch;
  };
  // With the default pad of 3 the stride is no multiple of 4, for instance 151 bytes for 37
  // pixels, so rows after the first can start unaligned and a reader has to follow the pitch, not
  // the width.
  View Store(bool bottomUp, int32_t pad = 3) const {
    View v;
    const intptr_t stride = 4 * intptr_t(w) + pad;
    v.bytes.assign(size_t(stride) * h, 0xEE);
    for (int32_t y = 0; y < h; ++y) {
      // Bottom-up storage puts the top row in the last slot: with h = 4, y = 0 goes to slot 3.
      const int32_t slot = bottomUp ? h - 1 - y : y;
      std::memcpy(v.bytes.data() + slot * stride, &pixels[size_t(y) * w], 4 * size_t(w));
    }
    // The top row comes first in both layouts, and the sign of the pitch leads from there to the
    // next row down.
    v.first = v.bytes.data() + (bottomUp ? (h - 1) * stride : 0);
    v.pitch = bottomUp ? -stride : stride;
    return v;
  }
};

// The driver (tables for the channel maps) gives what the filter gives
// pixel by pixel, over top-down and bottom-up sources.
TEST(PixelFilters, DriverMatchesTheFilterOverSignedPitches) {
  const Frame32 f(37, 4, 3);
  const struct {
    PixelFilter filter;
    int32_t value;
  } cases[] = {{FilterBrightness, 50},   {FilterBrightness, 173},        {FilterBrightness, -5},
               {FilterContrast, 64},     {FilterContrast, 3},            {FilterGamma, GammaBits(2.2f)},
               {FilterGamma, GammaBits(0.45f)}, {FilterGamma, GammaBits(-1.0f)}, {FilterBlackClamp, 100}};
  for (const auto& c : cases) {
    for (bool bottomUp : {false, true}) {
      const Frame32::View v = f.Store(bottomUp);
      std::vector<uint32_t> out(size_t(f.w) * f.h + 1, 0xDEADBEEF);
      ApplyPixelFilter(f.h, v.first, out.data(), f.w, v.pitch, FetchPixel32, nullptr, c.filter, c.value);
      for (int32_t y = 0; y < f.h; ++y)
        for (int32_t x = 0; x < f.w; ++x) ASSERT_EQ(out[size_t(y) * f.w + x], c.filter(f.at(x, y), c.value));
      EXPECT_EQ(out.back(), 0xDEADBEEFu);  // packed: nothing past width x rows
    }
  }
}

// The fifth smallest of the nine values and the five slots 251..255.
uint32_t SlowMedian(const uint8_t v[9]) {
  std::vector<int> all(v, v + 9);
  // The slots raise the pool to fourteen values. Index 4 is the ordinary median of the nine while
  // that is at most 251; above it the slots come in: five values of 254 and four zeros give 251.
  for (int s = 251; s <= 255; ++s) all.push_back(s);
  std::sort(all.begin(), all.end());
  return uint32_t(all[4]);
}

TEST(PixelDenoise, MedianWithTheFiveHighSlots) {
  const uint8_t high[9] = {0, 0, 0, 0, 252, 253, 254, 255, 255};
  EXPECT_EQ(DenoiseMedian(high), 251u);
  const uint8_t tens[9] = {90, 10, 80, 20, 70, 30, 60, 40, 50};
  EXPECT_EQ(DenoiseMedian(tens), 50u);
  const uint8_t zeros[9] = {0, 0, 0, 0, 0, 255, 255, 255, 255};
  EXPECT_EQ(DenoiseMedian(zeros), 0u);
  // With nothing below the slots, 251 to 254 take the first four places and the fifth is 255.
  const uint8_t flat[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(DenoiseMedian(flat), 255u);
  const uint8_t bright[9] = {254, 254, 254, 254, 254, 0, 0, 0, 0};
  EXPECT_EQ(DenoiseMedian(bright), 251u);
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    uint8_t v[9];
    // About a third of the bytes are drawn from 245..255, because evenly spread bytes would seldom
    // put the median among the slots.
    for (auto& b : v) b = uint8_t(rng() % 3 ? rng() : 245 + rng() % 11);
    ASSERT_EQ(DenoiseMedian(v), SlowMedian(v));
  }
}

TEST(PixelDenoise, CentreOfTheExampleRegions) {
  // Alpha carries the first example, blue the second, red and green flat.
  const uint8_t a[9] = {0, 0, 0, 0, 252, 253, 254, 255, 255};
  const uint8_t b[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  std::vector<uint32_t> src(9);
  for (int i = 0; i < 9; ++i) src[i] = Rgb(7, 200, b[i], a[i]);
  std::vector<uint32_t> out(9);
  FilterDenoise(out.data(), FetchPixel32, nullptr, reinterpret_cast<const uint8_t*>(src.data()), 3, 3, 12);
  EXPECT_EQ(out[4], Rgb(7, 200, 50, 251));
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(out[i], src[i]) << i;  // border copied
}

TEST(PixelDenoise, WholeFrameAgainstTheSlowMedianBothWays) {
  // Only 3x3 and 17x9 have inner pixels; in the other sizes every pixel lies on the border and the
  // output must be a plain copy.
  const int32_t sizes[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {3, 3}, {17, 9}, {2, 7}};
  for (const auto& s : sizes) {
    Frame32 f(s[0], s[1], uint32_t(s[0] * 31 + s[1]));
    std::mt19937 rng(9);
    for (auto& p : f.pixels)
      if (rng() % 2) p |= 0xF8F8F8F8u;  // many values near the slots
    for (bool bottomUp : {false, true}) {
      SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1] << (bottomUp ? " bottom-up" : ""));
      const Frame32::View v = f.Store(bottomUp);
      std::vector<uint32_t> out(size_t(f.w) * f.h);
      FilterDenoise(out.data(), FetchPixel32, nullptr, v.first, f.w, f.h, v.pitch);
      for (int32_t y = 0; y < f.h; ++y) {
        for (int32_t x = 0; x < f.w; ++x) {
          uint32_t want = f.at(x, y);
          if (y > 0 && y + 1 < f.h && x > 0 && x + 1 < f.w) {
            want = 0;
            for (int shift = 0; shift < 32; shift += 8) {
              uint8_t n[9];
              for (int k = 0; k < 9; ++k) n[k] = uint8_t(f.at(x - 1 + k % 3, y - 1 + k / 3) >> shift);
              // Each channel has its own median, alpha included, so the pixel expected need not
              // occur anywhere in the source.
              want |= SlowMedian(n) << shift;
            }
          }
          ASSERT_EQ(out[size_t(y) * f.w + x], want) << x << "," << y;
        }
      }
    }
  }
}

// Lines of distinct flat values, so that every output row shows its source.
std::vector<uint32_t> Lines(int32_t height, int32_t width) {
  std::vector<uint32_t> px(size_t(width) * height);
  // Components stay within a byte for the heights used, up to 5: row 4 gives green 80, blue 80 and
  // alpha 33. From y = 7 on blue would drop below zero and smear over the other channels.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) px[size_t(y) * width + x] = Rgb(40 * y + x, 20 * y, 200 - 30 * y, 8 * y + 1);
  return px;
}
// Halves each channel's sum, rounding down, one byte at a time so that no carry reaches the next
// channel: 1 and 4 give 2. Shifts bind tighter than &, so a >> s & 255 is one channel.
uint32_t Avg(uint32_t a, uint32_t b) {
  uint32_t o = 0;
  for (int s = 0; s < 32; s += 8) o |= (((a >> s & 255) + (b >> s & 255)) >> 1) << s;
  return o;
}
// Three parts of the kept line to one of the other, rounded down: blue 200 and 170 give 770 / 4 =
// 192.
uint32_t Mix(uint32_t kept, uint32_t other) {
  uint32_t o = 0;
  for (int s = 0; s < 32; s += 8) o |= ((3 * (kept >> s & 255) + (other >> s & 255)) >> 2) << s;
  return o;
}

TEST(PixelDeinterlace, FieldsAndBlends) {
  constexpr int32_t W = 3;
  struct Case {
    const char* name;
    // In the cases below 1 selects the even lines, 2 the odd ones, and 8 is added for blending.
    uint32_t mode;
    int32_t height;
    // Output row -> source composition, as a function of the lines.
    std::vector<uint32_t> (*expect)(const std::vector<uint32_t>& line);
  };
  const Case cases[] = {
      {"even, 4 lines", 1, 4, [](const std::vector<uint32_t>& l) {
         return std::vector<uint32_t>{l[0], Avg(l[0], l[2]), l[2], l[2]};
       }},
      {"odd, 4 lines: one line higher", 2, 4, [](const std::vector<uint32_t>& l) {
         return std::vector<uint32_t>{l[1], Avg(l[1], l[3]), l[3], l[3]};
       }},
      {"even, 5 lines", 1, 5, [](const std::vector<uint32_t>& l) {
         return std::vector<uint32_t>{l[0], Avg(l[0], l[2]), l[2], Avg(l[2], l[4]), l[4]};
       }},
      {"odd, 5 lines", 2, 5, [](const std::vector<uint32_t>& l) {
         return std::vector<uint32_t>{l[1], Avg(l[1], l[3]), l[3], l[3], l[3]};
       }},
      {"odd, 2 lines", 2, 2, [](const std::vector<uint32_t>& l) { return std::vector<uint32_t>{l[1], l[1]}; }},
      {"even blended, 5 lines: the last takes the line above", 9, 5, [](const std::vector<uint32_t>& l) {
         const uint32_t a = Mix(l[0], l[1]), b = Mix(l[2], l[3]), c = Mix(l[4], l[3]);
         return std::vector<uint32_t>{a, Avg(a, b), b, Avg(b, c), c};
       }},
      {"odd blended, 4 lines: the last takes the line above", 10, 4, [](const std::vector<uint32_t>& l) {
         const uint32_t a = Mix(l[1], l[2]), b = Mix(l[3], l[2]);
         return std::vector<uint32_t>{a, Avg(a, b), b, b};
       }},
      {"even blended, 4 lines", 9, 4, [](const std::vector<uint32_t>& l) {
         const uint32_t a = Mix(l[0], l[1]), b = Mix(l[2], l[3]);
         return std::vector<uint32_t>{a, Avg(a, b), b, b};
       }},
      {"one line, odd field", 2, 1, [](const std::vector<uint32_t>& l) { return std::vector<uint32_t>{l[0]}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> px = Lines(c.height, W);
    for (int32_t x = 0; x < W; ++x) {
      // Expectations are worked out a column at a time, as expect maps a list of line values to a
      // list of row values.
      std::vector<uint32_t> line(size_t(c.height));
      for (int32_t y = 0; y < c.height; ++y) line[size_t(y)] = px[size_t(y) * W + x];
      const std::vector<uint32_t> want = c.expect(line);
      for (bool bottomUp : {false, true}) {
        // Exactly sized storage: a read past the frame shows under ASan.
        std::vector<uint32_t> stored(px.size());
        for (int32_t y = 0; y < c.height; ++y)
          std::memcpy(&stored[size_t(bottomUp ? c.height - 1 - y : y) * W], &px[size_t(y) * W], 4 * W);
        const uint8_t* first = reinterpret_cast<const uint8_t*>(stored.data()) + (bottomUp ? 4 * W * (c.height - 1) : 0);
        std::vector<uint32_t> out(px.size());
        FilterDeinterlace(first, c.mode, out.data(), W, c.height, bottomUp ? -4 * W : 4 * W, FetchPixel32, nullptr);
        for (int32_t y = 0; y < c.height; ++y) ASSERT_EQ(out[size_t(y) * W + x], want[size_t(y)]) << "row " << y;
      }
    }
  }
}

}  // namespace
