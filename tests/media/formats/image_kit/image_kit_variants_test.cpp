// File variants the kit reads but does not write, made here byte by byte:
// BMP depths, bit fields, RLE and top-down rows; TGA true-colour with alpha,
// grey, 16-bit and mirrored orientations; TIFF RGBA, grey+alpha, bilevel,
// Deflate, LZW and the predictor; PNG grey, 16-bit, RGBA and interlaced;
// multi-image and interlaced GIF; 16-colour PCX; and the size limits.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "tests/media/formats/image_kit/image_kit_test_images.h"

using namespace kit_test;

namespace {

int Load(ImageFormat f, const Bytes& b, OwnedImage& img, OwnedImage* alpha = nullptr) {
  return ImageKitLoadMemory(f, b.v.data(), b.size(), &img.d, alpha ? &alpha->d : nullptr);
}
ImageFileInfo Info(ImageFormat f, const Bytes& b, int expect = kImageOk) {
  ImageFileInfo info;
  EXPECT_EQ(ImageKitInfoMemory(f, b.v.data(), b.size(), &info), expect);
  return info;
}
void ExpectBgr(OwnedImage& img, uint32_t x, uint32_t y, uint8_t b, uint8_t g, uint8_t r) {
  const uint8_t* p = img.Px(x, y);
  EXPECT_EQ(p[0], b) << x << "," << y;
  EXPECT_EQ(p[1], g) << x << "," << y;
  EXPECT_EQ(p[2], r) << x << "," << y;
}

// ---------------------------------------------------------------- BMP
Bytes BmpHeader(int32_t w, int32_t h, uint32_t bits, uint32_t compression, uint32_t colours, uint32_t extra = 0) {
  Bytes b;
  uint32_t offset = 14 + 40 + extra + colours * 4;
  b.text("BM").le32(0).le32(0).le32(offset);
  b.le32(40).le32(uint32_t(w)).le32(uint32_t(h)).le16(1).le16(bits).le32(compression).le32(0).le32(0).le32(0);
  b.le32(colours).le32(0);
  return b;
}
void BmpPalette(Bytes& b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) b.u8(i * 10).u8(i * 20).u8(i * 30 + 1).u8(0);
}

TEST(ImageKitBmp, LowDepthsExpandToIndicesWithTheFilePalette) {
  // 1-bit 10x2 (rows padded to 4 bytes), bottom-up: the first row is the bottom.
  Bytes b = BmpHeader(10, 2, 1, 0, 2);
  BmpPalette(b, 2);
  b.u8(0xFF).u8(0xC0).u8(0).u8(0);  // bottom row: all ones
  b.u8(0xAA).u8(0x80).u8(0).u8(0);  // top row: 1010101010
  ImageFileInfo info = Info(ImageFormat::Bmp, b);
  EXPECT_EQ(info.bitsPerPixel, 1u);
  EXPECT_EQ(info.loadBits, 8u);
  EXPECT_EQ(info.colourCount, 2u);
  OwnedImage img(11, 2, 8);
  ASSERT_EQ(Load(ImageFormat::Bmp, b, img), kImageOk);
  for (uint32_t x = 0; x < 10; ++x) {
    EXPECT_EQ(*img.Px(x, 0), (x % 2) ? 0 : 1) << x;
    EXPECT_EQ(*img.Px(x, 1), 1) << x;
  }
  EXPECT_EQ(img.d.colourCount, 2u);
  EXPECT_EQ(img.d.palette[1].red, 31);

  // 4-bit, top-down (negative height).
  Bytes c = BmpHeader(3, -2, 4, 0, 16);
  BmpPalette(c, 16);
  c.u8(0x12).u8(0x30).u8(0).u8(0);
  c.u8(0xFE).u8(0xD0).u8(0).u8(0);
  OwnedImage four(3, 2, 8);
  ASSERT_EQ(Load(ImageFormat::Bmp, c, four), kImageOk);
  EXPECT_EQ(*four.Px(0, 0), 1);
  EXPECT_EQ(*four.Px(2, 0), 3);
  EXPECT_EQ(*four.Px(1, 1), 14);
}

TEST(ImageKitBmp, RunLengthCodesWithDeltasAndAbsoluteRuns) {
  // RLE8 6x3: bottom row a run, a delta, then an absolute run of three.
  Bytes b = BmpHeader(6, 3, 8, 1, 8);
  BmpPalette(b, 8);
  b.u8(6).u8(5).u8(0).u8(0);                         // row 0 (bottom): six 5s, end of line
  b.u8(0).u8(2).u8(2).u8(0);                         // delta: right 2
  b.u8(0).u8(3).u8(7).u8(6).u8(4).u8(0).u8(0).u8(0); // absolute 7,6,4 (padded), end of line
  b.u8(2).u8(3).u8(0).u8(1);                         // top row: two 3s, end of picture
  OwnedImage img(6, 3, 8);
  ASSERT_EQ(Load(ImageFormat::Bmp, b, img), kImageOk);
  const uint8_t want[3][6] = {{3, 3, 0, 0, 0, 0}, {0, 0, 7, 6, 4, 0}, {5, 5, 5, 5, 5, 5}};
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(*img.Px(x, y), want[y][x]) << x << "," << y;

  // RLE4 4x1: a run alternating two nibbles.
  Bytes c = BmpHeader(4, 1, 4, 2, 16);
  BmpPalette(c, 16);
  c.u8(4).u8(0x9A).u8(0).u8(1);
  OwnedImage four(4, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Bmp, c, four), kImageOk);
  EXPECT_EQ(*four.Px(0, 0), 9);
  EXPECT_EQ(*four.Px(1, 0), 10);
  EXPECT_EQ(*four.Px(2, 0), 9);
}

TEST(ImageKitBmp, SixteenAndThirtyTwoBitsWithAndWithoutBitFields) {
  // 16-bit 5-5-5 default, then 5-6-5 through bit fields.
  Bytes b = BmpHeader(2, 1, 16, 0, 0);
  b.le16(0x7C00).le16(0x001F);
  OwnedImage img(2, 1, 24);
  ASSERT_EQ(Load(ImageFormat::Bmp, b, img), kImageOk);
  ExpectBgr(img, 0, 0, 0, 0, 255);
  ExpectBgr(img, 1, 0, 255, 0, 0);
  Bytes c = BmpHeader(1, 1, 16, 3, 0, 12);
  c.le32(0xF800).le32(0x07E0).le32(0x001F).le16(0x07E0).le16(0);
  OwnedImage g(1, 1, 24);
  ASSERT_EQ(Load(ImageFormat::Bmp, c, g), kImageOk);
  ExpectBgr(g, 0, 0, 0, 255, 0);
  // 32-bit: blue, green, red, spare.
  Bytes d = BmpHeader(1, 1, 32, 0, 0);
  d.u8(10).u8(20).u8(30).u8(99);
  OwnedImage w(1, 1, 24);
  ASSERT_EQ(Load(ImageFormat::Bmp, d, w), kImageOk);
  ExpectBgr(w, 0, 0, 10, 20, 30);
  EXPECT_EQ(Info(ImageFormat::Bmp, d).loadBits, 24u);
}

// ---------------------------------------------------------------- TGA
Bytes TgaHeader(uint32_t type, uint32_t w, uint32_t h, uint32_t depth, uint32_t descriptor) {
  Bytes b;
  b.u8(0).u8(0).u8(type).le16(0).le16(0).u8(0).le16(0).le16(0).le16(w).le16(h).u8(depth).u8(descriptor);
  return b;
}

TEST(ImageKitTga, ThirtyTwoBitsGiveColourAndAlphaPlanes) {
  // 2x2 top-down, 8 attribute bits; pixels BGRA.
  Bytes b = TgaHeader(2, 2, 2, 32, 0x28);
  b.u8(1).u8(2).u8(3).u8(10).u8(4).u8(5).u8(6).u8(20);
  b.u8(7).u8(8).u8(9).u8(30).u8(10).u8(11).u8(12).u8(40);
  ImageFileInfo info = Info(ImageFormat::Tga, b);
  EXPECT_EQ(info.bitsPerPixel, 32u);
  EXPECT_EQ(info.tgaAttributeBits, 8u);
  EXPECT_EQ(info.loadBits, 24u);
  EXPECT_EQ(info.hasAlpha, 1u);
  OwnedImage img(3, 2, 24), alpha(3, 2, 8);
  ASSERT_EQ(Load(ImageFormat::Tga, b, img, &alpha), kImageOk);
  ExpectBgr(img, 0, 0, 1, 2, 3);
  ExpectBgr(img, 1, 1, 10, 11, 12);
  EXPECT_EQ(*alpha.Px(0, 0), 10);
  EXPECT_EQ(*alpha.Px(1, 0), 20);
  EXPECT_EQ(*alpha.Px(0, 1), 30);
  EXPECT_EQ(*alpha.Px(1, 1), 40);
  EXPECT_EQ(*alpha.Px(2, 1), 0);  // the spare column stays

  // The same as RLE, bottom-up and right-to-left: one run and one raw packet.
  Bytes c = TgaHeader(10, 2, 2, 32, 0x18);
  c.u8(0x81).u8(1).u8(1).u8(1).u8(50);                                      // bottom row: run of 2
  c.u8(0x01).u8(2).u8(2).u8(2).u8(60).u8(3).u8(3).u8(3).u8(70);             // top row, raw 2
  OwnedImage rle(2, 2, 24), ra(2, 2, 8);
  ASSERT_EQ(Load(ImageFormat::Tga, c, rle, &ra), kImageOk);
  EXPECT_EQ(*ra.Px(0, 1), 50);
  EXPECT_EQ(*ra.Px(1, 0), 60);  // right to left: the first file pixel is on the right
  EXPECT_EQ(*ra.Px(0, 0), 70);
  ExpectBgr(rle, 0, 0, 3, 3, 3);

  // The plain loader of the same file gives the colour alone.
  OwnedImage plain(2, 2, 24);
  EXPECT_EQ(Load(ImageFormat::Tga, c, plain), kImageOk);
  EXPECT_TRUE(SamePixels(&plain.d, &rle.d, 2, 2));
}

TEST(ImageKitTga, GreyAndSixteenBitFiles) {
  Bytes g = TgaHeader(3, 2, 1, 8, 0x20);
  g.u8(17).u8(200);
  EXPECT_EQ(Info(ImageFormat::Tga, g).loadBits, 8u);
  OwnedImage grey(2, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Tga, g, grey), kImageOk);
  EXPECT_EQ(*grey.Px(1, 0), 200);
  EXPECT_EQ(grey.d.palette[200].green, 200);

  Bytes s = TgaHeader(2, 1, 1, 16, 0x21);
  s.le16(0x7C00);  // red, attribute bit clear: transparent
  OwnedImage img(1, 1, 24), alpha(1, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Tga, s, img, &alpha), kImageOk);
  ExpectBgr(img, 0, 0, 0, 0, 255);
  EXPECT_EQ(*alpha.Px(0, 0), 0);

  // A colour-mapped file whose map starts at entry 2.
  Bytes m;
  m.u8(0).u8(1).u8(1).le16(2).le16(2).u8(24).le16(0).le16(0).le16(2).le16(1).u8(8).u8(0x20);
  m.u8(1).u8(2).u8(3).u8(4).u8(5).u8(6);
  m.u8(2).u8(3);
  OwnedImage mapped(2, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Tga, m, mapped), kImageOk);
  EXPECT_EQ(*mapped.Px(1, 0), 3);
  EXPECT_EQ(mapped.d.palette[3].blue, 4);
  EXPECT_EQ(mapped.d.colourCount, 4u);
}

// ---------------------------------------------------------------- TIFF
// A little-endian one-strip TIFF; entries as (tag, type, count, value), the
// pixel bytes placed right after the header.
struct TiffEntry {
  uint16_t tag, type;
  uint32_t count, value;
};
Bytes Tiff(std::vector<TiffEntry> entries, const std::vector<uint8_t>& strip, const std::vector<uint8_t>& extra = {}) {
  Bytes b;
  b.text("II").le16(42).le32(0);
  uint32_t stripAt = uint32_t(b.size());
  b.raw(strip.data(), strip.size());
  uint32_t extraAt = uint32_t(b.size());
  b.raw(extra.data(), extra.size());
  b.patch32(4, uint32_t(b.size()));
  entries.push_back({273, 4, 1, stripAt});
  entries.push_back({279, 4, 1, uint32_t(strip.size())});
  std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& c) { return a.tag < c.tag; });
  b.le16(uint32_t(entries.size()));
  for (TiffEntry e : entries) {
    if (e.value == 0xFFFFFFFF) e.value = extraAt;  // points at the extra bytes
    b.le16(e.tag).le16(e.type).le32(e.count);
    if (e.type == 3 && e.count == 1) b.le16(e.value).le16(0);
    else if (e.type == 3 && e.count == 2) b.le16(e.value & 0xFFFF).le16(e.value >> 16);
    else b.le32(e.value);
  }
  b.le32(0);
  return b;
}

TEST(ImageKitTiff, RgbaAndGreyAlphaGiveAlphaPlanes) {
  Bytes rgba = Tiff({{256, 4, 1, 2}, {257, 4, 1, 1}, {258, 3, 4, 0xFFFFFFFF}, {262, 3, 1, 2}, {277, 3, 1, 4},
                     {338, 3, 1, 2}},
                    {10, 20, 30, 40, 50, 60, 70, 80}, {8, 0, 8, 0, 8, 0, 8, 0});
  ImageFileInfo info = Info(ImageFormat::Tiff, rgba);
  EXPECT_EQ(info.tiffBitsPerSample, 8u);
  EXPECT_EQ(info.tiffSamplesPerPixel, 4u);
  EXPECT_EQ(info.tiffPhotometric, 2u);
  EXPECT_EQ(info.loadBits, 24u);
  EXPECT_EQ(info.hasAlpha, 1u);
  OwnedImage img(3, 1, 24), alpha(3, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Tiff, rgba, img, &alpha), kImageOk);
  ExpectBgr(img, 0, 0, 30, 20, 10);
  ExpectBgr(img, 1, 0, 70, 60, 50);
  EXPECT_EQ(*alpha.Px(0, 0), 40);
  EXPECT_EQ(*alpha.Px(1, 0), 80);

  Bytes ga = Tiff({{256, 4, 1, 2}, {257, 4, 1, 1}, {258, 3, 2, 0x00080008}, {262, 3, 1, 1}, {277, 3, 1, 2}},
                  {100, 1, 200, 2});
  info = Info(ImageFormat::Tiff, ga);
  EXPECT_EQ(info.tiffSamplesPerPixel, 2u);
  EXPECT_EQ(info.loadBits, 24u);
  EXPECT_EQ(info.hasAlpha, 1u);
  OwnedImage grey(2, 1, 24), ga2(2, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Tiff, ga, grey, &ga2), kImageOk);
  ExpectBgr(grey, 1, 0, 200, 200, 200);
  EXPECT_EQ(*ga2.Px(1, 0), 2);
}

TEST(ImageKitTiff, BilevelWhiteIsZeroAndPaletteFour) {
  Bytes bw = Tiff({{256, 4, 1, 10}, {257, 4, 1, 1}, {262, 3, 1, 0}}, {0xF0, 0x40});
  EXPECT_EQ(Info(ImageFormat::Tiff, bw).tiffBitsPerSample, 1u);
  OwnedImage img(10, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Tiff, bw, img), kImageOk);
  EXPECT_EQ(*img.Px(0, 0), 0);  // a set bit is black with white-is-zero
  EXPECT_EQ(*img.Px(4, 0), 1);
  EXPECT_EQ(*img.Px(9, 0), 0);
  EXPECT_EQ(img.d.palette[1].red, 255);

  std::vector<uint8_t> map;
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 16; ++i) {
      uint16_t v = uint16_t((ch * 16 + i) * 1000);
      map.push_back(uint8_t(v));
      map.push_back(uint8_t(v >> 8));
    }
  Bytes pal = Tiff({{256, 4, 1, 2}, {257, 4, 1, 1}, {258, 3, 1, 4}, {262, 3, 1, 3}, {320, 3, 48, 0xFFFFFFFF}},
                   {0x5C}, map);
  OwnedImage p(2, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Tiff, pal, p), kImageOk);
  EXPECT_EQ(*p.Px(0, 0), 5);
  EXPECT_EQ(*p.Px(1, 0), 12);
  EXPECT_EQ(p.d.palette[5].red, uint8_t((5 * 1000) >> 8));
  EXPECT_EQ(p.d.palette[5].blue, uint8_t(((32 + 5) * 1000) >> 8));
  EXPECT_EQ(p.d.colourCount, 16u);
}

TEST(ImageKitTiff, DeflateLzwAndThePredictor) {
  // 4x2 grey rows 10,20,30,40 / 5,5,5,5 with horizontal differencing.
  std::vector<uint8_t> diffs = {10, 10, 10, 10, 5, 0, 0, 0};
  uLongf n = compressBound(8);
  std::vector<uint8_t> packed(n);
  ASSERT_EQ(compress(packed.data(), &n, diffs.data(), 8), Z_OK);
  packed.resize(n);
  Bytes z = Tiff({{256, 4, 1, 4}, {257, 4, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 8}, {262, 3, 1, 1}, {317, 3, 1, 2}},
                 packed);
  OwnedImage img(4, 2, 8);
  ASSERT_EQ(Load(ImageFormat::Tiff, z, img), kImageOk);
  EXPECT_EQ(*img.Px(3, 0), 40);
  EXPECT_EQ(*img.Px(3, 1), 5);

  // LZW, MSB first, 9-bit codes: clear, 'A' 'B' 'A', code 258 ("AB"), end.
  // Gives A B A A B: five bytes of a 5x1 grey picture.
  uint32_t codes[] = {256, 65, 66, 65, 258, 257};
  std::vector<uint8_t> lzw;
  uint64_t acc = 0;
  int held = 0;
  for (uint32_t c : codes) {
    acc = (acc << 9) | c;
    held += 9;
    while (held >= 8) {
      lzw.push_back(uint8_t(acc >> (held - 8)));
      held -= 8;
    }
  }
  if (held) lzw.push_back(uint8_t(acc << (8 - held)));
  Bytes l = Tiff({{256, 4, 1, 5}, {257, 4, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 5}, {262, 3, 1, 1}}, lzw);
  OwnedImage li(5, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Tiff, l, li), kImageOk);
  const uint8_t want[] = {65, 66, 65, 65, 66};
  for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(*li.Px(x, 0), want[x]) << x;
}

TEST(ImageKitTiff, BigEndianFiles) {
  // MM, 3x1 RGB, the directory first and the strip after it.
  Bytes b;
  b.text("MM").be16(42).be32(8);
  const uint32_t dirSize = 2 + 7 * 12 + 4;
  uint32_t bitsAt = 8 + dirSize, stripAt = bitsAt + 6;
  b.be16(7);
  b.be16(256).be16(3).be32(1).be16(3).be16(0);
  b.be16(257).be16(4).be32(1).be32(1);
  b.be16(258).be16(3).be32(3).be32(bitsAt);
  b.be16(262).be16(3).be32(1).be16(2).be16(0);
  b.be16(273).be16(4).be32(1).be32(stripAt);
  b.be16(277).be16(3).be32(1).be16(3).be16(0);
  b.be16(279).be16(4).be32(1).be32(9);
  b.be32(0);
  b.be16(8).be16(8).be16(8);
  b.u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8).u8(9);
  ImageFileInfo info = Info(ImageFormat::Tiff, b);
  EXPECT_EQ(info.width, 3u);
  EXPECT_EQ(info.tiffSamplesPerPixel, 3u);
  OwnedImage img(3, 1, 24);
  ASSERT_EQ(Load(ImageFormat::Tiff, b, img), kImageOk);
  ExpectBgr(img, 2, 0, 9, 8, 7);
}

TEST(ImageKitTiff, UnsupportedVariantsAreRefusedAtInfo) {
  Bytes tiled = Tiff({{256, 4, 1, 2}, {257, 4, 1, 1}, {262, 3, 1, 1}, {322, 4, 1, 16}}, {1, 2});
  ImageFileInfo info = Info(ImageFormat::Tiff, tiled, kImageErrUnsupported);
  EXPECT_EQ(info.width, 2u);
  Bytes jpegInside = Tiff({{256, 4, 1, 2}, {257, 4, 1, 1}, {259, 3, 1, 7}, {262, 3, 1, 1}}, {1, 2});
  Info(ImageFormat::Tiff, jpegInside, kImageErrUnsupported);
}

// ---------------------------------------------------------------- PNG
void PngChunk(Bytes& b, const char* kind, const std::vector<uint8_t>& body) {
  b.be32(uint32_t(body.size()));
  size_t start = b.size();
  b.text(kind).raw(body.data(), body.size());
  b.be32(uint32_t(crc32(0, b.v.data() + start, uInt(body.size() + 4))));
}
Bytes Png(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, uint8_t interlace, const std::vector<uint8_t>& raw,
          const std::vector<uint8_t>& plte = {}) {
  Bytes b;
  const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  b.raw(sig, 8);
  Bytes ihdr;
  ihdr.be32(w).be32(h).u8(depth).u8(type).u8(0).u8(0).u8(interlace);
  PngChunk(b, "IHDR", ihdr.v);
  if (!plte.empty()) PngChunk(b, "PLTE", plte);
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(n);
  compress(z.data(), &n, raw.data(), uLong(raw.size()));
  z.resize(n);
  // Split over two IDAT chunks.
  size_t half = z.size() / 2;
  PngChunk(b, "IDAT", std::vector<uint8_t>(z.begin(), z.begin() + half));
  PngChunk(b, "IDAT", std::vector<uint8_t>(z.begin() + half, z.end()));
  PngChunk(b, "IEND", {});
  return b;
}

TEST(ImageKitPng, GreySixteenBitAndAlphaColourTypes) {
  // 16-bit grey, 2x1, keeps the high bytes; filter 1 (sub) on the row.
  Bytes g = Png(2, 1, 16, 0, 0, {1, 0x12, 0x34, 0x10, 0x00});
  ImageFileInfo info = Info(ImageFormat::Png, g);
  EXPECT_EQ(info.loadBits, 8u);
  OwnedImage grey(2, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Png, g, grey), kImageOk);
  EXPECT_EQ(*grey.Px(0, 0), 0x12);
  EXPECT_EQ(*grey.Px(1, 0), 0x22);
  // 2-bit grey levels spread to 0..255.
  Bytes g2 = Png(4, 1, 2, 0, 0, {0, 0x1B});
  OwnedImage levels(4, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Png, g2, levels), kImageOk);
  EXPECT_EQ(*levels.Px(1, 0), 85);
  EXPECT_EQ(*levels.Px(3, 0), 255);
  // RGBA: colour kept, alpha dropped.
  Bytes rgba = Png(1, 1, 8, 6, 0, {0, 9, 8, 7, 6});
  EXPECT_EQ(Info(ImageFormat::Png, rgba).loadBits, 24u);
  OwnedImage c(1, 1, 24);
  ASSERT_EQ(Load(ImageFormat::Png, rgba, c), kImageOk);
  ExpectBgr(c, 0, 0, 7, 8, 9);
}

TEST(ImageKitPng, InterlacedPaletteImage) {
  // 3x3 palette image, 8 bits, Adam7: pass 1 (0,0); pass 4 (2,0);
  // pass 5 (0,2),(2,2); pass 6 (1,0),(1,2); pass 7 row 1: three pixels.
  // Pixel value = y * 3 + x.
  std::vector<uint8_t> raw = {0, 0, 0, 2, 0, 6, 8, 0, 1, 0, 7, 0, 3, 4, 5};
  std::vector<uint8_t> plte;
  for (int i = 0; i < 9; ++i) plte.insert(plte.end(), {uint8_t(i * 20), uint8_t(i), uint8_t(255 - i)});
  Bytes p = Png(3, 3, 8, 3, 1, raw, plte);
  EXPECT_EQ(Info(ImageFormat::Png, p).colourCount, 9u);
  OwnedImage img(4, 3, 8);
  ASSERT_EQ(Load(ImageFormat::Png, p, img), kImageOk);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(*img.Px(x, y), y * 3 + x) << x << "," << y;
  EXPECT_EQ(img.d.palette[8].red, 160);
  EXPECT_EQ(img.d.colourCount, 9u);
}

// ---------------------------------------------------------------- GIF
TEST(ImageKitGif, ImageCountAndTheFirstImageOnItsScreen) {
  OwnedImage one(6, 4, 8);
  PaintIndexed(one, 4);
  std::vector<uint8_t> single;
  ASSERT_EQ(ImageKitEncodeMemory(ImageFormat::Gif, &one.d, 0, &single), kImageOk);
  // Two images: the writer's file with its image block repeated (and an
  // extension between), the second one moved; the screen made larger.
  Bytes two;
  two.raw(single.data(), single.size() - 1);  // without the trailer
  two.u8(0x21).u8(0xF9).u8(4).u8(0).u8(0).u8(0).u8(0).u8(0);
  size_t imageAt = 6 + 7 + 4 * 3;  // header, screen, 4-entry table
  two.raw(single.data() + imageAt, single.size() - imageAt);
  ImageFileInfo info = Info(ImageFormat::Gif, two);
  EXPECT_EQ(info.gifImageCount, 2u);
  EXPECT_EQ(Info(ImageFormat::Gif, Bytes{single}).gifImageCount, 1u);

  // Screen 8x5 with background 3, the image placed at (1, 1).
  Bytes placed{single};
  placed.v[6] = 8;
  placed.v[8] = 5;
  placed.v[11] = 3;
  placed.v[imageAt + 1] = 1;
  placed.v[imageAt + 3] = 1;
  OwnedImage img(9, 5, 8);
  ASSERT_EQ(Load(ImageFormat::Gif, placed, img), kImageOk);
  EXPECT_EQ(*img.Px(0, 0), 3);
  EXPECT_EQ(*img.Px(7, 4), 3);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x) ASSERT_EQ(*img.Px(x + 1, y + 1), *one.Px(x, y)) << x << "," << y;
}

TEST(ImageKitGif, InterlacedRowsComeBackInOrder) {
  OwnedImage src(3, 11, 8);
  for (uint32_t y = 0; y < 11; ++y)
    for (uint32_t x = 0; x < 3; ++x) *src.Px(x, y) = uint8_t(y);
  src.d.colourCount = 16;
  // Reorder the rows as an interlaced file stores them and set the flag.
  OwnedImage stored(3, 11, 8);
  uint32_t order[11], n = 0;
  for (uint32_t y = 0; y < 11; y += 8) order[n++] = y;
  for (uint32_t y = 4; y < 11; y += 8) order[n++] = y;
  for (uint32_t y = 2; y < 11; y += 4) order[n++] = y;
  for (uint32_t y = 1; y < 11; y += 2) order[n++] = y;
  for (uint32_t i = 0; i < 11; ++i)
    for (uint32_t x = 0; x < 3; ++x) *stored.Px(x, i) = *src.Px(x, order[i]);
  stored.d.colourCount = 16;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(ImageKitEncodeMemory(ImageFormat::Gif, &stored.d, 0, &bytes), kImageOk);
  bytes[6 + 7 + 16 * 3 + 9] |= 0x40;
  Bytes b{bytes};
  OwnedImage back(3, 11, 8);
  ASSERT_EQ(Load(ImageFormat::Gif, b, back), kImageOk);
  EXPECT_TRUE(SamePixels(&src.d, &back.d, 3, 11));
}

// ---------------------------------------------------------------- JPEG
// A progressive, one-component 8x8 JPEG made by hand: unit quantiser, a DC
// first scan whose only block has DC 128 (so every pixel is 128 + 128 / 8),
// then one AC scan that is a single end-of-band.
Bytes ProgressiveGreyJpeg() {
  Bytes b;
  b.be16(0xFFD8);
  b.be16(0xFFDB).be16(67).u8(0).fill(1, 64);
  b.be16(0xFFC2).be16(11).u8(8).be16(8).be16(8).u8(1).u8(1).u8(0x11).u8(0);
  // DC table 0: one code of length 1 for category 8; AC table 0: one code
  // of length 1 for EOB.
  b.be16(0xFFC4).be16(2 + 17 + 1).u8(0x00).u8(1).fill(0, 15).u8(8);
  b.be16(0xFFC4).be16(2 + 17 + 1).u8(0x10).u8(1).fill(0, 15).u8(0x00);
  b.be16(0xFFDA).be16(8).u8(1).u8(1).u8(0x00).u8(0).u8(0).u8(0x00);
  b.u8(0x40).u8(0x7F);  // code 0, then 128 in 8 bits, padded with ones
  b.be16(0xFFDA).be16(8).u8(1).u8(1).u8(0x00).u8(1).u8(63).u8(0x00);
  b.u8(0x7F);  // EOB
  b.be16(0xFFD9);
  return b;
}

TEST(ImageKitJpeg, ProgressiveOneComponentFileLoadsAsGrey) {
  Bytes b = ProgressiveGreyJpeg();
  ImageFileInfo info = Info(ImageFormat::Jpeg, b);
  EXPECT_EQ(info.jpegHasFrame, 1u);
  EXPECT_EQ(info.jpegComponents, 1u);
  EXPECT_EQ(info.compression, 0xC2u);
  EXPECT_EQ(info.loadBits, 8u);
  EXPECT_EQ(info.width, 8u);
  OwnedImage img(9, 8, 8);
  ASSERT_EQ(Load(ImageFormat::Jpeg, b, img), kImageOk);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_NEAR(*img.Px(x, y), 144, 1) << x << "," << y;
  EXPECT_EQ(*img.Px(8, 0), 0);
  EXPECT_EQ(img.d.flags, uint32_t(kImageFlagGrey));
}

TEST(ImageKitJpeg, HuffmanTablesWithTooManySymbolsAndClaimsBeyondTheFileAreRefused) {
  Bytes b = ProgressiveGreyJpeg();
  // The AC table's 16-bit code count raised to 255 and 10-bit to 255:
  // more than 256 symbols in one table.
  size_t dht = 2 + 69 + 13 + 22;
  ASSERT_EQ(b.v[dht + 1], 0xC4);
  b.v[dht + 5 + 9] = 255;
  b.v[dht + 5 + 15] = 255;
  OwnedImage img(8, 8, 8);
  EXPECT_EQ(Load(ImageFormat::Jpeg, b, img), kImageErrFormat);
  // A frame of 4104 x 4104 in a file of 150 bytes cannot be real.
  Bytes big = ProgressiveGreyJpeg();
  big.v[2 + 69 + 5] = 0x10;
  big.v[2 + 69 + 7] = 0x10;
  EXPECT_EQ(Info(ImageFormat::Jpeg, big, kImageErrRead).width, 4096u + 8);
  EXPECT_EQ(Load(ImageFormat::Jpeg, big, img), kImageErrRead);
}

// The information call refuses every frame the decoder does not read, with
// the loader's own answer, so that no probe takes such a file.
TEST(ImageKitJpeg, FramesTheDecoderDoesNotReadAreRefusedAtInfo) {
  const size_t sof = 2 + 69;
  ASSERT_EQ(ProgressiveGreyJpeg().v[sof + 1], 0xC2);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    int result;
  } cases[] = {
      {"arithmetic-coded sequential", sof + 1, 0xC9, kImageErrUnsupported},
      {"arithmetic-coded progressive", sof + 1, 0xCA, kImageErrUnsupported},
      {"lossless", sof + 1, 0xC3, kImageErrUnsupported},
      {"differential sequential", sof + 1, 0xC5, kImageErrUnsupported},
      {"12-bit samples", sof + 4, 12, kImageErrUnsupported},
      {"two components", sof + 9, 2, kImageErrUnsupported},
      {"sampling factor 0", sof + 11, 0x01, kImageErrFormat},
      {"sampling factor 5", sof + 11, 0x51, kImageErrFormat},
      {"quantiser table 4", sof + 12, 4, kImageErrFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = ProgressiveGreyJpeg();
    b.v[c.at] = c.value;
    Info(ImageFormat::Jpeg, b, c.result);
    OwnedImage img(8, 8, 8);
    if (c.result != kImageOk) {
      EXPECT_EQ(Load(ImageFormat::Jpeg, b, img), c.result);
    }
  }
  // Extended sequential frames are read: a sequential file written here,
  // marked as one (the progressive fixture's scans are no sequential ones).
  OwnedImage colour(9, 7, 24);
  PaintColour(colour);
  Bytes extended;
  ASSERT_EQ(ImageKitEncodeMemory(ImageFormat::Jpeg, &colour.d, 90, &extended.v), kImageOk);
  for (size_t i = 2; i + 1 < extended.size(); ++i)
    if (extended.v[i] == 0xFF && extended.v[i + 1] == 0xC0) {
      extended.v[i + 1] = 0xC1;
      break;
    }
  EXPECT_EQ(Info(ImageFormat::Jpeg, extended).compression, 0xC1u);
  OwnedImage back(9, 7, 24);
  EXPECT_EQ(Load(ImageFormat::Jpeg, extended, back), kImageOk);
}

TEST(ImageKitJpeg, MarkersWithoutAFrameAreNotAPicture) {
  Bytes b;
  b.be16(0xFFD8).be16(0xFFE0).be16(4).u8(0).u8(0).be16(0xFFD9);
  ImageFileInfo info = Info(ImageFormat::Jpeg, b, kImageErrFormat);
  EXPECT_EQ(info.jpegHasFrame, 0u);
  OwnedImage img(8, 8, 24);
  EXPECT_NE(Load(ImageFormat::Jpeg, b, img), kImageOk);
}

// ---------------------------------------------------------------- PCX
TEST(ImageKitPcx, SixteenColoursInFourBitPlanes) {
  Bytes b;
  b.u8(10).u8(5).u8(1).u8(1).le16(0).le16(0).le16(7).le16(0).le16(72).le16(72);
  for (int i = 0; i < 16; ++i) b.u8(i * 16).u8(i).u8(255 - i);
  b.u8(0).u8(4).le16(2).le16(1).fill(0, 58);
  // Planes of one 8-pixel row: pixel x has value x (bit p of x in plane p).
  uint8_t planes[4] = {0x55, 0x33, 0x0F, 0x00};
  for (uint8_t p : planes) b.u8(p).u8(0);
  ImageFileInfo info = Info(ImageFormat::Pcx, b);
  EXPECT_EQ(info.bitsPerPixel, 4u);
  EXPECT_EQ(info.colourCount, 16u);
  OwnedImage img(8, 1, 8);
  ASSERT_EQ(Load(ImageFormat::Pcx, b, img), kImageOk);
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(*img.Px(x, 0), x);
  EXPECT_EQ(img.d.palette[3].red, 48);
}

// ---------------------------------------------------------------- limits
TEST(ImageKitLimits, OversizedAndShortFilesAreRefusedWithoutLargeAllocations) {
  // Sides above the kit's limit.
  Bytes big = BmpHeader(int32_t(kImageMaxSide) + 1, 10, 24, 0, 0);
  big.fill(0, 64);
  EXPECT_EQ(Info(ImageFormat::Bmp, big, kImageErrTooLarge).width, kImageMaxSide + 1);
  Bytes png = Png(70000, 1, 8, 0, 0, {0, 1});
  Info(ImageFormat::Png, png, kImageErrTooLarge);
  // Within the limit but far more pixels than the file holds: the load
  // fails on the short data, not on memory.
  Bytes claim = BmpHeader(16384, 16384, 24, 0, 0);
  claim.fill(7, 100);
  EXPECT_EQ(Info(ImageFormat::Bmp, claim, kImageErrRead).width, 16384u);
  OwnedImage small(4, 4, 24);
  EXPECT_EQ(Load(ImageFormat::Bmp, claim, small), kImageErrRead);
  Bytes tga = TgaHeader(10, 16384, 16384, 24, 0);
  tga.fill(0xFF, 40);
  EXPECT_EQ(Load(ImageFormat::Tga, tga, small), kImageErrRead);
  // An image of the wrong depth, or none, is refused.
  OwnedImage eight(4, 4, 8);
  Bytes ok = BmpHeader(2, 2, 24, 0, 0);
  ok.fill(1, 16);
  EXPECT_EQ(Load(ImageFormat::Bmp, ok, eight), kImageErrBits);
  EXPECT_EQ(ImageKitLoadMemory(ImageFormat::Bmp, ok.v.data(), ok.size(), nullptr, nullptr), kImageErrArgument);
  // A format's loader does not take another format's bytes.
  EXPECT_EQ(Load(ImageFormat::Png, ok, small), kImageErrFormat);
}

// What the information call takes the loader reads: a file cut short of
// its stored pixels is refused by both, and no header the information call
// accepts is one the loader calls unsupported or too large.
TEST(ImageKitLimits, WhatTheInformationCallTakesTheLoaderReads) {
  OwnedImage indexed(9, 7, 8), colour(9, 7, 24);
  PaintIndexed(indexed, 32);
  PaintColour(colour);
  struct Written {
    ImageFormat format;
    ImageDescriptor* image;
    int option;
    bool stored;  // pixels stored as they are: any cut shows in the sizes
  } written[] = {
      {ImageFormat::Bmp, &indexed.d, 0, true},   {ImageFormat::Bmp, &colour.d, 0, true},
      {ImageFormat::Tga, &colour.d, 0, true},    {ImageFormat::Tiff, &colour.d, 0, false},
      {ImageFormat::Pcx, &indexed.d, 0, false},  {ImageFormat::Gif, &indexed.d, 0, false},
      {ImageFormat::Jpeg, &colour.d, 80, false}, {ImageFormat::Png, &colour.d, 0, false},
  };
  for (const Written& w : written) {
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ImageKitEncodeMemory(w.format, w.image, w.option, &bytes), kImageOk);
    const uint32_t bits = ImageBits(w.image);
    auto check = [&](const std::vector<uint8_t>& file, const char* what, size_t at) {
      ImageFileInfo info;
      const int told = ImageKitInfoMemory(w.format, file.data(), file.size(), &info);
      // Sides the kit takes but that are far more than these few bytes
      // could describe are left to the size limits test.
      if (told != kImageOk || info.width == 0 || info.height == 0 || uint64_t(info.width) * info.height > (1u << 16))
        return;
      OwnedImage image(int(info.width) + 1, int(info.height), int(info.loadBits == 8 ? 8 : 24));
      const int loaded = ImageKitLoadMemory(w.format, file.data(), file.size(), &image.d, nullptr);
      EXPECT_NE(loaded, kImageErrUnsupported) << int(w.format) << " " << what << " " << at;
      EXPECT_NE(loaded, kImageErrTooLarge) << int(w.format) << " " << what << " " << at;
      if (w.stored && std::strcmp(what, "cut") == 0) {
        EXPECT_EQ(loaded, kImageOk) << int(w.format) << " bits " << bits << " cut " << at;
      }
    };
    for (size_t cut = 1; cut < bytes.size(); cut += 7) {
      check(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() - cut)), "cut", cut);
    }
    for (size_t i = 0; i < std::min<size_t>(bytes.size(), 64); ++i) {
      for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
        std::vector<uint8_t> bad = bytes;
        bad[i] ^= flip;
        check(bad, "flip", i);
      }
    }
  }
}

TEST(ImageKitLimits, CorruptHeadersNeverCrash) {
  // Every byte of each fixture's first 64 bytes flipped in turn.
  OwnedImage indexed(9, 7, 8), colour(9, 7, 24);
  PaintIndexed(indexed, 32);
  PaintColour(colour);
  const ImageFormat formats[] = {ImageFormat::Bmp, ImageFormat::Pcx,  ImageFormat::Tga, ImageFormat::Gif,
                                 ImageFormat::Tiff, ImageFormat::Jpeg, ImageFormat::Png};
  for (ImageFormat f : formats) {
    for (ImageDescriptor* src : {&indexed.d, &colour.d}) {
      std::vector<uint8_t> bytes;
      if (ImageKitEncodeMemory(f, src, f == ImageFormat::Jpeg ? 80 : 0, &bytes) != kImageOk) continue;
      for (size_t i = 0; i < std::min<size_t>(bytes.size(), 64); ++i) {
        std::vector<uint8_t> bad = bytes;
        bad[i] ^= 0xFF;
        ImageFileInfo info;
        ImageKitInfoMemory(f, bad.data(), bad.size(), &info);
        OwnedImage a(9, 7, 8), b(9, 7, 24), alpha(9, 7, 8);
        ImageKitLoadMemory(f, bad.data(), bad.size(), &a.d, nullptr);
        ImageKitLoadMemory(f, bad.data(), bad.size(), &b.d, &alpha.d);
      }
    }
  }
}

}  // namespace
