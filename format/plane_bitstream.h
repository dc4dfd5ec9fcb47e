// The bits of one compressed Vexo plane: block modes, the nine bundles,
// the sixteen prefix-code tables, the scan and tree orders and the bit
// reader. The plane decoder reads with these definitions and the encoder's
// plane writer writes with them, so there is exactly one copy.
#pragma once

#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
//
// The window of loaded bits is the machine word, so that on a 32-bit
// processor every shift and mask is one instruction and the reader's state
// fits the few registers there are. A refill loads whole bytes up to the
// window's last byte: afterwards at least kVexoBitsSure bits are loaded (56
// with a 64-bit window, 24 with a 32-bit one), and never a whole window, so
// that a shift by the count is always defined. Fields of up to 32 bits are
// read everywhere; wider ones than kVexoBitsSure take a slower path.
using VexoBitWindow = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
constexpr uint32_t kVexoWindowBits = 8 * sizeof(VexoBitWindow);
constexpr uint32_t kVexoBitsSure = kVexoWindowBits - 8;

struct VexoBitReader {
  const uint8_t* start;
  size_t length;       // bytes of data available from start
  size_t loadPos;      // byte offset of the next byte to load (may pass length)
  VexoBitWindow bits;  // loaded bits not yet used, right-aligned; above them
                       // the data's next bits or zeros
  uint32_t count;      // number of those bits, below kVexoWindowBits
};

void VexoBitReaderInit(VexoBitReader* r, const uint8_t* data, const uint8_t* end);

inline VexoBitWindow VexoLoadWindow(const uint8_t* p) {
  VexoBitWindow v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof v == 8)
      v = __builtin_bswap64(v);
    else
      v = __builtin_bswap32(v);
  }
  return v;
}

// Near the data's end: byte by byte, zeros past it. By value, so that a
// reader kept in registers need not be stored for the call.
VexoBitReader VexoBitReaderRefilledTail(VexoBitReader r);

// Loads whole bytes until the window is as full as bytes make it. The bits
// above the count are the data's next bits (or zeros), so a load ORs in the
// same bits again.
inline void VexoBitReaderRefill(VexoBitReader* r) {
  if (r->loadPos + sizeof(VexoBitWindow) <= r->length) {
    r->bits |= VexoLoadWindow(r->start + r->loadPos) << r->count;
    const uint32_t bytes = (kVexoWindowBits - 1 - r->count) >> 3;
    r->loadPos += bytes;
    r->count += bytes * 8;
  } else {
    *r = VexoBitReaderRefilledTail(*r);
  }
}

// Fields wider than kVexoBitsSure (32-bit windows only): two reads.
uint32_t VexoBitReadWide(VexoBitReader* r, uint32_t n);

// An n-bit field, bit 0 first (n <= 32).
inline uint32_t VexoBitRead(VexoBitReader* r, uint32_t n) {
  if (r->count < n) {
    VexoBitReaderRefill(r);
    if (kVexoWindowBits == 32 && r->count < n) return VexoBitReadWide(r, n);
  }
  const uint32_t v = n == 0 ? 0 : static_cast<uint32_t>(r->bits & ((VexoBitWindow{1} << n) - 1));
  r->bits >>= n;
  r->count -= n;
  return v;
}
// Next n bits (n <= 32) without consuming them.
inline uint32_t VexoBitPeek(VexoBitReader* r, uint32_t n) {
  if (r->count < n) {
    VexoBitReaderRefill(r);
    if (kVexoWindowBits == 32 && r->count < n) {
      VexoBitReader ahead = *r;
      return VexoBitReadWide(&ahead, n);
    }
  }
  return n == 0 ? 0 : static_cast<uint32_t>(r->bits & ((VexoBitWindow{1} << n) - 1));
}
inline void VexoBitSkip(VexoBitReader* r, uint32_t n) { VexoBitRead(r, n); }

// A copy of a reader for a loop that reads many fields: kept in registers
// and stored back when the loop is done. The consumed count and every field
// are the reader's own.
struct VexoRegisterBits {
  VexoBitReader r;
  // Loads until at least n bits are there (n < kVexoWindowBits) and tells
  // whether they are: n <= kVexoBitsSure always is. Zeros past the data, as
  // the reader gives.
  bool Ensure(uint32_t n) {
    if (r.count >= n) return true;
    VexoBitReaderRefill(&r);
    return r.count >= n;
  }
  // At least n <= kVexoBitsSure bits loaded.
  void Need(uint32_t n) { Ensure(n); }
  uint32_t Peek() const { return uint32_t(r.bits); }
  void Skip(uint32_t n) {
    r.bits >>= n;
    r.count -= n;
  }
  uint32_t Bit() {
    Need(1);
    const uint32_t b = uint32_t(Peek()) & 1;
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
