// The kit's images, the placement of decoded rows, and the file calls that
// read a whole file (or its header) and hand the bytes to a format module.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "media/formats/image_kit/image_kit_internal.h"
#include "util/zel_file.h"

namespace image_kit {

namespace {

// Space in front of the pixels for the header and a full colour table, reserved for both depths so
// that the layout is the same.
constexpr size_t kHeaderBlock = sizeof(ImageBitmapHeader) + 256 * sizeof(ImagePaletteEntry);
// Larger files are refused rather than read into memory whole.
constexpr uint64_t kMaxFileBytes = 1ull << 30;
// The information calls look at this much first; only a file whose start
// fits the format is then read whole.
constexpr uint32_t kSniffBytes = 64 * 1024;

// Png leaves the switch and shares the final return, which also serves a value outside the
// enumeration.
const FormatOps& OpsOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::Bmp: return kBmpOps;
    case ImageFormat::Pcx: return kPcxOps;
    case ImageFormat::Tga: return kTgaOps;
    case ImageFormat::Gif: return kGifOps;
    case ImageFormat::Tiff: return kTiffOps;
    case ImageFormat::Jpeg: return kJpegOps;
    case ImageFormat::Png: break;
  }
  return kPngOps;
}

// Reads up to limit bytes of the file (all of it when limit is 0).
int ReadFile(const char* name, uint32_t limit, std::vector<uint8_t>* out, uint64_t* fileSize) {
  out->clear();
  if (name == nullptr) return kImageErrArgument;
  ZELFileHandle* file = ZELFileOpen(0, name, kZELFileOpenRead);
  if (file == nullptr) return kImageErrOpen;
  uint64_t size = ZELFileSize(file);
  if (fileSize) *fileSize = size;
  if (size == kZELFileUnknown) {
    ZELFileClose(file);
    return kImageErrRead;
  }
  uint64_t want = limit ? std::min<uint64_t>(size, limit) : size;
  // The limit also keeps the length within the 32 bits that the read call below is given.
  if (want > kMaxFileBytes) {
    ZELFileClose(file);
    return kImageErrTooLarge;
  }
  try {
    out->resize(size_t(want));
  } catch (...) {
    ZELFileClose(file);
    return kImageErrMemory;
  }
  // An empty file is no error here: it gives an empty vector, and the format's own test then
  // decides.
  uint32_t got = want ? ZELFileGet(file, out->data(), uint32_t(want)) : 0;
  ZELFileClose(file);
  if (got != want) return kImageErrRead;
  return kImageOk;
}

// The file's bytes when its start looks like the format.
int ReadFileOf(const FormatOps& ops, const char* name, std::vector<uint8_t>* bytes) {
  uint64_t size = 0;
  int r = ReadFile(name, kSniffBytes, bytes, &size);
  if (r != kImageOk) return r;
  if (!ops.looksLike(bytes->data(), bytes->size())) return kImageErrFormat;
  // A file longer than the first look is read again from the start: 200,000 bytes take one read of
  // 65,536 and one of 200,000. At 65,536 or less the first read already has everything.
  if (size > bytes->size()) r = ReadFile(name, 0, bytes, nullptr);
  return r;
}

// Clears the record before touching the file, so a caller finds zeros after an open, read or
// format error. The format module may still fill in fields when it returns an error itself.
int InfoFile(ImageFormat format, const char* name, ImageFileInfo* info) {
  if (info == nullptr) return kImageErrArgument;
  *info = ImageFileInfo{};
  std::vector<uint8_t> bytes;
  const FormatOps& ops = OpsOf(format);
  int r = ReadFileOf(ops, name, &bytes);
  if (r != kImageOk) return r;
  return ops.info(bytes.data(), bytes.size(), info);
}

// Turns a failed allocation inside a loader into an error code for the callers of the kit; other
// exceptions pass through.
int SafeLoad(const FormatOps& ops, const uint8_t* data, size_t size, ImageDescriptor* image, ImageDescriptor* alpha) {
  try {
    return ops.load(data, size, image, alpha);
  } catch (const std::bad_alloc&) {
    return kImageErrMemory;
  }
}

int LoadFile(ImageFormat format, const char* name, ImageDescriptor* image, ImageDescriptor* alpha) {
  std::vector<uint8_t> bytes;
  const FormatOps& ops = OpsOf(format);
  int r = ReadFileOf(ops, name, &bytes);
  if (r != kImageOk) return r;
  return SafeLoad(ops, bytes.data(), bytes.size(), image, alpha);
}

int SaveFile(ImageFormat format, const char* name, const ImageDescriptor* image, int option) {
  if (name == nullptr) return kImageErrArgument;
  std::vector<uint8_t> bytes;
  // The picture is encoded in memory before the file is created, so an image that can't be encoded
  // leaves an existing file of that name alone.
  int r = ImageKitEncodeMemory(format, image, option, &bytes);
  if (r != kImageOk) return r;
  ZELFileHandle* file = ZELFileCreate(0, name);
  if (file == nullptr) return kImageErrOpen;
  bool written = true;
  for (size_t at = 0; at < bytes.size() && written;) {
    // Written in pieces of at most 16 MiB, whose length fits the 32-bit count: 40 MiB goes out as
    // 16, 16 and 8. A short write stops the loop.
    uint32_t chunk = uint32_t(std::min<size_t>(bytes.size() - at, 1u << 24));
    written = ZELFilePut(file, bytes.data() + at, chunk) == chunk;
    at += chunk;
  }
  // Closing can report a failure of its own, so the save counts as done only after it succeeds.
  if (ZELFileClose(file) != 1) written = false;
  if (!written) {
    // No half-written picture is left behind.
    ZELFileErase(name);
    return kImageErrWrite;
  }
  return kImageOk;
}

}  // namespace

// Checks the image against the decoded picture and fixes the area to fill: the picture's top-left
// part that fits the work rectangle. Loaders must call it, and see it succeed, before placing any
// row.
int LoadTarget::Prepare(ImageDescriptor* image, uint32_t srcWidth, uint32_t srcHeight, uint32_t bits) {
  image_ = nullptr;
  if (image == nullptr || image->pixels == nullptr || image->header == nullptr) return kImageErrArgument;
  if (!SideOk(srcWidth) || !SideOk(srcHeight)) return kImageErrTooLarge;
  // Nothing is converted here: the caller must have made the image with the depth the loader
  // produces, which the information call gives as loadBits.
  if (ImageBits(image) != bits) return kImageErrBits;
  uint32_t w = ImageWidth(image), h = ImageHeight(image);
  if (image->workLeft > image->workRight || image->workTop > image->workBottom || image->workRight >= w ||
      image->workBottom >= h)
    return kImageErrArgument;
  bpp_ = bits / 8;
  left_ = image->workLeft;
  top_ = image->workTop;
  // A 640-pixel row going into columns 0..319 gives min(640, 319 - 0 + 1) = 320 columns; the rest
  // is dropped.
  cols_ = std::min(srcWidth, image->workRight - image->workLeft + 1);
  rows_ = std::min(srcHeight, image->workBottom - image->workTop + 1);
  // Set last, so after a refusal the target still has no image.
  image_ = image;
  return kImageOk;
}

void LoadTarget::PutSpan(uint32_t x, uint32_t y, const uint8_t* src, uint32_t count) const {
  // Coordinates are relative to the work rectangle. Testing x first keeps cols_ - x from wrapping,
  // so a span that starts outside is dropped and one that crosses the right edge is cut.
  if (y >= rows_ || x >= cols_) return;
  uint32_t n = std::min(count, cols_ - x);
  std::memcpy(At(x, y), src, size_t(n) * bpp_);
}

void LoadTarget::FillIndex(uint8_t value) const {
  // Covers only the area the picture will use; other pixels of the image keep their content.
  for (uint32_t y = 0; y < rows_; ++y) std::memset(At(0, y), value, size_t(cols_) * bpp_);
}

void SetPalette(ImageDescriptor* image, const ImagePaletteEntry* entries, uint32_t count) {
  count = std::min<uint32_t>(count, 256);
  // Slots past count become black, so a pixel with an index beyond the file's own table still has
  // a defined colour.
  for (uint32_t i = 0; i < 256; ++i) image->palette[i] = i < count ? entries[i] : ImagePaletteEntry{0, 0, 0, 0};
  // The count is at least 1 even for an empty table, and the header's clrUsed is kept equal to it.
  image->colourCount = count ? count : 1;
  image->flags = 0;
  image->header->clrUsed = image->colourCount;
}

void SetGreyPalette(ImageDescriptor* image, uint32_t levels) {
  levels = std::clamp<uint32_t>(levels, 2, 256);
  ImagePaletteEntry ramp[256];
  for (uint32_t i = 0; i < levels; ++i) {
    // Spreads the levels evenly from 0 to 255: four levels give 0, 85, 170 and 255. The clamp to
    // at least 2 keeps the divisor from being 0.
    uint8_t v = uint8_t(i * 255 / (levels - 1));
    ramp[i] = ImagePaletteEntry{v, v, v, 0};
  }
  SetPalette(image, ramp, levels);
  // Set after SetPalette, which clears the flags. Only the full ramp qualifies, where each index
  // equals its grey value.
  if (levels == 256) image->flags = kImageFlagGrey;
}

// The save side's counterpart of LoadTarget::Prepare: it accepts an 8- or 24-bit image and records
// the work rectangle, which is all that encoders see of it. The image is referred to, not copied,
// so it must outlive the encoding.
int SaveSource::Prepare(const ImageDescriptor* image) {
  image_ = nullptr;
  if (image == nullptr || image->pixels == nullptr || image->header == nullptr) return kImageErrArgument;
  uint32_t bits = ImageBits(image);
  if (bits != 8 && bits != 24) return kImageErrBits;
  uint32_t w = ImageWidth(image), h = ImageHeight(image);
  if (image->workLeft > image->workRight || image->workTop > image->workBottom || image->workRight >= w ||
      image->workBottom >= h)
    return kImageErrArgument;
  if (bits == 8 && image->palette == nullptr) return kImageErrArgument;
  image_ = image;
  bits_ = bits;
  left_ = image->workLeft;
  top_ = image->workTop;
  width_ = image->workRight - image->workLeft + 1;
  height_ = image->workBottom - image->workTop + 1;
  return kImageOk;
}

uint32_t SaveSource::paletteCount() const {
  uint32_t n = image_->colourCount;
  // A count of 0 or above 256 is taken as a full table.
  return n >= 1 && n <= 256 ? n : 256;
}

}  // namespace image_kit

using namespace image_kit;

// Makes one zeroed block holding header, colour table and pixels, with the work rectangle over the
// whole image. The descriptor is overwritten without freeing what it held, so an earlier image
// must go through freeimage first. After an error it is empty.
int allocimage(ImageDescriptor* desc, int32_t width, int32_t height, int32_t bits) {
  if (desc == nullptr) return kImageErrArgument;
  *desc = ImageDescriptor{};
  if (bits != 8 && bits != 24) return kImageErrBits;
  if (width < 1 || height < 1) return kImageErrArgument;
  if (!SideOk(uint32_t(width)) || !SideOk(uint32_t(height))) return kImageErrTooLarge;
  // Rows are padded to four bytes: a width of 5 at 24 bits gives (120 + 31) / 32 * 4 = 16.
  uint64_t pitch = (uint64_t(width) * uint64_t(bits) + 31) / 32 * 4;
  uint64_t total = kHeaderBlock + pitch * uint64_t(height);
  // The pixel size must fit the header's 32-bit sizeImage, and the whole block must fit size_t
  // where that is narrower.
  if (total > SIZE_MAX || pitch * uint64_t(height) > 0xFFFFFFFFull) return kImageErrMemory;
  void* block = std::calloc(1, size_t(total));
  if (block == nullptr) return kImageErrMemory;
  auto* header = static_cast<ImageBitmapHeader*>(block);
  header->size = sizeof(ImageBitmapHeader);
  header->width = width;
  header->height = height;
  header->planes = 1;
  header->bitCount = uint16_t(bits);
  header->sizeImage = uint32_t(pitch * uint64_t(height));
  desc->header = header;
  desc->palette = reinterpret_cast<ImagePaletteEntry*>(header + 1);
  desc->pixels = static_cast<uint8_t*>(block) + kHeaderBlock;
  desc->pitch = uint32_t(pitch);
  // The right and bottom edges are inclusive, hence the - 1.
  desc->workRight = uint32_t(width) - 1;
  desc->workBottom = uint32_t(height) - 1;
  if (bits == 8) SetGreyPalette(desc, 256);
  return kImageOk;
}

void freeimage(ImageDescriptor* desc) {
  if (desc == nullptr) return;
  // The header is the start of the single block, so this frees the colour table and pixels too.
  // Clearing the descriptor makes a second call harmless and drops its pointers into the freed
  // memory.
  std::free(desc->header);
  *desc = ImageDescriptor{};
}

// There is nothing to set up, so the call just reports 1.
int ImageKitInit() { return 1; }

int ImageBmpInfo(const char* name, ImageFileInfo* info) { return InfoFile(ImageFormat::Bmp, name, info); }
int ImagePcxInfo(const char* name, ImageFileInfo* info) { return InfoFile(ImageFormat::Pcx, name, info); }
int ImageTgaInfo(const char* name, ImageFileInfo* info) { return InfoFile(ImageFormat::Tga, name, info); }
int ImageGifInfo(const char* name, ImageFileInfo* info) { return InfoFile(ImageFormat::Gif, name, info); }
int ImageTiffInfo(const char* name, ImageFileInfo* info) { return InfoFile(ImageFormat::Tiff, name, info); }
int ImageJpegInfo(const char* name, ImageFileInfo* info) { return InfoFile(ImageFormat::Jpeg, name, info); }
int ImagePngInfo(const char* name, ImageFileInfo* info) { return InfoFile(ImageFormat::Png, name, info); }

int ImageBmpLoad(const char* name, ImageDescriptor* image) { return LoadFile(ImageFormat::Bmp, name, image, nullptr); }
int ImagePcxLoad(const char* name, ImageDescriptor* image) { return LoadFile(ImageFormat::Pcx, name, image, nullptr); }
int ImageTgaLoad(const char* name, ImageDescriptor* image) { return LoadFile(ImageFormat::Tga, name, image, nullptr); }
int ImageGifLoad(const char* name, ImageDescriptor* image) { return LoadFile(ImageFormat::Gif, name, image, nullptr); }
int ImageTiffLoad(const char* name, ImageDescriptor* image) {
  return LoadFile(ImageFormat::Tiff, name, image, nullptr);
}
int ImageJpegLoad(const char* name, ImageDescriptor* image) {
  return LoadFile(ImageFormat::Jpeg, name, image, nullptr);
}
int ImagePngLoad(const char* name, ImageDescriptor* image) { return LoadFile(ImageFormat::Png, name, image, nullptr); }

int ImageTgaLoadWithAlpha(const char* name, ImageDescriptor* image, ImageDescriptor* alpha) {
  // A null alpha further down means that none was asked for, as in the plain loaders; here it
  // would silently lose the channel, so it is refused.
  if (alpha == nullptr) return kImageErrArgument;
  return LoadFile(ImageFormat::Tga, name, image, alpha);
}
int ImageTiffLoadWithAlpha(const char* name, ImageDescriptor* image, ImageDescriptor* alpha) {
  if (alpha == nullptr) return kImageErrArgument;
  return LoadFile(ImageFormat::Tiff, name, image, alpha);
}

int ImageBmpSave(const char* name, const ImageDescriptor* image, int option) {
  return SaveFile(ImageFormat::Bmp, name, image, option);
}
// This call offers no choice of writing, so the encoder gets option 0.
int ImagePcxSave(const char* name, const ImageDescriptor* image) { return SaveFile(ImageFormat::Pcx, name, image, 0); }
int ImageTgaSave(const char* name, const ImageDescriptor* image, int option) {
  return SaveFile(ImageFormat::Tga, name, image, option);
}
int ImageGifSave(const char* name, const ImageDescriptor* image) { return SaveFile(ImageFormat::Gif, name, image, 0); }
int ImageTiffSave(const char* name, const ImageDescriptor* image, int option) {
  return SaveFile(ImageFormat::Tiff, name, image, option);
}
int ImageJpegSave(const char* name, const ImageDescriptor* image, int quality) {
  // The quality travels in the option argument, whose meaning is left to each format.
  return SaveFile(ImageFormat::Jpeg, name, image, quality);
}
int ImagePngSave(const char* name, const ImageDescriptor* image, int option) {
  return SaveFile(ImageFormat::Png, name, image, option);
}

int ImageKitInfoMemory(ImageFormat format, const uint8_t* data, size_t size, ImageFileInfo* info) {
  // A null pointer is accepted only with size 0; the format's test then sees an empty buffer.
  if (info == nullptr || (data == nullptr && size)) return kImageErrArgument;
  *info = ImageFileInfo{};
  const FormatOps& ops = OpsOf(format);
  if (!ops.looksLike(data, size)) return kImageErrFormat;
  return ops.info(data, size, info);
}

int ImageKitLoadMemory(ImageFormat format, const uint8_t* data, size_t size, ImageDescriptor* image,
                       ImageDescriptor* alpha) {
  if (data == nullptr && size) return kImageErrArgument;
  const FormatOps& ops = OpsOf(format);
  // The format is tested before the image is touched, so data of another kind leaves it unchanged.
  if (!ops.looksLike(data, size)) return kImageErrFormat;
  return SafeLoad(ops, data, size, image, alpha);
}

// Replaces the content of out. The file saves come through here too, so both ways give the same
// bytes.
int ImageKitEncodeMemory(ImageFormat format, const ImageDescriptor* image, int option, std::vector<uint8_t>* out) {
  if (out == nullptr) return kImageErrArgument;
  out->clear();
  SaveSource src;
  int r = src.Prepare(image);
  if (r != kImageOk) return r;
  try {
    return OpsOf(format).encode(src, option, out);
  } catch (const std::bad_alloc&) {
    // Drops the part already written when memory runs out.
    out->clear();
    return kImageErrMemory;
  }
}
