// The smooth-area dither against a slow model written from the rules
// (per-pixel 3x3 loops, its own phase counter), byte for byte on random and
// structured frames of every depth, plus the rules' own numbers.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "media/pixels/smooth_dither.h"

namespace {

using Rgb = std::array<uint8_t, 3>;  // output bytes 0, 1, 2

// A frame as stored in memory, with its depth and (for 8 bits) palette.
struct Frame {
  uint32_t width = 0, height = 0, depth = 24;
  int32_t pitch = 0;
  std::vector<uint8_t> bytes;  // rows in memory order
  std::vector<uint8_t> palette = std::vector<uint8_t>(768);
  bool bottomUp = false;

  const uint8_t* TopRow() const {
    return bottomUp ? bytes.data() + size_t(height - 1) * size_t(-pitch) : bytes.data();
  }
  uint8_t* Pixel(uint32_t x, uint32_t y) {
    const uint32_t memoryRow = bottomUp ? height - 1 - y : y;
    return bytes.data() + size_t(memoryRow) * size_t(bottomUp ? -pitch : pitch) + size_t(x) * (depth / 8);
  }
  Rgb Converted(uint32_t x, uint32_t y) const {
    const uint8_t* p = const_cast<Frame*>(this)->Pixel(x, y);
    switch (depth) {
      case 8: return {palette[3 * p[0] + 2], palette[3 * p[0] + 1], palette[3 * p[0]]};
      case 16: {
        const uint32_t w = p[0] | (p[1] << 8);
        return {uint8_t((w & 31) << 3), uint8_t(((w >> 5) & 31) << 3), uint8_t(((w >> 10) & 31) << 3)};
      }
      default: return {p[0], p[1], p[2]};
    }
  }
};

Frame MakeFrame(uint32_t width, uint32_t height, uint32_t depth, bool bottomUp, uint32_t slack = 5) {
  Frame f;
  f.width = width;
  f.height = height;
  f.depth = depth;
  f.bottomUp = bottomUp;
  const int32_t rowBytes = int32_t(width * (depth / 8) + slack);
  f.pitch = bottomUp ? -rowBytes : rowBytes;
  f.bytes.assign(size_t(rowBytes) * height, 0);
  return f;
}

// The model: the rules as written, pixel by pixel.
std::vector<uint8_t> ModelDither(const Frame& f) {
  std::vector<uint8_t> out(size_t(f.width) * f.height * 3, 0);
  auto put = [&](uint32_t x, uint32_t y, Rgb v) { std::memcpy(&out[(size_t(y) * f.width + x) * 3], v.data(), 3); };
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) put(x, y, f.Converted(x, y));
  int phase = 56;
  for (uint32_t y = 1; y + 1 < f.height; ++y) {
    if (f.width < 3) continue;
    if (phase % 8 == 0) phase += 8;
    phase -= 1;
    for (uint32_t x = 1; x + 1 < f.width; ++x) {
      phase -= 8;
      if (phase < 0) phase += 64;
      int hi[3] = {0, 0, 0}, lo[3] = {255, 255, 255};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const Rgb v = f.Converted(x + dx, y + dy);
          for (int k = 0; k < 3; ++k) {
            hi[k] = std::max<int>(hi[k], v[k]);
            lo[k] = std::min<int>(lo[k], v[k]);
          }
        }
      if (hi[0] < 32 && hi[1] < 32 && hi[2] < 32) continue;
      const int spread = (hi[0] - lo[0]) + (hi[1] - lo[1]) + (hi[2] - lo[2]);
      if (spread < 5 || spread > 15) continue;
      const int t = SmoothAreaDitherThresholds[phase];
      Rgb v = f.Converted(x, y);
      for (auto& c : v) {
        int level = 16 * ((c >> 4) + ((c & 15) > t ? 1 : 0));
        c = uint8_t(std::min(level, 255));
      }
      put(x, y, v);
    }
  }
  return out;
}

std::vector<uint8_t> RunDither(const Frame& f) {
  // Guard bytes on both sides catch a write outside the frame.
  std::vector<uint8_t> buffer(size_t(f.width) * f.height * 3 + 64, 0xA5);
  uint8_t* out = buffer.data() + 32;
  switch (f.depth) {
    case 8: SmoothAreaDither8(out, f.TopRow(), f.width, f.height, f.pitch, f.palette.data()); break;
    case 16: SmoothAreaDither16(out, f.TopRow(), f.width, f.height, f.pitch); break;
    case 24: SmoothAreaDither24(out, f.TopRow(), f.width, f.height, f.pitch); break;
    default: SmoothAreaDither32(out, f.TopRow(), f.width, f.height, f.pitch); break;
  }
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(buffer[i], 0xA5) << "before the output";
    EXPECT_EQ(buffer[buffer.size() - 1 - i], 0xA5) << "after the output";
  }
  return std::vector<uint8_t>(out, out + size_t(f.width) * f.height * 3);
}

// Smooth ground with small noise, so most interior pixels have spreads in
// and around the dithered range, with a few edges and a dark corner.
void FillStructured(Frame& f, std::mt19937& rng) {
  std::uniform_int_distribution<int> noise(0, 3);
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      uint8_t* p = f.Pixel(x, y);
      const bool edge = (x % 11) == 7;
      const bool dark = x < f.width / 4 && y < f.height / 4;
      const int base = dark ? 8 : 60 + int(x) + int(y) / 2;
      const int v = std::min(255, (edge ? base + 40 : base) + noise(rng));
      for (uint32_t b = 0; b < f.depth / 8; ++b) p[b] = uint8_t(std::min(255, v + int(b) * noise(rng)));
      if (f.depth == 16) {
        const uint32_t c = uint32_t(v >> 3);
        const uint32_t word = c | ((c + uint32_t(noise(rng) & 1)) << 5) | (c << 10) | (uint32_t(noise(rng) & 1) << 15);
        p[0] = uint8_t(word);
        p[1] = uint8_t(word >> 8);
      }
    }
  for (size_t i = 0; i < f.palette.size(); ++i) f.palette[i] = uint8_t(40 + (i / 3) / 2 + (i % 3));
}

void FillRandom(Frame& f, std::mt19937& rng) {
  for (auto& b : f.bytes) b = uint8_t(rng());
  for (auto& b : f.palette) b = uint8_t(rng());
}

struct SizeCase {
  uint32_t width, height;
};

TEST(SmoothAreaDither, MatchesTheModelOnEveryDepthSizeAndRowOrder) {
  const SizeCase sizes[] = {{0, 5}, {5, 0}, {1, 1}, {1, 7}, {2, 6}, {3, 3}, {7, 5}, {10, 4},
                            {17, 13}, {64, 48}, {101, 3}, {3, 101}, {640, 2}};
  std::mt19937 rng(6115);
  for (const uint32_t depth : {8u, 16u, 24u, 32u})
    for (const SizeCase& s : sizes)
      for (const bool bottomUp : {false, true})
        for (const bool structured : {false, true}) {
          Frame f = MakeFrame(s.width, s.height, depth, bottomUp);
          if (structured)
            FillStructured(f, rng);
          else
            FillRandom(f, rng);
          SCOPED_TRACE(testing::Message() << depth << "-bit " << s.width << "x" << s.height
                                          << (bottomUp ? " bottom-up" : " top-down")
                                          << (structured ? " structured" : " random"));
          EXPECT_EQ(RunDither(f), ModelDither(f));
        }
}

TEST(SmoothAreaDither, StructuredFramesReallyDither) {
  // Guards the model comparison above against a frame in which nothing is
  // dithered (then both would simply convert).
  std::mt19937 rng(7);
  Frame f = MakeFrame(64, 48, 24, false);
  FillStructured(f, rng);
  const std::vector<uint8_t> out = RunDither(f);
  size_t changed = 0;
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x)
      if (std::memcmp(&out[(size_t(y) * f.width + x) * 3], f.Converted(x, y).data(), 3) != 0) ++changed;
  EXPECT_GT(changed, size_t(f.width * f.height / 10));
}

// The model's phase counter against the rules' own numbers, so the
// byte-for-byte comparison checks the phase as the rules give it.
std::vector<int> ModelPhases(uint32_t width, uint32_t rows) {
  std::vector<int> phases;
  int phase = 56;
  for (uint32_t y = 0; y < rows; ++y) {
    if (phase % 8 == 0) phase += 8;
    phase -= 1;
    for (uint32_t x = 1; x + 1 < width; ++x) {
      phase -= 8;
      if (phase < 0) phase += 64;
      phases.push_back(phase);
    }
  }
  return phases;
}

TEST(SmoothAreaDither, PhaseRunsAsTheRulesSay) {
  const std::vector<int> wide = ModelPhases(10, 2);
  EXPECT_EQ(std::vector<int>(wide.begin(), wide.begin() + 3), (std::vector<int>{55, 47, 39}));
  EXPECT_EQ(SmoothAreaDitherThresholds[55], 13);
  EXPECT_EQ(SmoothAreaDitherThresholds[47], 7);
  EXPECT_EQ(SmoothAreaDitherThresholds[39], 14);
  EXPECT_EQ(wide[8], 54);
  EXPECT_EQ(SmoothAreaDitherThresholds[54], 1);
  const std::vector<int> narrow = ModelPhases(7, 2);
  EXPECT_EQ(narrow[5], 14);
  EXPECT_EQ(SmoothAreaDitherThresholds[14], 11);
}

TEST(SmoothAreaDither, ChannelReduction) {
  struct Case {
    uint8_t value, threshold, expected;
  };
  const Case cases[] = {{0x47, 3, 0x50}, {0x47, 7, 0x40}, {0xF9, 2, 0xFF}, {0x0F, 15, 0x00}, {0x0F, 14, 0x10}};
  for (const Case& c : cases)
    EXPECT_EQ(SmoothAreaDitherReduce(c.value, c.threshold), c.expected) << int(c.value) << " t " << int(c.threshold);
  for (uint8_t t = 0; t < 16; ++t) EXPECT_EQ(SmoothAreaDitherReduce(0xF0, t), 0xF0);
}

// A 3x3 frame of one colour with its first row (a border row) changed by
// the given ranges; only the centre pixel is interior.
uint8_t CentreAfterDither(Rgb centre, Rgb corner) {
  Frame f = MakeFrame(3, 3, 24, false, 0);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 3; ++x) std::memcpy(f.Pixel(x, y), centre.data(), 3);
  std::memcpy(f.Pixel(0, 0), corner.data(), 3);
  const std::vector<uint8_t> out = RunDither(f);
  return out[(1 * 3 + 1) * 3];
}

TEST(SmoothAreaDither, SpreadAndDarknessDecideWhichPixelsChange) {
  // The one interior pixel has phase 55, threshold 13: 0x4E goes up to
  // 0x50 when dithered and stays 0x4E when not.
  const Rgb centre = {0x4E, 0x4E, 0x4E};
  struct Case {
    Rgb corner;
    bool dithered;
  } cases[] = {
      {{0x50, 0x50, 0x4F}, true},   // ranges 2, 2, 1: spread 5
      {{0x50, 0x4F, 0x4F}, false},  // 2, 1, 1: spread 4
      {{0x56, 0x56, 0x4E}, false},  // 8, 8, 0: spread 16
      {{0x58, 0x52, 0x4E}, true},   // 10, 4, 0: spread 14
      {{0x4E, 0x4E, 0x4E}, false},  // flat
  };
  for (const Case& c : cases)
    EXPECT_EQ(CentreAfterDither(centre, c.corner), c.dithered ? 0x50 : 0x4E)
        << int(c.corner[0]) << "," << int(c.corner[1]) << "," << int(c.corner[2]);
  // Below 32 in every channel nothing changes whatever the spread.
  EXPECT_EQ(CentreAfterDither({0x1E, 0x1E, 0x1E}, {0x1F, 0x1F, 0x1C}), 0x1E);
}

TEST(SmoothAreaDither, DepthConversions) {
  Frame sixteen = MakeFrame(1, 1, 16, false, 0);
  sixteen.bytes = {0xFF, 0xFF};  // 0x7FFF with bit 15 set
  EXPECT_EQ(RunDither(sixteen), (std::vector<uint8_t>{248, 248, 248}));

  Frame eight = MakeFrame(1, 1, 8, false, 0);
  eight.bytes = {9};
  eight.palette[27] = 10;  // red
  eight.palette[28] = 20;  // green
  eight.palette[29] = 30;  // blue
  EXPECT_EQ(RunDither(eight), (std::vector<uint8_t>{30, 20, 10}));

  Frame thirtyTwo = MakeFrame(1, 1, 32, false, 0);
  thirtyTwo.bytes = {1, 2, 3, 4};
  EXPECT_EQ(RunDither(thirtyTwo), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(SmoothAreaDither, TwoRowsAreOnlyConverted) {
  std::mt19937 rng(2);
  Frame f = MakeFrame(40, 2, 24, false);
  FillStructured(f, rng);
  const std::vector<uint8_t> out = RunDither(f);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < f.width; ++x)
      EXPECT_EQ(0, std::memcmp(&out[(size_t(y) * f.width + x) * 3], f.Converted(x, y).data(), 3));
}

}  // namespace
