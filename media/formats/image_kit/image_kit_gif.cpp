// GIF: the information call counts the images of the file; the loader
// gives the first image on its logical screen (the background index around
// it) with its own or the global colour table; the writer makes a
// one-image GIF87a of an 8-bit image. Both directions of the variable-width
// LZW code are here.
#include <algorithm>

#include "media/formats/image_kit/image_kit_internal.h"

namespace image_kit {
namespace {

constexpr uint32_t kMaxCodes = 4096;

// One image's place on the logical screen and where its data starts. The first one is copied into
// GifHeader, so it stays valid after the walk.
struct GifFrame {
  uint32_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  ImagePaletteEntry localTable[256] = {};
  uint32_t localColours = 0;
  size_t dataOffset = 0;  // the LZW minimum code size byte
};

struct GifHeader {
  uint32_t width = 0, height = 0;
  uint32_t tableBits = 0;
  ImagePaletteEntry globalTable[256] = {};
  uint32_t globalColours = 0;
  uint32_t background = 0;
  uint32_t images = 0;
  GifFrame first;
};

bool LooksLike(const uint8_t* d, size_t n) {
  return n >= 6 && std::memcmp(d, "GIF8", 4) == 0 && (d[4] == '7' || d[4] == '9') && d[5] == 'a';
}

// Takes the whole table at once, so a truncated one fails before any entry is written.
bool ReadTable(ByteReader& r, uint32_t count, ImagePaletteEntry* table) {
  const uint8_t* p = r.Take(size_t(count) * 3);
  if (!p) return false;
  for (uint32_t i = 0; i < count; ++i) table[i] = Rgb(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
  return true;
}

// Each sub-block is a length byte and that many bytes, and a zero length ends the chain: 3, a, b,
// c, 0 is skipped as five bytes.
bool SkipSubBlocks(ByteReader& r) {
  while (true) {
    uint8_t len = r.U8();
    if (!r.ok()) return false;
    if (len == 0) return true;
    r.Skip(len);
    if (!r.ok()) return false;
  }
}

// Walks every block to count the images; keeps the first image's record.
int Parse(const uint8_t* data, size_t size, GifHeader* h) {
  ByteReader r(data, size);
  r.Skip(6);
  h->width = r.Le16();
  h->height = r.Le16();
  uint8_t packed = r.U8();
  h->background = r.U8();
  r.U8();
  if (!r.ok()) return kImageErrRead;
  if (packed & 0x80) {
    // The low three bits hold the table's size as a power of two, less one: 7 means 8 bits and 256
    // colours.
    h->tableBits = (packed & 7) + 1u;
    h->globalColours = 1u << h->tableBits;
    if (!ReadTable(r, h->globalColours, h->globalTable)) return kImageErrRead;
  }
  while (true) {
    uint8_t kind = r.U8();
    if (!r.ok() || kind == 0x3B) break;  // a missing trailer ends the file too
    // An extension has a label byte and then sub-blocks. None of them is used, so the label is
    // dropped and the rest skipped.
    if (kind == 0x21) {
      r.U8();
      if (!SkipSubBlocks(r)) break;
      continue;
    }
    if (kind != 0x2C) {
      if (h->images == 0) return kImageErrFormat;
      break;  // rubbish after the images: keep what was found
    }
    GifFrame frame;
    frame.left = r.Le16();
    frame.top = r.Le16();
    frame.width = r.Le16();
    frame.height = r.Le16();
    uint8_t bits = r.U8();
    frame.interlaced = (bits & 0x40) != 0;
    if (bits & 0x80) {
      frame.localColours = 1u << ((bits & 7) + 1);
      // Without its full colour table the image isn't counted, and the walk ends with those found
      // before it.
      if (!ReadTable(r, frame.localColours, frame.localTable)) break;
    }
    frame.dataOffset = r.pos();
    r.U8();
    if (!r.ok() || !SkipSubBlocks(r)) {
      // A truncated image still counts; its loader reports the shortage.
      if (h->images++ == 0) h->first = frame;
      break;
    }
    if (h->images++ == 0) h->first = frame;
  }
  if (h->images == 0) return kImageErrRead;
  // An empty logical screen is replaced by the extent of the first image, measured from the
  // screen's corner.
  if (h->width == 0 || h->height == 0) {
    h->width = h->first.left + h->first.width;
    h->height = h->first.top + h->first.height;
  }
  if (h->tableBits == 0 && h->first.localColours) {
    uint32_t n = h->first.localColours, b = 0;
    while ((1u << b) < n) ++b;
    h->tableBits = b;
  }
  if (h->width == 0 || h->height == 0 || h->first.width == 0 || h->first.height == 0) return kImageErrFormat;
  if (!SideOk(h->width) || !SideOk(h->height)) return kImageErrTooLarge;
  return kImageOk;
}

int Info(const uint8_t* data, size_t size, ImageFileInfo* info) {
  GifHeader h;
  int r = Parse(data, size, &h);
  info->width = h.width;
  info->height = h.height;
  info->bitsPerPixel = h.tableBits ? h.tableBits : 8;
  info->loadBits = 8;
  // The first image's own table goes before the global one; with neither, 256 stands for the grey
  // ramp that Load sets.
  info->colourCount = h.first.localColours ? h.first.localColours : h.globalColours ? h.globalColours : 256;
  info->gifImageCount = h.images;
  info->compression = h.first.interlaced ? 1 : 0;
  return r;
}

// LSB-first codes from the data sub-blocks.
class SubBlockBits {
 public:
  SubBlockBits(ByteReader* r) : r_(r) {}
  bool Get(uint32_t count, uint32_t* code) {
    // Codes may cross byte and sub-block borders, so bytes are added above the held bits until
    // there are enough. Fewer than 12 bits are held before a byte is added, so 32 bits suffice.
    while (held_ < count) {
      if (left_ == 0) {
        if (ended_) return false;
        left_ = r_->U8();
        if (!r_->ok() || left_ == 0) {
          // Once the chain has ended, later calls fail at once and don't read into the block that
          // follows.
          ended_ = true;
          return false;
        }
      }
      uint8_t b = r_->U8();
      if (!r_->ok()) {
        ended_ = true;
        return false;
      }
      --left_;
      bits_ |= uint32_t(b) << held_;
      held_ += 8;
    }
    *code = bits_ & ((1u << count) - 1);
    bits_ >>= count;
    held_ -= count;
    return true;
  }

 private:
  ByteReader* r_;
  uint32_t bits_ = 0, held_ = 0, left_ = 0;
  bool ended_ = false;
};

// Rows of the first image in file order, mapped through the interlace.
class FrameSink {
 public:
  // Keeps references to the frame and target, which must outlive it. The row buffer needs a width
  // of at least 1, which Parse ensures for the first image.
  FrameSink(const GifFrame& f, const LoadTarget& t) : f_(f), t_(t), row_(f.width) {}
  bool full() const { return y_ >= f_.height; }
  void Put(uint8_t v) {
    row_[x_++] = v;
    if (x_ < f_.width) return;
    uint32_t y = f_.top + RowOf(y_);
    // The row is placed by the image's offset on the screen; PutSpan drops what lies outside the
    // target.
    t_.PutSpan(f_.left, y, row_.data(), f_.width);
    x_ = 0;
    ++y_;
  }

 private:
  uint32_t RowOf(uint32_t n) const {
    if (!f_.interlaced) return n;
    uint32_t h = f_.height;
    // Rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2, then the odd
    // ones. With height 10 the first three have 2, 1 and 2 rows, so the stored order is 0, 8, 4,
    // 2, 6, 1, 3, 5, 7, 9.
    uint32_t pass1 = (h + 7) / 8, pass2 = (h + 3) / 8, pass3 = (h + 1) / 4;
    if (n < pass1) return n * 8;
    n -= pass1;
    if (n < pass2) return 4 + n * 8;
    n -= pass2;
    if (n < pass3) return 2 + n * 4;
    n -= pass3;
    return 1 + n * 2;
  }
  const GifFrame& f_;
  const LoadTarget& t_;
  std::vector<uint8_t> row_;
  uint32_t x_ = 0, y_ = 0;
};

int DecodeLzw(ByteReader& r, FrameSink& sink) {
  uint32_t minSize = r.U8();
  if (!r.ok()) return kImageErrRead;
  if (minSize < 1 || minSize > 11) return kImageErrFormat;
  SubBlockBits bits(&r);
  // The two codes above the plain values are reserved, so new strings start at clear + 2. With a
  // minimum size of 8, clear is 256, end is 257 and the first string is 258.
  const uint32_t clear = 1u << minSize, end = clear + 1;
  std::vector<uint16_t> prefix(kMaxCodes);
  std::vector<uint8_t> suffix(kMaxCodes), stack(kMaxCodes + 1);
  for (uint32_t i = 0; i < clear; ++i) suffix[i] = uint8_t(i);
  uint32_t codeSize = minSize + 1, next = clear + 2;
  int32_t old = -1;
  uint8_t first = 0;
  while (!sink.full()) {
    uint32_t code;
    if (!bits.Get(codeSize, &code)) return kImageErrRead;
    if (code == clear) {
      codeSize = minSize + 1;
      next = clear + 2;
      old = -1;
      continue;
    }
    if (code == end) return kImageOk;  // a short image keeps the background
    // The first code after a clear must be a plain value: there is no earlier string to extend,
    // and no entry is added for it.
    if (old < 0) {
      if (code >= clear) return kImageErrFormat;
      first = uint8_t(code);
      sink.Put(first);
      old = int32_t(code);
      continue;
    }
    uint32_t depth = 0, walk = code;
    // The code may name the entry about to be made: the previous string plus its own first value.
    // With minimum size 2, codes 4, 1, 6 give 1 and then 1, 1, since 6 is the next free entry.
    if (code == next) {
      stack[depth++] = first;
      walk = uint32_t(old);
    } else if (code > next) {
      return kImageErrFormat;
    }
    // A string is unwound from its last value to its first, so it is stacked and then written in
    // reverse. Each prefix is older than its entry, so the walk ends at a plain value.
    while (walk >= clear) {
      stack[depth++] = suffix[walk];
      walk = prefix[walk];
    }
    stack[depth++] = uint8_t(walk);
    first = uint8_t(walk);
    while (depth > 0 && !sink.full()) sink.Put(stack[--depth]);
    if (next < kMaxCodes) {
      prefix[next] = uint16_t(old);
      suffix[next] = first;
      ++next;
      // The code size grows as soon as the next entry needs another bit, up to 12. A full table is
      // kept as it is until a clear code arrives.
      if (next == (1u << codeSize) && codeSize < 12) ++codeSize;
    }
    old = int32_t(code);
  }
  return kImageOk;
}

int Load(const uint8_t* data, size_t size, ImageDescriptor* image, ImageDescriptor*) {
  GifHeader h;
  int r = Parse(data, size, &h);
  if (r != kImageOk) return r;
  LoadTarget t;
  r = t.Prepare(image, h.width, h.height, 8);
  if (r != kImageOk) return r;
  if (h.first.localColours)
    SetPalette(image, h.first.localTable, h.first.localColours);
  else if (h.globalColours)
    SetPalette(image, h.globalTable, h.globalColours);
  else
    SetGreyPalette(image, 256);
  // Fills the logical screen's part of the target first, so areas outside the image, or missing
  // from a short one, show the background index.
  t.FillIndex(h.globalColours ? uint8_t(h.background) : 0);
  ByteReader in(data, size);
  in.Seek(h.first.dataOffset);
  FrameSink sink(h.first, t);
  // Rows finished before an error stay in the image, though the call then reports the failure.
  return DecodeLzw(in, sink);
}

class CodeWriter {
 public:
  explicit CodeWriter(std::vector<uint8_t>* packed) : out_(packed) {}
  // Packs codes from the lowest bit up. Fewer than 8 bits remain between calls, so even a 12-bit
  // code fits the 32-bit buffer.
  void Put(uint32_t code, uint32_t size) {
    bits_ |= code << held_;
    held_ += size;
    while (held_ >= 8) {
      out_->push_back(uint8_t(bits_));
      bits_ >>= 8;
      held_ -= 8;
    }
  }
  void Flush() {
    if (held_) out_->push_back(uint8_t(bits_));
    held_ = 0;
    bits_ = 0;
  }

 private:
  std::vector<uint8_t>* out_;
  uint32_t bits_ = 0, held_ = 0;
};

// Writes the pixels as one stream in which strings run on across row ends. It must change code
// size and clear exactly in step with DecodeLzw, or later codes are read wrongly.
void EncodeLzw(const SaveSource& src, uint32_t minSize, std::vector<uint8_t>* packed) {
  const uint32_t clear = 1u << minSize, end = clear + 1;
  // child[prefix * 256 + byte]: the code of prefix + byte, 0 when unknown.
  std::vector<uint16_t> child(size_t(kMaxCodes) * 256, 0);
  CodeWriter w(packed);
  uint32_t codeSize = minSize + 1, next = clear + 2;
  w.Put(clear, codeSize);
  // The first pixel starts the first string, which is why row 0 begins at column 1 below.
  uint32_t prefix = src.Row(0)[0];
  for (uint32_t y = 0; y < src.height(); ++y) {
    const uint8_t* row = src.Row(y);
    for (uint32_t x = y == 0 ? 1 : 0; x < src.width(); ++x) {
      uint8_t c = row[x];
      uint16_t known = child[size_t(prefix) * 256 + c];
      if (known) {
        prefix = known;
        continue;
      }
      w.Put(prefix, codeSize);
      if (next < kMaxCodes) {
        child[size_t(prefix) * 256 + c] = uint16_t(next++);
        // The reader makes each entry one code later than the writer, so the writer widens only
        // when next exceeds the limit. With 3-bit codes it grows at 9, when the reader's count
        // stands at 8.
        if (next > (1u << codeSize) && codeSize < 12) ++codeSize;
      } else {
        // At 4096 entries the table is full; the clear code goes out at the old size, and both
        // sides start again.
        w.Put(clear, codeSize);
        std::fill(child.begin(), child.end(), 0);
        codeSize = minSize + 1;
        next = clear + 2;
      }
      prefix = c;
    }
  }
  w.Put(prefix, codeSize);
  // The reader adds one more entry on the last code before the end code.
  if (next == (1u << codeSize) && codeSize < 12) ++codeSize;
  w.Put(end, codeSize);
  w.Flush();
}

int Encode(const SaveSource& src, int, std::vector<uint8_t>* out) {
  if (src.bits() != 8) return kImageErrBits;
  if (src.width() > 65535 || src.height() > 65535) return kImageErrTooLarge;
  uint32_t needed = src.paletteCount();
  // Pixels may use indices above the palette count, so the table is sized for the highest one.
  // Needing 17 colours gives 5 bits and 32 entries.
  for (uint32_t y = 0; y < src.height(); ++y)
    for (uint32_t x = 0; x < src.width(); ++x) needed = std::max<uint32_t>(needed, src.Row(y)[x] + 1u);
  uint32_t tableBits = 1;
  while ((1u << tableBits) < needed) ++tableBits;
  ByteWriter w(out);
  w.Bytes("GIF87a", 6);
  w.Le16(src.width());
  w.Le16(src.height());
  w.U8(0x80 | ((tableBits - 1) << 4) | (tableBits - 1));
  w.U8(0);
  w.U8(0);
  for (uint32_t i = 0; i < (1u << tableBits); ++i) {
    ImagePaletteEntry e = i < 256 ? src.Colour(uint8_t(i)) : ImagePaletteEntry{};
    w.U8(e.red);
    w.U8(e.green);
    w.U8(e.blue);
  }
  w.U8(0x2C);
  w.Le16(0);
  w.Le16(0);
  w.Le16(src.width());
  w.Le16(src.height());
  w.U8(0);
  // GIF needs a minimum code size of at least 2, even for a two-colour picture.
  uint32_t minSize = std::max<uint32_t>(2, tableBits);
  w.U8(minSize);
  std::vector<uint8_t> packed;
  EncodeLzw(src, minSize, &packed);
  // The length byte allows 255 bytes per sub-block: 600 packed bytes become 255, 255 and 90. The
  // zero after the loop ends the chain.
  for (size_t at = 0; at < packed.size(); at += 255) {
    size_t n = std::min<size_t>(255, packed.size() - at);
    w.U8(uint32_t(n));
    w.Bytes(packed.data() + at, n);
  }
  w.U8(0);
  w.U8(0x3B);
  return kImageOk;
}

}  // namespace

const FormatOps kGifOps = {LooksLike, Info, Load, Encode};

}  // namespace image_kit
