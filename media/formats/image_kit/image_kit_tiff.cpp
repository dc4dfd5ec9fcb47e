// Baseline TIFF, first directory only: strips of grey, palette (1, 2, 4 or
// 8 bits) and RGB or grey with extra samples (8 bits), uncompressed,
// PackBits, LZW or Deflate, with or without the horizontal predictor; the
// alpha loader gives the extra sample as an 8-bit image. Written
// little-endian as RGB or palette strips, uncompressed or PackBits.
#include <zlib.h>

#include <algorithm>

#include "media/formats/image_kit/image_kit_internal.h"

namespace image_kit {
namespace {

// Reads and writes one TIFF picture through the functions gathered in kTiffOps. Info and Load both
// run Parse, which fills a TiffHeader from the directory, and then CheckSupported, which turns
// away what the pixel loop cannot handle. Load gives each strip its own StripDecoder, asks it for
// one row at a time from the top, undoes the predictor, and converts the row for the targets.
// Encode writes the strips first, then the long values, then the directory, because the later
// parts hold the offsets of the earlier ones.
enum : uint32_t { kNone = 1, kLzw = 5, kDeflate = 8, kDeflateOld = 32946, kPackBits = 32773 };

struct TiffHeader {
  bool bigEndian = false;
  uint32_t width = 0, height = 0, bitsPerSample = 1, samples = 1, compression = kNone;
  // 0xFFFFFFFF means "not given" for photometric, and Parse replaces it. For rowsPerStrip it is a
  // usable value: clamped to the height later, it makes the whole picture one strip.
  uint32_t photometric = 0xFFFFFFFF, rowsPerStrip = 0xFFFFFFFF, planar = 1, predictor = 1;
  std::vector<uint32_t> stripOffsets, stripCounts;
  bool tiled = false, mixedBits = false;
  std::vector<uint16_t> colourMap;
  // A single sample loads as an 8-bit index whatever its depth in the file; two or more samples
  // load as 24-bit colour, grey with alpha included.
  uint32_t loadBits() const { return samples == 1 ? 8 : 24; }
  // Colour takes three samples and grey takes one, so the alpha is the fourth or the second.
  // Palette pictures (3) have none.
  bool hasAlpha() const { return (photometric == 2 && samples >= 4) || (photometric <= 1 && samples >= 2); }
};

bool LooksLike(const uint8_t* d, size_t n) {
  return n >= 8 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                    (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42));
}

class TiffReader {
 public:
  TiffReader(const uint8_t* data, size_t size, bool big) : r_(data, size), big_(big) {}
  uint32_t U16() { return big_ ? r_.Be16() : r_.Le16(); }
  uint32_t U32() { return big_ ? r_.Be32() : r_.Le32(); }
  ByteReader& raw() { return r_; }

 private:
  ByteReader r_;
  bool big_;
};

// Bytes in one value of a field type. 0 marks an unknown type, which EntryValues refuses.
uint32_t TypeSize(uint32_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// The integer values of one directory entry (BYTE, SHORT or LONG).
bool EntryValues(const uint8_t* data, size_t size, bool big, size_t entryAt, uint32_t type, uint32_t count,
                 std::vector<uint32_t>* out) {
  uint32_t unit = TypeSize(type);
  if (unit == 0 || unit > 4 || type == 2) return false;
  // Worked out in 64 bits, because a count near 2^32 times 4 would wrap. The check against the
  // file size also bounds the resize below.
  uint64_t bytes = uint64_t(unit) * count;
  if (bytes > size) return false;
  TiffReader tr(data, size, big);
  uint64_t at = entryAt + 8;
  // Up to four bytes of values sit in the entry itself, eight bytes in; a longer list leaves its
  // file offset there. Two SHORTs (4 bytes) are read in place, three (6 bytes) through the offset.
  if (bytes > 4) {
    tr.raw().Seek(at);
    at = tr.U32();
  }
  if (at + bytes > size) return false;
  tr.raw().Seek(at);
  out->resize(count);
  for (uint32_t i = 0; i < count; ++i) (*out)[i] = unit == 1 ? tr.raw().U8() : unit == 2 ? tr.U16() : tr.U32();
  return tr.raw().ok();
}

// Fills the header from the first directory. Tags that are absent keep the defaults of TiffHeader,
// and on an error the fields read so far stay set, which Info relies on.
int Parse(const uint8_t* data, size_t size, TiffHeader* h) {
  h->bigEndian = data[0] == 'M';
  TiffReader tr(data, size, h->bigEndian);
  tr.raw().Skip(4);
  uint32_t ifd = tr.U32();
  tr.raw().Seek(ifd);
  uint32_t entries = tr.U16();
  if (!tr.raw().ok()) return kImageErrRead;
  // The whole directory must lie in the file: two bytes for the number of entries and twelve for
  // each. With 10 entries at offset 8 the file needs 8 + 2 + 120 = 130 bytes.
  if (uint64_t(ifd) + 2 + uint64_t(entries) * 12 > size) return kImageErrRead;
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < entries; ++i) {
    size_t at = size_t(ifd) + 2 + size_t(i) * 12;
    tr.raw().Seek(at);
    uint32_t tag = tr.U16(), type = tr.U16(), count = tr.U32();
    // An empty entry is passed over, so v[0] below exists whenever EntryValues succeeds.
    if (count == 0) continue;
    bool wanted = (tag >= 256 && tag <= 259) || tag == 262 || tag == 273 || (tag >= 277 && tag <= 279) ||
                  tag == 284 || tag == 317 || tag == 320;
    // Tile tags are noted without reading their values; CheckSupported then refuses the picture.
    if (tag >= 322 && tag <= 325) h->tiled = true;
    if (!wanted) continue;
    if (!EntryValues(data, size, h->bigEndian, at, type, count, &v)) {
      // Without the size or the strip lists there is no picture to read, so these fail the file.
      // Other unreadable fields fall back to their defaults.
      if (tag == 273 || tag == 279 || tag == 256 || tag == 257) return kImageErrFormat;
      continue;  // a field we do not need, or cannot read
    }
    switch (tag) {
      case 256: h->width = v[0]; break;
      case 257: h->height = v[0]; break;
      case 258:
        h->bitsPerSample = v[0];
        // This tag lists one depth per sample. 8, 8, 8 is uniform; 5, 6, 5 sets mixedBits and is
        // refused later.
        for (uint32_t b : v) h->mixedBits |= b != v[0];
        break;
      case 259: h->compression = v[0]; break;
      case 262: h->photometric = v[0]; break;
      case 273: h->stripOffsets = v; break;
      case 277: h->samples = v[0]; break;
      case 278: h->rowsPerStrip = v[0]; break;
      case 279: h->stripCounts = v; break;
      case 284: h->planar = v[0]; break;
      case 317: h->predictor = v[0]; break;
      case 320: h->colourMap.assign(v.begin(), v.end()); break;
      default: break;
    }
  }
  // This has to wait until the loop is over, since the guess needs the sample count: three or more
  // samples are taken as RGB, fewer as grey with black at zero.
  if (h->photometric == 0xFFFFFFFF) h->photometric = h->samples >= 3 ? 2 : 1;
  if (h->width == 0 || h->height == 0) return kImageErrFormat;
  if (!SideOk(h->width) || !SideOk(h->height)) return kImageErrTooLarge;
  if (h->samples == 0 || h->samples > 8 || h->bitsPerSample == 0) return kImageErrFormat;
  return kImageOk;
}

// Decides what Load may take for granted: a depth of at most 8 bits, a full colour map, one known
// compression and enough strip offsets. Loosening a rule here means changing the pixel loop too.
int CheckSupported(const TiffHeader& h, size_t size) {
  if (h.tiled || h.planar != 1 || h.mixedBits) return kImageErrUnsupported;
  switch (h.compression) {
    case kNone: case kLzw: case kDeflate: case kDeflateOld: case kPackBits: break;
    default: return kImageErrUnsupported;
  }
  bool ok = false;
  uint32_t b = h.bitsPerSample;
  if (h.samples == 1 && (h.photometric <= 1 || h.photometric == 3)) ok = b == 1 || b == 2 || b == 4 || b == 8;
  if (h.samples >= 2 && h.photometric <= 1) ok = b == 8;
  if (h.samples >= 3 && h.photometric == 2) ok = b == 8;
  if (!ok) return kImageErrUnsupported;
  // The predictor is undone by adding whole bytes, so it is accepted at 8 bits a sample and no
  // other depth.
  if (h.predictor != 1 && !(h.predictor == 2 && b == 8)) return kImageErrUnsupported;
  // The map holds three columns of 2^b values, so a 4-bit picture needs 48. The depth has passed
  // the test above, which keeps the shift small.
  if (h.photometric == 3 && h.colourMap.size() < 3u * (1u << b)) return kImageErrFormat;
  if (h.stripOffsets.empty()) return kImageErrFormat;
  // Every strip of the picture must be listed and start inside the file,
  // so that what the information call takes the loader can read.
  const uint32_t rps = std::clamp<uint32_t>(h.rowsPerStrip, 1, h.height);
  // Rounded up, so a short last strip counts too: 100 rows in strips of 30 give 129 / 30 = 4
  // strips.
  const uint64_t strips = (uint64_t(h.height) + rps - 1) / rps;
  if (h.stripOffsets.size() < strips) return kImageErrFormat;
  for (uint64_t s = 0; s < strips; ++s)
    if (h.stripOffsets[size_t(s)] >= size) return kImageErrRead;
  return kImageOk;
}

int Info(const uint8_t* data, size_t size, ImageFileInfo* info) {
  TiffHeader h;
  int r = Parse(data, size, &h);
  // The fields are copied before the result is looked at, so a picture that is refused still
  // reports what was read of it.
  info->width = h.width;
  info->height = h.height;
  info->bitsPerPixel = h.bitsPerSample * h.samples;
  info->loadBits = h.loadBits();
  // The shift is capped at 8, so deeper samples still give a count of 256 and the shift stays in
  // range.
  info->colourCount = h.samples == 1 ? 1u << std::min<uint32_t>(h.bitsPerSample, 8) : 0;
  info->compression = h.compression;
  info->tiffBitsPerSample = h.bitsPerSample;
  info->tiffSamplesPerPixel = h.samples;
  info->tiffPhotometric = h.photometric;
  info->hasAlpha = h.hasAlpha() ? 1 : 0;
  if (r == kImageOk) r = CheckSupported(h, size);
  return r;
}

// One strip's bytes, decompressed on demand a row at a time.
class StripDecoder {
 public:
  // zlib keeps its place in p between rows, so the strip's bytes must outlive the decoder.
  StripDecoder(uint32_t compression, const uint8_t* p, size_t n) : kind_(compression), in_(p, n) {
    if (kind_ == kDeflate || kind_ == kDeflateOld) {
      z_ = z_stream{};
      z_.next_in = const_cast<Bytef*>(p);
      z_.avail_in = uInt(n);
      // Remembers whether the stream was opened: ReadDeflate refuses to run without it, and the
      // destructor closes nothing that was not begun.
      zReady_ = inflateInit(&z_) == Z_OK;
    }
    if (kind_ == kLzw) {
      // LZW codes grow to 12 bits at most, so 4096 entries cover any code NextCode can return.
      prefix_.resize(4096);
      suffix_.resize(4096);
      for (uint32_t i = 0; i < 256; ++i) suffix_[i] = uint8_t(i);
    }
  }
  ~StripDecoder() {
    if (zReady_) inflateEnd(&z_);
  }
  // A copy would share the zlib stream and end it twice.
  StripDecoder(const StripDecoder&) = delete;
  StripDecoder& operator=(const StripDecoder&) = delete;

  // Gives the next n bytes of the strip, going on where the last call stopped, so rows must be
  // asked for in order. After false, out may be partly written.
  bool Read(uint8_t* out, size_t n) {
    switch (kind_) {
      case kNone: {
        const uint8_t* p = in_.Take(n);
        if (!p) return false;
        std::memcpy(out, p, n);
        return true;
      }
      case kPackBits: return ReadPackBits(out, n);
      case kLzw: return ReadLzw(out, n);
      default: return ReadDeflate(out, n);
    }
  }

 private:
  // A run may cross the end of a row, so what is left of it stays in literal_ or repeat_ for the
  // next call.
  bool ReadPackBits(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n;) {
      if (literal_ == 0 && repeat_ == 0) {
        int8_t head = int8_t(in_.U8());
        if (!in_.ok()) return false;
        // A head of 2 means three literal bytes follow; a head of 0xFE, which is -2, repeats the
        // next byte 1 + 2 = 3 times. -128 stands for nothing, and the loop reads another head.
        if (head >= 0) {
          literal_ = uint32_t(head) + 1;
        } else if (head != -128) {
          repeat_ = uint32_t(1 - head);
          value_ = in_.U8();
        }
        continue;
      }
      if (literal_) {
        out[i++] = in_.U8();
        --literal_;
      } else {
        out[i++] = value_;
        --repeat_;
      }
      if (!in_.ok()) return false;
    }
    return true;
  }

  // Codes are packed highest bit first. With 9-bit codes the bytes 80 0B give 16 bits; the top
  // nine are 256, and seven stay held for the next code. At most 11 + 8 = 19 bits are held, so 32
  // are enough.
  bool NextCode(uint32_t* code) {
    while (held_ < width_) {
      uint8_t b = in_.U8();
      if (!in_.ok()) return false;
      bits_ = (bits_ << 8) | b;
      held_ += 8;
    }
    *code = (bits_ >> (held_ - width_)) & ((1u << width_) - 1);
    held_ -= width_;
    return true;
  }

  bool ReadLzw(uint8_t* out, size_t n) {
    size_t i = 0;
    while (i < n) {
      // One code can stand for more bytes than the row has room for. The rest waits in pending_
      // and is handed out before another code is read.
      if (pendingAt_ < pending_.size()) {
        size_t take = std::min(n - i, pending_.size() - pendingAt_);
        std::memcpy(out + i, pending_.data() + pendingAt_, take);
        i += take;
        pendingAt_ += take;
        continue;
      }
      if (ended_) return false;
      uint32_t code;
      if (!NextCode(&code)) return false;
      // The clear code empties the table by moving next_ back to 258. With old_ at -1 the
      // following code must be a plain byte and adds no entry.
      if (code == 256) {
        width_ = 9;
        next_ = 258;
        old_ = -1;
        continue;
      }
      if (code == 257) {
        ended_ = true;
        continue;
      }
      pending_.clear();
      pendingAt_ = 0;
      if (old_ < 0) {
        if (code > 255) return false;
        pending_.push_back(uint8_t(code));
        first_ = uint8_t(code);
        old_ = int32_t(code);
        continue;
      }
      uint32_t walk = code;
      uint8_t tail = 0;
      bool extra = false;
      // The code may name the entry that is about to be made. That entry is the previous string
      // plus its own first byte: after "A", code 258 gives "AA".
      if (code == next_) {
        walk = uint32_t(old_);
        extra = true;
        tail = first_;
      } else if (code > next_) {
        return false;
      }
      // An entry's prefix is a smaller code than the entry itself, so the walk ends at a plain
      // byte. It yields the string last byte first, hence the reversal.
      while (walk > 257) {
        pending_.push_back(suffix_[walk]);
        walk = prefix_[walk];
      }
      pending_.push_back(uint8_t(walk));
      std::reverse(pending_.begin(), pending_.end());
      if (extra) pending_.push_back(tail);
      first_ = pending_[0];
      // A full table takes no more entries but goes on decoding until a clear code. After entry
      // 510 is stored next_ is 511, and 511 + 1 reaches 512, so codes become ten bits wide.
      if (next_ < 4096) {
        prefix_[next_] = uint16_t(old_);
        suffix_[next_] = first_;
        ++next_;
        // TIFF widens the code one entry early.
        if (next_ + 1 >= (1u << width_) && width_ < 12) ++width_;
      }
      old_ = int32_t(code);
    }
    return true;
  }

  bool ReadDeflate(uint8_t* out, size_t n) {
    if (!zReady_) return false;
    z_.next_out = out;
    z_.avail_out = uInt(n);
    while (z_.avail_out) {
      int ret = inflate(&z_, Z_NO_FLUSH);
      // The end of the stream is a success only when it falls exactly at the end of the row. Input
      // that runs out makes inflate return an error, so the loop cannot spin.
      if (ret == Z_STREAM_END) return z_.avail_out == 0;
      if (ret != Z_OK) return false;
    }
    return true;
  }

  uint32_t kind_;
  ByteReader in_;
  // PackBits
  uint32_t literal_ = 0, repeat_ = 0;
  uint8_t value_ = 0;
  // LZW
  std::vector<uint16_t> prefix_;
  // pending_ holds the bytes of the latest code, of which those before pendingAt_ are already
  // handed out.
  std::vector<uint8_t> suffix_, pending_;
  size_t pendingAt_ = 0;
  uint32_t bits_ = 0, held_ = 0, width_ = 9, next_ = 258;
  // The previous code, or -1 right after the start or a clear code.
  int32_t old_ = -1;
  uint8_t first_ = 0;
  bool ended_ = false;
  // Deflate
  z_stream z_{};
  bool zReady_ = false;
};

// Decodes into image and, when alpha is not null, puts the extra sample into a second 8-bit image
// of the same size. Pictures without alpha fill that one with 255.
int Load(const uint8_t* data, size_t size, ImageDescriptor* image, ImageDescriptor* alpha) {
  TiffHeader h;
  int r = Parse(data, size, &h);
  if (r == kImageOk) r = CheckSupported(h, size);
  if (r != kImageOk) return r;
  LoadTarget t, a;
  r = t.Prepare(image, h.width, h.height, h.loadBits());
  if (r != kImageOk) return r;
  if (alpha) {
    r = a.Prepare(alpha, h.width, h.height, 8);
    if (r != kImageOk) return r;
    SetGreyPalette(alpha, 256);
  }
  uint32_t b = h.bitsPerSample, levels = 1u << b;
  // The file holds all reds, then all greens, then all blues, as 16-bit values whose high byte is
  // kept. With 16 levels, colour 1 comes from entries 1, 17 and 33.
  if (h.photometric == 3) {
    ImagePaletteEntry map[256];
    for (uint32_t i = 0; i < levels; ++i)
      map[i] = Rgb(uint8_t(h.colourMap[i] >> 8), uint8_t(h.colourMap[levels + i] >> 8),
                   uint8_t(h.colourMap[2 * levels + i] >> 8));
    SetPalette(image, map, levels);
  } else if (h.samples == 1) {
    SetGreyPalette(image, levels);
  }

  // The same clamp as in CheckSupported, so both arrive at the same number of strips.
  uint32_t rps = std::clamp<uint32_t>(h.rowsPerStrip, 1, h.height);
  uint32_t strips = (h.height + rps - 1) / rps;
  size_t rowBytes = size_t(RowBytes(h.width, uint64_t(b) * h.samples));
  std::vector<uint8_t> raw(rowBytes), row(size_t(h.width) * t.bytesPerPixel()), alphaRow(h.width);
  for (uint32_t s = 0; s < strips; ++s) {
    uint32_t y0 = s * rps;
    if (y0 >= t.rows()) break;
    if (s >= h.stripOffsets.size()) return kImageErrFormat;
    uint64_t offset = h.stripOffsets[s];
    if (offset >= size) return kImageErrRead;
    // Without a byte count the strip may run to the end of the file. A count that reaches past the
    // end is cut; if bytes are then lacking, the decoder reports it.
    uint64_t count = s < h.stripCounts.size() ? h.stripCounts[s] : size - offset;
    count = std::min<uint64_t>(count, size - offset);
    StripDecoder strip(h.compression, data + offset, size_t(count));
    for (uint32_t y = y0; y < std::min(y0 + rps, t.rows()); ++y) {
      if (!strip.Read(raw.data(), rowBytes)) return kImageErrRead;
      // Each byte holds the difference from the same sample one pixel to the left, modulo 256.
      // Going left to right matters, as the neighbour must be final: 10 20 30 then 1 1 1 becomes
      // 11 21 31.
      if (h.predictor == 2)
        for (size_t i = h.samples; i < rowBytes; ++i) raw[i] = uint8_t(raw[i] + raw[i - h.samples]);
      for (uint32_t x = 0; x < h.width; ++x) {
        if (h.samples == 1) {
          // Pixels are packed from the highest bit down. At 4 bits, pixel 1 starts at bit 4, so
          // the shift is 8 - 4 - 4 = 0 and the low half of byte 0 is taken.
          uint32_t bit = x * b;
          uint32_t v = (raw[bit >> 3] >> (8 - b - (bit & 7))) & (levels - 1);
          // Photometric 0 counts from white, so the value is turned over to fit the rising grey
          // palette: 3 of 16 levels becomes 12.
          row[x] = uint8_t(h.photometric == 0 ? levels - 1 - v : v);
          alphaRow[x] = 255;
          continue;
        }
        const uint8_t* p = raw.data() + size_t(x) * h.samples;
        uint8_t* o = row.data() + size_t(x) * 3;
        if (h.photometric == 2) {
          // The file has red first, the image blue first.
          o[0] = p[2];
          o[1] = p[1];
          o[2] = p[0];
          alphaRow[x] = h.samples >= 4 ? p[3] : 255;
        } else {
          uint8_t g = h.photometric == 0 ? uint8_t(255 - p[0]) : p[0];
          o[0] = o[1] = o[2] = g;
          alphaRow[x] = p[1];
        }
      }
      t.PutRow(y, row.data());
      if (a.active()) a.PutRow(y, alphaRow.data());
    }
  }
  return kImageOk;
}

}  // namespace

// Appends to out without clearing it. A head byte counts up to 128 bytes, so longer runs and
// longer literals are split.
void PackBitsEncode(const uint8_t* src, size_t count, std::vector<uint8_t>* out) {
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 128 && src[i + run] == src[i]) ++run;
    // Two equal bytes already make a run. Three give the head 1 - 3 = -2, and 128 give -127, so
    // the no-operation head -128 is not produced.
    if (run >= 2) {
      out->push_back(uint8_t(1 - int(run)));
      out->push_back(src[i]);
      i += run;
      continue;
    }
    // A literal stretch stops before the next pair of equal bytes, leaving it to the run above: 1
    // 2 3 3 3 becomes 01 01 02, then FE 03.
    size_t len = 1;
    while (i + len < count && len < 128 && !(i + len + 1 < count && src[i + len] == src[i + len + 1])) ++len;
    out->push_back(uint8_t(len - 1));
    out->insert(out->end(), src + i, src + i + len);
    i += len;
  }
}

namespace {

int Encode(const SaveSource& src, int option, std::vector<uint8_t>* out) {
  if (option != 0 && option != 1) return kImageErrArgument;
  bool palette = src.bits() == 8;
  uint32_t samples = palette ? 1 : 3;
  size_t rowBytes = size_t(src.width()) * samples;
  // Strips hold about 8 KB before compression. A 300-byte row gives 27 rows a strip; a row longer
  // than 8192 bytes gives 0, raised to 1.
  uint32_t rps = uint32_t(std::clamp<size_t>(8192 / rowBytes, 1, src.height()));
  uint32_t strips = (src.height() + rps - 1) / rps;
  ByteWriter w(out);
  w.U8('I');
  w.U8('I');
  w.Le16(42);
  w.Le32(0);  // directory offset, patched below
  std::vector<uint32_t> offsets(strips), counts(strips);
  std::vector<uint8_t> rgb(rowBytes), packed;
  for (uint32_t s = 0; s < strips; ++s) {
    offsets[s] = uint32_t(w.size());
    for (uint32_t y = s * rps; y < std::min(src.height(), (s + 1) * rps); ++y) {
      const uint8_t* row = src.Row(y);
      if (!palette) {
        for (uint32_t x = 0; x < src.width(); ++x) {
          rgb[x * 3] = row[x * 3 + 2];
          rgb[x * 3 + 1] = row[x * 3 + 1];
          rgb[x * 3 + 2] = row[x * 3];
        }
        row = rgb.data();
      }
      if (option) {
        // Rows are packed one by one, so no run crosses from one row into the next, as TIFF asks.
        packed.clear();
        PackBitsEncode(row, rowBytes, &packed);
        w.Bytes(packed.data(), packed.size());
      } else {
        w.Bytes(row, rowBytes);
      }
    }
    counts[s] = uint32_t(w.size() - offsets[s]);
  }
  // TIFF wants offsets on even bytes. The padding comes after the counts are taken, so it belongs
  // to no strip.
  if (w.size() & 1) w.U8(0);
  // Values too long for their entries, then the directory.
  auto place = [&](auto&& writeValues) {
    uint32_t at = uint32_t(w.size());
    writeValues();
    if (w.size() & 1) w.U8(0);
    return at;
  };
  uint32_t bitsAt = place([&] { for (int i = 0; i < 3; ++i) w.Le16(8); });
  uint32_t offsetsAt = place([&] { for (uint32_t v : offsets) w.Le32(v); });
  uint32_t countsAt = place([&] { for (uint32_t v : counts) w.Le32(v); });
  uint32_t resolutionAt = place([&] { w.Le32(72); w.Le32(1); });
  uint32_t mapAt = 0;
  if (palette) {
    mapAt = place([&] {
      for (int channel = 0; channel < 3; ++channel)
        for (uint32_t i = 0; i < 256; ++i) {
          ImagePaletteEntry e = src.Colour(uint8_t(i));
          uint8_t v = channel == 0 ? e.red : channel == 1 ? e.green : e.blue;
          // Times 257 repeats the byte in both halves, so 0xAB becomes 0xABAB and 255 the full
          // 65535. The loader's shift by 8 gives the byte back.
          w.Le16(v * 257u);
        }
    });
  }
  uint32_t ifd = uint32_t(w.size());
  w.PatchLe32(4, ifd);
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Entries must stand in rising tag order, which is why the colour map, 320, is appended at the
  // end. One strip's offset and count fit in their entries; longer lists are given by their
  // position.
  std::vector<Entry> e = {
      {256, 4, 1, src.width()},
      {257, 4, 1, src.height()},
      {258, 3, samples, palette ? 8u : bitsAt},
      {259, 3, 1, option ? kPackBits : kNone},
      {262, 3, 1, palette ? 3u : 2u},
      {273, 4, strips, strips == 1 ? offsets[0] : offsetsAt},
      {277, 3, 1, samples},
      {278, 4, 1, rps},
      {279, 4, strips, strips == 1 ? counts[0] : countsAt},
      {282, 5, 1, resolutionAt},
      {283, 5, 1, resolutionAt},
      {284, 3, 1, 1},
      {296, 3, 1, 2},
  };
  if (palette) e.push_back({320, 3, 768, mapAt});
  w.Le16(uint32_t(e.size()));
  for (const Entry& entry : e) {
    w.Le16(entry.tag);
    w.Le16(entry.type);
    w.Le32(entry.count);
    // A single SHORT sits in the entry's first two bytes.
    if (entry.type == 3 && entry.count == 1) {
      w.Le16(entry.value);
      w.Le16(0);
    } else {
      w.Le32(entry.value);
    }
  }
  // No further directory follows.
  w.Le32(0);
  return kImageOk;
}

}  // namespace

const FormatOps kTiffOps = {LooksLike, Info, Load, Encode};

}  // namespace image_kit
