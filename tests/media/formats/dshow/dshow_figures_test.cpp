// The DirectShow reader's arithmetic: MPEG frame rates from format blocks,
// the fetch time of a frame, counts and sound totals from durations, and
// the frame layout from a bitmap header (negative heights, short pitches).
#include <gtest/gtest.h>

#include <vector>

#include "media/formats/dshow/dshow_figures.h"
#include "tests/support/little_endian_bytes.h"

namespace {

using le_bytes::Set32;

TEST(DSFigures, MpegFrameRateCodes) {
  const struct {
    uint8_t code;
    uint32_t num, den;
  } cases[] = {{1, 24000, 1001}, {2, 24, 1}, {3, 25, 1},       {4, 30000, 1001}, {5, 30, 1},
               {6, 50, 1},       {7, 60000, 1001}, {8, 60, 1}, {0, 30000, 1001}, {9, 30000, 1001},
               {0xF3, 25, 1}};  // only the low 4 bits count
  for (bool mpeg2 : {false, true}) {
    for (const auto& c : cases) {
      std::vector<uint8_t> block(mpeg2 ? 150 : 110, 0);
      const size_t lengthAt = mpeg2 ? 116 : 92, headerAt = mpeg2 ? 132 : 96;
      Set32(block, lengthAt, 12);
      block[headerAt + 7] = c.code;
      const DSRate r = DSMpegFormatRate(block.data(), uint32_t(block.size()), mpeg2);
      EXPECT_EQ(r.num, c.num) << int(c.code) << " mpeg2 " << mpeg2;
      EXPECT_EQ(r.den, c.den) << int(c.code) << " mpeg2 " << mpeg2;
      // A zero-length header, or a block too short to hold the header,
      // gives the default.
      Set32(block, lengthAt, 0);
      EXPECT_EQ(DSMpegFormatRate(block.data(), uint32_t(block.size()), mpeg2).num, 30000u);
      Set32(block, lengthAt, 12);
      EXPECT_EQ(DSMpegFormatRate(block.data(), uint32_t(headerAt + 4), mpeg2).num, 30000u);
    }
  }
}

TEST(DSFigures, RateFromTimePerFrame) {
  EXPECT_EQ(DSRateFromTimePerFrame(400000).num, 25u);
  EXPECT_EQ(DSRateFromTimePerFrame(400000).den, 1u);
  EXPECT_EQ(DSRateFromTimePerFrame(0).num, 30000u);
  // Rates that are no whole number stay exact fractions.
  EXPECT_EQ(DSRateFromTimePerFrame(333666).num, 5000000u);
  EXPECT_EQ(DSRateFromTimePerFrame(333666).den, 166833u);
  EXPECT_EQ(DSRateFromTimePerFrame(20000000).num, 1u);
  EXPECT_EQ(DSRateFromTimePerFrame(20000000).den, 2u);
}

TEST(DSFigures, FetchTimes) {
  // Frame 0 of a 25 fps file at 0, frame 3 at 1,200,000.
  EXPECT_EQ(DSFetchTime(0, {25, 1}, 4000000, 10), 0);
  EXPECT_EQ(DSFetchTime(3, {25, 1}, 4000000, 10), 1200000);
  // The later of rate and duration share, rounded to the nearest 100 ns.
  EXPECT_EQ(DSFetchTime(1, {30000, 1001}, 0, 0), 333667);
  EXPECT_EQ(DSFetchTime(2, {25, 1}, 10000000, 10), 2000000);
}

TEST(DSFigures, CountsAndTotals) {
  EXPECT_EQ(DSFrameCountFromDuration(4000000, {25, 1}), 10u);
  EXPECT_EQ(DSFrameCountFromDuration(0, {25, 1}), 1u);
  EXPECT_EQ(DSFrameCountFromDuration(10000000, {30000, 1001}), 30u);
  // Six frames at 333,666 units each, counted at the rate that time gives.
  EXPECT_EQ(DSFrameCountFromDuration(2002000, DSRateFromTimePerFrame(333666)), 6u);
  EXPECT_EQ(DSSoundTotalBytes(2, 16, 44100, 100000000), 1764000u);
  EXPECT_EQ(DSSoundTotalBytes(1, 8, 22050, 5000000), 11025u);
  EXPECT_EQ(DSSoundTotalBytes(2, 16, 48000, int64_t(36000) * 10000000 * 24), 165888000000ull);
}

TEST(DSFigures, LayoutFromTheBitmapHeader) {
  const struct {
    int32_t w, h;
    uint32_t bits, sizeImage;
    bool ok;
    uint32_t height, pitch;
    bool topDown;
  } cases[] = {
      {64, 48, 24, 64 * 48 * 3, true, 48, 192, false},
      {64, -48, 24, 64 * 48 * 3, true, 48, 192, true},   // top-down
      {10, 4, 24, 0, true, 4, 32, false},                // no size: packed rows
      {10, 4, 24, 40, true, 4, 32, false},               // a stated size below a row
      {10, 4, 24, 4 * 64, true, 4, 64, false},           // padded rows are kept
      {10, 4, 8, 0, true, 4, 12, false},
      {0, 4, 24, 0, false, 0, 0, false},
      {10, 0, 24, 0, false, 0, 0, false},
      {10, 4, 4, 0, false, 0, 0, false},                 // 1- and 4-bit are not read
      {9000, 4, 24, 0, false, 0, 0, false},
  };
  for (const auto& c : cases) {
    DSVideoLayout l{};
    EXPECT_EQ(DSLayoutFromHeader(c.w, c.h, c.bits, c.sizeImage, 8192, &l), c.ok) << c.w << "x" << c.h;
    if (!c.ok) continue;
    EXPECT_EQ(l.height, c.height);
    EXPECT_EQ(l.pitch, c.pitch) << c.w << "x" << c.h << " " << c.sizeImage;
    EXPECT_EQ(l.topDown, c.topDown);
  }
}

}  // namespace
