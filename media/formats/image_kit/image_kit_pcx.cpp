// ZSoft PCX: 1-bit (mono or 1 to 4 planes of EGA colour), 2- and 4-bit
// single-plane, 8-bit with the 256-colour table at the end, and 24 (or 32)
// bits as three (four) byte planes; run-length coded rows. Written as 8-bit
// with the table at the end or as 24 bits in three planes.
#include <algorithm>

#include "media/formats/image_kit/image_kit_internal.h"

namespace image_kit {
namespace {

struct PcxHeader {
  uint32_t version = 0, encoding = 0, bits = 0, planes = 0, bytesPerLine = 0;
  uint32_t width = 0, height = 0;
  ImagePaletteEntry palette[256] = {};
  uint32_t colours = 0;
  bool colour24() const { return bits == 8 && planes >= 3; }
};

bool LooksLike(const uint8_t* d, size_t n) { return n >= 128 && d[0] == 10 && d[1] <= 5 && d[2] <= 1; }

int Parse(const uint8_t* data, size_t size, PcxHeader* h) {
  if (size < 128) return kImageErrRead;
  ByteReader r(data, size);
  r.U8();
  h->version = r.U8();
  h->encoding = r.U8();
  h->bits = r.U8();
  int32_t xmin = r.Le16(), ymin = r.Le16(), xmax = r.Le16(), ymax = r.Le16();
  r.Skip(4);
  const uint8_t* ega = r.Take(48);
  r.U8();
  h->planes = r.U8();
  h->bytesPerLine = r.Le16();
  if (xmax < xmin || ymax < ymin) return kImageErrFormat;
  h->width = uint32_t(xmax - xmin + 1);
  h->height = uint32_t(ymax - ymin + 1);
  bool known = (h->bits == 1 && h->planes >= 1 && h->planes <= 4) || ((h->bits == 2 || h->bits == 4) && h->planes == 1) ||
               (h->bits == 8 && (h->planes == 1 || h->planes == 3 || h->planes == 4));
  if (!known) return kImageErrUnsupported;
  if (h->bytesPerLine == 0 || uint64_t(h->bytesPerLine) * 8 < uint64_t(h->width) * h->bits) return kImageErrFormat;
  if (!SideOk(h->width) || !SideOk(h->height)) return kImageErrTooLarge;
  // Every coded line needs at least one byte per 63 output bytes: a file
  // too short for its lines is refused here, before any probe takes it.
  const uint64_t lineBytes = uint64_t(h->bytesPerLine) * h->planes;
  if (h->encoding == 1 ? lineBytes * h->height > uint64_t(size - 128) * 63 : lineBytes * h->height > size - 128)
    return kImageErrRead;

  if (h->bits == 8 && h->planes == 1) {
    // The table: 0x0C and 768 bytes at the very end (grey when missing).
    if (size >= 128 + 769 && data[size - 769] == 0x0C) {
      const uint8_t* p = data + size - 768;
      for (int i = 0; i < 256; ++i) h->palette[i] = Rgb(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
    } else if (h->version >= 5) {
      return kImageErrRead;  // a version 5 file ends with its table: this one was cut
    } else {
      for (int i = 0; i < 256; ++i) h->palette[i] = Rgb(uint8_t(i), uint8_t(i), uint8_t(i));
    }
    h->colours = 256;
  } else if (!h->colour24()) {
    uint32_t count = 1u << (h->bits * h->planes);
    if (h->bits == 1 && h->planes == 1) {
      h->palette[0] = Rgb(0, 0, 0);
      h->palette[1] = Rgb(255, 255, 255);
    } else {
      for (uint32_t i = 0; i < count && i < 16; ++i) h->palette[i] = Rgb(ega[i * 3], ega[i * 3 + 1], ega[i * 3 + 2]);
    }
    h->colours = count;
  }
  return kImageOk;
}

int Info(const uint8_t* data, size_t size, ImageFileInfo* info) {
  PcxHeader h;
  int r = Parse(data, size, &h);
  info->width = h.width;
  info->height = h.height;
  info->bitsPerPixel = h.bits * h.planes;
  info->loadBits = h.colour24() ? 24 : 8;
  info->colourCount = h.colours;
  info->compression = h.encoding;
  return r;
}

int Load(const uint8_t* data, size_t size, ImageDescriptor* image, ImageDescriptor*) {
  PcxHeader h;
  int r = Parse(data, size, &h);
  if (r != kImageOk) return r;
  LoadTarget t;
  r = t.Prepare(image, h.width, h.height, h.colour24() ? 24 : 8);
  if (r != kImageOk) return r;
  if (!h.colour24()) SetPalette(image, h.palette, h.colours);

  size_t lineBytes = size_t(h.bytesPerLine) * h.planes;
  ByteReader in(data, size);
  in.Seek(128);
  std::vector<uint8_t> line(lineBytes), row(size_t(h.width) * (h.colour24() ? 3 : 1));
  uint32_t runLeft = 0;
  uint8_t runValue = 0;
  // Every row is decoded, also those the image does not take, to find where
  // the pixels end: the colour table must lie beyond them.
  for (uint32_t y = 0; y < h.height; ++y) {
    for (size_t i = 0; i < lineBytes; ++i) {
      if (h.encoding == 0) {
        line[i] = in.U8();
      } else {
        // Runs may carry over into the next line.
        if (runLeft == 0) {
          uint8_t b = in.U8();
          if ((b & 0xC0) == 0xC0) {
            runLeft = b & 0x3F;
            runValue = in.U8();
          } else {
            runLeft = 1;
            runValue = b;
          }
          if (runLeft == 0) {
            --i;
            if (!in.ok()) return kImageErrRead;
            continue;
          }
        }
        line[i] = runValue;
        --runLeft;
      }
    }
    if (!in.ok()) return kImageErrRead;
    if (y >= t.rows()) continue;
    if (h.colour24()) {
      for (uint32_t x = 0; x < h.width; ++x) {
        row[x * 3 + 2] = line[x];
        row[x * 3 + 1] = line[h.bytesPerLine + x];
        row[x * 3] = line[2 * h.bytesPerLine + x];
      }
    } else if (h.bits == 8) {
      std::memcpy(row.data(), line.data(), h.width);
    } else {
      for (uint32_t x = 0; x < h.width; ++x) {
        uint32_t v = 0;
        for (uint32_t p = 0; p < h.planes; ++p) {
          const uint8_t* plane = line.data() + size_t(p) * h.bytesPerLine;
          uint32_t bit = x * h.bits;
          uint32_t s = (plane[bit >> 3] >> (8 - h.bits - (bit & 7))) & ((1u << h.bits) - 1);
          v |= s << (p * h.bits);
        }
        row[x] = uint8_t(v);
      }
    }
    t.PutRow(y, row.data());
  }
  if (h.bits == 8 && h.planes == 1 && h.version >= 5 && (size < 769 || in.pos() > size - 769)) return kImageErrRead;
  return kImageOk;
}

void EncodeLine(const uint8_t* p, size_t n, ByteWriter& w) {
  size_t i = 0;
  while (i < n) {
    uint32_t run = 1;
    while (i + run < n && run < 63 && p[i + run] == p[i]) ++run;
    if (run > 1 || (p[i] & 0xC0) == 0xC0) w.U8(0xC0 | run);
    w.U8(p[i]);
    i += run;
  }
}

int Encode(const SaveSource& src, int, std::vector<uint8_t>* out) {
  if (src.width() > 65535 || src.height() > 65535) return kImageErrTooLarge;
  bool colour = src.bits() == 24;
  uint32_t planes = colour ? 3 : 1;
  uint32_t bytesPerLine = (src.width() + 1) & ~1u;
  ByteWriter w(out);
  w.U8(10);
  w.U8(5);
  w.U8(1);
  w.U8(8);
  w.Le16(0);
  w.Le16(0);
  w.Le16(src.width() - 1);
  w.Le16(src.height() - 1);
  w.Le16(72);
  w.Le16(72);
  w.Fill(0, 48);
  w.U8(0);
  w.U8(planes);
  w.Le16(bytesPerLine);
  w.Le16(1);  // palette interpretation: colour
  w.Fill(0, 58);
  std::vector<uint8_t> line(size_t(bytesPerLine) * planes, 0);
  for (uint32_t y = 0; y < src.height(); ++y) {
    const uint8_t* row = src.Row(y);
    if (colour) {
      for (uint32_t x = 0; x < src.width(); ++x) {
        line[x] = row[x * 3 + 2];
        line[bytesPerLine + x] = row[x * 3 + 1];
        line[2 * bytesPerLine + x] = row[x * 3];
      }
    } else {
      std::memcpy(line.data(), row, src.width());
    }
    // Each plane is coded on its own so no run crosses a plane.
    for (uint32_t p = 0; p < planes; ++p) EncodeLine(line.data() + size_t(p) * bytesPerLine, bytesPerLine, w);
  }
  if (!colour) {
    w.U8(0x0C);
    for (uint32_t i = 0; i < 256; ++i) {
      ImagePaletteEntry e = i < src.paletteCount() ? src.Colour(uint8_t(i)) : ImagePaletteEntry{};
      w.U8(e.red);
      w.U8(e.green);
      w.U8(e.blue);
    }
  }
  return kImageOk;
}

}  // namespace

const FormatOps kPcxOps = {LooksLike, Info, Load, Encode};

}  // namespace image_kit
