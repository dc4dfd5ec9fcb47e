// The bits of one compressed Vexo plane: block modes, the nine bundles,
// the sixteen prefix-code tables, the scan and tree orders and the bit
// reader. The plane decoder reads with these definitions and the encoder's
// plane writer writes with them, so there is exactly one copy.
#pragma once

#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>

// Value of a block-type item (and, for 3, 5, 6, 8, 9, of a Scaled sub-type).
enum class VexoBlockMode : uint8_t {
  Skip = 0,
  Scaled = 1,
  Motion = 2,
  Run = 3,
  Residue = 4,
  DctIntra = 5,
  Fill = 6,
  DctInter = 7,
  Pattern = 8,
  Raw = 9,
};

// The nine bundles in their fixed order (code headers and chunks).
enum PlaneBundle : int {
  kBundleBlockTypes = 0,
  kBundleSubTypes = 1,
  kBundleColours = 2,
  kBundlePatterns = 3,
  kBundleMotionX = 4,
  kBundleMotionY = 5,
  kBundleIntraDc = 6,
  kBundleInterDc = 7,
  kBundleRuns = 8,
  kPlaneBundles = 9,
};

// Largest item count of a bundle for one strip of a plane `width` wide.
uint32_t BundleStripItems(int bundle, uint32_t width);
// Bits of a chunk's count: the bit length of (strip items + 511), at least 9.
uint32_t BundleCountWidth(int bundle, uint32_t width);
// Most items one chunk may hold (strip items + 511).
inline uint32_t BundleChunkLimit(int bundle, uint32_t width) {
  return BundleStripItems(bundle, width) + 511;
}

// The sixteen fixed prefix-code tables: code number k of table t is the
// field of kSymbolCodeLength[t][k] bits whose value is kSymbolCodeWord[t][k].
extern const uint8_t kSymbolCodeLength[16][16];
extern const uint8_t kSymbolCodeWord[16][16];
extern const uint8_t kSymbolCodeMaxLength[16];

// A table plus the symbol order: symbol order[k] is written as code k.
struct SymbolCode {
  uint8_t table;
  uint8_t order[16];
};

// Scan orders of run-coded blocks: scan s visits kRunScan[s][i] (row*8+col).
extern const uint8_t kRunScan[16][64];
// Block position (row*8+col) of each tree number 0..63.
extern const uint8_t kTreeOrderPosition[64];

// Work-list kinds of the coefficient and residue readers (low two bits of
// an entry; the tree number is entry >> 2).
enum : uint8_t { kListQuadPlus = 0, kListSixteen = 1, kListQuad = 2, kListSingle = 3 };

// Colour bytes of the earlier revisions are sign and magnitude around 128.
inline uint8_t EarlierRevisionColour(uint8_t b) {
  return static_cast<uint8_t>(b < 128 ? 128 + (b & 127) : 128 - (b & 127));
}

// Reader of the least-significant-bit-first word stream. Loads are bounded
// by `end`: past it the stream reads as zero bits, and `Overran` tells that
// a bit beyond the data was consumed.
struct VexoBitReader {
  const uint8_t* start;
  size_t length;    // bytes of data available from start
  size_t loadPos;   // byte offset of the next word to load (may pass length)
  uint64_t bits;    // loaded bits not yet used, right-aligned
  uint32_t count;   // number of those bits
};

void VexoBitReaderInit(VexoBitReader* r, const uint8_t* data, const uint8_t* end);

inline void VexoBitReaderRefill(VexoBitReader* r) {
  uint32_t word = 0;
  if (r->loadPos + 4 <= r->length) {
    const uint8_t* p = r->start + r->loadPos;
    word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  } else {
    for (size_t i = 0; i < 4; ++i) {
      if (r->loadPos + i < r->length) word |= uint32_t(r->start[r->loadPos + i]) << (8 * i);
    }
  }
  r->bits |= uint64_t(word) << r->count;
  r->count += 32;
  r->loadPos += 4;
}

// Next n bits (n <= 32) without consuming them.
inline uint32_t VexoBitPeek(VexoBitReader* r, uint32_t n) {
  if (r->count < n) VexoBitReaderRefill(r);
  return n == 0 ? 0 : static_cast<uint32_t>(r->bits & ((uint64_t{1} << n) - 1));
}
inline void VexoBitSkip(VexoBitReader* r, uint32_t n) {
  if (r->count < n) VexoBitReaderRefill(r);
  r->bits >>= n;
  r->count -= n;
}
// An n-bit field, bit 0 first (n <= 32).
inline uint32_t VexoBitRead(VexoBitReader* r, uint32_t n) {
  uint32_t v = VexoBitPeek(r, n);
  r->bits >>= n;
  r->count -= n;
  return v;
}

// A copy of a reader for a loop that reads many fields: kept in registers
// and stored back when the loop is done. Away from the data's end it loads
// whole bytes, up to 63 bits at once; the consumed count and every field
// are the reader's own.
inline uint64_t VexoLoadLittle64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

struct VexoRegisterBits {
  VexoBitReader r;
  // Loads until at least n bits are there (n <= 56) and tells whether they
  // are: near the data's end, where the reader's own refill adds 32 bits at
  // a time, only n <= 32 is sure. Zeros past the data, as the reader gives.
  // The bits above the count are the data's next bits, so the reader's own
  // refill, which ORs them in again, sees the same stream.
  bool Ensure(uint32_t n) {
    if (r.count >= n) return true;
    if (r.loadPos + 8 <= r.length) {
      r.bits |= VexoLoadLittle64(r.start + r.loadPos) << r.count;
      const uint32_t bytes = (63 - r.count) >> 3;
      r.loadPos += bytes;
      r.count += bytes * 8;
      return true;
    }
    while (r.count < n && r.count <= 32) VexoBitReaderRefill(&r);
    return r.count >= n;
  }
  // At least n <= 32 bits loaded.
  void Need(uint32_t n) { Ensure(n); }
  uint32_t Peek() const { return uint32_t(r.bits); }
  void Skip(uint32_t n) {
    r.bits >>= n;
    r.count -= n;
  }
  uint32_t Bit() {
    Need(1);
    const uint32_t b = Peek() & 1;
    Skip(1);
    return b;
  }
};

// Bits consumed so far.
inline uint64_t VexoBitConsumed(const VexoBitReader* r) {
  return uint64_t(r->loadPos) * 8 - r->count;
}
inline bool VexoBitOverran(const VexoBitReader* r) {
  return VexoBitConsumed(r) > uint64_t(r->length) * 8;
}
// The word after the last word from which a bit was consumed, never past
// the data's end.
const uint8_t* VexoBitEndWord(const VexoBitReader* r);

// Reads a SymbolCode header. Damaged headers still give a permutation.
void ReadSymbolCode(VexoBitReader* r, SymbolCode* code);

// One-look-up decoder of a SymbolCode: entry = length * 16 + code number,
// indexed by the next kSymbolCodeMaxLength[table] bits.
// The pair table: two codes a look-up, indexed by the next 8 bits, entry =
// count << 12 | total length << 8 | second code number << 4 | first code
// number, where count (1 or 2) is how many whole codes those bits start with.
constexpr uint32_t kSymbolPairBits = 8;
struct SymbolCodeTables {
  uint8_t single[16][128];
  uint16_t pairs[16][256];
};
extern const SymbolCodeTables kSymbolCodeTables;
inline const uint8_t* SymbolCodeLookup(int table) { return kSymbolCodeTables.single[table & 15]; }

inline uint32_t DecodeSymbol(VexoBitReader* r, const SymbolCode& code) {
  uint32_t maxLen = kSymbolCodeMaxLength[code.table];
  uint32_t e = SymbolCodeLookup(code.table)[VexoBitPeek(r, maxLen)];
  VexoBitSkip(r, e >> 4);
  return code.order[e & 15];
}

// count symbols into out, two a look-up where the next 8 bits hold two
// whole codes: the same symbols and bits as count DecodeSymbol calls.
inline void DecodeSymbols(VexoBitReader* r, const SymbolCode& code, uint8_t* out, uint32_t count) {
  const uint16_t* pairs = kSymbolCodeTables.pairs[code.table & 15];
  while (count >= 2) {
    const uint32_t e = pairs[VexoBitPeek(r, kSymbolPairBits)];
    if ((e >> 12) == 2) {
      out[0] = code.order[e & 15];
      out[1] = code.order[(e >> 4) & 15];
      VexoBitSkip(r, (e >> 8) & 15);
      out += 2, count -= 2;
    } else {
      *out++ = uint8_t(DecodeSymbol(r, code));
      --count;
    }
  }
  if (count) *out = uint8_t(DecodeSymbol(r, code));
}
