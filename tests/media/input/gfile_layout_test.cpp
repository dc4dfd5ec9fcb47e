// The open-time arithmetic of the graphics input, case by case: the frame
// range, the scaled size, each crop axis and the rates.
// zel-test: 32bit
#include <gtest/gtest.h>

#include "media/input/gfile_layout.h"

namespace {

TEST(GFileLayout, FrameRange) {
  struct Case {
    uint32_t total, first, last;
    bool ok;
    uint32_t index, count;
  };
  const Case cases[] = {
      {100, 0, 0, true, 0, 100},     {100, 5, 3, true, 4, 1},       {100, 5, 0, true, 4, 96},
      {100, 200, 0, true, 99, 1},    {100, 10, 20, true, 9, 11},    {100, 1, 1000, true, 0, 100},
      {1, 0, 0, true, 0, 1},         {0, 0, 0, false, 0, 0},        {0, 5, 9, false, 0, 0},
      {0x2000000, 0, 0, true, 0, 0xFFFFFF},  // the last frame by default is 0xFFFFFF
  };
  for (const Case& c : cases) {
    const GFileRange r = GFileFrameRange(c.total, c.first, c.last);
    EXPECT_EQ(r.ok, c.ok) << c.total << " " << c.first << " " << c.last;
    if (!c.ok) continue;
    EXPECT_EQ(r.firstIndex, c.index) << c.total << " " << c.first << " " << c.last;
    EXPECT_EQ(r.count, c.count) << c.total << " " << c.first << " " << c.last;
  }
}

TEST(GFileLayout, ScaledSize) {
  struct Case {
    int32_t w, h;
    uint32_t sw, sh;
    bool halveW, halveH;
    bool ok;
    uint32_t width, height;
  };
  const Case cases[] = {
      {0, 0, 640, 480, false, false, true, 640, 480},
      {-1, 240, 640, 480, false, false, true, 320, 240},
      {320, -1, 640, 480, false, false, true, 320, 240},
      {-1, -1, 640, 480, false, false, true, 640, 480},
      {-2, -2, 640, 480, false, false, true, 1280, 960},
      {-1500, -1500, 640, 480, false, false, true, 320, 240},
      {-2000, -2000, 640, 480, false, false, true, 640, 480},
      {-1001, -1001, 640, 480, false, false, true, 1, 1},  // 1 per mille rounds to 0, which becomes 1
      {100, 50, 640, 480, false, false, true, 100, 50},
      {0, 0, 640, 480, true, true, true, 320, 240},
      {0, 0, 1, 1, true, true, true, 1, 1},
      {-1, -2, 640, 480, false, false, true, 1280, 960},  // aspect from the doubled height
      {-1000, 0, 640, 480, false, false, false, 0, 0},  // 640000 wide
      {40000, 10, 640, 480, false, false, false, 0, 0},
      {-3, -3, 8192, 8192, false, false, false, 0, 0},  // a work frame past 2 GB
  };
  for (const Case& c : cases) {
    const GFileScaled s = GFileScaleSize(c.w, c.h, c.sw, c.sh, c.halveW, c.halveH);
    EXPECT_EQ(s.ok, c.ok) << c.w << " x " << c.h;
    if (!c.ok) continue;
    EXPECT_EQ(s.width, c.width) << c.w << " x " << c.h;
    EXPECT_EQ(s.height, c.height) << c.w << " x " << c.h;
  }
}

TEST(GFileLayout, CropAxis) {
  struct Case {
    int32_t p;
    uint32_t n, s;
    int32_t position;
    uint32_t used, beyond, before;
  };
  const Case cases[] = {
      {0, 640, 640, 0, 640, 0, 0},      // all of it
      {10, 100, 640, 10, 100, 0, 0},    // inside
      {600, 100, 640, 600, 40, 60, 0},  // past the far edge
      {640, 10, 640, 640, 0, 10, 0},    // starting at the edge
      {700, 10, 640, 0, 0, 10, 0},      // wholly past the edge
      {-10, 100, 640, 0, 90, 0, 10},    // 90 columns used, 10 in
      {-10, 700, 640, 0, 640, 50, 10},  // wider than the source on both sides
      {-10, 10, 640, 0, 0, 0, 10},      // ends where the source starts
      {-50, 10, 640, 0, 0, 0, 10},      // wholly before the source: the offset stays on the line
      {0x7FFFFFF0, 0xFFFFFFFF, 640, 0, 0, 0xFFFFFFFF, 0},  // no 32-bit wrap
  };
  for (const Case& c : cases) {
    const GFileCropAxis a = GFileCrop(c.p, c.n, c.s);
    EXPECT_EQ(a.position, c.position) << c.p << " " << c.n;
    EXPECT_EQ(a.used, c.used) << c.p << " " << c.n;
    EXPECT_EQ(a.beyond, c.beyond) << c.p << " " << c.n;
    EXPECT_EQ(a.before, c.before) << c.p << " " << c.n;
  }
}

TEST(GFileLayout, Rates) {
  struct Case {
    const char* label;
    uint32_t sn, sd, pn, pd, on, od, frames;
    uint32_t srcN, srcD, playN, playD, outN, outD;
    int32_t period;
    uint32_t outFrames;
  };
  const Case cases[] = {
      {"as the source", 50, 2, 0, 0, 0, 0, 100, 25, 1, 25, 1, 25, 1, -4000, 100},
      {"play rate asked", 25, 1, 60, 2, 0, 0, 100, 25, 1, 30, 1, 30, 1, -3333, 100},
      {"one part of the play rate", 25, 1, 60, 0, 0, 0, 100, 25, 1, 25, 1, 25, 1, -4000, 100},
      {"half the output rate", 25, 1, 0, 0, 25, 2, 100, 25, 1, 25, 1, 25, 2, -8000, 50},
      {"twice the output rate", 25, 1, 0, 0, 50, 1, 100, 25, 1, 25, 1, 50, 1, -2000, 200},
      {"NTSC", 30000, 1001, 0, 0, 0, 0, 10, 30000, 1001, 30000, 1001, 30000, 1001, -3336, 10},
      // An output rate that would deliver no frame gives way to the play rate.
      {"too slow an output", 25, 1, 0, 0, 1, 100, 10, 25, 1, 25, 1, 25, 1, -4000, 10},
      // At least one frame.
      {"one frame at a low rate", 25, 1, 0, 0, 1, 1, 25, 25, 1, 25, 1, 1, 1, -100000, 1},
      // Counted in 64 bits: 100,000 frames x 60000 x 1001 passes 32 bits.
      {"big product", 30000, 1001, 0, 0, 60000, 1001, 100000, 30000, 1001, 30000, 1001, 60000, 1001, -1668,
       200000},
  };
  for (const Case& c : cases) {
    const GFileRates r = GFileWorkOutRates(c.sn, c.sd, c.pn, c.pd, c.on, c.od, c.frames);
    ASSERT_TRUE(r.ok) << c.label;
    EXPECT_EQ(r.sourceNum, c.srcN) << c.label;
    EXPECT_EQ(r.sourceDen, c.srcD) << c.label;
    EXPECT_EQ(r.playNum, c.playN) << c.label;
    EXPECT_EQ(r.playDen, c.playD) << c.label;
    EXPECT_EQ(r.outNum, c.outN) << c.label;
    EXPECT_EQ(r.outDen, c.outD) << c.label;
    EXPECT_EQ(r.framePeriod, c.period) << c.label;
    EXPECT_EQ(r.outputFrameCount, c.outFrames) << c.label;
  }
  EXPECT_FALSE(GFileWorkOutRates(0, 1, 0, 0, 0, 0, 10).ok);
  EXPECT_FALSE(GFileWorkOutRates(25, 0, 0, 0, 0, 0, 10).ok);
}

TEST(GFileLayout, OutputFramesNeverWrap) {
  // 0xFFFFFFFF frames x 0xFFFFFFFF x 0xFFFFFFFF / 1: far past 32 bits.
  EXPECT_EQ(GFileOutputFrames(0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1, 0xFFFFFFFFu), 0xFFFFFFFFu);
  // A 96-bit product that divides back into range.
  EXPECT_EQ(GFileOutputFrames(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(GFileOutputFrames(3000000, 0x80000000u, 0x80000000u, 7, 7), 3000000u);
  EXPECT_EQ(GFileOutputFrames(10, 1, 0, 1, 1), 0u);
}

TEST(GFileLayout, FramePeriodsAsRates) {
  struct Case {
    int32_t period;
    uint32_t num, den;
  };
  const Case cases[] = {{-4000, 100000, 4000}, {40, 1000, 40}, {0, 0, 0}, {-3336, 100000, 3336},
                        {INT32_MIN, 100000, 0x80000000u}};
  for (const Case& c : cases) {
    uint32_t n = 1, d = 1;
    SplitFramePeriod(c.period, &n, &d);
    EXPECT_EQ(n, c.num) << c.period;
    EXPECT_EQ(d, c.den) << c.period;
  }
}

}  // namespace
