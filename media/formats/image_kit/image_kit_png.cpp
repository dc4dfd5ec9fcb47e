// PNG over zlib: every colour type and depth is read (palettes and grey
// levels as 8-bit images, colour as 24 bits; 16-bit samples keep their high
// byte, alpha is dropped), interlaced files too, row by row so that memory
// follows the row size rather than the claimed picture size. Written as a
// palette image (8 bits) or RGB (24 bits).
#include <zlib.h>

#include <algorithm>

#include "media/formats/image_kit/image_kit_internal.h"

namespace image_kit {
namespace {

// Reading starts in Parse, which checks the header, gathers the palette and notes where the pixel
// data begins. Load then pulls filter-tagged rows from IdatStream, undoes each filter against the
// row above, and converts the pixels to blue-green-red or index bytes in the target image. Rows
// must be taken strictly in stream order, because both the inflate state and the filters depend on
// what came before. Encode runs the opposite way: it picks a filter for each colour row,
// compresses the rows as one block and cuts the result into chunks. FormatOps exposes these steps
// as a table.
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};

// Parse fills this as it reads, so after a failure the later fields still hold their zero
// defaults. Palette entries from colours upward stay zero.
struct PngHeader {
  uint32_t width = 0, height = 0;
  uint32_t depth = 0, colourType = 0, interlace = 0;
  uint32_t channels = 0;
  ImagePaletteEntry palette[256] = {};
  uint32_t colours = 0;
  size_t firstIdat = 0;  // offset of the first IDAT chunk
};

bool LooksLike(const uint8_t* d, size_t n) { return n >= 8 && std::memcmp(d, kSignature, 8) == 0; }

// Gives samples per pixel, with 0 marking an undefined colour type. Parse tests for that 0 before
// it calls DepthOk.
uint32_t ChannelsOf(uint32_t type) {
  switch (type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// The default case stands for types 2, 4 and 6 but would also accept an undefined type such as 5,
// so ChannelsOf must have ruled those out first.
bool DepthOk(uint32_t type, uint32_t depth) {
  switch (type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default: return depth == 8 || depth == 16;
  }
}

uint32_t LoadBitsOf(const PngHeader& h) { return h.colourType == 2 || h.colourType == 6 ? 24 : 8; }

int Parse(const uint8_t* data, size_t size, PngHeader* h) {
  ByteReader r(data, size);
  // The signature is stepped over, not compared; LooksLike does the comparing.
  r.Skip(8);
  uint32_t length = r.Be32();
  uint32_t type = r.Be32();
  if (!r.ok()) return kImageErrRead;
  if (type != 0x49484452u || length != 13) return kImageErrFormat;  // IHDR
  h->width = r.Be32();
  h->height = r.Be32();
  h->depth = r.U8();
  h->colourType = r.U8();
  uint32_t compression = r.U8(), filter = r.U8();
  h->interlace = r.U8();
  // Chunk checksums are skipped here and below without being verified.
  r.Skip(4);
  if (!r.ok()) return kImageErrRead;
  h->channels = ChannelsOf(h->colourType);
  if (h->channels == 0 || !DepthOk(h->colourType, h->depth) || compression || filter || h->interlace > 1)
    return kImageErrFormat;
  if (h->width == 0 || h->height == 0) return kImageErrFormat;
  if (!SideOk(h->width) || !SideOk(h->height)) return kImageErrTooLarge;
  // The chunks before the pixels: the palette and where the data starts.
  while (true) {
    // Remembers the start of the length field, not of the body, because NextChunk reads the length
    // and kind again from this offset.
    size_t at = r.pos();
    uint32_t len = r.Be32();
    uint32_t kind = r.Be32();
    if (!r.ok()) return kImageErrRead;
    if (kind == 0x49444154u) {  // IDAT
      h->firstIdat = at;
      break;
    }
    if (kind == 0x49454E44u) return kImageErrRead;  // IEND before any data
    // Chunks of other kinds are passed over by taking their body and checksum, which keeps the
    // reader on the next length field.
    const uint8_t* body = r.Take(len);
    r.Skip(4);
    if (!body || !r.ok()) return kImageErrRead;
    if (kind == 0x504C5445u) {  // PLTE
      // Entries are three bytes each, so the 768 limit gives 768 / 3 = 256 colours, exactly what
      // the palette array holds.
      if (len % 3 || len == 0 || len > 768) return kImageErrFormat;
      h->colours = len / 3;
      for (uint32_t i = 0; i < h->colours; ++i) h->palette[i] = Rgb(body[i * 3], body[i * 3 + 1], body[i * 3 + 2]);
    }
  }
  // Only indexed images need a palette. In a colour image a PLTE chunk is parsed, but Load does
  // not use it.
  if (h->colourType == 3 && h->colours == 0) return kImageErrFormat;
  return kImageOk;
}

// The fields are filled before the result is returned, so on an error info carries whatever Parse
// had read up to that point.
int Info(const uint8_t* data, size_t size, ImageFileInfo* info) {
  PngHeader h;
  int r = Parse(data, size, &h);
  info->width = h.width;
  info->height = h.height;
  info->bitsPerPixel = h.depth * h.channels;
  info->loadBits = LoadBitsOf(h);
  // Grey reports 256 at any depth because Load stretches the levels to 0..255 and sets a 256-entry
  // grey palette.
  info->colourCount = h.colourType == 3 ? h.colours : (h.colourType == 0 || h.colourType == 4) ? 256 : 0;
  info->compression = h.interlace;
  return r;
}

// The concatenated IDAT bodies through inflate, a row at a time.
class IdatStream {
 public:
  IdatStream(const uint8_t* data, size_t size, size_t firstChunk) : r_(data, size) {
    r_.Seek(firstChunk);
    // Zeroed allocator fields make zlib use its own allocation functions. The zero avail_in makes
    // the first Read fetch a chunk.
    z_ = z_stream{};
    ready_ = inflateInit(&z_) == Z_OK;
  }
  ~IdatStream() {
    if (ready_) inflateEnd(&z_);
  }
  // Fills count bytes; false when the data ends first or is corrupt.
  bool Read(uint8_t* out, size_t count) {
    if (!ready_) return false;
    z_.next_out = out;
    z_.avail_out = uInt(count);
    // A row may span several chunks and a chunk may hold many rows: inflate keeps its state
    // between calls, and unread input stays in z_ for the next Read.
    while (z_.avail_out > 0) {
      if (z_.avail_in == 0 && !NextChunk()) return false;
      int ret = inflate(&z_, Z_NO_FLUSH);
      // The end of the stream is fine only if it falls exactly at the end of the requested bytes.
      if (ret == Z_STREAM_END) return z_.avail_out == 0;
      if (ret != Z_OK && ret != Z_BUF_ERROR) return false;
      // Z_BUF_ERROR means no progress was possible. With input used up the next chunk may help;
      // with input left, looping would not end.
      if (ret == Z_BUF_ERROR && z_.avail_in != 0) return false;
    }
    return true;
  }

 private:
  // Loads the next non-empty IDAT body as input. IDAT chunks must follow one another directly, so
  // another kind of chunk counts as the end of the data.
  bool NextChunk() {
    while (true) {
      uint32_t len = r_.Be32();
      uint32_t kind = r_.Be32();
      if (!r_.ok() || kind != 0x49444154u) return false;
      const uint8_t* body = r_.Take(len);
      r_.Skip(4);
      if (!body) return false;
      if (len == 0) continue;
      // The cast is needed because zlib's next_in is not const by default; inflate only reads from
      // it.
      z_.next_in = const_cast<Bytef*>(body);
      z_.avail_in = uInt(len);
      return true;
    }
  }
  ByteReader r_;
  z_stream z_;
  bool ready_ = false;
};

// Picks the neighbour (a left, b above, c above left) closest to a + b - c, with ties going to a,
// then b. For a=10, b=20, c=15 the estimate is 15, the distances are 5, 5 and 0, and c is chosen.
// The sums are kept in int so they can go below 0 or above 255.
uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// Restores a row in place from left to right, so row[i - bpp] is already a final value when it is
// used. prev must be the restored row above, or zeros for the first row. Sums wrap modulo 256: 200
// + 100 gives 44. A type above 4 gives false.
bool Unfilter(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
  switch (type) {
    case 0: return true;
    case 1: for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]); return true;
    case 2: for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]); return true;
    case 3:
      // The sum is formed in int before halving, so 255 and 255 average to 255 without losing the
      // carry.
      for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + (((i >= bpp ? row[i - bpp] : 0) + prev[i]) >> 1));
      return true;
    case 4:
      for (size_t i = 0; i < n; ++i)
        row[i] = uint8_t(row[i] + Paeth(i >= bpp ? row[i - bpp] : 0, prev[i], i >= bpp ? prev[i - bpp] : 0));
      return true;
    default: return false;
  }
}

// Pixel x of an unfiltered row in the target's depth.
void ConvertPixel(const PngHeader& h, const uint8_t* row, uint32_t x, uint8_t* out) {
  // Samples are packed from the high bits down. At depth 2, pixel 5 starts at bit 10, so it is in
  // byte 1, shifted right by 4. A grey value of 2 then becomes 2 * 255 / 3 = 170, while a palette
  // index is kept as it is.
  if (h.depth < 8) {
    uint32_t bit = x * h.depth;
    uint32_t v = (row[bit >> 3] >> (8 - h.depth - (bit & 7))) & ((1u << h.depth) - 1);
    out[0] = uint8_t(h.colourType == 0 ? v * 255 / ((1u << h.depth) - 1) : v);
    return;
  }
  // Bytes per sample. With 16 bits the first byte of each sample is the high one, so reading at
  // multiples of step drops the low bytes.
  uint32_t step = h.depth / 8;
  const uint8_t* p = row + size_t(x) * h.channels * step;
  if (h.colourType == 2 || h.colourType == 6) {
    out[0] = p[2 * step];
    out[1] = p[step];
    out[2] = p[0];
  } else {
    out[0] = p[0];  // grey, grey+alpha, palette index: the high byte first
  }
}

int Load(const uint8_t* data, size_t size, ImageDescriptor* image, ImageDescriptor*) {
  PngHeader h;
  int r = Parse(data, size, &h);
  if (r != kImageOk) return r;
  LoadTarget t;
  r = t.Prepare(image, h.width, h.height, LoadBitsOf(h));
  if (r != kImageOk) return r;
  if (h.colourType == 3)
    SetPalette(image, h.palette, h.colours);
  else if (LoadBitsOf(h) == 8)
    SetGreyPalette(image, 256);

  IdatStream stream(data, size, h.firstIdat);
  // Filters work on whole bytes: 16-bit RGB gives 6, while 1-bit grey would give 0 and is raised
  // to 1.
  size_t bpp = std::max<size_t>(1, h.channels * h.depth / 8);
  // The seven interlace passes: where each starts in the picture and how far apart its pixels lie.
  static const uint32_t kStartX[7] = {0, 4, 0, 2, 0, 1, 0}, kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
  static const uint32_t kStepX[7] = {8, 8, 4, 4, 2, 2, 1}, kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
  int passes = h.interlace ? 7 : 1;
  uint32_t px = t.bytesPerPixel();
  std::vector<uint8_t> out(size_t(t.cols()) * px);
  for (int pass = 0; pass < passes; ++pass) {
    uint32_t x0 = h.interlace ? kStartX[pass] : 0, y0 = h.interlace ? kStartY[pass] : 0;
    uint32_t sx = h.interlace ? kStepX[pass] : 1, sy = h.interlace ? kStepY[pass] : 1;
    // A pass without pixels has no rows in the stream, so trying to read one would throw off the
    // passes after it. A picture 4 wide has nothing in the second pass, which starts at column 4.
    if (x0 >= h.width || y0 >= h.height) continue;
    // Rounded up: for width 10 the first pass has (10 + 7) / 8 = 2 pixels per row, at columns 0
    // and 8.
    uint32_t passWidth = (h.width - x0 + sx - 1) / sx, passHeight = (h.height - y0 + sy - 1) / sy;
    size_t rowBytes = size_t(RowBytes(passWidth, uint64_t(h.channels) * h.depth));
    // One extra byte holds the filter type. Both buffers are made anew for each pass because its
    // first row is predicted from zeros.
    std::vector<uint8_t> cur(rowBytes + 1), prev(rowBytes + 1, 0);
    for (uint32_t py = 0; py < passHeight; ++py) {
      uint32_t y = y0 + py * sy;
      // Past the part the image takes nothing more is needed.
      if (!h.interlace && y >= t.rows()) return kImageOk;
      if (!stream.Read(cur.data(), rowBytes + 1)) return kImageErrRead;
      if (!Unfilter(cur[0], cur.data() + 1, prev.data() + 1, rowBytes, bpp)) return kImageErrFormat;
      // Interlaced rows below the target are still read and unfiltered, since later passes return
      // to the top of the picture.
      if (y < t.rows()) {
        if (!h.interlace) {
          for (uint32_t x = 0; x < t.cols(); ++x) ConvertPixel(h, cur.data() + 1, x, out.data() + size_t(x) * px);
          t.PutRow(y, out.data());
        } else {
          for (uint32_t i = 0; i < passWidth; ++i) {
            uint8_t* dst = t.At(x0 + i * sx, y);
            // Columns only grow along the row, so once one falls outside the target the rest do
            // too.
            if (!dst) break;
            ConvertPixel(h, cur.data() + 1, i, dst);
          }
        }
      }
      // The restored row becomes the row above, even when it was not stored. The other buffer is
      // overwritten by the next Read.
      cur.swap(prev);
    }
  }
  return kImageOk;
}

// The length counts the body alone, while the checksum covers the kind and the body. The start is
// kept as an offset because the writes may move the output buffer.
void Chunk(ByteWriter& w, const char* kind, const uint8_t* body, size_t len) {
  w.Be32(uint32_t(len));
  size_t start = w.size();
  w.Bytes(kind, 4);
  if (len) w.Bytes(body, len);
  uLong crc = crc32(0, w.bytes().data() + start, uInt(len + 4));
  w.Be32(uint32_t(crc));
}

// option is the zlib level, except that 0 selects zlib's default rather than no compression.
int Encode(const SaveSource& src, int option, std::vector<uint8_t>* out) {
  if (option < 0 || option > 9) return kImageErrArgument;
  bool palette = src.bits() == 8;
  uint32_t channels = palette ? 1 : 3;
  size_t rowBytes = size_t(src.width()) * channels;
  // Filtered rows: none for palette images; for colour the filter with the
  // smallest sum of absolute values, row by row.
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * src.height());
  std::vector<uint8_t> rgb(rowBytes), prev(rowBytes, 0), trial(rowBytes), best(rowBytes);
  for (uint32_t y = 0; y < src.height(); ++y) {
    const uint8_t* row = src.Row(y);
    if (palette) {
      raw.push_back(0);
      raw.insert(raw.end(), row, row + rowBytes);
      continue;
    }
    for (uint32_t x = 0; x < src.width(); ++x) {
      rgb[x * 3] = row[x * 3 + 2];
      rgb[x * 3 + 1] = row[x * 3 + 1];
      rgb[x * 3 + 2] = row[x * 3];
    }
    // The largest value makes type 0 win the first comparison, so best is always filled. A later
    // type must be strictly cheaper to replace it.
    uint64_t bestCost = ~0ull;
    uint8_t bestType = 0;
    for (uint8_t type = 0; type < 5; ++type) {
      uint64_t cost = 0;
      for (size_t i = 0; i < rowBytes; ++i) {
        int a = i >= 3 ? rgb[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
        int pred = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) >> 1 : Paeth(a, b, c);
        trial[i] = uint8_t(rgb[i] - pred);
        // Residuals are weighed as signed bytes: 255 stands for -1 and costs 1, not 255.
        cost += uint64_t(std::abs(int(int8_t(trial[i]))));
      }
      if (cost < bestCost) {
        bestCost = cost;
        bestType = type;
        best.swap(trial);
      }
    }
    raw.push_back(bestType);
    raw.insert(raw.end(), best.begin(), best.end());
    // The decoder predicts from restored rows, so the unfiltered row is kept here, not the
    // filtered one.
    prev = rgb;
  }
  // compressBound gives enough room for the worst case. compress2 then lowers packedSize to the
  // real length, which the chunk loop uses instead of packed.size().
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), option ? option : Z_DEFAULT_COMPRESSION) !=
      Z_OK)
    return kImageErrMemory;

  ByteWriter w(out);
  w.Bytes(kSignature, 8);
  uint8_t ihdr[13];
  ByteWriter::PutBe32(ihdr, src.width());
  ByteWriter::PutBe32(ihdr + 4, src.height());
  ihdr[8] = 8;
  ihdr[9] = palette ? 3 : 2;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  Chunk(w, "IHDR", ihdr, 13);
  if (palette) {
    uint32_t n = src.paletteCount();
    std::vector<uint8_t> plte(n * 3);
    for (uint32_t i = 0; i < n; ++i) {
      ImagePaletteEntry e = src.Colour(uint8_t(i));
      plte[i * 3] = e.red;
      plte[i * 3 + 1] = e.green;
      plte[i * 3 + 2] = e.blue;
    }
    // The palette has to come before the pixel data; Parse itself stops looking at the first IDAT.
    Chunk(w, "PLTE", plte.data(), plte.size());
  }
  // IDAT chunks of at most 1 MiB.
  for (size_t at = 0; at < packedSize; at += 1u << 20)
    Chunk(w, "IDAT", packed.data() + at, std::min<size_t>(packedSize - at, 1u << 20));
  Chunk(w, "IEND", nullptr, 0);
  return kImageOk;
}

}  // namespace

const FormatOps kPngOps = {LooksLike, Info, Load, Encode};

}  // namespace image_kit
