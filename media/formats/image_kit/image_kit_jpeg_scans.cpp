// The JPEG stream check: a walk over the marker segments that keeps the
// Huffman tables, the frame's components and the restart interval, and
// decodes each scan's data with them the way a decoder consumes it.
#include "media/formats/image_kit/image_kit_jpeg_scans.h"

#include <bit>
#include <cstring>
#include <vector>

#include "media/formats/image_kit/image_kit.h"

namespace image_kit {
namespace {

// The largest magnitude categories of 8-bit samples: a DC difference takes
// at most 11 bits, an AC coefficient at most 10.
constexpr int kMaxDcCategory = 11;
constexpr int kMaxAcCategory = 10;

bool IsRestart(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }
bool IsFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Codes of up to this many bits are looked up at once.
constexpr int kLookBits = 9;

// A canonical Huffman code as a table segment gives it: the codes of each
// length are consecutive, starting where the shorter ones left off.
struct HuffmanCode {
  bool defined = false;
  int32_t maxCode[17] = {};  // the largest code of each length, -1 when it has none
  int32_t offset[17] = {};   // index of a length's symbols in values, less its first code
  uint8_t values[256] = {};
  // The codes of up to kLookBits bits by the bits that start with them:
  // length << 8 | symbol, 0 for a longer code.
  uint16_t look[1 << kLookBits] = {};
};

// Builds the code from the 16 counts and the symbols after them; false when
// the codes do not fit their lengths (more codes of a length than it has bit
// patterns left), which would send a table builder past its tables.
bool BuildCode(const uint8_t* counts, const uint8_t* symbols, size_t symbolCount, HuffmanCode* code) {
  int32_t first = 0;
  int32_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int32_t n = counts[length - 1];
    if (first + n > (int32_t(1) << length)) return false;
    code->offset[length] = index - first;
    code->maxCode[length] = n > 0 ? first + n - 1 : -1;
    index += n;
    first = (first + n) << 1;
  }
  std::memcpy(code->values, symbols, symbolCount);
  std::memset(code->look, 0, sizeof code->look);
  for (int length = 1; length <= kLookBits; ++length)
    for (int32_t c = code->maxCode[length] - counts[length - 1] + 1; c <= code->maxCode[length]; ++c) {
      const int spare = kLookBits - length;
      for (int32_t tail = 0; tail < (int32_t(1) << spare); ++tail)
        code->look[c << spare | tail] = uint16_t(length << 8 | code->values[code->offset[length] + c]);
    }
  code->defined = true;
  return true;
}

enum class Got { Ok, Short, Bad };

int ErrorOf(Got g) { return g == Got::Short ? kImageErrRead : kImageErrFormat; }

// The coded data of one scan or restart interval: the bytes up to the next
// marker, each 0xFF followed by a stuffed zero that is dropped.
class CodedBits {
 public:
  CodedBits(const uint8_t* data, size_t size, size_t at) : data_(data), size_(size), at_(at) {}

  // Takes count bits (at most 16), into *value when given; false when the
  // data ends first.
  bool Take(int count, uint32_t* value = nullptr) {
    if (!Have(count)) return false;
    if (value) *value = count > 0 ? uint32_t(window_ >> (64 - count)) : 0;
    window_ <<= count;
    count_ -= count;
    return true;
  }

  // Reads one code of the table into symbol.
  Got Decode(const HuffmanCode& code, uint8_t* symbol) {
    Have(16);
    const uint16_t look = code.look[window_ >> (64 - kLookBits)];
    if (look != 0 && (look >> 8) <= count_) {
      *symbol = uint8_t(look);
      window_ <<= look >> 8;
      count_ -= look >> 8;
      return Got::Ok;
    }
    for (int length = 1; length <= 16; ++length) {
      if (length > count_) return Got::Short;
      const int32_t bits = int32_t(window_ >> (64 - length));
      if (bits <= code.maxCode[length]) {
        *symbol = code.values[code.offset[length] + bits];
        window_ <<= length;
        count_ -= length;
        return Got::Ok;
      }
    }
    return Got::Bad;
  }

  // Whether a whole byte of data is left: after a restart interval only the
  // padding of its last byte may come before the restart marker.
  bool WholeByteLeft() { return Have(8); }

  // Where the data ends: the 0xFF of the marker after it, or the end of the
  // bytes.
  size_t End() const {
    size_t p = at_;
    while (p < size_ && !(data_[p] == 0xFF && (p + 1 >= size_ || data_[p + 1] != 0))) p += data_[p] == 0xFF ? 2 : 1;
    return p < size_ ? p : size_;
  }

 private:
  bool Have(int count) {
    if (count_ < count) Fill();
    return count_ >= count;
  }
  // Loads whole bytes while they fit the window and the data lasts.
  void Fill() {
    while (count_ <= 56 && !ended_) {
      if (at_ >= size_ || (data_[at_] == 0xFF && (at_ + 1 >= size_ || data_[at_ + 1] != 0))) {
        ended_ = true;
        return;
      }
      const uint8_t b = data_[at_];
      at_ += b == 0xFF ? 2 : 1;
      window_ |= uint64_t(b) << (56 - count_);
      count_ += 8;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_;
  uint64_t window_ = 0;  // unread bits from the top
  int count_ = 0;
  bool ended_ = false;
};

struct Component {
  uint8_t id = 0, across = 1, down = 1;
  uint32_t blocksWide = 0, blocksHigh = 0;
  // Progressive frames: one bit per coefficient of each block, set once an
  // AC scan made it nonzero (refinement scans read a correction bit for each).
  std::vector<uint64_t> nonzero;
  // The point transform of the last AC scan of each coefficient, -1 before
  // the first.
  int8_t pointTransform[64];
  Component() { std::memset(pointTransform, -1, sizeof pointTransform); }
};

struct Frame {
  bool seen = false, progressive = false;
  uint32_t count = 0, mcusWide = 0, mcusHigh = 0;
  Component components[4];
};

int ReadFrame(const uint8_t* body, size_t length, uint8_t marker, Frame* f) {
  if (f->seen || length < 6) return kImageErrFormat;
  const uint32_t height = uint32_t(body[1]) << 8 | body[2], width = uint32_t(body[3]) << 8 | body[4];
  f->count = body[5];
  if (width == 0 || height == 0 || f->count < 1 || f->count > 4 || length < 6 + 3 * size_t(f->count))
    return kImageErrFormat;
  uint32_t acrossMax = 1, downMax = 1;
  for (uint32_t c = 0; c < f->count; ++c) {
    Component& comp = f->components[c];
    comp.id = body[6 + 3 * c];
    comp.across = body[7 + 3 * c] >> 4;
    comp.down = body[7 + 3 * c] & 15;
    if (comp.across < 1 || comp.across > 4 || comp.down < 1 || comp.down > 4) return kImageErrFormat;
    acrossMax = comp.across > acrossMax ? comp.across : acrossMax;
    downMax = comp.down > downMax ? comp.down : downMax;
  }
  for (uint32_t c = 0; c < f->count; ++c) {
    Component& comp = f->components[c];
    const uint32_t wide = (width * comp.across + acrossMax - 1) / acrossMax;
    const uint32_t high = (height * comp.down + downMax - 1) / downMax;
    comp.blocksWide = (wide + 7) / 8;
    comp.blocksHigh = (high + 7) / 8;
  }
  f->mcusWide = (width + 8 * acrossMax - 1) / (8 * acrossMax);
  f->mcusHigh = (height + 8 * downMax - 1) / (8 * downMax);
  f->progressive = marker == 0xC2;
  f->seen = true;
  return kImageOk;
}

struct ScanComponent {
  Component* component;
  const HuffmanCode* dc;
  const HuffmanCode* ac;
};

struct Scan {
  uint32_t count = 0;
  ScanComponent components[4] = {};
  uint32_t bandFirst = 0, bandLast = 0, high = 0;
};

// One scan's reading of its blocks; eobRun counts the blocks a progressive
// end-of-band code still covers.
class ScanDecoder {
 public:
  ScanDecoder(const Frame& f, const Scan& s) : frame_(f), scan_(s) {}

  Got Block(CodedBits& bits, const ScanComponent& sc, uint64_t* nonzero) {
    if (!frame_.progressive) return Sequential(bits, sc);
    if (scan_.bandFirst == 0) return scan_.high == 0 ? Dc(bits, *sc.dc) : Bit(bits);
    return scan_.high == 0 ? AcFirst(bits, *sc.ac, nonzero) : AcRefine(bits, *sc.ac, nonzero);
  }
  void Restart() { eobRun_ = 0; }
  // The blocks of an AC scan that an end-of-band run still covers. They
  // hold no codes: in a first scan they take no bits, in a refinement only
  // the correction bits of their coefficients already there, so a run is
  // passed at once rather than block by block.
  uint64_t BlocksInRun() const { return frame_.progressive && scan_.bandFirst > 0 ? eobRun_ : 0; }
  // Passes count blocks of the run, nonzero the first one's coefficients.
  Got PassRun(CodedBits& bits, const uint64_t* nonzero, uint64_t count) {
    if (scan_.high > 0) {
      const uint64_t band = (~uint64_t(0) << scan_.bandFirst) & (~uint64_t(0) >> (63 - scan_.bandLast));
      for (uint64_t i = 0; i < count; ++i)
        if (!TakeCorrections(bits, nonzero[i] & band)) return Got::Short;
    }
    eobRun_ -= uint32_t(count);
    return Got::Ok;
  }

 private:
  static Got Bit(CodedBits& bits) { return bits.Take(1) ? Got::Ok : Got::Short; }

  static Got Dc(CodedBits& bits, const HuffmanCode& dc) {
    uint8_t category = 0;
    const Got g = bits.Decode(dc, &category);
    if (g != Got::Ok) return g;
    if (category > kMaxDcCategory) return Got::Bad;
    return bits.Take(category) ? Got::Ok : Got::Short;
  }

  static Got Sequential(CodedBits& bits, const ScanComponent& sc) {
    Got g = Dc(bits, *sc.dc);
    for (uint32_t k = 1; g == Got::Ok && k <= 63;) {
      uint8_t rs = 0;
      if ((g = bits.Decode(*sc.ac, &rs)) != Got::Ok) break;
      const uint32_t run = rs >> 4, size = rs & 15;
      if (rs == 0x00) break;  // end of block
      if (rs == 0xF0) {
        k += 16;  // sixteen zeros, which a coefficient must follow
        if (k > 64) return Got::Bad;
        continue;
      }
      if (size == 0 || size > kMaxAcCategory || k + run > 63) return Got::Bad;
      if (!bits.Take(int(size))) return Got::Short;
      k += run + 1;
    }
    return g;
  }

  // The blocks an end-of-band code with this run covers: 2^run, plus the
  // value of its run appended bits.
  static bool EobRun(CodedBits& bits, uint32_t run, uint32_t* blocks) {
    uint32_t extra = 0;
    if (!bits.Take(int(run), &extra)) return false;
    *blocks = (uint32_t(1) << run) + extra;
    return true;
  }

  Got AcFirst(CodedBits& bits, const HuffmanCode& ac, uint64_t* nonzero) {
    if (eobRun_ > 0) {
      --eobRun_;
      return Got::Ok;
    }
    for (uint32_t k = scan_.bandFirst; k <= scan_.bandLast;) {
      uint8_t rs = 0;
      const Got g = bits.Decode(ac, &rs);
      if (g != Got::Ok) return g;
      const uint32_t run = rs >> 4, size = rs & 15;
      if (size == 0) {
        if (run < 15) {
          if (!EobRun(bits, run, &eobRun_)) return Got::Short;
          --eobRun_;  // this block is the first of the run
          return Got::Ok;
        }
        k += 16;
        if (k > scan_.bandLast + 1) return Got::Bad;
        continue;
      }
      k += run;
      if (size > kMaxAcCategory || k > scan_.bandLast) return Got::Bad;
      if (!bits.Take(int(size))) return Got::Short;
      *nonzero |= uint64_t(1) << k;
      ++k;
    }
    return Got::Ok;
  }

  Got AcRefine(CodedBits& bits, const HuffmanCode& ac, uint64_t* nonzero) {
    uint32_t k = scan_.bandFirst;
    if (eobRun_ == 0) {
      while (k <= scan_.bandLast) {
        uint8_t rs = 0;
        const Got g = bits.Decode(ac, &rs);
        if (g != Got::Ok) return g;
        uint32_t run = rs >> 4;
        const uint32_t size = rs & 15;
        if (size == 0 && run < 15) {
          if (!EobRun(bits, run, &eobRun_)) return Got::Short;
          break;
        }
        if (size > 1) return Got::Bad;
        // A new coefficient's sign bit comes first; then one correction bit
        // for each coefficient passed that is already nonzero, while run
        // zero ones are passed; the new one (none for sixteen zeros) takes
        // the next zero place.
        if (size == 1 && !bits.Take(1)) return Got::Short;
        bool placed = false;
        for (; k <= scan_.bandLast && !placed; ++k) {
          if (*nonzero >> k & 1) {
            if (!bits.Take(1)) return Got::Short;
          } else if (run == 0) {
            if (size == 1) *nonzero |= uint64_t(1) << k;
            placed = true;
          } else {
            --run;
          }
        }
        if (!placed) return Got::Bad;
      }
    }
    if (eobRun_ > 0) {
      // One correction bit for each coefficient from k on already there.
      if (k <= scan_.bandLast &&
          !TakeCorrections(bits, *nonzero & (~uint64_t(0) << k) & (~uint64_t(0) >> (63 - scan_.bandLast))))
        return Got::Short;
      --eobRun_;
    }
    return Got::Ok;
  }

  static bool TakeCorrections(CodedBits& bits, uint64_t coefficients) {
    for (int n = std::popcount(coefficients); n > 0; n -= 16)
      if (!bits.Take(n < 16 ? n : 16)) return false;
    return true;
  }

  const Frame& frame_;
  const Scan& scan_;
  uint32_t eobRun_ = 0;
};

// Decodes the scan whose data starts at `at`; *end is where its data ends.
int DecodeScan(const uint8_t* data, size_t size, size_t at, Frame& f, const Scan& s, uint32_t restartInterval,
               size_t* end) {
  const bool single = s.count == 1;
  Component& first = *s.components[0].component;
  const uint64_t wide = single ? first.blocksWide : f.mcusWide;
  const uint64_t mcus = wide * (single ? first.blocksHigh : f.mcusHigh);
  const bool acScan = f.progressive && s.bandFirst > 0;
  if (acScan && first.nonzero.empty()) first.nonzero.assign(size_t(first.blocksWide) * first.blocksHigh, 0);
  uint64_t unused = 0;
  ScanDecoder decoder(f, s);
  CodedBits bits(data, size, at);
  for (uint64_t mcu = 0; mcu < mcus; ++mcu) {
    if (restartInterval > 0 && mcu > 0 && mcu % restartInterval == 0) {
      if (bits.WholeByteLeft()) return kImageErrFormat;
      size_t p = bits.End();
      while (p < size && data[p] == 0xFF) ++p;
      if (p >= size || !IsRestart(data[p])) return kImageErrRead;
      bits = CodedBits(data, size, p + 1);
      decoder.Restart();
    }
    if (const uint64_t covered = decoder.BlocksInRun()) {
      // An AC scan is of one component: its MCUs are its blocks in order.
      uint64_t next = restartInterval > 0 ? (mcu / restartInterval + 1) * restartInterval : mcus;
      if (next > mcus) next = mcus;
      const uint64_t pass = covered < next - mcu ? covered : next - mcu;
      const Got g = decoder.PassRun(bits, first.nonzero.data() + mcu, pass);
      if (g != Got::Ok) return ErrorOf(g);
      mcu += pass - 1;
      continue;
    }
    const uint64_t mx = mcu % wide, my = mcu / wide;
    for (uint32_t c = 0; c < s.count; ++c) {
      const ScanComponent& sc = s.components[c];
      const uint32_t across = single ? 1 : sc.component->across, down = single ? 1 : sc.component->down;
      for (uint32_t y = 0; y < down; ++y)
        for (uint32_t x = 0; x < across; ++x) {
          uint64_t* nonzero = &unused;
          if (acScan) nonzero = &sc.component->nonzero[size_t(my * sc.component->blocksWide + mx)];
          const Got g = decoder.Block(bits, sc, nonzero);
          if (g != Got::Ok) return ErrorOf(g);
        }
    }
  }
  *end = bits.End();
  return kImageOk;
}

// The scan header of a segment body: its components, tables and band.
int ReadScan(const uint8_t* body, size_t length, Frame& f, HuffmanCode (&codes)[2][4], Scan* s) {
  if (!f.seen || length < 1) return kImageErrFormat;
  s->count = body[0];
  if (s->count < 1 || s->count > 4 || length < 1 + 2 * size_t(s->count) + 3) return kImageErrFormat;
  const uint8_t* tail = body + 1 + 2 * s->count;
  s->bandFirst = tail[0];
  s->bandLast = tail[1];
  s->high = tail[2] >> 4;
  const uint32_t low = tail[2] & 15;
  for (uint32_t c = 0; c < s->count; ++c) {
    const uint8_t id = body[1 + 2 * c], tables = body[2 + 2 * c];
    Component* comp = nullptr;
    for (uint32_t i = 0; i < f.count; ++i)
      if (f.components[i].id == id) comp = &f.components[i];
    if (comp == nullptr) return kImageErrFormat;
    for (uint32_t i = 0; i < c; ++i)
      if (s->components[i].component == comp) return kImageErrFormat;
    const uint32_t dc = tables >> 4, ac = tables & 15;
    if (dc > 3 || ac > 3) return kImageErrFormat;
    // A scan may use only defined tables: DC ones when its band holds the
    // DC coefficient, AC ones when it goes past it (a sequential scan reads
    // both, whatever its band says).
    if ((!f.progressive || s->bandFirst == 0) && !codes[0][dc].defined) return kImageErrFormat;
    if ((!f.progressive || s->bandLast > 0) && !codes[1][ac].defined) return kImageErrFormat;
    s->components[c] = {comp, &codes[0][dc], &codes[1][ac]};
  }
  if (!f.progressive) {
    // A sequential scan covers the whole block (whatever its band's end
    // says) without successive approximation.
    return s->bandFirst == 0 && s->high == 0 && low == 0 ? kImageOk : kImageErrFormat;
  }
  if (s->bandLast > 63 || s->bandFirst > s->bandLast || (s->bandFirst == 0) != (s->bandLast == 0))
    return kImageErrFormat;
  if (s->bandFirst > 0 && s->count != 1) return kImageErrFormat;
  if (s->high > 13 || low > 13) return kImageErrFormat;
  if (s->bandFirst > 0) {
    // Each AC coefficient comes in one first scan and is then refined one
    // bit a scan. This also bounds the scans a picture can make the walk
    // go through: blocks in end-of-band runs cost no data.
    Component& comp = *s->components[0].component;
    for (uint32_t k = s->bandFirst; k <= s->bandLast; ++k) {
      const int32_t before = comp.pointTransform[k];
      if (s->high == 0 ? before != -1 : (before != int32_t(s->high) || low + 1 != s->high)) return kImageErrFormat;
    }
    for (uint32_t k = s->bandFirst; k <= s->bandLast; ++k) comp.pointTransform[k] = int8_t(low);
  }
  return kImageOk;
}

// A table segment's tables, each checked and kept.
bool ReadTables(const uint8_t* body, size_t length, HuffmanCode (&codes)[2][4]) {
  size_t p = 0;
  while (p < length) {
    if (p + 17 > length) return false;
    size_t n = 0;
    for (int i = 1; i <= 16; ++i) n += body[p + i];
    if (n > 256 || p + 17 + n > length) return false;
    const uint8_t q = body[p];
    if ((q >> 4) > 1 || (q & 15) > 3) return false;
    // A DC symbol is the bit count of a difference: at most 16.
    if ((q >> 4) == 0)
      for (size_t s = 0; s < n; ++s)
        if (body[p + 17 + s] > 16) return false;
    if (!BuildCode(body + p + 1, body + p + 17, n, &codes[q >> 4][q & 15])) return false;
    p += 17 + n;
  }
  return true;
}

}  // namespace

int CheckJpegScans(const uint8_t* data, size_t size) {
  HuffmanCode codes[2][4];  // [DC, AC][table]
  Frame frame;
  uint32_t restartInterval = 0;
  size_t at = 2;
  while (at + 1 < size) {
    if (data[at] != 0xFF) return kImageErrFormat;
    const uint8_t m = data[at + 1];
    at += 2;
    if (m == 0xFF) {
      --at;  // fill byte
      continue;
    }
    if (m == 0xD9) return kImageOk;
    if (m == 0xD8 || m == 0x01 || IsRestart(m)) continue;
    // No marker has a code of 0 or one below 0xC0 (but 1): such bytes where
    // a marker must come leave it open where the decoder's next segment is.
    if (m < 0xC0) return kImageErrFormat;
    if (at + 2 > size) return kImageOk;  // cut: the decoder stops here too
    const size_t length = size_t(data[at]) << 8 | data[at + 1];
    if (length < 2) return kImageErrFormat;
    if (at + length > size) {
      // A segment that runs past the file's end: the decoder reads nothing
      // after it.
      if (m == 0xC4 || m == 0xDA || IsFrameMarker(m)) return kImageErrFormat;
      return kImageOk;
    }
    const uint8_t* body = data + at + 2;
    const size_t bodyLength = length - 2;
    at += length;
    int r = kImageOk;
    if (m == 0xC4) {
      if (!ReadTables(body, bodyLength, codes)) return kImageErrFormat;
    } else if (m == 0xDD) {
      if (bodyLength != 2) return kImageErrFormat;
      restartInterval = uint32_t(body[0]) << 8 | body[1];
    } else if (IsFrameMarker(m)) {
      r = ReadFrame(body, bodyLength, m, &frame);
    } else if (m == 0xDA) {
      Scan scan;
      r = ReadScan(body, bodyLength, frame, codes, &scan);
      if (r == kImageOk) r = DecodeScan(data, size, at, frame, scan, restartInterval, &at);
      // Whatever follows the scan's blocks up to the next marker that is
      // not a restart is skipped, as the decoder skips it.
      while (at + 1 < size && !(data[at] == 0xFF && data[at + 1] != 0 && !IsRestart(data[at + 1]))) ++at;
    }
    if (r != kImageOk) return r;
  }
  return kImageOk;
}

}  // namespace image_kit
