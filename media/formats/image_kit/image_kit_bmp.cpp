// Windows and OS/2 bitmaps: 1, 4, 8, 16, 24 and 32 bits, uncompressed,
// bit fields, RLE8 and RLE4; written uncompressed or as RLE8.
#include <algorithm>

#include "media/formats/image_kit/image_kit_internal.h"

namespace image_kit {
namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

// One colour channel of a 16- or 32-bit pixel. Set finds the lowest set bit and the length of the
// run of ones above it; a zero mask leaves width 0, and Get then gives 0 for that channel.
struct ChannelMask {
  uint32_t mask = 0, shift = 0, width = 0;
  void Set(uint32_t m) {
    mask = m;
    shift = 0;
    width = 0;
    if (m == 0) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + width < 32 && ((m >> (shift + width)) & 1)) ++width;
  }
  uint8_t Get(uint32_t pixel) const {
    if (width == 0) return 0;
    uint32_t v = (pixel & mask) >> shift;
    // Wide channels keep their top eight bits; narrow ones are stretched so that the largest value
    // becomes 255. With five bits, 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
    if (width >= 8) return uint8_t(v >> (width - 8));
    return uint8_t(v * 255 / ((1u << width) - 1));
  }
};

struct BmpHeader {
  uint32_t width = 0, height = 0;
  bool topDown = false;
  uint32_t bits = 0, compression = 0, dataOffset = 0, infoSize = 0;
  ChannelMask red, green, blue;
  ImagePaletteEntry palette[256] = {};
  uint32_t colours = 0;
};

bool LooksLike(const uint8_t* d, size_t n) { return n >= 2 && d[0] == 'B' && d[1] == 'M'; }

// Fills the header in file order and returns at the first failure, so later fields keep their zero
// defaults. Info reports whatever was reached; Load goes on only after kImageOk.
int Parse(const uint8_t* data, size_t size, BmpHeader* h) {
  ByteReader r(data, size);
  r.Skip(10);
  h->dataOffset = r.Le32();
  h->infoSize = r.Le32();
  // 64-bit values let the most negative 32-bit height be negated without overflow.
  int64_t width, height;
  // The 12-byte OS/2 header has 16-bit sides and no compression or colour count, so those two stay
  // 0: uncompressed, with a full colour table.
  if (h->infoSize == 12) {
    width = r.Le16();
    height = int16_t(r.Le16());
    r.Le16();
    h->bits = r.Le16();
  } else if (h->infoSize >= 40 && h->infoSize <= 1024) {
    width = int32_t(r.Le32());
    height = int32_t(r.Le32());
    r.Le16();
    h->bits = r.Le16();
    h->compression = r.Le32();
    r.Skip(12);
    h->colours = r.Le32();
  } else {
    return kImageErrFormat;
  }
  if (!r.ok()) return kImageErrRead;
  // A negative height marks rows stored from the top down; otherwise the first row in the file is
  // the bottom one.
  if (height < 0) {
    h->topDown = true;
    height = -height;
  }
  if (width <= 0 || height <= 0) return kImageErrFormat;
  if (width > kImageMaxSide || height > kImageMaxSide) {
    // The sides are stored before refusing, so the information call can still tell how large the
    // picture is.
    h->width = uint32_t(std::min<int64_t>(width, 0xFFFFFFFF));
    h->height = uint32_t(std::min<int64_t>(height, 0xFFFFFFFF));
    return kImageErrTooLarge;
  }
  h->width = uint32_t(width);
  h->height = uint32_t(height);
  switch (h->bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return kImageErrFormat;
  }
  bool ok = (h->compression == kBiRgb) || (h->compression == kBiRle8 && h->bits == 8) ||
            (h->compression == kBiRle4 && h->bits == 4) ||
            (h->compression == kBiBitfields && (h->bits == 16 || h->bits == 32));
  if (!ok) return kImageErrUnsupported;

  if (h->compression == kBiBitfields) {
    // The masks sit at offset 54 whatever the header's size: right behind a 40-byte header, or
    // inside a longer one.
    r.Seek(14 + 40);
    h->red.Set(r.Le32());
    h->green.Set(r.Le32());
    h->blue.Set(r.Le32());
    if (!r.ok()) return kImageErrRead;
  } else if (h->bits == 16) {
    // Without masks of its own, a 16-bit pixel holds five bits for each colour and its top bit is
    // ignored.
    h->red.Set(0x7C00);
    h->green.Set(0x03E0);
    h->blue.Set(0x001F);
  } else {
    h->red.Set(0xFF0000);
    h->green.Set(0x00FF00);
    h->blue.Set(0x0000FF);
  }

  if (h->bits <= 8) {
    uint32_t most = 1u << h->bits;
    // A count of 0 means the full table for the depth, and a larger count is cut to it, so at most
    // 256 entries reach the palette array.
    uint32_t count = h->colours ? std::min(h->colours, most) : most;
    uint32_t entrySize = h->infoSize == 12 ? 3 : 4;
    uint64_t at = 14ull + h->infoSize;
    // The table may not run into the pixels; a short table keeps what fits.
    uint64_t end = std::max<uint64_t>(at, std::min<uint64_t>(h->dataOffset, size));
    // With a 40-byte header the table starts at 54; if the pixels start at 118, (118 - 54) / 4
    // leaves room for 16 entries, even when the header claims 256.
    count = uint32_t(std::min<uint64_t>(count, (end - at) / entrySize));
    if (count == 0) return kImageErrFormat;
    r.Seek(at);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = r.Take(entrySize);
      if (!e) return kImageErrRead;
      h->palette[i] = ImagePaletteEntry{e[0], e[1], e[2], 0};
    }
    h->colours = count;
  } else {
    h->colours = 0;
  }
  if (h->dataOffset >= size) return kImageErrRead;
  // Rows stored as they are must all be in the file: a short one is refused
  // before any probe takes the file.
  if (h->compression != kBiRle8 && h->compression != kBiRle4) {
    // Rows are padded to four bytes: 5 pixels of 24 bits take (120 + 31) / 32 * 4 = 16 bytes. The
    // last row is counted by RowBytes instead of the stride. 64-bit sums keep large sides from
    // wrapping.
    const uint64_t stride = (uint64_t(h->width) * h->bits + 31) / 32 * 4;
    if (h->dataOffset + stride * (h->height - 1) + RowBytes(h->width, h->bits) > size) return kImageErrRead;
  }
  return kImageOk;
}

int Info(const uint8_t* data, size_t size, ImageFileInfo* info) {
  BmpHeader h;
  // Parse's result is returned only after the fields are copied, so a refused file can still give
  // its size and depth.
  int r = Parse(data, size, &h);
  info->width = h.width;
  info->height = h.height;
  info->bitsPerPixel = h.bits;
  info->loadBits = h.bits <= 8 ? 8 : 24;
  info->colourCount = h.colours;
  info->compression = h.compression;
  return r;
}

// Unpacks the first count pixels of one stored row: palette indices up to 8 bits, otherwise blue,
// green, red bytes. The caller makes out large enough for count pixels and src must hold them all.
void DecodeRow(const BmpHeader& h, const uint8_t* src, uint32_t count, uint8_t* out) {
  switch (h.bits) {
    case 1:
      // The leftmost pixel is in the top bit of its byte, and for 4 bits below in the high half.
      for (uint32_t x = 0; x < count; ++x) out[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
      break;
    case 4:
      for (uint32_t x = 0; x < count; ++x) out[x] = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
      break;
    case 8:
      std::memcpy(out, src, count);
      break;
    case 24:
      std::memcpy(out, src, size_t(count) * 3);
      break;
    default: {
      uint32_t step = h.bits / 8;
      for (uint32_t x = 0; x < count; ++x) {
        const uint8_t* p = src + size_t(x) * step;
        uint32_t v = step == 2 ? uint32_t(p[0] | (p[1] << 8)) : uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
        out[x * 3] = h.blue.Get(v);
        out[x * 3 + 1] = h.green.Get(v);
        out[x * 3 + 2] = h.red.Get(v);
      }
    }
  }
}

int DecodeRle(const uint8_t* data, size_t size, const BmpHeader& h, const LoadTarget& t) {
  // Skips and early line ends leave pixels without a value; they must read as index 0 instead of
  // the image's earlier content.
  t.FillIndex(0);
  ByteReader r(data, size);
  r.Seek(h.dataOffset);
  bool four = h.compression == kBiRle4;
  uint32_t x = 0, y = 0;  // y counts file rows
  auto put = [&](uint8_t v) {
    // Pixels past the right edge are dropped but still counted in x, so an overlong run does not
    // wrap into the next row. At may give no address for a pixel outside the target.
    if (x < h.width && y < h.height) {
      uint8_t* p = t.At(x, h.topDown ? y : h.height - 1 - y);
      if (p) *p = v;
    }
    ++x;
  };
  while (y < h.height) {
    uint8_t count = r.U8(), value = r.U8();
    if (!r.ok()) return kImageErrRead;
    if (count) {
      // An RLE4 run alternates two indices, high half first: count 5 with value 0x12 gives 1, 2,
      // 1, 2, 1.
      for (uint32_t i = 0; i < count; ++i) put(four ? uint8_t((i & 1) ? value & 15 : value >> 4) : value);
      continue;
    }
    // A zero count makes the second byte a command: 0 ends the row, 1 ends the picture, 2 moves
    // right and on by two more bytes, and larger values give the length of a literal stretch.
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      x += r.U8();
      y += r.U8();
    } else {
      uint32_t bytes = four ? (value + 1u) / 2 : value;
      // Literal data is padded to an even number of bytes. Five RLE4 pixels fill 3 bytes and take
      // 4; the pad must be consumed or the next pair is read out of step.
      const uint8_t* p = r.Take(bytes + (bytes & 1));
      if (!p) return kImageErrRead;
      for (uint32_t i = 0; i < value; ++i) put(four ? uint8_t((i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
    }
  }
  return kImageOk;
}

int Load(const uint8_t* data, size_t size, ImageDescriptor* image, ImageDescriptor*) {
  BmpHeader h;
  int r = Parse(data, size, &h);
  if (r != kImageOk) return r;
  LoadTarget t;
  r = t.Prepare(image, h.width, h.height, h.bits <= 8 ? 8 : 24);
  if (r != kImageOk) return r;
  // The palette must be set before the RLE branch returns, as both ways of decoding depend on it.
  if (h.bits <= 8) SetPalette(image, h.palette, h.colours);
  if (h.compression == kBiRle8 || h.compression == kBiRle4) return DecodeRle(data, size, h, t);

  uint64_t stride = (uint64_t(h.width) * h.bits + 31) / 32 * 4;
  std::vector<uint8_t> row(size_t(t.cols()) * t.bytesPerPixel());
  for (uint32_t y = 0; y < t.rows(); ++y) {
    // Output rows go from the top, so a bottom-up file is read backwards from its last row. When
    // the target is shorter than the picture, the top rows are the ones kept.
    uint32_t fileRow = h.topDown ? y : h.height - 1 - y;
    DecodeRow(h, data + h.dataOffset + stride * fileRow, t.cols(), row.data());
    t.PutRow(y, row.data());
  }
  return kImageOk;
}

// Packs one row without its end mark, which Encode adds. The bytes A B C D D D become 0, 3, A, B,
// C, a pad 0, then 3, D.
void EncodeRle8Row(const uint8_t* p, uint32_t n, ByteWriter& w) {
  uint32_t i = 0;
  while (i < n) {
    uint32_t run = 1;
    while (i + run < n && run < 255 && p[i + run] == p[i]) ++run;
    if (run >= 2) {
      w.U8(run);
      w.U8(p[i]);
      i += run;
      continue;
    }
    // A literal stretch ends where a run of three starts.
    uint32_t len = 1;
    while (i + len < n && len < 255) {
      if (i + len + 2 < n && p[i + len] == p[i + len + 1] && p[i + len] == p[i + len + 2]) break;
      ++len;
    }
    // Literal lengths 1 and 2 would read as the end and move commands, so such short stretches are
    // written as runs of one.
    if (len >= 3) {
      w.U8(0);
      w.U8(len);
      w.Bytes(p + i, len);
      if (len & 1) w.U8(0);
    } else {
      for (uint32_t k = 0; k < len; ++k) {
        w.U8(1);
        w.U8(p[i + k]);
      }
    }
    i += len;
  }
}

int Encode(const SaveSource& src, int option, std::vector<uint8_t>* out) {
  if (option != 0 && option != 1) return kImageErrArgument;
  // Option 1 asks for RLE8, which exists only for 8-bit pixels; a 24-bit image is then written
  // uncompressed instead of being refused.
  bool rle = option == 1 && src.bits() == 8;
  uint32_t colours = src.bits() == 8 ? src.paletteCount() : 0;
  uint32_t stride = (src.width() * src.bits() + 31) / 32 * 4;
  uint32_t offset = 14 + 40 + colours * 4;
  ByteWriter w(out);
  w.U8('B');
  w.U8('M');
  w.Le32(0);  // file size, patched below
  w.Le32(0);
  w.Le32(offset);
  w.Le32(40);
  w.Le32(src.width());
  w.Le32(src.height());
  w.Le16(1);
  w.Le16(src.bits());
  w.Le32(rle ? kBiRle8 : kBiRgb);
  w.Le32(0);  // image size, patched below
  w.Le32(2835);  // 72 dpi
  w.Le32(2835);
  w.Le32(colours);
  w.Le32(0);
  for (uint32_t i = 0; i < colours; ++i) {
    ImagePaletteEntry e = src.Colour(uint8_t(i));
    w.U8(e.blue);
    w.U8(e.green);
    w.U8(e.red);
    w.U8(0);
  }
  // The positive height in the header promises bottom-up rows. The test before the decrement lets
  // the unsigned counter reach row 0 and stop.
  for (uint32_t y = src.height(); y-- > 0;) {
    if (rle) {
      EncodeRle8Row(src.Row(y), src.width(), w);
      w.U8(0);
      // Row 0 is written last, so its mark is the end of the picture (0, 1) in place of the end of
      // a row (0, 0).
      w.U8(y == 0 ? 1 : 0);
    } else {
      size_t bytes = size_t(src.width()) * (src.bits() / 8);
      w.Bytes(src.Row(y), bytes);
      w.Fill(0, stride - bytes);
    }
  }
  w.PatchLe32(2, uint32_t(w.size()));
  // Offset 34 is the image size field: 14 bytes of file header plus 20. Both sizes are known only
  // once the rows are packed.
  w.PatchLe32(34, uint32_t(w.size() - offset));
  return kImageOk;
}

}  // namespace

const FormatOps kBmpOps = {LooksLike, Info, Load, Encode};

}  // namespace image_kit
