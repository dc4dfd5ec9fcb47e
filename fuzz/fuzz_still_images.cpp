// Arbitrary bytes through every still-image reader of the kit: the
// information call, then the loader as the media framework calls it (an
// image one pixel wider than the file says, the alpha plane for TGA and
// TIFF) and into a small image of either depth, which clips. Nothing may
// crash, leak or write outside the image; the spare column must stay as it
// was; a picture that loads must come back whole through the BMP writer;
// and what the information call takes the loader must not call a variant
// it does not read, or too large.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/formats/image_kit/image_kit.h"

namespace {

constexpr uint64_t kMostPixels = 1u << 20;
constexpr uint8_t kSpare = 0xA5;

const ImageFormat kFormats[] = {ImageFormat::Bmp, ImageFormat::Pcx,  ImageFormat::Tga, ImageFormat::Gif,
                                ImageFormat::Tiff, ImageFormat::Jpeg, ImageFormat::Png};

bool HasAlphaLoader(ImageFormat f) { return f == ImageFormat::Tga || f == ImageFormat::Tiff; }

void FillAll(ImageDescriptor* d, uint8_t value) {
  std::memset(d->pixels, value, size_t(d->pitch) * ImageHeight(d));
}

void CheckReloads(const ImageDescriptor* img, uint32_t w, uint32_t h) {
  ImageDescriptor view = *img;
  view.workRight = w - 1;
  std::vector<uint8_t> bmp;
  if (ImageKitEncodeMemory(ImageFormat::Bmp, &view, 0, &bmp) != kImageOk) __builtin_trap();
  ImageDescriptor back;
  if (allocimage(&back, int32_t(w), int32_t(h), int32_t(ImageBits(img))) != kImageOk) return;
  if (ImageKitLoadMemory(ImageFormat::Bmp, bmp.data(), bmp.size(), &back, nullptr) != kImageOk) __builtin_trap();
  size_t rowBytes = size_t(w) * ImageBits(img) / 8;
  for (uint32_t y = 0; y < h; ++y)
    if (std::memcmp(ImageRowFromTop(img, y), ImageRowFromTop(&back, y), rowBytes) != 0) __builtin_trap();
  freeimage(&back);
}

void AsTheFrameworkLoads(ImageFormat f, const uint8_t* data, size_t size, const ImageFileInfo& info) {
  if (info.loadBits != 8 && info.loadBits != 24) __builtin_trap();
  if (uint64_t(info.width) * info.height > kMostPixels || info.width >= kImageMaxSide) return;
  ImageDescriptor img, alpha{};
  if (allocimage(&img, int32_t(info.width + 1), int32_t(info.height), int32_t(info.loadBits)) != kImageOk) return;
  bool withAlpha = HasAlphaLoader(f) && info.hasAlpha && info.loadBits == 24;
  if (withAlpha && allocimage(&alpha, int32_t(info.width + 1), int32_t(info.height), 8) != kImageOk) {
    freeimage(&img);
    return;
  }
  FillAll(&img, kSpare);
  if (withAlpha) FillAll(&alpha, kSpare);
  int r = ImageKitLoadMemory(f, data, size, &img, withAlpha ? &alpha : nullptr);
  if (r == kImageErrUnsupported || r == kImageErrTooLarge) __builtin_trap();
  uint32_t bpp = info.loadBits / 8;
  for (uint32_t y = 0; y < info.height; ++y) {
    const uint8_t* spare = ImageRowFromTop(&img, y) + size_t(info.width) * bpp;
    for (uint32_t b = 0; b < bpp; ++b)
      if (spare[b] != kSpare) __builtin_trap();
    if (withAlpha && ImageRowFromTop(&alpha, y)[info.width] != kSpare) __builtin_trap();
  }
  if (r == kImageOk) CheckReloads(&img, info.width, info.height);
  freeimage(&img);
  freeimage(&alpha);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (ImageFormat f : kFormats) {
    ImageFileInfo info;
    int r = ImageKitInfoMemory(f, data, size, &info);
    if (r == kImageOk) AsTheFrameworkLoads(f, data, size, info);
    // JPEG decodes the whole picture whatever image it goes into: only
    // pictures of a size the run can afford.
    if (f == ImageFormat::Jpeg && (r != kImageOk || uint64_t(info.width) * info.height > kMostPixels)) continue;
    // Whatever the header says, a small image of each depth clips it.
    for (int bits : {8, 24}) {
      ImageDescriptor small, alpha;
      if (allocimage(&small, 7, 5, bits) != kImageOk) continue;
      if (allocimage(&alpha, 7, 5, 8) != kImageOk) {
        freeimage(&small);
        continue;
      }
      ImageKitLoadMemory(f, data, size, &small, HasAlphaLoader(f) ? &alpha : nullptr);
      freeimage(&small);
      freeimage(&alpha);
    }
  }
  return 0;
}
