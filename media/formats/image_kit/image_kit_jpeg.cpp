// JPEG: the information call walks the markers itself and checks the
// stream the decoder will read (image_kit_jpeg_scans.h); decoding (baseline
// and progressive) and encoding are stb_image's and stb_image_write's. This
// is the one file that builds the stb implementations, and the only one
// given their include folder.
#include <cstdlib>
#include <vector>

#include "media/formats/image_kit/image_kit_internal.h"
#include "media/formats/image_kit/image_kit_jpeg_scans.h"

#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop


namespace image_kit {
namespace {

// stb decodes the whole picture at once: pictures above this many pixels
// (the framework's own 8192 x 8192) are refused rather than decoded.
constexpr uint64_t kMaxDecodePixels = 8192ull * 8192ull;

struct JpegHeader {
  uint32_t width = 0, height = 0, components = 0, precision = 0, marker = 0;
  bool hasFrame = false;
  bool samplingOk = true;  // every component's factors 1 to 4, its table 0 to 3
};

bool LooksLike(const uint8_t* d, size_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

bool IsFrameMarker(uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// The frames the decoder reads: Huffman-coded baseline, extended
// sequential and progressive; arithmetic-coded and lossless ones are not.
bool IsDecodedFrame(uint32_t m) { return m == 0xC0 || m == 0xC1 || m == 0xC2; }

int Parse(const uint8_t* data, size_t size, JpegHeader* h) {
  ByteReader r(data, size);
  r.Skip(2);
  while (r.ok()) {
    // Fill bytes before a marker are allowed.
    uint8_t b = r.U8();
    if (b != 0xFF) return r.ok() ? kImageErrFormat : kImageErrRead;
    uint8_t m = r.U8();
    while (m == 0xFF && r.ok()) m = r.U8();
    if (!r.ok()) break;
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // no length
    if (m == 0xD9 || m == 0xDA) break;  // end of image or scan before any frame
    uint32_t len = r.Be16();
    if (len < 2) return kImageErrFormat;
    size_t body = r.pos();
    if (IsFrameMarker(m)) {
      h->precision = r.U8();
      h->height = r.Be16();
      h->width = r.Be16();
      h->components = r.U8();
      for (uint32_t c = 0; c < h->components && r.ok(); ++c) {
        r.U8();
        const uint8_t factors = r.U8(), table = r.U8();
        const uint32_t across = factors >> 4, down = factors & 15;
        if (across < 1 || across > 4 || down < 1 || down > 4 || table > 3) h->samplingOk = false;
      }
      if (!r.ok()) return kImageErrRead;
      h->marker = m;
      h->hasFrame = true;
      return kImageOk;
    }
    r.Seek(body + len - 2);
  }
  return r.ok() ? kImageErrFormat : kImageErrRead;
}

// What the decoder needs of a file, checked before anything is decoded:
// the information call refuses the same files, so that no probe takes a
// picture the loader then cannot read.
int CheckDecodable(const uint8_t* data, size_t size, const JpegHeader& h) {
  if (h.width == 0 || h.height == 0 || h.components == 0) return kImageErrFormat;
  if (!IsDecodedFrame(h.marker) || h.precision != 8) return kImageErrUnsupported;
  if (h.components != 1 && h.components != 3 && h.components != 4) return kImageErrUnsupported;
  if (!h.samplingOk) return kImageErrFormat;
  if (!SideOk(h.width) || !SideOk(h.height)) return kImageErrTooLarge;
  if (uint64_t(h.width) * h.height > kMaxDecodePixels) return kImageErrTooLarge;
  if (size > 0x7FFFFFFF) return kImageErrTooLarge;
  // Every 8x8 block of the first component takes at least one bit of DC
  // code, so a file can hold at most 512 pixels a byte.
  if (uint64_t(h.width) * h.height > uint64_t(size) * 512) return kImageErrRead;
  return CheckJpegScans(data, size);
}

int Info(const uint8_t* data, size_t size, ImageFileInfo* info) {
  JpegHeader h;
  int r = Parse(data, size, &h);
  if (r == kImageOk) r = CheckDecodable(data, size, h);
  info->width = h.width;
  info->height = h.height;
  info->jpegComponents = h.components;
  info->jpegHasFrame = h.hasFrame ? 1 : 0;
  info->bitsPerPixel = h.precision * h.components;
  info->loadBits = h.components == 1 ? 8 : 24;
  info->colourCount = h.components == 1 ? 256 : 0;
  info->compression = h.marker;
  return r;
}

int Load(const uint8_t* data, size_t size, ImageDescriptor* image, ImageDescriptor*) {
  JpegHeader h;
  int r = Parse(data, size, &h);
  if (r == kImageOk) r = CheckDecodable(data, size, h);
  if (r != kImageOk) return r;
  bool grey = h.components == 1;
  LoadTarget t;
  r = t.Prepare(image, h.width, h.height, grey ? 8 : 24);
  if (r != kImageOk) return r;
  int w = 0, hh = 0, comps = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &hh, &comps, grey ? 1 : 3);
  if (pixels == nullptr) return kImageErrFormat;
  if (uint32_t(w) != h.width || uint32_t(hh) != h.height) {
    stbi_image_free(pixels);
    return kImageErrFormat;
  }
  if (grey) SetGreyPalette(image, 256);
  uint32_t step = grey ? 1 : 3;
  std::vector<uint8_t> row(size_t(t.cols()) * step);
  for (uint32_t y = 0; y < t.rows(); ++y) {
    const stbi_uc* src = pixels + size_t(y) * w * step;
    if (grey) {
      t.PutRow(y, src);
      continue;
    }
    for (uint32_t x = 0; x < t.cols(); ++x) {
      row[x * 3] = src[x * 3 + 2];
      row[x * 3 + 1] = src[x * 3 + 1];
      row[x * 3 + 2] = src[x * 3];
    }
    t.PutRow(y, row.data());
  }
  stbi_image_free(pixels);
  return kImageOk;
}

void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

int Encode(const SaveSource& src, int quality, std::vector<uint8_t>* out) {
  if (quality < 1 || quality > 100) return kImageErrArgument;
  if (src.width() > 65535 || src.height() > 65535) return kImageErrTooLarge;
  // stb's encoder writes YCbCr in any case; a grey image goes in as one plane.
  bool grey = src.bits() == 8 && (src.image()->flags & kImageFlagGrey);
  uint32_t comps = grey ? 1 : 3;
  std::vector<uint8_t> rgb(size_t(src.width()) * src.height() * comps);
  for (uint32_t y = 0; y < src.height(); ++y) {
    const uint8_t* row = src.Row(y);
    uint8_t* dst = rgb.data() + size_t(y) * src.width() * comps;
    for (uint32_t x = 0; x < src.width(); ++x) {
      if (grey) {
        dst[x] = src.Colour(row[x]).green;
      } else if (src.bits() == 8) {
        ImagePaletteEntry e = src.Colour(row[x]);
        dst[x * 3] = e.red;
        dst[x * 3 + 1] = e.green;
        dst[x * 3 + 2] = e.blue;
      } else {
        dst[x * 3] = row[x * 3 + 2];
        dst[x * 3 + 1] = row[x * 3 + 1];
        dst[x * 3 + 2] = row[x * 3];
      }
    }
  }
  if (!stbi_write_jpg_to_func(AppendBytes, out, int(src.width()), int(src.height()), int(comps), rgb.data(), quality))
    return kImageErrWrite;
  return kImageOk;
}

}  // namespace

const FormatOps kJpegOps = {LooksLike, Info, Load, Encode};

}  // namespace image_kit
