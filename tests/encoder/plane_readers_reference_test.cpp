// The plane readers that take several bits at a time (the coefficient and
// residue readers on a register copy of the bit reader, the sign read with
// the magnitude, the symbol decoder's two-codes look-up) against the
// readers they replaced, kept here as written before: on random streams
// and on streams the encoder made, the same values come out and the same
// bits are consumed, past the end of the data too.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "encoder/plane_writer.h"
#include "encoder/quantise.h"
#include "format/coefficient_readers.h"
#include "format/idct.h"
#include "format/plane_bitstream.h"

namespace {

namespace reference {

// A list that grows both ways from slot 64, so entries never move while a walk is indexing them.
// Each position is put in front at most once, which needs no more than 64 slots there. At the
// back, the residue reader reaches 4 + 3 x 3 = 13 entries and the coefficient reader 6 + 9 = 15,
// within the 20 available.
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

// Packs the tree position into the upper six bits and the kind into the lower two, so position 63
// still fits a byte (63 x 4 + 3 = 255). The walks treat an entry of 0 as finished and read no bit
// for it.
uint8_t Entry(int tree, uint8_t kind) { return uint8_t(tree * 4 + kind); }

// One bit read at a time, straight on the caller's reader.
void ReadDctCoefficients(int16_t block[64], VexoBitReader* reader) {
  // Starts at 1 because the first coefficient is not part of this stream; the caller's value for
  // it stays.
  for (int k = 1; k < 64; ++k) block[kTreeOrderPosition[k]] = 0;
  const uint32_t planes = VexoBitRead(reader, 4);
  if (planes == 0) return;
  WorkList list;
  for (uint8_t v : {Entry(4, kListQuadPlus), Entry(24, kListQuadPlus), Entry(44, kListQuadPlus),
                    Entry(1, kListSingle), Entry(2, kListSingle), Entry(3, kListSingle)})
    list.Append(v);
  for (uint32_t i = planes; i >= 1; --i) {
    const int32_t threshold = int32_t(1) << (i - 1);
    auto setSignificant = [&](int h) {
      // The remaining low bits follow at once, so a coefficient is complete when found and is
      // never refined later. With i = 3 the threshold is 4; low bits of 2 give 6, and the sign bit
      // comes last. At most 15 planes keep the magnitude at or below 32767, which fits int16_t.
      const int32_t low = int32_t(VexoBitRead(reader, i - 1));
      const int32_t magnitude = threshold + low;
      const bool negative = VexoBitRead(reader, 1) != 0;
      block[kTreeOrderPosition[h & 63]] = int16_t(negative ? -magnitude : magnitude);
    };
    auto decodeQuad = [&](int h) {
      for (int j = h; j < h + 4; ++j) {
        // Here a 1 means not yet significant: the position goes in front as a single, to be tested
        // again in the next plane. A 0 makes it significant now.
        if (VexoBitRead(reader, 1) == 1)
          list.PutInFront(Entry(j, kListSingle));
        else
          setSignificant(j);
      }
    };
    // The start is fixed before the walk, so singles put in front during it wait for the next
    // plane. list.end is read afresh on each step, so quads appended by a split are still visited
    // in this one.
    const int walkFirst = list.first;
    for (int idx = walkFirst; idx < list.end; ++idx) {
      // An entry replaced in place is tested again in the same plane. The one at 4 first yields 4
      // to 7, becomes a sixteen at 8, and then splits into quads at 8, 12, 16 and 20, covering
      // positions 4 to 23.
      while (list.e[idx] != 0 && VexoBitRead(reader, 1) == 1) {
        const int h = list.e[idx] >> 2;
        const uint8_t kind = list.e[idx] & 3;
        if (kind == kListSingle) {
          setSignificant(h);
          list.e[idx] = 0;
        } else if (kind == kListQuad) {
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
  }
}

void ReadResidue(int16_t values[64], VexoBitReader* reader, uint32_t updateCount) {
  int32_t magnitude[64] = {};
  bool negative[64] = {};
  uint8_t significant[64];
  int significantCount = 0;
  const uint32_t top = VexoBitRead(reader, 3);
  // The limit runs from 1 to 128: an updateCount of 0 still allows one update.
  const uint32_t limit = (updateCount & 127) + 1;
  uint32_t updates = 0;
  WorkList list;
  for (uint8_t v : {Entry(4, kListQuadPlus), Entry(24, kListQuadPlus), Entry(44, kListQuadPlus), Entry(0, kListQuad)})
    list.Append(v);
  bool stop = false;
  for (int32_t plane = int32_t(top); plane >= 0 && !stop; --plane) {
    const int32_t step = int32_t(1) << plane;
    const int refineCount = significantCount;
    // Refinement comes before the walk, so a value found in this plane gets its first extra bit in
    // the next. Found at plane 2 it is 4; a 1 at plane 1 makes it 6 and a 1 at plane 0 makes it 7.
    // Only 1 bits count as updates.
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
      // Once the limit is reached, every loop tests stop before it reads, so the last bit consumed
      // is the sign of the final update.
      stop = ++updates >= limit;
    };
    auto decodeQuad = [&](int h) {
      for (int j = h; j < h + 4 && !stop; ++j) {
        if (VexoBitRead(reader, 1) == 1)
          list.PutInFront(Entry(j, kListSingle));
        else
          becomeSignificant(j);
      }
    };
    const int walkFirst = list.first;
    for (int idx = walkFirst; idx < list.end && !stop; ++idx) {
      while (!stop && list.e[idx] != 0 && VexoBitRead(reader, 1) == 1) {
        const int h = list.e[idx] >> 2;
        const uint8_t kind = list.e[idx] & 3;
        if (kind == kListSingle) {
          list.e[idx] = 0;
          becomeSignificant(h);
        } else if (kind == kListQuad) {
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
  }
  for (int k = 0; k < 64; ++k) values[k] = int16_t(negative[k] ? -magnitude[k] : magnitude[k]);
}

// A code read bit by bit: the first of the table's codes that the bits start with.
uint32_t DecodeSymbol(VexoBitReader* r, const SymbolCode& code) {
  const uint32_t bits = VexoBitPeek(r, kSymbolCodeMaxLength[code.table]);
  for (int k = 0; k < 16; ++k) {
    const uint32_t len = kSymbolCodeLength[code.table][k];
    // The first bit of a code is its lowest, so a code of length 3 is compared under the mask 7.
    // Peeking consumes nothing; only the matched length is skipped.
    if ((bits & ((1u << len) - 1)) == kSymbolCodeWord[code.table][k]) {
      VexoBitSkip(r, len);
      return code.order[k];
    }
  }
  ADD_FAILURE() << "no code of table " << int(code.table) << " fits " << bits;
  return 0;
}

}  // namespace reference

// The end comes from length and not from the vector's size, which lets a test cut a stream short.
VexoBitReader ReaderOver(const std::vector<uint8_t>& data, size_t length) {
  VexoBitReader r;
  VexoBitReaderInit(&r, data.data(), data.data() + length);
  return r;
}

// Lays each word out lowest byte first: 0x04030201 becomes 01 02 03 04. The result is therefore a
// multiple of four bytes long.
std::vector<uint8_t> Bytes(VexoBitWriter& w) {
  const auto& words = w.Words();
  std::vector<uint8_t> out(words.size() * 4, 0);
  for (size_t i = 0; i < words.size(); ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(words[i] >> (8 * k));
  return out;
}

// Reads a run of coefficient and residue blocks both ways from the same
// data and compares every value and the bits consumed after each block.
void ExpectSameBlocks(const std::vector<uint8_t>& data, size_t length, uint32_t seed, const char* what) {
  std::mt19937 rng(seed);
  // Both readers carry on through all twelve blocks without a reset, so each block starts from the
  // state the previous one left. The assertions leave only this helper; the calling test goes on
  // to its next stream.
  VexoBitReader fast = ReaderOver(data, length), slow = ReaderOver(data, length);
  for (int block = 0; block < 12; ++block) {
    const bool residue = rng() % 3 == 0;
    int16_t got[64], want[64];
    if (residue) {
      const uint32_t updates = rng() % 128;
      ReadResidue(got, &fast, updates);
      reference::ReadResidue(want, &slow, updates);
    } else {
      // Slot 0 is not written by the coefficient readers, so both copies get the same value first.
      // This keeps the comparison of all 64 defined and shows a reader that touches the slot.
      got[0] = want[0] = 77;
      ReadDctCoefficients(got, &fast);
      reference::ReadDctCoefficients(want, &slow);
    }
    for (int k = 0; k < 64; ++k)
      ASSERT_EQ(got[k], want[k]) << what << " seed " << seed << ", block " << block << " value " << k;
    ASSERT_EQ(VexoBitConsumed(&fast), VexoBitConsumed(&slow)) << what << " seed " << seed << ", block " << block;
    ASSERT_EQ(VexoBitOverran(&fast), VexoBitOverran(&slow));
    ASSERT_EQ(VexoBitEndWord(&fast), VexoBitEndWord(&slow));
  }
}

TEST(PlaneReadersAgainstReference, RandomStreamsGiveTheSameBlocks) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data(512);
  for (uint32_t trial = 0; trial < 4000; ++trial) {
    // Dense ones, sparse ones (mostly zero bits end significance walks
    // early) and short ones that run past the end.
    const uint32_t kind = trial % 3;
    for (auto& b : data) b = uint8_t(kind == 1 ? (rng() % 4 == 0 ? rng() : 0) : rng());
    // Short streams have 0 to 23 bytes for twelve blocks, the others up to 511, so an empty stream
    // occurs as well.
    const size_t length = kind == 2 ? rng() % 24 : rng() % data.size();
    ExpectSameBlocks(data, length, trial, "random");
  }
}

TEST(PlaneReadersAgainstReference, EncoderMadeBlocksGiveTheSameBlocks) {
  std::mt19937 rng(5);
  for (uint32_t round = 0; round < 1500; ++round) {
    VexoBitWriter w;
    const int spread = 1 << (round % 12);
    // A coefficient is drawn with a chance of density / 64, from one in 64 up to all of them, and
    // lies within plus or minus spread before the clamp.
    const int density = 1 + int(round % 64);
    for (int block = 0; block < 12; ++block) {
      int16_t q[64] = {};
      for (int i = 1; i < 64; ++i) {
        if (int(rng() % 64) >= density) continue;
        q[i] = int16_t(int(rng() % (2 * spread + 1)) - spread);
        if (q[i] > kQuantisedLimit) q[i] = kQuantisedLimit;
        if (q[i] < -kQuantisedLimit) q[i] = -kQuantisedLimit;
      }
      WriteDctBlock(q, &w);
    }
    const std::vector<uint8_t> bytes = Bytes(w);
    // The readers meet residue blocks here too: these read the coefficient
    // bits with the residue rules, which both forms must take alike.
    ExpectSameBlocks(bytes, bytes.size(), round, "encoder-made");
  }
}

TEST(PlaneReadersAgainstReference, SymbolRunsGiveTheSameSymbols) {
  std::mt19937 rng(9);
  std::vector<uint8_t> data(64);
  for (uint32_t trial = 0; trial < 6000; ++trial) {
    SymbolCode code;
    code.table = uint8_t(trial % 16);
    // Shuffling the identity keeps order a permutation, so each of the 16 symbols belongs to
    // exactly one code.
    for (int k = 0; k < 16; ++k) code.order[k] = uint8_t(k);
    std::shuffle(code.order, code.order + 16, rng);
    for (auto& b : data) b = uint8_t(rng());
    const size_t length = rng() % data.size();
    VexoBitReader fast = ReaderOver(data, length), slow = ReaderOver(data, length), single = fast;
    const uint32_t count = rng() % 90;
    // One byte beyond the run acts as a guard, and it exists even when count is 0.
    std::vector<uint8_t> got(count + 1, 0xEE);
    DecodeSymbols(&fast, code, got.data(), count);
    ASSERT_EQ(got[count], 0xEE) << "wrote past the count";
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t want = reference::DecodeSymbol(&slow, code);
      ASSERT_EQ(got[i], want) << "table " << int(code.table) << ", symbol " << i;
      ASSERT_EQ(DecodeSymbol(&single, code), want) << "table " << int(code.table) << ", symbol " << i;
    }
    ASSERT_EQ(VexoBitConsumed(&fast), VexoBitConsumed(&slow));
    ASSERT_EQ(VexoBitConsumed(&single), VexoBitConsumed(&slow));
  }
}

}  // namespace
