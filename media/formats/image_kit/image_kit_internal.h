// Shared pieces of the still-image kit's format modules: a bounds-checked
// byte reader, a byte writer, the placement of decoded rows into the
// caller's image and the reading of the writers' source rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/formats/image_kit/image_kit.h"

namespace image_kit {

// Reads little- and big-endian values; reading past the end yields zeros
// and clears ok(), so a parser checks once after a group of reads.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t size() const { return size_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  bool ok() const { return ok_; }
  void Seek(uint64_t pos) {
    if (pos > size_) {
      ok_ = false;
      pos_ = size_;
    } else {
      pos_ = size_t(pos);
    }
  }
  void Skip(uint64_t count) { Seek(uint64_t(pos_) + count); }
  uint8_t U8() {
    if (pos_ >= size_) {
      ok_ = false;
      return 0;
    }
    return data_[pos_++];
  }
  uint16_t Le16() { uint16_t a = U8(); return uint16_t(a | (U8() << 8)); }
  uint32_t Le32() { uint32_t a = Le16(); return a | (uint32_t(Le16()) << 16); }
  uint16_t Be16() { uint16_t a = U8(); return uint16_t((a << 8) | U8()); }
  uint32_t Be32() { uint32_t a = Be16(); return (a << 16) | Be16(); }
  // Pointer to count bytes at the position (advancing), or null when short.
  const uint8_t* Take(size_t count) {
    if (count > remaining()) {
      ok_ = false;
      pos_ = size_;
      return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
  }
  const uint8_t* data() const { return data_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>* out) : out_(out) {}
  void U8(uint32_t v) { out_->push_back(uint8_t(v)); }
  void Le16(uint32_t v) { U8(v); U8(v >> 8); }
  void Le32(uint32_t v) { Le16(v); Le16(v >> 16); }
  void Be16(uint32_t v) { U8(v >> 8); U8(v); }
  void Be32(uint32_t v) { Be16(v >> 16); Be16(v); }
  void Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out_->insert(out_->end(), b, b + n);
  }
  void Fill(uint8_t v, size_t n) { out_->insert(out_->end(), n, v); }
  size_t size() const { return out_->size(); }
  void PatchLe32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*out_)[at + i] = uint8_t(v >> (8 * i));
  }
  std::vector<uint8_t>& bytes() { return *out_; }
  static void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
  }

 private:
  std::vector<uint8_t>* out_;
};

// The part of the caller's image a decoder fills: source pixel (x, y), y
// from the top, lands at work rectangle corner + (x, y); what lies outside
// the work rectangle is dropped.
class LoadTarget {
 public:
  // Checks the image against the source size and the depth the format
  // delivers; kImageOk or the error to give.
  int Prepare(ImageDescriptor* image, uint32_t srcWidth, uint32_t srcHeight, uint32_t bits);
  bool active() const { return image_ != nullptr; }
  uint32_t bytesPerPixel() const { return bpp_; }
  uint32_t cols() const { return cols_; }  // source columns that fit
  uint32_t rows() const { return rows_; }  // source rows that fit
  // Destination of source pixel (x, y), or null when it does not fit.
  uint8_t* At(uint32_t x, uint32_t y) const {
    if (x >= cols_ || y >= rows_) return nullptr;
    return ImageRowFromTop(image_, top_ + y) + size_t(left_ + x) * bpp_;
  }
  // Puts count source pixels (in the target's depth) starting at (x, y).
  void PutSpan(uint32_t x, uint32_t y, const uint8_t* src, uint32_t count) const;
  void PutRow(uint32_t y, const uint8_t* src) const { PutSpan(0, y, src, cols_); }
  // Sets every pixel of the covered area to one 8-bit value (8-bit targets).
  void FillIndex(uint8_t value) const;
  ImageDescriptor* image() const { return image_; }

 private:
  ImageDescriptor* image_ = nullptr;
  uint32_t bpp_ = 0, left_ = 0, top_ = 0, cols_ = 0, rows_ = 0;
};

// Palette helpers for 8-bit targets.
void SetPalette(ImageDescriptor* image, const ImagePaletteEntry* entries, uint32_t count);
void SetGreyPalette(ImageDescriptor* image, uint32_t levels);  // levels 2..256 spread over 0..255
// Colour table entries from RGB triplets.
inline ImagePaletteEntry Rgb(uint8_t r, uint8_t g, uint8_t b) { return ImagePaletteEntry{b, g, r, 0}; }

// The writers' view of an image: the work rectangle, top row first.
class SaveSource {
 public:
  // kImageOk, or kImageErrArgument / kImageErrBits when the image does not suit.
  int Prepare(const ImageDescriptor* image);
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bits() const { return bits_; }
  const uint8_t* Row(uint32_t y) const {  // y from the top of the work rectangle
    return ImageRowFromTop(image_, top_ + y) + size_t(left_) * (bits_ / 8);
  }
  const ImageDescriptor* image() const { return image_; }
  // Colours of the table that the file should carry (1..256).
  uint32_t paletteCount() const;
  ImagePaletteEntry Colour(uint8_t index) const { return image_->palette[index]; }

 private:
  const ImageDescriptor* image_ = nullptr;
  uint32_t width_ = 0, height_ = 0, bits_ = 0, left_ = 0, top_ = 0;
};

// Checks and size arithmetic in 64 bits.
inline bool SideOk(uint64_t side) { return side >= 1 && side <= kImageMaxSide; }
inline uint64_t RowBytes(uint64_t width, uint64_t bitsPerPixel) { return (width * bitsPerPixel + 7) / 8; }

// ---------------------------------------------------------------- formats
// Each format module: a signature test for the file calls, the information
// parse and the load over bytes, and the encoder.
struct FormatOps {
  bool (*looksLike)(const uint8_t* data, size_t size);
  int (*info)(const uint8_t* data, size_t size, ImageFileInfo* info);
  int (*load)(const uint8_t* data, size_t size, ImageDescriptor* image, ImageDescriptor* alpha);
  int (*encode)(const SaveSource& src, int option, std::vector<uint8_t>* out);
};
extern const FormatOps kBmpOps, kPcxOps, kTgaOps, kGifOps, kTiffOps, kJpegOps, kPngOps;

// PNG and TIFF deflate both use zlib; PackBits is shared by TIFF.
void PackBitsEncode(const uint8_t* src, size_t count, std::vector<uint8_t>* out);

}  // namespace image_kit
