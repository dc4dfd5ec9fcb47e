// The row converters of the final conversion and the chooser behind them.
// zel-test: 32bit
#include "media/pixels/pixel_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// The nearest-colour lookup as a recorder: answers the key's low byte and
// keeps every key asked.
std::vector<uint32_t> gKeys;
// Mixes bits 8 to 15 of the key into the low byte, so the byte written shows that the answer was
// used. Bits 16 and 17 do not reach it and show only in gKeys.
uint8_t RecordKey(const PixelContext*, uint32_t colour18) {
  gKeys.push_back(colour18);
  return uint8_t(colour18 ^ (colour18 >> 8));
}

struct RowFixture : ::testing::Test {
  std::vector<uint8_t> palette = std::vector<uint8_t>(768);
  std::vector<uint8_t> remap = std::vector<uint8_t>(256);
  PixelContext context;
  RowFixture() {
    for (int i = 0; i < 256; ++i) {
      // Green wraps at a byte: entry 200 is (200, 600 mod 256 = 88, 55).
      palette[3 * i] = uint8_t(i), palette[3 * i + 1] = uint8_t(i * 3), palette[3 * i + 2] = uint8_t(255 - i);
      remap[size_t(i)] = uint8_t(255 - i);
    }
    // The context holds plain pointers into both vectors, so neither may be resized from here on.
    // gKeys is global and outlives the fixture, hence its clearing at the start of each test.
    context.InputPalette = palette.data();
    context.Remap = remap.data();
    context.Nearest = RecordKey;
    gKeys.clear();
  }
  // The source bytes in a block of exactly their size (reads past it show
  // under ASan) and the output with a guard word after it.
  template <class F>
  std::vector<uint8_t> Run(F convert, const std::vector<uint8_t>& src, int32_t count, size_t outBytes) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[src.size()]);
    std::memcpy(exact.get(), src.data(), src.size());
    std::vector<uint8_t> out(outBytes + 4, 0xA5);
    convert(&context, out.data(), exact.get(), count);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one. The guard has to be read before resize cuts it off.
    for (size_t i = outBytes; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "wrote past the row";
    out.resize(outBytes);
    return out;
  }
  uint32_t Pal(uint32_t i) const { return PaletteEntry(palette.data(), i); }
};

std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> w(bytes.size() / 4);
  if (!w.empty()) std::memcpy(w.data(), bytes.data(), 4 * w.size());
  return w;
}

TEST_F(RowFixture, EightBitOutputs) {
  const std::vector<uint8_t> bytes = {9, 0, 255, 17, 128};
  EXPECT_EQ(Run(ConvertRow8Copy, bytes, 5, 5), bytes);
  EXPECT_EQ(Run(ConvertRow8Remap, bytes, 5, 5), (std::vector<uint8_t>{246, 255, 0, 238, 127}));
  // Odd counts end with the high nibble of the last byte.
  const std::vector<uint8_t> nibbles = {0x12, 0xAB, 0xC0};
  EXPECT_EQ(Run(ConvertRow4To8, nibbles, 5, 5), (std::vector<uint8_t>{1, 2, 10, 11, 12}));
  EXPECT_EQ(Run(ConvertRow4Remap, nibbles, 5, 5), (std::vector<uint8_t>{254, 253, 245, 244, 243}));
}

TEST_F(RowFixture, NearestColourKeys) {
  // 0x7FFF: every 5-bit component 31 doubled to 62; bit 15 ignored.
  Run(ConvertRow16To8Nearest, {0xFF, 0x7F, 0xFF, 0xFF, 0x21, 0x04}, 3, 3);
  // Keys hold three 6-bit fields, red on top. The last pixel, 0x0421, has every component at 1,
  // which doubles to 2.
  EXPECT_EQ(gKeys, (std::vector<uint32_t>{62u << 12 | 62u << 6 | 62u, 62u << 12 | 62u << 6 | 62u,
                                          2u << 12 | 2u << 6 | 2u}));
  gKeys.clear();
  const std::vector<uint8_t> got = Run(ConvertRow24To8Nearest, {0xFF, 0x80, 0x40, 3, 4, 5}, 2, 2);
  // Eight-bit components lose their two low bits: blue 0xFF becomes 0x3F, green 0x80 becomes 0x20
  // and red 0x40 becomes 0x10. In the second pixel blue 3 becomes 0.
  const uint32_t k0 = 0x10u << 12 | 0x20u << 6 | 0x3F, k1 = 1u << 12 | 1u << 6 | 0u;
  EXPECT_EQ(gKeys, (std::vector<uint32_t>{k0, k1}));
  // k0 is 0x1083F, so the recorder answers 0x3F ^ 0x08 = 0x37, and that byte has to arrive in the
  // output.
  EXPECT_EQ(got[0], uint8_t(k0 ^ (k0 >> 8)));
  gKeys.clear();
  Run(ConvertRow32To8Nearest, {0xFF, 0x80, 0x40, 0x99}, 1, 1);
  EXPECT_EQ(gKeys, (std::vector<uint32_t>{k0}));  // alpha plays no part
}

TEST_F(RowFixture, ThirtyTwoBitOutputs) {
  EXPECT_EQ(Words(Run(ConvertRow16To32Plain, {0xFF, 0x7F, 0x1F, 0x80}, 2, 8)),
            (std::vector<uint32_t>{0x00F8F8F8u, 0x000000F8u}));
  // Seven bytes hold two pixels and one byte over, which must not start a third.
  EXPECT_EQ(Words(Run(ConvertRow24To32Plain, {1, 2, 3, 4, 5, 6, 7}, 2, 8)),
            (std::vector<uint32_t>{0x00030201u, 0x00060504u}));
  const std::vector<uint8_t> argb = {1, 2, 3, 0xEE, 4, 5, 6, 0x77};
  EXPECT_EQ(Words(Run(ConvertRow32Copy, argb, 2, 8)), (std::vector<uint32_t>{0xEE030201u, 0x77060504u}));
  EXPECT_EQ(Words(Run(ConvertRow32NoAlphaPlain, argb, 2, 8)), (std::vector<uint32_t>{0x00030201u, 0x00060504u}));
  EXPECT_EQ(Words(Run(ConvertRow8To32, {200, 1}, 2, 8)), (std::vector<uint32_t>{Pal(200), Pal(1)}));
  EXPECT_EQ(Words(Run(ConvertRow4To32, {0x5E, 0x70}, 3, 12)), (std::vector<uint32_t>{Pal(5), Pal(14), Pal(7)}));
}

// Rows of every length through the chooser at every level of the twins:
// the same pixels, no byte read past the source row (ASan) or written past
// the output.
TEST_F(RowFixture, ChooserAtEveryLevelMatchesTheFetchers) {
  struct Case {
    int32_t depth;
    PixelFetcher fetch;
  };
  const Case cases[] = {{16, FetchPixel16}, {24, FetchPixel24}, {32, FetchPixel32}, {8, FetchPixel8}, {4, FetchPixel4}};
  ProbePlatformFeatures();
  const uint32_t saved = PlatformFeaturesEnabled;
  std::mt19937 rng(11);
  for (int level = 0; level < PixelRowTwins.LevelCount(); ++level) {
    const uint32_t needs = PixelRowTwins.LevelNeeds(level);
    if (!PixelRowTwins.LevelBuilt(level) || (PlatformFeaturesDetected & needs) != needs) continue;
    // The level with no needs is reached by hiding SSE2 from the detected set; the others are
    // given everything the processor has. The check that follows makes sure the wanted level is
    // the one really tested.
    InitPlatformTwins((PlatformFeaturesDetected & (needs ? ~0u : ~kCpuSSE2)) | kCpuProbed);
    ASSERT_EQ(PixelRowTwins.ActiveLevel(), level);
    for (const Case& c : cases) {
      // Up to 37 pixels covers blocks of 4, 8, 16 and 32 with and without a remainder.
      for (int32_t n = 0; n <= 37; ++n) {
        SCOPED_TRACE(::testing::Message() << PixelRowTwins.LevelName(level) << " depth " << c.depth << " count " << n);
        // Bits rounded up to bytes: 5 pixels of 4 bits are 20 bits, so 3 bytes.
        std::vector<uint8_t> src((size_t(n) * size_t(c.depth) + 7) / 8);
        for (auto& b : src) b = uint8_t(rng());
        const PixelRowConverter convert = PixelRowConverterFor(32, c.depth, false, false);
        ASSERT_NE(convert, nullptr);
        // An empty vector may have a null data pointer, which memcpy must not be given even for no
        // bytes; one byte keeps the count of 0 testable.
        if (src.empty()) src.push_back(0);
        const std::vector<uint32_t> got = Words(Run(convert, src, n, 4 * size_t(n)));
        for (int32_t x = 0; x < n; ++x) {
          // With the last chooser flag false a 32-bit source loses its top byte while its fetcher
          // keeps it, hence the mask for that depth only.
          const uint32_t want = c.fetch(&context, src.data(), x) & (c.depth == 32 ? 0x00FFFFFFu : ~0u);
          ASSERT_EQ(got[size_t(x)], want) << "pixel " << x;
        }
      }
    }
  }
  // Feature flags are global to the process, so later tests get back the set found at the start.
  InitPlatformTwins(saved);
}

TEST(PixelRowChooser, Combinations) {
  EXPECT_EQ(PixelRowConverterFor(8, 8, false, false), ConvertRow8Copy);
  EXPECT_EQ(PixelRowConverterFor(8, 8, true, false), ConvertRow8Remap);
  EXPECT_EQ(PixelRowConverterFor(8, 4, false, false), ConvertRow4To8);
  EXPECT_EQ(PixelRowConverterFor(8, 4, true, false), ConvertRow4Remap);
  EXPECT_EQ(PixelRowConverterFor(8, 16, false, false), ConvertRow16To8Nearest);
  EXPECT_EQ(PixelRowConverterFor(8, 24, false, false), ConvertRow24To8Nearest);
  EXPECT_EQ(PixelRowConverterFor(8, 32, false, false), ConvertRow32To8Nearest);
  EXPECT_EQ(PixelRowConverterFor(32, 32, false, true), ConvertRow32Copy);
  EXPECT_EQ(PixelRowConverterFor(32, 8, true, false), ConvertRow8To32);
  EXPECT_EQ(PixelRowConverterFor(32, 4, false, false), ConvertRow4To32);
  EXPECT_EQ(PixelRowConverterFor(16, 8, false, false), nullptr);
  EXPECT_EQ(PixelRowConverterFor(8, 12, false, false), nullptr);
  EXPECT_EQ(PixelRowConverterFor(32, 0, false, false), nullptr);
}

}  // namespace
