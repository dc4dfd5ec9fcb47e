/*
 * Turns the packed bits of a plane into numbers and symbol codes, and holds the fixed tables that
 * this needs. A reader is set up once over a byte range, and the reading functions then advance
 * it, so fields must be read in exactly the order they were stored. The code lengths and words are
 * expanded during compilation into look-ups that yield one or two symbols at a step.
 * ReadSymbolCode draws on the same reader to choose one of the sixteen codes and an order for its
 * symbols.
 */
#include "format/plane_bitstream.h"

// clang-format off
constexpr uint8_t kSymbolCodeLength[16][16] = {
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {1, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    {2, 2, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    {2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    {3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5},
    {3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5},
    {2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5},
    {1, 3, 3, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
    {1, 2, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
    {1, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6},
    {2, 2, 3, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6},
    {1, 4, 4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6},
    {2, 2, 2, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
    {1, 3, 3, 3, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
    {1, 3, 3, 3, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {2, 2, 3, 3, 3, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7}};

// The bit read first is the lowest bit of a word. In row 1, place 0 is the single bit 0 and the
// other fifteen words are odd, so the first bit alone separates them. No word may equal the low
// bits of a longer one in its row, or BuildLookups would write both into the same slots.
constexpr uint8_t kSymbolCodeWord[16][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 1, 3, 5, 7, 9, 11, 13, 15, 19, 21, 23, 25, 27, 29, 31},
    {0, 2, 1, 9, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31},
    {0, 2, 6, 1, 9, 5, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31},
    {0, 4, 2, 6, 1, 9, 5, 13, 3, 19, 11, 27, 7, 23, 15, 31},
    {0, 4, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 23, 15, 31},
    {0, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 27, 7, 23, 15, 31},
    {0, 1, 5, 3, 19, 11, 27, 59, 7, 39, 23, 55, 15, 47, 31, 63},
    {0, 1, 3, 19, 11, 43, 27, 59, 7, 39, 23, 55, 15, 47, 31, 63},
    {0, 1, 5, 13, 3, 19, 11, 27, 7, 39, 23, 55, 15, 47, 31, 63},
    {0, 2, 1, 5, 13, 3, 19, 11, 27, 7, 23, 55, 15, 47, 31, 63},
    {0, 1, 9, 5, 13, 3, 19, 11, 27, 7, 23, 55, 15, 47, 31, 63},
    {0, 2, 1, 3, 19, 11, 27, 59, 7, 39, 23, 55, 15, 47, 31, 63},
    {0, 1, 5, 3, 7, 39, 23, 55, 15, 79, 47, 111, 31, 95, 63, 127},
    {0, 1, 5, 3, 7, 23, 55, 119, 15, 79, 47, 111, 31, 95, 63, 127},
    {0, 2, 1, 5, 3, 7, 39, 23, 55, 15, 47, 111, 31, 95, 63, 127}};

// The largest length in each row of kSymbolCodeLength, which is also its last entry. It sets how
// many bits index that row's look-up, so it must change together with the lengths.
constexpr uint8_t kSymbolCodeMaxLength[16] = {4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 7, 7, 7};

// Row 0 shows the pattern: 0 to 56 in steps of 8, back from 57 to 1, then on from 2. A value
// repeated within a row would leave another position unvisited.
const uint8_t kRunScan[16][64] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 57, 49, 41, 33, 25, 17, 9, 1, 2, 10, 18, 26, 34, 42, 50, 58, 59, 51, 43, 35, 27, 19, 11, 3, 4, 12, 20, 28, 36, 44, 52, 60, 61, 53, 45, 37, 29, 21, 13, 5, 6, 14, 22, 30, 38, 46, 54, 62, 63, 55, 47, 39, 31, 23, 15, 7},
    {59, 58, 57, 56, 48, 49, 50, 51, 43, 42, 41, 40, 32, 33, 34, 35, 27, 26, 25, 24, 16, 17, 18, 19, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 20, 21, 22, 23, 31, 30, 29, 28, 36, 37, 38, 39, 47, 46, 45, 44, 52, 53, 54, 55, 63, 62, 61, 60},
    {25, 17, 18, 26, 27, 19, 11, 3, 2, 10, 9, 1, 0, 8, 16, 24, 32, 40, 48, 56, 57, 49, 41, 42, 50, 58, 59, 51, 43, 35, 34, 33, 29, 21, 22, 30, 31, 23, 15, 7, 6, 14, 13, 5, 4, 12, 20, 28, 36, 44, 52, 60, 61, 53, 45, 46, 54, 62, 63, 55, 47, 39, 38, 37},
    {3, 11, 2, 10, 1, 9, 0, 8, 16, 24, 17, 25, 18, 26, 19, 27, 35, 43, 34, 42, 33, 41, 32, 40, 48, 56, 49, 57, 50, 58, 51, 59, 60, 52, 61, 53, 62, 54, 63, 55, 47, 39, 46, 38, 45, 37, 44, 36, 28, 20, 29, 21, 30, 22, 31, 23, 15, 7, 14, 6, 13, 5, 12, 4},
    {24, 25, 16, 17, 8, 9, 0, 1, 2, 3, 10, 11, 18, 19, 26, 27, 28, 29, 20, 21, 12, 13, 4, 5, 6, 7, 14, 15, 22, 23, 30, 31, 39, 38, 47, 46, 55, 54, 63, 62, 61, 60, 53, 52, 45, 44, 37, 36, 35, 34, 43, 42, 51, 50, 59, 58, 57, 56, 49, 48, 41, 40, 33, 32},
    {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27, 32, 33, 34, 35, 40, 41, 42, 43, 48, 49, 50, 51, 56, 57, 58, 59, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31, 36, 37, 38, 39, 44, 45, 46, 47, 52, 53, 54, 55, 60, 61, 62, 63},
    {6, 7, 15, 14, 13, 5, 12, 4, 3, 11, 2, 10, 9, 1, 0, 8, 16, 24, 17, 25, 18, 26, 19, 27, 20, 28, 21, 29, 22, 30, 23, 31, 39, 47, 38, 46, 37, 45, 36, 44, 35, 43, 34, 42, 33, 41, 32, 40, 49, 48, 56, 57, 58, 50, 59, 51, 60, 52, 61, 53, 54, 55, 63, 62},
    {0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8, 16, 17, 18, 19, 20, 21, 22, 23, 31, 30, 29, 28, 27, 26, 25, 24, 32, 33, 34, 35, 36, 37, 38, 39, 47, 46, 45, 44, 43, 42, 41, 40, 48, 49, 50, 51, 52, 53, 54, 55, 63, 62, 61, 60, 59, 58, 57, 56},
    {0, 8, 9, 1, 2, 3, 11, 10, 18, 19, 27, 26, 25, 17, 16, 24, 32, 40, 41, 33, 34, 35, 43, 42, 50, 49, 48, 56, 57, 58, 59, 51, 52, 60, 61, 62, 63, 55, 54, 53, 45, 44, 36, 37, 38, 46, 47, 39, 31, 23, 22, 30, 29, 28, 20, 21, 13, 12, 4, 5, 6, 14, 15, 7},
    {24, 25, 16, 17, 8, 9, 0, 1, 2, 3, 10, 11, 18, 19, 26, 27, 28, 29, 20, 21, 12, 13, 4, 5, 6, 7, 14, 15, 22, 23, 30, 31, 38, 39, 46, 47, 54, 55, 62, 63, 60, 61, 52, 53, 44, 45, 36, 37, 34, 35, 42, 43, 50, 51, 58, 59, 56, 57, 48, 49, 40, 41, 32, 33},
    {0, 8, 1, 9, 2, 10, 3, 11, 19, 27, 18, 26, 17, 25, 16, 24, 32, 40, 33, 41, 34, 42, 35, 43, 51, 59, 50, 58, 49, 57, 48, 56, 60, 52, 61, 53, 62, 54, 63, 55, 47, 39, 46, 38, 45, 37, 44, 36, 31, 23, 30, 22, 29, 21, 28, 20, 12, 4, 13, 5, 14, 6, 15, 7},
    {0, 8, 16, 24, 25, 26, 27, 19, 11, 3, 2, 1, 9, 17, 18, 10, 4, 12, 20, 28, 29, 30, 31, 23, 15, 7, 6, 5, 13, 21, 22, 14, 36, 44, 52, 60, 61, 62, 63, 55, 47, 39, 38, 37, 45, 53, 54, 46, 32, 40, 48, 56, 57, 58, 59, 51, 43, 35, 34, 33, 41, 49, 50, 42},
    {0, 8, 9, 1, 2, 3, 11, 10, 19, 27, 26, 18, 17, 16, 24, 25, 33, 32, 40, 41, 42, 34, 35, 43, 51, 59, 58, 50, 49, 57, 56, 48, 52, 60, 61, 53, 54, 62, 63, 55, 47, 39, 38, 46, 45, 44, 36, 37, 29, 28, 20, 21, 22, 30, 31, 23, 14, 15, 7, 6, 5, 13, 12, 4},
    {24, 16, 8, 0, 1, 2, 3, 11, 19, 27, 26, 25, 17, 10, 9, 18, 28, 20, 12, 4, 5, 6, 7, 15, 23, 31, 30, 29, 21, 14, 13, 22, 60, 52, 44, 36, 37, 38, 39, 47, 55, 63, 62, 61, 53, 46, 45, 54, 56, 48, 40, 32, 33, 34, 35, 43, 51, 59, 58, 57, 49, 42, 41, 50},
    {0, 8, 9, 1, 2, 10, 18, 17, 16, 24, 25, 26, 27, 19, 11, 3, 7, 6, 14, 15, 23, 22, 21, 13, 5, 4, 12, 20, 28, 29, 30, 31, 63, 62, 54, 55, 47, 46, 45, 53, 61, 60, 52, 44, 36, 37, 38, 39, 56, 48, 49, 57, 58, 50, 42, 41, 40, 32, 33, 34, 35, 43, 51, 59},
    {0, 1, 8, 9, 16, 17, 24, 25, 32, 33, 40, 41, 48, 49, 56, 57, 58, 59, 50, 51, 42, 43, 34, 35, 26, 27, 18, 19, 10, 11, 2, 3, 4, 5, 12, 13, 20, 21, 28, 29, 36, 37, 44, 45, 52, 53, 60, 61, 62, 63, 54, 55, 46, 47, 38, 39, 30, 31, 22, 23, 14, 15, 6, 7}};

// Every four consecutive entries form a 2x2 square v, v + 1, v + 8, v + 9 of an 8-wide block, for
// example 20, 21, 28, 29.
const uint8_t kTreeOrderPosition[64] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 20, 21, 28, 29, 22, 23, 30, 31, 16, 17, 24, 25, 32, 33, 40, 41, 34, 35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59, 18, 19, 26, 27, 36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63};
// clang-format on

uint32_t BundleStripItems(int bundle, uint32_t width) {
  // Division drops a partial block: a width of 20 counts as 2 blocks and as one 16-pixel unit.
  const uint32_t blocks = width / 8;
  switch (bundle) {
    case kBundleSubTypes: return width / 16;
    case kBundleColours: return 64 * blocks;
    case kBundlePatterns: return 8 * blocks;
    case kBundleRuns: return 48 * blocks;
    default: return blocks;
  }
}

// Gives the number of bits needed to write the strip's item count plus 511. For width 640 the runs
// bundle has 48 * 80 = 3840 items, and 4351 needs 13 bits. Width 0 still gives 9 bits, from 511
// alone. The sum is 64-bit so that adding 511 cannot wrap.
uint32_t BundleCountWidth(int bundle, uint32_t width) {
  uint64_t v = uint64_t(BundleStripItems(bundle, width)) + 511;
  uint32_t bits = 0;
  while (v != 0) {
    ++bits;
    v >>= 1;
  }
  return bits;
}

void VexoBitReaderInit(VexoBitReader* r, const uint8_t* data, const uint8_t* end) {
  r->start = data;
  // A null or reversed range becomes an empty one, from which the tail refill supplies only zero
  // bits.
  r->length = (data != nullptr && end > data) ? size_t(end - data) : 0;
  r->loadPos = 0;
  r->bits = 0;
  r->count = 0;
}

// Refills byte by byte and puts zeros in place of bytes past the end. The reader is taken and
// returned by value, so the caller must store the result.
VexoBitReader VexoBitReaderRefilledTail(VexoBitReader r) {
  while (r.count + 8 < kVexoWindowBits) {
    const uint32_t byte = r.loadPos < r.length ? r.start[r.loadPos] : 0u;
    r.bits |= VexoBitWindow(byte) << r.count;
    // The position moves on even past the end, so the zero bytes supplied there are counted like
    // real ones.
    r.loadPos += 1;
    r.count += 8;
  }
  return r;
}

// Reads the low 16 bits first, then the rest above them. n must be at least 16, since n - 16 is
// unsigned and would wrap.
uint32_t VexoBitReadWide(VexoBitReader* r, uint32_t n) {
  const uint32_t low = VexoBitRead(r, 16);
  return low | VexoBitRead(r, n - 16) << 16;
}

// Rounds the consumed bits up to whole 32-bit words counted from start, not from an aligned
// address. After 33 bits this is 8 bytes, or 6 if the data holds only 6.
const uint8_t* VexoBitEndWord(const VexoBitReader* r) {
  uint64_t bytes = (VexoBitConsumed(r) + 31) / 32 * 4;
  if (bytes > r->length) bytes = r->length;
  return r->start + bytes;
}

namespace {

// One merge of run A (a[0..na)) and run B into out.
void MergeRuns(VexoBitReader* r, const uint8_t* a, int na, const uint8_t* b, int nb, uint8_t* out) {
  // One bit is spent per choice, 0 for a and 1 for b, only while both runs have symbols left; the
  // remainder is copied without reading. Order within each run is kept. out must not overlap
  // either run.
  int i = 0, j = 0, o = 0;
  while (i < na && j < nb) {
    if (VexoBitRead(r, 1) == 0) {
      out[o++] = a[i++];
    } else {
      out[o++] = b[j++];
    }
  }
  while (i < na) out[o++] = a[i++];
  while (j < nb) out[o++] = b[j++];
}

}  // namespace

namespace {

// Built while compiling, so that no look-up waits for a first-use guard.
constexpr SymbolCodeTables BuildLookups() {
  SymbolCodeTables t{};
  for (int table = 0; table < 16; ++table) {
    const uint32_t maxLen = kSymbolCodeMaxLength[table];
    for (int k = 0; k < 16; ++k) {
      const uint32_t len = kSymbolCodeLength[table][k];
      // A code shorter than maxLen fills every slot whose low bits match it. In table 1, place 1
      // has word 1 and length 4 of at most 5, so slots 1 and 17 both get 4 * 16 + 1 = 65.
      for (uint32_t high = 0; high < (1u << (maxLen - len)); ++high)
        t.single[table][kSymbolCodeWord[table][k] | (high << len)] = uint8_t(len * 16 + k);
    }
    for (uint32_t bits = 0; bits < (1u << kSymbolPairBits); ++bits) {
      // Codes are at most 7 bits, so the first one is always whole.
      const uint32_t first = t.single[table][bits & ((1u << maxLen) - 1)];
      const uint32_t len1 = first >> 4;
      // The shift brings zeros in at the top, so the second look-up may see bits that were never
      // in the window. Its result is kept only if both lengths fit, and then all its bits are
      // real.
      const uint32_t rest = bits >> len1;
      const uint32_t second = t.single[table][rest & ((1u << maxLen) - 1)];
      const uint32_t len2 = second >> 4;
      const bool both = len1 + len2 <= kSymbolPairBits;
      // From the top: symbol count, total bits, second place, first place, four bits each. In
      // table 1, bits = 2 is place 0 (1 bit) then place 1 (4 bits), giving 0x2510. A total length
      // above 15 would spill into the count.
      t.pairs[table][bits] = uint16_t((both ? 2u : 1u) << 12 | (both ? len1 + len2 : len1) << 8 |
                                      (both ? second & 15 : 0) << 4 | (first & 15));
    }
  }
  return t;
}

}  // namespace

constexpr SymbolCodeTables kSymbolCodeTables = BuildLookups();

void ReadSymbolCode(VexoBitReader* r, SymbolCode* code) {
  code->table = uint8_t(VexoBitRead(r, 4));
  for (int k = 0; k < 16; ++k) code->order[k] = uint8_t(k);
  // Table 0 gives all places 4-bit codes equal to their own number, so the identity order set
  // above stands and no more bits are read.
  if (code->table == 0) return;
  if (VexoBitRead(r, 1) == 1) {
    // Listed order: a repeated symbol in a damaged header is dropped so the
    // order stays a permutation.
    const uint32_t listed = VexoBitRead(r, 3) + 1;
    bool used[16] = {};
    int n = 0;
    for (uint32_t i = 0; i < listed; ++i) {
      const uint32_t s = VexoBitRead(r, 4);
      if (!used[s]) {
        used[s] = true;
        code->order[n++] = uint8_t(s);
      }
    }
    // Unlisted symbols follow in rising order: a list of 5, 3, 5 gives 5, 3, 0, 1, 2, 4, 6 and so
    // on. The duplicate has still used its four bits.
    for (int s = 0; s < 16; ++s) {
      if (!used[s]) code->order[n++] = uint8_t(s);
    }
    return;
  }
  // Depth 0 keeps just the swaps within pairs; depth 3 merges runs of 2, 4 and 8 into one of 16.
  // Two bits cannot ask for more, so runLength never passes the array.
  const uint32_t depth = VexoBitRead(r, 2);
  uint8_t runs[16];
  for (int p = 0; p < 8; ++p) {
    const bool swap = VexoBitRead(r, 1) != 0;
    runs[2 * p] = uint8_t(swap ? 2 * p + 1 : 2 * p);
    runs[2 * p + 1] = uint8_t(swap ? 2 * p : 2 * p + 1);
  }
  int runLength = 2;
  for (uint32_t level = 0; level < depth; ++level) {
    // A separate buffer is needed because a merge may write over symbols it has yet to read. With
    // runs 0, 1 and 3, 2, the bits 1, 1 give 3, 2, 0, 1.
    uint8_t merged[16];
    for (int start = 0; start < 16; start += 2 * runLength) {
      MergeRuns(r, runs + start, runLength, runs + start + runLength, runLength, merged + start);
    }
    for (int k = 0; k < 16; ++k) runs[k] = merged[k];
    runLength *= 2;
  }
  for (int k = 0; k < 16; ++k) code->order[k] = runs[k];
}
