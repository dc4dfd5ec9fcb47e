// zel-test: 32bit
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/vexo_timer_test_seams.h"
#include "include/zel_common.h"
#include "platform/zel_platform.h"
#include "platform/zel_platform_test_seams.h"
#include "runtime/converter_select.h"
#include "tests/runtime/conv_test_reference.h"
#include "tests/support/scoped_seam.h"

namespace {

using namespace convref;

size_t BufferBytes(int type, int pitch, int height) {
  return size_t(pitch) * height + (type == 15 ? 2 * size_t(pitch / 2) * size_t(height / 2) : 0);
}

struct Geometry {
  int kx, ky;       // scaled picture per plane pixel
  int destStep, below;
};
Geometry GeometryOf(uint32_t mode) {
  const int kx = (mode == 3 || mode == 4 || mode == 5) ? 2 : 1;
  const int ky = (mode == 1 || mode == 2 || mode == 4 || mode == 5) ? 2 : 1;
  const int step = (mode == 0 || mode == 3) ? 1 : 2;
  return {kx, ky, step, (mode == 1 || mode == 4) ? 1 : 0};
}

// One copy of plane rectangle (px, py, pw, ph) of a fresh frame, checked
// byte for byte (guards included) against the model.
void CheckCopy(int type, bool mmx, uint32_t mode, uint32_t extraFlags, bool alpha, int px, int py, int pw, int ph,
               int dx, int dy, uint32_t seed) {
  Frame f(45, 21, alpha, mode, seed);
  const Geometry g = GeometryOf(mode);
  const int bpp = BytesOf(type);
  const int pitch = (dx + pw * g.kx) * bpp + 5 + (type == 15 ? 1 : 0);
  const int rows = mode == 6 ? ph / 2 : ph;
  const int height = dy + (rows - 1) * g.destStep + 1 + g.below;
  const size_t bytes = BufferBytes(type, pitch, height);
  Dest got(bytes);
  std::vector<uint8_t> want(bytes, Dest::kCanary);
  MmxScope scope(mmx);
  const uint32_t flags = uint32_t(type) | extraFlags;
  EXPECT_EQ(VexoCopyToBufferRect(&f.handle, got.data(), pitch, height, dx, dy, uint32_t(px * g.kx), uint32_t(py * g.ky),
                                 uint32_t(pw * g.kx), uint32_t(ph * g.ky), flags),
            0);
  const bool usesMmx = mmx && type != 15;
  ExpectedCopy(f, {type, usesMmx, mode, extraFlags, dx, dy, pitch, height}, px, py, pw, ph, want.data());
  ASSERT_TRUE(got.GuardsIntact()) << "type " << type << " mode " << mode;
  ASSERT_EQ(0, std::memcmp(got.data(), want.data(), bytes))
      << "type " << type << " mode " << mode << " mmx " << mmx << " flags " << std::hex << extraFlags;
}

// Every layout in every scaling mode, both families, with alpha display,
// grayscale and the chroma swap in turn; only the bytes the mode writes
// change (the rows mode 2 skips keep their canary).
TEST(CopyModes, EveryLayoutEveryModeMatchesTheModel) {
  const uint32_t extras[] = {0, VexoCopyFlags::Grayscale, VexoCopyFlags::AlphaAsPicture, VexoCopyFlags::ChromaSwap};
  std::mt19937 rng(5);
  for (int type = 0; type < 16; ++type)
    for (uint32_t mode = 0; mode <= 6; ++mode)
      for (int mmx = 0; mmx < 2; ++mmx) {
        if (mmx && !HaveMmx()) continue;
        for (int e = 0; e < 4; ++e) {
          const bool alpha = e == 2 || (rng() & 1);
          const int px = int(rng() % 9), py = int(rng() % 4);
          const int pw = 1 + int(rng() % (45 - px)), ph = 2 + int(rng() % (20 - py));
          CheckCopy(type, mmx != 0, mode, extras[e], alpha, px, py, pw, ph, int(rng() % 4), int(rng() % 3),
                    uint32_t(rng()));
          if (HasFatalFailure()) return;
        }
      }
}

TEST(CopyModes, AlphaPlaneReachesTheAlphaLayoutsOnlyWhenPresent) {
  for (int type : {5, 6, 7, 8}) {
    const int bpp = BytesOf(type);
    for (bool alpha : {false, true}) {
      Frame f(16, 2, alpha, 0, 9);
      if (alpha) std::fill(f.A.begin(), f.A.end(), uint8_t(0xFF));
      std::vector<uint8_t> out(size_t(16 * bpp * 2), 0x5A);
      MmxScope scope(false);
      VexoCopyToBufferRect(&f.handle, out.data(), 16 * bpp, 2, 0, 0, 0, 0, 16, 2, uint32_t(type));
      uint32_t p = 0;
      std::memcpy(&p, out.data(), size_t(bpp));
      const uint32_t alphaBits = type <= 6 ? 0xFF000000u : type == 7 ? 0xF000u : 0x8000u;
      EXPECT_EQ(p & alphaBits, alpha ? alphaBits : 0u) << type;
    }
  }
}

TEST(CopyModes, GrayscaleGivesNeutralGrey) {
  Frame f(16, 2, false, 0, 4);
  std::fill(f.Y.begin(), f.Y.end(), uint8_t(128));
  std::vector<uint8_t> out(16 * 4 * 2);
  MmxScope scope(false);
  VexoCopyToBufferRect(&f.handle, out.data(), 64, 2, 0, 0, 0, 0, 16, 2, 3 | VexoCopyFlags::Grayscale);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(out[size_t(i) * 4 + 2], 128);
    EXPECT_EQ(out[size_t(i) * 4 + 1], 131);
    EXPECT_EQ(out[size_t(i) * 4 + 0], 129);
  }
}

TEST(CopyModes, PackedAndPlanarLayoutsHoldTheSamplesUnconverted) {
  Frame f(8, 2, false, 0, 6);
  MmxScope scope(false);
  std::vector<uint8_t> yuy2(8 * 2), uyvy(8 * 2);
  VexoCopyToBufferRect(&f.handle, yuy2.data(), 16, 1, 0, 0, 0, 0, 8, 1, 13);
  VexoCopyToBufferRect(&f.handle, uyvy.data(), 16, 1, 0, 0, 0, 0, 8, 1, 14);
  for (int p = 0; p < 4; ++p) {
    const uint8_t want13[4] = {uint8_t(f.y(2 * p, 0)), uint8_t(f.u(2 * p, 0)), uint8_t(f.y(2 * p + 1, 0)),
                               uint8_t(f.v(2 * p, 0))};
    const uint8_t want14[4] = {want13[1], want13[0], want13[3], want13[2]};
    EXPECT_EQ(0, std::memcmp(yuy2.data() + 4 * p, want13, 4));
    EXPECT_EQ(0, std::memcmp(uyvy.data() + 4 * p, want14, 4));
  }
  // YV12: V plane at pitch * height, U plane a quarter of that later.
  std::vector<uint8_t> yv12(BufferBytes(15, 8, 2));
  VexoCopyToBufferRect(&f.handle, yv12.data(), 8, 2, 0, 0, 0, 0, 8, 2, 15);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(yv12[16 + c], f.v(2 * c, 0));
    EXPECT_EQ(yv12[20 + c], f.u(2 * c, 0));
  }
}

// ---------------------------------------------------------------- geometry
TEST(CopyGeometry, NegativePitchWritesUpwardFromTheDestinationRow) {
  Frame f(8, 4, false, 0, 11);
  MmxScope scope(false);
  const int pitch = 8 * 4;
  Dest down(size_t(pitch) * 100), up(size_t(pitch) * 100);
  VexoCopyToBufferRect(&f.handle, down.data(), pitch, 100, 0, 10, 0, 0, 8, 2, 3);
  VexoCopyToBufferRect(&f.handle, up.data(), -pitch, 100, 0, 10, 0, 0, 8, 2, 3);
  EXPECT_EQ(0, std::memcmp(up.data() + 89 * pitch, down.data() + 10 * pitch, size_t(pitch)));
  EXPECT_EQ(0, std::memcmp(up.data() + 88 * pitch, down.data() + 11 * pitch, size_t(pitch)));
  EXPECT_EQ(up.data()[90 * pitch], Dest::kCanary);
  EXPECT_EQ(up.data()[87 * pitch], Dest::kCanary);
  EXPECT_TRUE(up.GuardsIntact());
}

TEST(CopyGeometry, RectanglesAreClippedToThePictureAndEmptyOnesWriteNothing) {
  Frame f(16, 8, false, 0, 12);
  MmxScope scope(false);
  struct Case {
    uint32_t x, y, w, h;
    int skip;
    int result;
    bool writes;
  } cases[] = {
      {0, 0, 1000, 1000, 0, 0, true}, {10, 6, 50, 50, 0, 0, true}, {0, 0, 0, 8, 0, 0, false},
      {0, 0, 16, 0, 0, 0, false},     {16, 0, 5, 5, 0, 0, false},   {0, 0, 16, 8, 1, 1, false},
      {0, 0, 0, 0, 1, 1, false},      {0xFFFFFFF0u, 0, 16, 8, 0, 0, false},
  };
  for (const Case& c : cases) {
    f.handle.SkipFrame = c.skip;
    Dest d(16 * 4 * 8);
    EXPECT_EQ(VexoCopyToBufferRect(&f.handle, d.data(), 64, 8, 0, 0, c.x, c.y, c.w, c.h, 3), c.result);
    bool changed = false;
    for (size_t i = 0; i < d.size(); ++i) changed |= d.data()[i] != Dest::kCanary;
    EXPECT_EQ(changed, c.writes) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    EXPECT_TRUE(d.GuardsIntact());
    if (c.writes && c.x == 10) {
      // Clipped to columns 10-15 and rows 6-7 of the plane.
      EXPECT_NE(d.data()[1 * 64 + 5 * 4], Dest::kCanary);
      EXPECT_EQ(d.data()[1 * 64 + 6 * 4], Dest::kCanary);
      EXPECT_EQ(d.data()[2 * 64], Dest::kCanary);
    }
  }
  EXPECT_EQ(VexoCopyToBufferRect(nullptr, nullptr, 64, 8, 0, 0, 0, 0, 16, 8, 3), 0);
}

TEST(CopyGeometry, WidthDoublingMapsScaledColumnsToPlaneColumns) {
  // (0, 0, 640, 240) of a 320x240 plane in mode 3: all 320 plane columns,
  // each written twice.
  Frame f(320, 240, false, 3, 13);
  MmxScope scope(false);
  const int pitch = 640 * 4;
  std::vector<uint8_t> out(size_t(pitch) * 240, 0);
  VexoCopyToBufferRect(&f.handle, out.data(), pitch, 240, 0, 0, 0, 0, 640, 240, 3);
  for (int x : {0, 1, 318, 319}) {
    const uint32_t want = RgbPixel(3, false, f.y(x, 239), f.u(x, 239), f.v(x, 239), 0, false, x, 1);
    uint32_t a, b;
    std::memcpy(&a, out.data() + size_t(239) * pitch + size_t(2 * x) * 4, 4);
    std::memcpy(&b, out.data() + size_t(239) * pitch + size_t(2 * x + 1) * 4, 4);
    EXPECT_EQ(a, want);
    EXPECT_EQ(b, want);
  }
}

TEST(CopyGeometry, BottomUpYv12WritesNothing) {
  Frame f(16, 8, false, 0, 14);
  Dest d(BufferBytes(15, 16, 8));
  VexoCopyToBufferRect(&f.handle, d.data() + 16 * 7, -16, 8, 0, 0, 0, 0, 16, 8, 15);
  for (size_t i = 0; i < d.size(); ++i) ASSERT_EQ(d.data()[i], Dest::kCanary);
  EXPECT_TRUE(d.GuardsIntact());
}

TEST(CopyGeometry, OddYv12HeightKeepsTheChromaPlanesApartAndInside) {
  // Nine luma rows: four chroma rows a plane; the fifth chroma row of the
  // picture has no room and is left out rather than overwriting U.
  Frame f(16, 9, false, 0, 15);
  MmxScope scope(false);
  Dest d(BufferBytes(15, 16, 9));
  VexoCopyToBufferRect(&f.handle, d.data(), 16, 9, 0, 0, 0, 0, 16, 9, 15);
  EXPECT_TRUE(d.GuardsIntact());
  const uint8_t* v = d.data() + 16 * 9;
  const uint8_t* u = v + 8 * 4;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(v[r * 8 + c], f.v(2 * c, 2 * r));
      EXPECT_EQ(u[r * 8 + c], f.u(2 * c, 2 * r));
    }
}

// A rectangle starting at an odd plane column writes the chroma of its own
// destination columns only: the pair's left column decides each sample, so
// the column after the rectangle keeps what it had.
TEST(CopyGeometry, Yv12ChromaStaysInsideARectangleAtAnOddColumn) {
  Frame f(16, 4, false, 0, 17);
  for (int mode : {0, 3}) {
    SCOPED_TRACE(mode);
    const int k = mode == 3 ? 2 : 1;
    f.handle.OpenFlags = uint32_t(mode) << 28;
    f.handle.Width = 16u * k;
    Dest d(BufferBytes(15, 16, 4));
    VexoCopyToBufferRect(&f.handle, d.data(), 16, 4, 0, 0, uint32_t(1 * k), 0, uint32_t(4 * k), 2, 15);
    EXPECT_TRUE(d.GuardsIntact());
    const uint8_t* v = d.data() + 16 * 4;
    const uint8_t* u = v + 8 * 2;
    for (int c = 0; c < 8; ++c) {
      if (c < 2 * k) {
        // Destination column 2c shows plane column 1 + 2c / k.
        const int px = 1 + 2 * c / k;
        EXPECT_EQ(v[c], f.v(px, 0)) << c;
        EXPECT_EQ(u[c], f.u(px, 0)) << c;
      } else {
        EXPECT_EQ(v[c], Dest::kCanary) << c;
        EXPECT_EQ(u[c], Dest::kCanary) << c;
      }
      EXPECT_EQ(v[8 + c], Dest::kCanary);  // the second chroma row: rows 2, 3 are not copied
    }
  }
}

// Random arguments against guard-padded buffers: nothing is written
// outside |pitch| x height (plus the YV12 chroma planes).
TEST(CopyGeometry, RandomArgumentsStayInsideTheBuffer) {
  std::mt19937 rng(99);
  Frame f(37, 19, true, 0, 16);
  for (int i = 0; i < 3000; ++i) {
    const int type = int(rng() % 16);
    const uint32_t mode = rng() % 8;
    f.handle.OpenFlags = (mode == 7 ? 0 : mode) << 28;
    const Geometry g = GeometryOf(mode == 7 ? 0 : mode);
    f.handle.Width = 37u * g.kx, f.handle.Height = 19u * g.ky;
    int pitch = int(rng() % 200) - 40;
    if (type == 15 && (rng() & 1)) pitch = std::abs(pitch);
    const int height = int(rng() % 30) - 3;
    const size_t bytes = height > 0 ? BufferBytes(type, std::abs(pitch), height) : 0;
    Dest d(bytes);
    const uint32_t flags = uint32_t(type) | (rng() & 1 ? VexoCopyFlags::Grayscale : 0) |
                           (rng() & 1 ? VexoCopyFlags::AlphaAsPicture : 0) | (rng() & 1 ? VexoCopyFlags::FullCopy : 0);
    f.handle.DecodeResult = rng() & 1 ? f.handle.BlockCount : 0;
    for (auto& b : f.map) b = uint8_t(rng() & 1);
    MmxScope scope((rng() & 1) && HaveMmx());
    VexoCopyToBufferRect(&f.handle, d.data(), pitch, height, int(rng() % 50) - 5,
                         int(rng() % 40) - 5, rng() % 120, rng() % 60, rng() % 120, rng() % 60, flags);
    ASSERT_TRUE(d.GuardsIntact()) << "case " << i << " type " << type << " mode " << mode << " pitch " << pitch
                                  << " height " << height;
  }
}

// ---------------------------------------------------------------- changed blocks
// The changed-blocks walk gives, block for block, what the full copy gives
// on the changed blocks and leaves every other block as it was.
TEST(CopyChangedBlocks, ChangedBlocksEqualTheFullCopyOnThoseBlocks) {
  std::mt19937 rng(21);
  for (int type : {0, 1, 3, 5, 10, 13, 14, 15})
    for (uint32_t mode = 0; mode <= 6; ++mode)
      for (int mmx = 0; mmx < 2; ++mmx) {
        if (mmx && !HaveMmx()) continue;
        Frame f(70, 50, type == 5, mode, uint32_t(rng()));
        for (auto& b : f.map) b = uint8_t(rng() % 3 == 0);
        f.handle.DecodeResult = f.handle.BlockCount;  // few changed: the block walk
        const Geometry g = GeometryOf(mode);
        const int px = 4, py = 2, pw = 61, ph = 46, dx = 2, dy = 2;
        const int bpp = BytesOf(type);
        const int pitch = (dx + pw * g.kx) * bpp + 3;
        const int rows = mode == 6 ? ph / 2 : ph;
        const int height = dy + (rows - 1) * g.destStep + 1 + g.below;
        const size_t bytes = BufferBytes(type, pitch, height);
        Dest got(bytes);
        std::vector<uint8_t> want(bytes, Dest::kCanary);
        MmxScope scope(mmx != 0);
        VexoCopyToBufferRect(&f.handle, got.data(), pitch, height, dx, dy, uint32_t(px * g.kx), uint32_t(py * g.ky),
                             uint32_t(pw * g.kx), uint32_t(ph * g.ky), uint32_t(type));
        const Expect e{type, mmx && type != 15, mode, 0, dx, dy, pitch, height};
        for (int by = 0; by < 4; ++by)
          for (int bx = 0; bx < 5; ++bx) {
            if (!f.map[size_t(by) * f.handle.BlocksAcross + bx]) continue;
            const int x0 = std::max(px, bx * 16), x1 = std::min(px + pw, bx * 16 + 16);
            const int y0 = std::max(py, by * 16), y1 = std::min(py + ph, by * 16 + 16);
            if (x0 >= x1 || y0 >= y1) continue;
            Expect sub = e;
            sub.destX = dx + (x0 - px) * g.kx;
            int subRows = y1 - y0, subY = y0;
            if (mode == 6) {
              // Only the even plane rows of the block, counted from the
              // rectangle's first converted row.
              if (subY & 1) ++subY;
              subRows = y1 - subY;
              if (subRows <= 0) continue;
              sub.destY = dy + (subY - py);
              ExpectedCopy(f, sub, x0, subY, x1 - x0, subRows + (subRows & 1), want.data());
              continue;
            }
            sub.destY = dy + (y0 - py) * (mode == 0 || mode == 3 ? 1 : 2);
            ExpectedCopy(f, sub, x0, subY, x1 - x0, subRows, want.data());
          }
        ASSERT_TRUE(got.GuardsIntact()) << type << " mode " << mode;
        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), bytes)) << "type " << type << " mode " << mode << " mmx " << mmx;
        // The full-copy bit converts everything.
        Dest full(bytes);
        std::vector<uint8_t> wantFull(bytes, Dest::kCanary);
        VexoCopyToBufferRect(&f.handle, full.data(), pitch, height, dx, dy, uint32_t(px * g.kx), uint32_t(py * g.ky),
                             uint32_t(pw * g.kx), uint32_t(ph * g.ky), uint32_t(type) | VexoCopyFlags::FullCopy);
        ExpectedCopy(f, e, px, py, pw, ph, wantFull.data());
        ASSERT_EQ(0, std::memcmp(full.data(), wantFull.data(), bytes)) << "full type " << type << " mode " << mode;
      }
}

TEST(CopyChangedBlocks, ManyUnchangedBlocksChooseTheBlockWalk) {
  Frame f(32, 16, false, 0, 22);
  f.map[0] = 1, f.map[1] = 0;
  f.handle.QuarterBlocks = 1;
  Dest d(32 * 4 * 16);
  MmxScope scope(false);
  // Fewer unchanged blocks than a quarter: full copy.
  f.handle.DecodeResult = 0;
  VexoCopyToBufferRect(&f.handle, d.data(), 128, 16, 0, 0, 0, 0, 32, 16, 3);
  EXPECT_NE(d.data()[16 * 4], Dest::kCanary);
  Dest e(32 * 4 * 16);
  f.handle.DecodeResult = 1;
  VexoCopyToBufferRect(&f.handle, e.data(), 128, 16, 0, 0, 0, 0, 32, 16, 3);
  EXPECT_NE(e.data()[0], Dest::kCanary);
  EXPECT_EQ(e.data()[16 * 4], Dest::kCanary);
}

// ---------------------------------------------------------------- late frames
uint32_t gNow = 0;
bool NoCounter(uint64_t*) { return false; }
uint32_t FakeTime() { return gNow; }

class CopyLate : public ::testing::Test {
 protected:
  void SetUp() override {
    ZELTimerResetForTest();
    out.Speed = 0x10000;
    f.handle.OpenTrackCount = 1;
    f.handle.SoundOutputs = &out;
    f.handle.FrameRate = 25, f.handle.FrameRateDiv = 1;
    f.handle.LateThreshold = 80;
    f.handle.ClockStart = 1000, f.handle.ClockStartFrame = 0;
    f.handle.FramesDecoded = 1;
  }
  void TearDown() override { ZELTimerResetForTest(); }
  const ScopedSeam<PlatClockSources> clocks_{PlatSetClockSourcesForTest,
                                             PlatClockSources{NoCounter, NoCounter, FakeTime, FakeTime}};
  // The next frame, found `lateMs` after it was due.
  int CopyNext(int lateMs, bool* wrote, uint32_t flags = 3) {
    f.handle.SkipFrame = 0;
    f.handle.FramesDecoded += 1;
    gNow = 1000 + (f.handle.FramesDecoded - 0) * 40 + uint32_t(lateMs);
    Dest d(16 * 4 * 4);
    const int r = VexoCopyToBufferRect(&f.handle, d.data(), 64, 4, 0, 0, 0, 0, 16, 4, flags);
    *wrote = d.data()[0] != Dest::kCanary;
    return r;
  }
  SoundTrackOutput out{};
  Frame f{16, 4, false, 0, 30};
};

TEST_F(CopyLate, AtMostThreeLateFramesInARowAreSkipped) {
  bool wrote = false;
  EXPECT_EQ(CopyNext(0, &wrote), 0);
  EXPECT_TRUE(wrote);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CopyNext(500, &wrote), 1);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(f.handle.SkipFrame, 1);
    EXPECT_EQ(f.handle.CopySkipped, 1);
  }
  EXPECT_EQ(f.handle.SkippedBlits, 3);
  EXPECT_EQ(CopyNext(500, &wrote), 0);  // the 4th is shown
  EXPECT_TRUE(wrote);
  EXPECT_EQ(CopyNext(500, &wrote), 1);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(CopyNext(50, &wrote), 0);  // within the threshold
  EXPECT_TRUE(wrote);
  EXPECT_EQ(f.handle.LateRun, 0);
  // A skipped frame answers its mark to further copies.
  EXPECT_EQ(CopyNext(500, &wrote), 1);
  Dest d(16 * 4 * 4);
  EXPECT_EQ(VexoCopyToBufferRect(&f.handle, d.data(), 64, 4, 0, 0, 0, 0, 16, 4, 3), 1);
  EXPECT_EQ(d.data()[0], Dest::kCanary);
}

TEST_F(CopyLate, NeverSkipCopiesEveryLateFrameAndAnswersLate) {
  bool wrote = false;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CopyNext(500, &wrote, 3 | VexoCopyFlags::NeverSkip), 1);
    EXPECT_TRUE(wrote);
  }
  f.handle.OpenFlags |= VexoOpenFlags::NeverSkip;
  EXPECT_EQ(CopyNext(500, &wrote), 0);  // the 4th of the run resets it
  EXPECT_EQ(CopyNext(500, &wrote), 1);
  EXPECT_TRUE(wrote);
}

TEST_F(CopyLate, NoTracksPausedOrNoRateNeverSkip) {
  bool wrote = false;
  f.handle.OpenTrackCount = 0;
  EXPECT_EQ(CopyNext(5000, &wrote), 0);
  f.handle.OpenTrackCount = 1;
  f.handle.Paused = 1;
  EXPECT_EQ(CopyNext(5000, &wrote), 0);
  f.handle.Paused = 0;
  f.handle.FrameRate = 0;
  EXPECT_EQ(CopyNext(5000, &wrote), 0);
  EXPECT_TRUE(wrote);
}

// An output that has not reported a speed plays at normal speed: frames on
// time are copied, not taken for late.
TEST_F(CopyLate, OutputWithoutASpeedPacesAtNormalSpeed) {
  out.Speed = 0;
  bool wrote = false;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(CopyNext(0, &wrote), 0);
    EXPECT_TRUE(wrote);
  }
  EXPECT_EQ(f.handle.SkippedBlits, 0);
  EXPECT_EQ(CopyNext(500, &wrote), 1);
  EXPECT_FALSE(wrote);
}

TEST_F(CopyLate, StoppedClockStartsAtTheCopy) {
  f.handle.ClockStart = 0;
  f.handle.FramesDecoded = 7;
  gNow = 5000;
  Dest d(16 * 4 * 4);
  EXPECT_EQ(VexoCopyToBufferRect(&f.handle, d.data(), 64, 4, 0, 0, 0, 0, 16, 4, 3), 0);
  EXPECT_EQ(f.handle.ClockStart, 5000u);
  EXPECT_EQ(f.handle.ClockStartFrame, 6u);
}

// ---------------------------------------------------------------- read step
int gFills = 0;
int32_t CountFill(VexoReader*) { return ++gFills, 1; }
int32_t BusyLock(VexoReader*) { return 0; }

TEST(CopyReadStep, LowReadAheadGetsAForegroundFillStep) {
  Frame f(16, 4, false, 0, 40);
  f.handle.Reader.Ops.Fill = CountFill;
  f.handle.Reader.Usable = 1000;
  f.handle.SecondBytes = 800;
  struct Case {
    uint32_t fill;
    bool memory;
    uint32_t flags;
    bool busy;
    int fills;
  } cases[] = {
      {0, false, 0, false, 1},   {599, false, 0, false, 1}, {600, false, 0, false, 0},
      {0, true, 0, false, 0},    {0, false, VexoCopyFlags::NoReadStep, false, 0},
      {0, false, 0, true, 0},
  };
  uint8_t memory = 0;
  for (const Case& c : cases) {
    gFills = 0;
    f.handle.Reader.Fill = c.fill;
    f.handle.MemoryFrames = c.memory ? &memory : nullptr;
    f.handle.Reader.LockHooks.TryLock = c.busy ? BusyLock : nullptr;
    Dest d(16 * 4 * 4);
    VexoCopyToBufferRect(&f.handle, d.data(), 64, 4, 0, 0, 0, 0, 16, 4, 3 | c.flags);
    EXPECT_EQ(gFills, c.fills) << c.fill;
    EXPECT_EQ(f.handle.Reader.CallerBusy, 0);
    EXPECT_EQ(f.handle.LastCopyFlags & 0xF, 3u);
  }
}

}  // namespace
