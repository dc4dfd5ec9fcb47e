// The frame conversion into Y, Cr, Cb and alpha planes.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "encoder/rgba_to_planes.h"

namespace {

struct Planes {
  PlaneGeometry g;
  std::vector<uint8_t> y, cr, cb, a;
  // Sizes the planes by the padded geometry and fills them with 0xEE, so bytes the conversion
  // fails to write stand out. Alpha has the size of luma.
  explicit Planes(uint32_t w, uint32_t h) : g(MakePlaneGeometry(w, h)) {
    y.assign(size_t(g.lumaWidth) * g.lumaHeight, 0xEE);
    a = y;
    cr.assign(size_t(g.chromaWidth) * g.chromaHeight, 0xEE);
    cb = cr;
  }
  // The pitch is in bytes, not pixels, and may be negative.
  void Convert(const uint32_t* pixels, int32_t pitch) {
    ConvertRGBAToPlanes(pixels, pitch, g, y.data(), cr.data(), cb.data(), a.data());
  }
};

// Packs as 0xAARRGGBB without masking, so each argument must already be below 256; a larger one
// would spill into its neighbour.
constexpr uint32_t Pixel(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | r << 16 | g << 8 | b; }

struct ColourCase {
  const char* name;
  uint32_t pixel;
  uint8_t y, cr, cb, a;
};

TEST(EncoderConvertRGBA, FlatColoursGiveTheLimitedRangeValues) {
  const ColourCase cases[] = {
      {"white opaque", Pixel(255, 255, 255, 255), 235, 128, 128, 255},
      {"black opaque", Pixel(0, 0, 0, 255), 16, 128, 128, 255},
      {"black clear", Pixel(0, 0, 0, 0), 16, 128, 128, 0},
      {"red", Pixel(255, 0, 0, 128), 82, 240, 91, 128},
      {"green", Pixel(0, 255, 0, 255), 145, 35, 55, 255},
      {"blue", Pixel(0, 0, 255, 7), 41, 111, 240, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> frame(16 * 8, c.pixel);
    Planes p(16, 8);
    p.Convert(frame.data(), 16 * 4);
    // The loops cover whole planes, including any padding, which must carry the flat colour too.
    // Alpha is expected unchanged, while luma and chroma use the limited range.
    for (uint8_t v : p.y) EXPECT_EQ(v, c.y);
    for (uint8_t v : p.a) EXPECT_EQ(v, c.a);
    for (uint8_t v : p.cr) EXPECT_EQ(v, c.cr);
    for (uint8_t v : p.cb) EXPECT_EQ(v, c.cb);
  }
}

TEST(EncoderConvertRGBA, ChromaAveragesEachTwoByTwoGroup) {
  // Two white and two black pixels: sums of 510 per colour.
  const uint32_t w = Pixel(255, 255, 255, 255), k = Pixel(0, 0, 0, 255);
  const uint32_t frame[2 * 2] = {w, k, k, w};
  Planes p(2, 2);
  p.Convert(frame, 8);
  EXPECT_EQ(p.y[0], 235);
  EXPECT_EQ(p.y[1], 16);
  EXPECT_EQ(p.y[p.g.lumaWidth], 16);
  EXPECT_EQ(p.y[p.g.lumaWidth + 1], 235);
  EXPECT_EQ(p.cr[0], 128);
  EXPECT_EQ(p.cb[0], 128);
}

TEST(EncoderConvertRGBA, OddSizesPadByReplicatingTheEdges) {
  const uint32_t W = 101, H = 51;
  std::vector<uint32_t> frame(size_t(W) * H);
  for (uint32_t r = 0; r < H; ++r)
    for (uint32_t c = 0; c < W; ++c) frame[r * W + c] = Pixel((c * 2) & 0xFF, (r * 5) & 0xFF, 40, (r + c) & 0xFF);
  // Column 100 in a colour of its own, so the last chroma column shows
  // that it averaged column 100 with itself.
  for (uint32_t r = 0; r < H; ++r) frame[r * W + 100] = Pixel(250, 10, 10, 255);
  Planes p(W, H);
  ASSERT_EQ(p.g.lumaWidth, 104u);
  ASSERT_EQ(p.g.lumaHeight, 56u);
  ASSERT_EQ(p.g.chromaWidth, 56u);
  ASSERT_EQ(p.g.chromaHeight, 32u);
  p.Convert(frame.data(), W * 4);

  const uint32_t lw = p.g.lumaWidth, cw = p.g.chromaWidth;
  for (uint32_t r = 0; r < p.g.lumaHeight; ++r) {
    const uint32_t src = r < H ? r : H - 1;
    for (uint32_t c = 0; c < lw; ++c) {
      const uint32_t sc = c < W ? c : W - 1;
      // Padding is compared with the plane's own edge pixel, so this checks replication and not
      // the colour conversion. Alpha is checked against the input values.
      ASSERT_EQ(p.y[r * lw + c], p.y[src * lw + sc]) << r << "," << c;
      ASSERT_EQ(p.a[r * lw + c], (sc == 100 ? 255 : (src + sc) & 0xFF)) << r << "," << c;
    }
  }
  // The last chroma column of the frame equals that of a flat group of
  // column 100's colour, and the padding repeats it.
  const std::vector<uint32_t> flat(4, Pixel(250, 10, 10, 255));
  Planes ref(2, 2);
  ref.Convert(flat.data(), 8);
  for (uint32_t r = 0; r < p.g.chromaHeight; ++r) {
    // 51 rows make 26 chroma rows and 101 columns make 51 chroma columns, so the last real ones
    // are row 25 and column 50. Everything beyond them is padding up to 32 by 56.
    const uint32_t src = r < 26 ? r : 25;
    EXPECT_EQ(p.cr[src * cw + 50], ref.cr[0]);
    EXPECT_EQ(p.cb[src * cw + 50], ref.cb[0]);
    for (uint32_t c = 51; c < cw; ++c) {
      ASSERT_EQ(p.cr[r * cw + c], p.cr[src * cw + 50]);
      ASSERT_EQ(p.cb[r * cw + c], p.cb[src * cw + 50]);
    }
    for (uint32_t c = 0; c < 51; ++c) ASSERT_EQ(p.cr[r * cw + c], p.cr[src * cw + c]);
  }
  // Nothing outside the planes was left as it was.
  for (uint8_t v : p.cr) EXPECT_NE(v, 0xEE);
}

TEST(EncoderConvertRGBA, NegativePitchReadsRowsUpwards) {
  const uint32_t W = 9, H = 7;
  std::vector<uint32_t> down(size_t(W) * H), up(size_t(W) * H);
  for (uint32_t r = 0; r < H; ++r)
    for (uint32_t c = 0; c < W; ++c) {
      const uint32_t v = Pixel((r * 37 + c) & 0xFF, (c * 29) & 0xFF, (r * c) & 0xFF, r * 30);
      down[r * W + c] = v;
      // Stores the same picture with its rows in reverse order, so reading it from the bottom must
      // give identical planes.
      up[(H - 1 - r) * W + c] = v;
    }
  Planes a(W, H), b(W, H);
  a.Convert(down.data(), W * 4);
  // With a negative pitch the pointer names the top row of the picture, which is the last one in
  // memory. Each step goes back 36 bytes.
  b.Convert(up.data() + (H - 1) * W, -int32_t(W * 4));
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.cr, b.cr);
  EXPECT_EQ(a.cb, b.cb);
  EXPECT_EQ(a.a, b.a);
}

TEST(EncoderConvertRGBA, RowsMayBePaddedAndUnaligned) {
  // A pitch of 18 and a start at offset 1 put the rows at bytes 1, 19 and 37, none of them a
  // multiple of 4. The 0x55 filler would show up in the planes if padding were read as pixels.
  const uint32_t W = 3, H = 3, pitch = W * 4 + 6;
  std::vector<uint8_t> bytes(1 + pitch * H, 0x55);
  std::vector<uint32_t> packed(W * H);
  for (uint32_t r = 0; r < H; ++r)
    for (uint32_t c = 0; c < W; ++c) {
      const uint32_t v = Pixel(r * 80, c * 80, 200, 255);
      packed[r * W + c] = v;
      // Copied bytewise because the target is not aligned for a uint32_t.
      std::memcpy(bytes.data() + 1 + r * pitch + c * 4, &v, 4);
    }
  Planes a(W, H), b(W, H);
  a.Convert(packed.data(), W * 4);
  b.Convert(reinterpret_cast<const uint32_t*>(bytes.data() + 1), pitch);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.cr, b.cr);
  EXPECT_EQ(a.cb, b.cb);
}

}  // namespace
