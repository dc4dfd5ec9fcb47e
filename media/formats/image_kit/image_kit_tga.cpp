// Truevision TGA: colour-mapped (8-bit indices), true-colour (15, 16, 24,
// 32 bits) and grey (8 bits, 16 with alpha), uncompressed or run-length
// coded, in any of the four orientations. The alpha loader gives the
// attribute bits as a second 8-bit image.
#include <algorithm>

#include "media/formats/image_kit/image_kit_internal.h"

namespace image_kit {
namespace {

// Loading begins with HeaderValid, which tests whether type, map and depth fit together, both as
// the probe and as the first step of Parse, since the format has no signature at its start. Parse
// then reads the colour map and records where the pixels begin, and Load depends on that offset.
// Load takes pixels in file order, directly or from packets, and places them by the orientation
// bits, writing a second alpha image if one is asked for. Encode writes rows from the bottom up,
// with PutRlePacket coding each row when the option is 1.
struct TgaHeader {
  uint32_t idLength = 0, mapType = 0, type = 0, mapFirst = 0, mapLength = 0, mapEntryBits = 0;
  uint32_t width = 0, height = 0, depth = 0, descriptor = 0;
  ImagePaletteEntry palette[256] = {};
  uint32_t colours = 0;
  size_t pixelOffset = 0;
  // Holds because HeaderValid lets through only 9, 10 and 11 above type 3.
  bool rle() const { return type >= 9; }
  uint32_t base() const { return type & 7; }  // 1 mapped, 2 true colour, 3 grey
  // Rounds up, so 15-bit pixels take two bytes.
  uint32_t bytesPerPixel() const { return (depth + 7) / 8; }
  // Grey with alpha loads as 24 bits with equal channels; plain grey stays at 8.
  uint32_t loadBits() const { return base() == 2 || (base() == 3 && depth == 16) ? 24 : 8; }
  // The low four descriptor bits give the number of attribute bits. Colour pixels count as having
  // alpha only if that is not zero, while 16-bit grey always does.
  bool hasAlpha() const {
    return (base() == 2 && depth == 32 && (descriptor & 15)) || (base() == 2 && depth == 16 && (descriptor & 15)) ||
           (base() == 3 && depth == 16);
  }
};

bool HeaderValid(const uint8_t* d, size_t n) {
  if (n < 18) return false;
  uint32_t mapType = d[1], type = d[2], mapBits = d[7], depth = d[16];
  if (mapType > 1) return false;
  if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
  switch (type) {
    // Mapped images need a colour map. The other types may carry one too, and Parse reads past it.
    case 1: case 9: return mapType == 1 && depth == 8;
    case 2: case 10: return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    case 3: case 11: return depth == 8 || depth == 16;
    default: return false;
  }
}

bool LooksLike(const uint8_t* d, size_t n) { return HeaderValid(d, n); }

// Widens each five-bit part to eight by repeating its top bits below, so 31 becomes 255 and 16
// becomes 132. The lowest five bits are blue.
ImagePaletteEntry Colour16(uint32_t v) {
  auto five = [](uint32_t x) { return uint8_t((x << 3) | (x >> 2)); };
  return ImagePaletteEntry{five(v & 31), five((v >> 5) & 31), five((v >> 10) & 31), 0};
}

int Parse(const uint8_t* data, size_t size, TgaHeader* h) {
  // Tells a file too short for the 18-byte header from one whose fields do not fit together.
  if (!HeaderValid(data, size)) return size < 18 ? kImageErrRead : kImageErrFormat;
  ByteReader r(data, size);
  h->idLength = r.U8();
  h->mapType = r.U8();
  h->type = r.U8();
  h->mapFirst = r.Le16();
  h->mapLength = r.Le16();
  h->mapEntryBits = r.U8();
  // The picture's x and y origin, which loading does not use.
  r.Skip(4);
  h->width = r.Le16();
  h->height = r.Le16();
  h->depth = r.U8();
  h->descriptor = r.U8();
  r.Skip(h->idLength);
  if (h->width == 0 || h->height == 0) return kImageErrFormat;
  if (h->mapType == 1) {
    uint32_t entryBytes = (h->mapEntryBits + 7) / 8;
    for (uint32_t i = 0; i < h->mapLength; ++i) {
      const uint8_t* e = r.Take(entryBytes);
      if (!e) return kImageErrRead;
      uint32_t index = h->mapFirst + i;
      // Entries past 255 cannot be reached by 8-bit indices, but they are still taken so that the
      // reader ends up at the pixels.
      if (index >= 256) continue;
      h->palette[index] = entryBytes == 2 ? Colour16(uint32_t(e[0] | (e[1] << 8))) : ImagePaletteEntry{e[0], e[1], e[2], 0};
    }
    // Counts from index 0: a map with first 16 and length 16 gives 32 colours, of which the first
    // 16 stay zero.
    h->colours = std::min<uint32_t>(256, h->mapFirst + h->mapLength);
  }
  if (!r.ok()) return kImageErrRead;
  h->pixelOffset = r.pos();
  if (h->base() == 1 && h->colours == 0) return kImageErrFormat;
  // A file too short for its pixels is refused before any probe takes it;
  // a run packet of 1 + bpp bytes gives at most 128 pixels.
  const uint64_t pixels = uint64_t(h->width) * h->height;
  // The ok() check must come before this, as the subtraction would wrap if the offset lay beyond
  // the size.
  const uint64_t available = size - h->pixelOffset;
  // This is only a lower bound: 640 x 480 run-length coded pixels need at least 2400 bytes. Load
  // still checks each pixel it takes.
  if (h->rle() ? pixels > available * 128 : pixels * h->bytesPerPixel() > available) return kImageErrRead;
  return kImageOk;
}

// As Parse stores fields while reading, info is filled even when an error is returned.
int Info(const uint8_t* data, size_t size, ImageFileInfo* info) {
  TgaHeader h;
  int r = Parse(data, size, &h);
  info->width = h.width;
  info->height = h.height;
  info->bitsPerPixel = h.depth;
  info->loadBits = h.loadBits();
  info->colourCount = h.base() == 1 ? h.colours : h.base() == 3 ? 256 : 0;
  info->compression = h.type;
  info->tgaAttributeBits = h.descriptor & 15;
  info->hasAlpha = h.hasAlpha() ? 1 : 0;
  return r;
}

// One file pixel into the target's depth and its alpha byte.
void ConvertPixel(const TgaHeader& h, const uint8_t* p, uint8_t* out, uint8_t* alpha) {
  switch (h.base()) {
    case 1:
      out[0] = p[0];
      *alpha = 255;
      return;
    case 3:
      if (h.depth == 8) {
        out[0] = p[0];
        *alpha = 255;
      } else {
        out[0] = out[1] = out[2] = p[0];
        *alpha = p[1];
      }
      return;
    default:
      break;
  }
  if (h.depth <= 16) {
    // Stored low byte first: 0x7C00 is full red. If the descriptor declares attribute bits, a
    // clear top bit gives alpha 0; otherwise alpha is 255.
    uint32_t v = uint32_t(p[0] | (p[1] << 8));
    ImagePaletteEntry c = Colour16(v);
    out[0] = c.blue;
    out[1] = c.green;
    out[2] = c.red;
    *alpha = (h.descriptor & 15) && !(v & 0x8000) ? 0 : 255;
    return;
  }
  out[0] = p[0];
  out[1] = p[1];
  out[2] = p[2];
  *alpha = h.depth == 32 && (h.descriptor & 15) ? p[3] : 255;
}

// alpha may be null. If it is given but the file has no attribute bits, the second image is filled
// with 255.
int Load(const uint8_t* data, size_t size, ImageDescriptor* image, ImageDescriptor* alpha) {
  TgaHeader h;
  int r = Parse(data, size, &h);
  if (r != kImageOk) return r;
  LoadTarget t, a;
  r = t.Prepare(image, h.width, h.height, h.loadBits());
  if (r != kImageOk) return r;
  if (alpha) {
    r = a.Prepare(alpha, h.width, h.height, 8);
    if (r != kImageOk) return r;
    SetGreyPalette(alpha, 256);
  }
  if (h.base() == 1) SetPalette(image, h.palette, h.colours);
  if (h.base() == 3 && h.depth == 8) SetGreyPalette(image, 256);

  uint32_t bpp = h.bytesPerPixel();

  ByteReader in(data, size);
  in.Seek(h.pixelOffset);
  uint32_t px = t.bytesPerPixel();
  std::vector<uint8_t> row(size_t(h.width) * px), alphaRow(h.width);
  bool topDown = (h.descriptor & 0x20) != 0, rightToLeft = (h.descriptor & 0x10) != 0;
  uint32_t runLeft = 0;
  bool runRepeat = false;
  const uint8_t* runPixel = nullptr;
  for (uint32_t fileRow = 0; fileRow < h.height; ++fileRow) {
    for (uint32_t x = 0; x < h.width; ++x) {
      const uint8_t* p;
      if (!h.rle()) {
        p = in.Take(bpp);
      } else {
        // Packets may run on from one row into the next.
        if (runLeft == 0) {
          uint8_t head = in.U8();
          // The low seven bits hold the count less one: 0x83 repeats one pixel 4 times, and 0x03
          // is followed by 4 separate pixels.
          runLeft = (head & 0x7F) + 1u;
          runRepeat = (head & 0x80) != 0;
          // A repeated pixel is read once and its pointer kept until the run ends, which may be in
          // a later row.
          runPixel = runRepeat ? in.Take(bpp) : nullptr;
        }
        p = runRepeat ? runPixel : in.Take(bpp);
        --runLeft;
      }
      if (!p) return kImageErrRead;
      uint32_t col = rightToLeft ? h.width - 1 - x : x;
      ConvertPixel(h, p, row.data() + size_t(col) * px, &alphaRow[col]);
    }
    // Without the top-down bit the first row in the file is the bottom row of the picture.
    uint32_t y = topDown ? fileRow : h.height - 1 - fileRow;
    t.PutRow(y, row.data());
    if (a.active()) a.PutRow(y, alphaRow.data());
  }
  return kImageOk;
}

// Codes n pixels, so calling it per row keeps packets from crossing rows. Pixels A A A B C become
// 0x82 A and then 0x01 B C.
void PutRlePacket(ByteWriter& w, const uint8_t* p, uint32_t n, uint32_t px) {
  uint32_t i = 0;
  while (i < n) {
    uint32_t run = 1;
    while (i + run < n && run < 128 && std::memcmp(p + size_t(i + run) * px, p + size_t(i) * px, px) == 0) ++run;
    if (run >= 2) {
      w.U8(0x80 | (run - 1));
      w.Bytes(p + size_t(i) * px, px);
      i += run;
      continue;
    }
    uint32_t len = 1;
    // The raw packet stops before two equal pixels so that they can start a run: A B B gives a raw
    // A, then a run of two B.
    while (i + len < n && len < 128 &&
           !(i + len + 1 < n && std::memcmp(p + size_t(i + len) * px, p + size_t(i + len + 1) * px, px) == 0))
      ++len;
    w.U8(len - 1);
    w.Bytes(p + size_t(i) * px, size_t(len) * px);
    i += len;
  }
}

// Option 0 writes plain rows and 1 run-length coded ones, which adds 8 to the type: 1 becomes 9
// and 2 becomes 10.
int Encode(const SaveSource& src, int option, std::vector<uint8_t>* out) {
  if (option != 0 && option != 1) return kImageErrArgument;
  if (src.width() > 65535 || src.height() > 65535) return kImageErrTooLarge;
  bool mapped = src.bits() == 8;
  uint32_t colours = mapped ? src.paletteCount() : 0;
  ByteWriter w(out);
  w.U8(0);
  w.U8(mapped ? 1 : 0);
  w.U8((mapped ? 1 : 2) + (option ? 8 : 0));
  w.Le16(0);
  w.Le16(colours);
  w.U8(mapped ? 24 : 0);
  w.Le16(0);
  w.Le16(0);
  w.Le16(src.width());
  w.Le16(src.height());
  w.U8(src.bits());
  w.U8(0);  // bottom-up, no attribute bits
  for (uint32_t i = 0; i < colours; ++i) {
    ImagePaletteEntry e = src.Colour(uint8_t(i));
    w.U8(e.blue);
    w.U8(e.green);
    w.U8(e.red);
  }
  uint32_t px = src.bits() / 8;
  // The test comes before the decrement, so the unsigned counter visits row 0 and then stops.
  for (uint32_t y = src.height(); y-- > 0;) {
    if (option)
      PutRlePacket(w, src.Row(y), src.width(), px);
    else
      w.Bytes(src.Row(y), size_t(src.width()) * px);
  }
  // The TGA 2.0 footer names the file's version.
  w.Le32(0);
  w.Le32(0);
  // The 18 bytes are the 17 characters and the literal's closing zero, which belongs to the
  // footer.
  w.Bytes("TRUEVISION-XFILE.", 18);
  return kImageOk;
}

}  // namespace

const FormatOps kTgaOps = {LooksLike, Info, Load, Encode};

}  // namespace image_kit
