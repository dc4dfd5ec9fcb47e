// Pictures and byte helpers of the still-image kit tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "media/formats/image_kit/image_kit.h"

namespace kit_test {

// An image that frees itself.
struct OwnedImage {
  ImageDescriptor d{};
  OwnedImage() = default;
  OwnedImage(int w, int h, int bits) { EXPECT_EQ(allocimage(&d, w, h, bits), kImageOk); }
  ~OwnedImage() { freeimage(&d); }
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  uint8_t* Px(uint32_t x, uint32_t y) { return ImageRowFromTop(&d, y) + x * (ImageBits(&d) / 8); }
};

// 8-bit: indices in a pattern that uses `colours` entries, with a palette
// whose entries differ in every channel.
inline void PaintIndexed(OwnedImage& img, uint32_t colours) {
  uint32_t w = ImageWidth(&img.d), h = ImageHeight(&img.d);
  for (uint32_t i = 0; i < 256; ++i)
    img.d.palette[i] = ImagePaletteEntry{uint8_t(i * 7 + 3), uint8_t(255 - i), uint8_t(i * 13 + 1), 0};
  img.d.colourCount = colours;
  img.d.flags = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      // Runs and changes both, so the run-length coders get both paths.
      *img.Px(x, y) = uint8_t(((x / 3) * 5 + y * 3 + (x > w / 2 ? x : 0)) % colours);
}

// 24-bit: distinct blue, green and red ramps with a flat stretch.
inline void PaintColour(OwnedImage& img) {
  uint32_t w = ImageWidth(&img.d), h = ImageHeight(&img.d);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.Px(x, y);
      bool flat = x < w / 4;
      p[0] = flat ? 40 : uint8_t(x * 9 + y);
      p[1] = flat ? 80 : uint8_t(y * 11 + 5);
      p[2] = flat ? 120 : uint8_t(x * y + 7);
    }
}

// Compares the top-left w x h pixels of two images of one depth.
inline ::testing::AssertionResult SamePixels(const ImageDescriptor* a, const ImageDescriptor* b, uint32_t w,
                                             uint32_t h) {
  uint32_t bpp = ImageBits(a) / 8;
  if (ImageBits(a) != ImageBits(b)) return ::testing::AssertionFailure() << "depths differ";
  for (uint32_t y = 0; y < h; ++y)
    if (std::memcmp(ImageRowFromTop(a, y), ImageRowFromTop(b, y), size_t(w) * bpp) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SamePalette(const ImageDescriptor* a, const ImageDescriptor* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const ImagePaletteEntry &p = a->palette[i], &q = b->palette[i];
    if (p.blue != q.blue || p.green != q.green || p.red != q.red)
      return ::testing::AssertionFailure() << "entry " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

// Little-endian byte building for hand-made fixtures.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint32_t x) { v.push_back(uint8_t(x)); return *this; }
  Bytes& le16(uint32_t x) { return u8(x).u8(x >> 8); }
  Bytes& le32(uint32_t x) { return le16(x).le16(x >> 16); }
  Bytes& be16(uint32_t x) { return u8(x >> 8).u8(x); }
  Bytes& be32(uint32_t x) { return be16(x >> 16).be16(x); }
  Bytes& raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    v.insert(v.end(), b, b + n);
    return *this;
  }
  Bytes& text(const char* s) { return raw(s, std::strlen(s)); }
  Bytes& fill(uint8_t x, size_t n) { v.insert(v.end(), n, x); return *this; }
  void patch32(size_t at, uint32_t x) { for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i)); }
  size_t size() const { return v.size(); }
};

}  // namespace kit_test
