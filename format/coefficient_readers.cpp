#include "format/coefficient_readers.h"

#include <bit>
#include <cstring>
#include <initializer_list>

namespace {

// Work list of the bit-plane readers: 64 places in front of the starting
// entries for singles put in front (each coefficient at most once), the
// starting entries, and room for the nine quads that the sixteens append.
struct WorkList {
  uint8_t e[64 + 8 + 12];
  int first = 64;
  int end = 64;
  void Append(uint8_t v) {
    if (end < int(sizeof(e))) e[end++] = v;
  }
  void PutInFront(uint8_t v) {
    if (first > 0) e[--first] = v;
  }
};

inline uint8_t Entry(int tree, uint8_t kind) { return uint8_t(tree * 4 + kind); }

// The walk of a quad kind's entry at idx, while it is in the list and the
// next flag (flag()) is 1, as both readers take it: a quad leaves the list
// and its four coefficients are read (decodeQuad(tree)); a quad-plus reads
// its quad and becomes the sixteen that follows it; a sixteen becomes its
// first quad, with the other three appended to the list.
template <class Flag, class DecodeQuad>
__attribute__((always_inline)) inline void WalkQuadEntry(WorkList& list, int idx, Flag flag, DecodeQuad decodeQuad) {
  while (list.e[idx] != 0 && flag()) {
    const int h = list.e[idx] >> 2;
    const uint8_t kind = list.e[idx] & 3;
    if (kind == kListQuad) {
      list.e[idx] = 0;
      decodeQuad(h);
    } else if (kind == kListQuadPlus) {
      list.e[idx] = Entry(h + 4, kListSixteen);
      decodeQuad(h);
    } else {
      list.e[idx] = Entry(h, kListQuad);
      list.Append(Entry(h + 4, kListQuad));
      list.Append(Entry(h + 8, kListQuad));
      list.Append(Entry(h + 12, kListQuad));
    }
  }
}

}  // namespace

// The coefficient reader works on a copy of the bit reader that lives in
// registers (the work list's byte stores would otherwise make the compiler
// reload the reader after each one) and stores it back when the block is
// read. A significance bit and the value bits that may follow it (the
// magnitude's low bits, then the sign) are taken from one look at the
// loaded bits, and the choice between them is made with masks, not
// branches: the bits of a coefficient stream are too irregular to predict.
// The copy loads as many bits as its window holds (up to 63 or 31), so
// that a quad's four coefficients mostly need one check.
namespace {

using RegisterBits = VexoRegisterBits;

void ReadDctCoefficientsFrom(int16_t block[64], VexoBitReader* reader) {
  RegisterBits bits{*reader};
  bits.Need(4);
  const uint32_t planes = bits.Peek() & 15;
  bits.Skip(4);
  if (planes == 0) {
    *reader = bits.r;
    return;
  }
  WorkList list;
  for (uint8_t v : {Entry(4, kListQuadPlus), Entry(24, kListQuadPlus), Entry(44, kListQuadPlus), Entry(1, kListSingle),
                    Entry(2, kListSingle), Entry(3, kListSingle)}) {
    list.Append(v);
  }
  for (uint32_t i = planes; i >= 1; --i) {
    const int32_t threshold = int32_t(1) << (i - 1);
    const uint32_t signAt = i - 1;
    // The value of a coefficient that becomes significant in this plane
    // from its i value bits: i - 1 low magnitude bits, then the sign.
    auto value = [&](uint32_t field) {
      const int32_t magnitude = threshold + int32_t(field & uint32_t(threshold - 1));
      const int32_t negative = -int32_t((field >> signAt) & 1);
      return (magnitude ^ negative) - negative;
    };
    // Four flags of a quad: 1 puts the coefficient in front of the list as
    // a single, 0 makes it significant now. A coefficient is set at most
    // once, so its place still holds 0 when its quad is read. Four
    // coefficients take at most 4 * (1 + i) bits: one check covers them
    // while that fits the window.
    const uint32_t quadBits = 4 * (1 + i);
    // Always inlined: out of line it costs a call and the reader's state
    // through memory for every quad.
    auto decodeQuad = [&](int h) __attribute__((always_inline)) {
      const bool once = quadBits < kVexoWindowBits && bits.Ensure(quadBits);
      for (int j = h; j < h + 4; ++j) {
        if (!once) bits.Need(1 + i);
        const uint32_t w = bits.Peek();
        const int32_t later = int32_t(w & 1);
        const int32_t keep = -later;  // all ones: the place keeps its value
        int16_t& place = block[kTreeOrderPosition[j & 63]];
        place = int16_t((place & keep) | (value(w >> 1) & ~keep));
        bits.Skip(1 + (i & uint32_t(~keep)));
        if (list.first > 0) {
          list.e[list.first - 1] = Entry(j, kListSingle);
          list.first -= later;
        }
      }
    };
    // Entries that left the list (0) are never seen again: close the gaps
    // first, keeping the order and the end, so that the walk meets none of
    // the finished entries of earlier planes.
    {
      int to = list.end - 1;
      for (int k = list.end - 1; k >= list.first; --k) {
        const uint8_t v = list.e[k];
        list.e[to] = v;
        to -= v != 0;
      }
      list.first = to + 1;
    }
    const int walkFirst = list.first;
    for (int idx = walkFirst; idx < list.end; ++idx) {
      const uint8_t entry = list.e[idx];
      if ((entry & 3) == kListSingle) {
        // A run of singles, one flag each; a single leaves the list once it
        // is significant. Flags of 0 leave their singles as they are, so a
        // row of them is passed over at once; each 1 (or the flag after 15
        // zeros) is read on its own.
        int runEnd = idx + 1;
        while (runEnd < list.end && (list.e[runEnd] & 3) == kListSingle) ++runEnd;
        for (;;) {
          bits.Need(16);
          const int zeros = std::countr_zero(bits.Peek() | 0x8000u);
          const int passed = zeros < runEnd - idx ? zeros : runEnd - idx;
          bits.Skip(uint32_t(passed));
          idx += passed;
          if (idx == runEnd) break;
          bits.Need(1 + i);
          const uint32_t w = bits.Peek();
          const int32_t now = -int32_t(w & 1);  // all ones: significant now
          const uint8_t single = list.e[idx];
          int16_t& place = block[kTreeOrderPosition[(single >> 2) & 63]];
          place = int16_t((value(w >> 1) & now) | (place & ~now));
          bits.Skip(1 + (i & uint32_t(now)));
          list.e[idx] = uint8_t(single & ~now);
          if (++idx == runEnd) break;
        }
        idx = runEnd - 1;
        continue;
      }
      WalkQuadEntry(
          list, idx, [&] { return bits.Bit() == 1; }, decodeQuad);
    }
  }
  *reader = bits.r;
}

}  // namespace

void ReadDctCoefficients(int16_t block[64], VexoBitReader* reader) {
  // Position 0 (tree number 0) holds the DC; every other one starts at 0.
  std::memset(block + 1, 0, 63 * sizeof(int16_t));
  ReadDctCoefficientsFrom(block, reader);
}

// A refinement bit of 0 leaves its value unchanged and is not an update;
// only a 1 (the value moves away from 0) and each newly significant value
// count toward the update count.
void ReadResidue(int16_t values[64], VexoBitReader* source, uint32_t updateCount) {
  VexoBitReader local = *source;
  VexoBitReader* reader = &local;
  int32_t magnitude[64] = {};
  bool negative[64] = {};
  uint8_t significant[64];
  int significantCount = 0;
  const uint32_t top = VexoBitRead(reader, 3);
  const uint32_t limit = (updateCount & 127) + 1;
  uint32_t updates = 0;
  WorkList list;
  for (uint8_t v : {Entry(4, kListQuadPlus), Entry(24, kListQuadPlus), Entry(44, kListQuadPlus), Entry(0, kListQuad)}) {
    list.Append(v);
  }
  bool stop = false;
  for (int32_t plane = int32_t(top); plane >= 0 && !stop; --plane) {
    const int32_t step = int32_t(1) << plane;
    const int refineCount = significantCount;
    for (int j = 0; j < refineCount && !stop; ++j) {
      if (VexoBitRead(reader, 1) == 1) {
        magnitude[significant[j]] += step;
        stop = ++updates >= limit;
      }
    }
    auto becomeSignificant = [&](int h) {
      h &= 63;
      negative[h] = VexoBitRead(reader, 1) != 0;
      magnitude[h] = step;
      if (significantCount < 64) significant[significantCount++] = uint8_t(h);
      stop = ++updates >= limit;
    };
    auto decodeQuad = [&](int h) {
      for (int j = h; j < h + 4 && !stop; ++j) {
        if (VexoBitRead(reader, 1) == 1) {
          list.PutInFront(Entry(j, kListSingle));
        } else {
          becomeSignificant(j);
        }
      }
    };
    const int walkFirst = list.first;
    for (int idx = walkFirst; idx < list.end && !stop; ++idx) {
      // A single takes one flag: 1 makes it significant and takes it out.
      if ((list.e[idx] & 3) == kListSingle) {
        if (VexoBitRead(reader, 1) == 1) {
          const int h = list.e[idx] >> 2;
          list.e[idx] = 0;
          becomeSignificant(h);
        }
        continue;
      }
      WalkQuadEntry(
          list, idx, [&] { return !stop && VexoBitRead(reader, 1) == 1; }, decodeQuad);
    }
  }
  *source = local;
  for (int k = 0; k < 64; ++k) values[k] = int16_t(negative[k] ? -magnitude[k] : magnitude[k]);
}

void AddResidue(uint8_t* out, const uint8_t* prediction, int pitch, VexoBitReader* reader, uint32_t updateCount,
                int predictionPitch) {
  int16_t values[64];
  ReadResidue(values, reader, updateCount);
  int16_t byPosition[64];
  for (int k = 0; k < 64; ++k) byPosition[kTreeOrderPosition[k]] = values[k];
  for (int r = 0; r < 8; ++r) {
    uint8_t row[8];
    std::memcpy(row, prediction + r * predictionPitch, 8);
    for (int c = 0; c < 8; ++c) row[c] = uint8_t(row[c] + byPosition[r * 8 + c]);
    std::memcpy(out + r * pitch, row, 8);
  }
}
