/*
 * Turns lists of blocks into a plane's bit stream: the symbol code headers first, then strip by
 * strip the bundle chunks that start there, followed by that strip's own payload bits.
 * WriteTestPlane works in two passes. The first sorts the blocks' values into per-bundle lists and
 * payloads for each strip, because a chunk may gather items from later strips; the second decides
 * where chunks begin and codes them. The coefficient and residue writers keep a changing list of
 * value groups whose order fixes the order of the bits. The colour context lives on from chunk to
 * chunk, so chunks must be coded in stream order.
 */
#include "tests/support/plane_test_writer.h"

#include <algorithm>
#include <cstdlib>

#include "format/plane_bitstream.h"

// The lowest bit goes in first, so Put(6, 3) appends 0, 1, 1. Higher bits of value are dropped, so
// callers keep values within the width; bits may be at most 32, since a wider shift is undefined.
void TestBitWriter::Put(uint32_t value, uint32_t bits) {
  for (uint32_t i = 0; i < bits; ++i) bits_.push_back(uint8_t((value >> i) & 1));
  bitCount_ += bits;
}

void TestBitWriter::Append(const TestBitWriter& other) {
  bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end());
  bitCount_ += other.bitCount_;
}

std::vector<uint8_t> TestBitWriter::Bytes() const {
  // Rounds up to whole 32-bit words: 33 bits give (33 + 31) / 32 * 4 = 8 bytes, and an empty
  // writer gives none. Bit 9 lands in byte 1 at position 1.
  std::vector<uint8_t> out((bitCount_ + 31) / 32 * 4, 0);
  for (size_t i = 0; i < bits_.size(); ++i) out[i / 8] |= uint8_t(bits_[i] << (i % 8));
  return out;
}

namespace {

// The pair runs and merge choices that give `order` under `depth` levels.
struct MergedBits {
  // In stream order: eight pair choices, then the merge choices level by level.
  std::vector<uint8_t> bits;
  // The order those bits really produce, which equals the wanted one when depth is 3.
  std::array<uint8_t, 16> result;
};

// Works backwards from the wanted order: sorting by rank shows which side each merge step must
// have taken. The order must hold all 16 symbols once, or some ranks stay unset. Depth is 0 to 3;
// below 3 the wanted order holds only inside each run of 2 << depth symbols, and the runs
// themselves stay in place.
MergedBits DeriveMerged(const std::array<uint8_t, 16>& order, int depth) {
  int rank[16];
  for (int k = 0; k < 16; ++k) rank[order[k]] = k;
  MergedBits m;
  std::vector<std::vector<uint8_t>> runs;
  for (int p = 0; p < 8; ++p) {
    const bool swap = rank[2 * p + 1] < rank[2 * p];
    m.bits.push_back(swap);
    runs.push_back(swap ? std::vector<uint8_t>{uint8_t(2 * p + 1), uint8_t(2 * p)}
                        : std::vector<uint8_t>{uint8_t(2 * p), uint8_t(2 * p + 1)});
  }
  for (int level = 0; level < depth; ++level) {
    std::vector<std::vector<uint8_t>> next;
    for (size_t j = 0; j < runs.size(); j += 2) {
      const auto& a = runs[j];
      const auto& b = runs[j + 1];
      std::vector<uint8_t> merged(a);
      merged.insert(merged.end(), b.begin(), b.end());
      std::sort(merged.begin(), merged.end(), [&](uint8_t x, uint8_t y) { return rank[x] < rank[y]; });
      // One bit per step, 1 for the second run, until either run is used up; the rest follows
      // without bits. Runs {0,1} and {3,2} wanted as 3,0,1,2 give 1,0,0, and the final 2 costs
      // nothing.
      size_t ia = 0, ib = 0;
      for (uint8_t s : merged) {
        if (ia == a.size() || ib == b.size()) break;
        const bool fromB = std::find(b.begin(), b.end(), s) != b.end();
        m.bits.push_back(fromB);
        (fromB ? ib : ia)++;
      }
      next.push_back(merged);
    }
    runs = next;
  }
  int k = 0;
  for (const auto& run : runs)
    for (uint8_t s : run) m.result[k++] = s;
  return m;
}

void WriteCodeHeader(TestBitWriter& w, const SymbolCodeSpec& spec) {
  w.Put(spec.table, 4);
  if (spec.table == 0) return;
  if (!spec.merged) {
    // The 3-bit field holds the count less one, so an empty list cannot be written and becomes the
    // single symbol 0. EffectiveOrder makes the same replacement; the two must agree or symbols
    // are coded by another order than the header gives.
    std::vector<uint8_t> listed = spec.listed.empty() ? std::vector<uint8_t>{0} : spec.listed;
    w.Put(1, 1);
    w.Put(uint32_t(listed.size() - 1), 3);
    for (uint8_t s : listed) w.Put(s, 4);
    return;
  }
  w.Put(0, 1);
  w.Put(spec.depth, 2);
  for (uint8_t b : DeriveMerged(spec.order, spec.depth).bits) w.Put(b, 1);
}

// The code word belongs to the position in the order, not to the symbol, so symbols near the front
// get the table's first codes. A value above 15 is found nowhere and aborts the test.
void WriteSymbol(TestBitWriter& w, const SymbolCodeSpec& spec, const std::array<uint8_t, 16>& order, uint32_t s) {
  for (int k = 0; k < 16; ++k) {
    if (order[k] == s) {
      w.Put(kSymbolCodeWord[spec.table][k], kSymbolCodeLength[spec.table][k]);
      return;
    }
  }
  std::abort();
}

int BitLength(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

}  // namespace

std::array<uint8_t, 16> SymbolCodeSpec::EffectiveOrder() const {
  std::array<uint8_t, 16> out;
  for (int k = 0; k < 16; ++k) out[k] = uint8_t(k);
  if (table == 0) return out;
  if (merged) return DeriveMerged(order, depth).result;
  // Listed symbols come first, repeats dropped, then the unlisted ones in rising order: {5, 2}
  // gives 5, 2, 0, 1, 3, 4, 6 and so on.
  std::vector<uint8_t> l = listed.empty() ? std::vector<uint8_t>{0} : listed;
  bool used[16] = {};
  int n = 0;
  for (uint8_t s : l) {
    if (!used[s]) out[n++] = s;
    used[s] = true;
  }
  for (int s = 0; s < 16; ++s)
    if (!used[s]) out[n++] = uint8_t(s);
  return out;
}

// ---------------------------------------------------------------- lists

namespace {

struct TestList {
  std::vector<int> e;  // tree * 4 + kind; -1 removed
  size_t first = 0;
};

bool AnyAtLeast(const int* mag, int from, int count, int threshold) {
  for (int j = from; j < from + count; ++j)
    if (mag[j] >= threshold) return true;
  return false;
}

// An entry packs the first tree index above two bits of kind. The default kind spans 20 values:
// its own four and the sixteen after them.
bool EntrySignificant(int entry, const int* mag, const bool* done, int threshold) {
  const int h = entry >> 2;
  switch (entry & 3) {
    case kListSingle: return mag[h] >= threshold;
    case kListQuad: return AnyAtLeast(mag, h, 4, threshold);
    case kListSixteen: return AnyAtLeast(mag, h, 16, threshold);
    default: return AnyAtLeast(mag, h, 20, threshold);
  }
}

}  // namespace

// Codes magnitudes from the highest bit plane down, going from groups to single values. A value is
// written whole, with its sign, in the plane where it first reaches the threshold, and is not
// visited again.
void WriteTestCoefficients(TestBitWriter& w, const std::array<int16_t, 64>& byPosition) {
  int mag[64] = {};
  bool negative[64] = {};
  int maxMag = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = byPosition[kTreeOrderPosition[k]];
    mag[k] = std::abs(v);
    negative[k] = v < 0;
    maxMag = std::max(maxMag, mag[k]);
  }
  // The count of planes goes into 4 bits, so magnitudes may reach 32767. With no nonzero value the
  // count 0 is the entire block.
  const int planes = BitLength(uint32_t(maxMag));
  w.Put(uint32_t(planes), 4);
  if (planes == 0) return;
  // Three groups of 20 starting at 4, 24 and 44 plus the singles 1 to 3 cover indices 1 to 63 once
  // each; index 0 is left out, as the DC travels in a bundle.
  std::vector<int> list = {4 * 4 + kListQuadPlus, 24 * 4 + kListQuadPlus, 44 * 4 + kListQuadPlus,
                           1 * 4 + kListSingle,   2 * 4 + kListSingle,    3 * 4 + kListSingle};
  bool done[64] = {};
  for (int i = planes; i >= 1; --i) {
    const int threshold = 1 << (i - 1);
    std::vector<int> front;
    auto significant = [&](int h) {
      // The value was below the threshold of the plane before, so what is left after subtracting
      // fits i - 1 bits. Magnitude 5 is met at threshold 4 and written as 1 in two bits, then its
      // sign.
      w.Put(uint32_t(mag[h] - threshold), uint32_t(i - 1));
      w.Put(negative[h], 1);
      done[h] = true;
    };
    // The flag here is the reverse of the list's: 1 means still below the threshold. Such values
    // wait in front for the next plane and are not tested again in this one.
    auto quad = [&](int h) {
      for (int j = h; j < h + 4; ++j) {
        if (mag[j] < threshold) {
          w.Put(1, 1);
          front.push_back(j * 4 + kListSingle);
        } else {
          w.Put(0, 1);
          significant(j);
        }
      }
    };
    for (size_t idx = 0; idx < list.size(); ++idx) {
      // A split entry is replaced in place and tested again at once, while -1 ends the loop and
      // marks a dead slot. Appended quads are reached in this same plane because the outer loop
      // reads the size anew; indexing is needed since push_back may move the elements.
      while (list[idx] >= 0) {
        const bool sig = EntrySignificant(list[idx], mag, done, threshold);
        w.Put(sig, 1);
        if (!sig) break;
        const int h = list[idx] >> 2;
        switch (list[idx] & 3) {
          case kListSingle: significant(h); list[idx] = -1; break;
          case kListQuad: list[idx] = -1; quad(h); break;
          case kListQuadPlus: list[idx] = (h + 4) * 4 + kListSixteen; quad(h); break;
          default:
            list[idx] = h * 4 + kListQuad;
            for (int q = 1; q < 4; ++q) list.push_back((h + 4 * q) * 4 + kListQuad);
            break;
        }
      }
    }
    // Put in front: the last one put comes first.
    std::vector<int> next(front.rbegin(), front.rend());
    next.insert(next.end(), list.begin(), list.end());
    list = next;
  }
}

namespace {

// Walks the residue coding; with a writer, writes it, and stops after
// `limit` updates. Returns the updates made.
uint32_t ResidueWalk(TestBitWriter* w, const std::array<int, 64>& values, uint32_t limit, int top) {
  int mag[64];
  for (int k = 0; k < 64; ++k) mag[k] = std::abs(values[k]);
  auto put = [&](uint32_t v, uint32_t n) {
    if (w) w->Put(v, n);
  };
  put(uint32_t(top), 3);
  std::vector<int> list = {4 * 4 + kListQuadPlus, 24 * 4 + kListQuadPlus, 44 * 4 + kListQuadPlus, 0 * 4 + kListQuad};
  std::vector<int> sig;
  bool done[64] = {};
  uint32_t updates = 0;
  for (int plane = top; plane >= 0; --plane) {
    const int step = 1 << plane;
    // The size is taken before the plane adds new values, so those are refined from the next plane
    // on and not twice in this one.
    const size_t refine = sig.size();
    for (size_t j = 0; j < refine; ++j) {
      const bool bit = (mag[sig[j]] & step) != 0;
      put(bit, 1);
      if (bit && ++updates >= limit) return updates;
    }
    std::vector<int> front;
    bool stop = false;
    auto become = [&](int h) {
      put(values[h] < 0, 1);
      sig.push_back(h);
      done[h] = true;
      stop = ++updates >= limit;
    };
    auto quad = [&](int h) {
      for (int j = h; j < h + 4 && !stop; ++j) {
        if (mag[j] < step) {
          put(1, 1);
          front.push_back(j * 4 + kListSingle);
        } else {
          put(0, 1);
          become(j);
        }
      }
    };
    for (size_t idx = 0; idx < list.size() && !stop; ++idx) {
      while (!stop && list[idx] >= 0) {
        const bool s = EntrySignificant(list[idx], mag, done, step);
        put(s, 1);
        if (!s) break;
        const int h = list[idx] >> 2;
        switch (list[idx] & 3) {
          case kListSingle: list[idx] = -1; become(h); break;
          case kListQuad: list[idx] = -1; quad(h); break;
          case kListQuadPlus: list[idx] = (h + 4) * 4 + kListSixteen; quad(h); break;
          default:
            list[idx] = h * 4 + kListQuad;
            for (int q = 1; q < 4; ++q) list.push_back((h + 4 * q) * 4 + kListQuad);
            break;
        }
      }
    }
    if (stop) return updates;
    std::vector<int> next(front.rbegin(), front.rend());
    next.insert(next.end(), list.begin(), list.end());
    list = next;
  }
  return updates;
}

int ResidueTop(const std::array<int, 64>& values) {
  // Starting at 1 gives an all-zero residue top plane 0 instead of -1.
  int maxMag = 1;
  for (int v : values) maxMag = std::max(maxMag, std::abs(v));
  return BitLength(uint32_t(maxMag)) - 1;
}

}  // namespace

uint32_t TestResidueUpdatesNeeded(const std::array<int, 64>& treeValues) {
  // A dry run without a writer and with a limit out of reach, so the count comes from the same
  // walk that later writes the bits.
  return ResidueWalk(nullptr, treeValues, 0xFFFFFFFFu, ResidueTop(treeValues));
}

uint32_t WriteTestResidue(TestBitWriter& w, const std::array<int, 64>& treeValues, uint32_t updateCount,
                          uint8_t top) {
  // The stream holds the update count less one, hence the added 1. A given top replaces the
  // derived one and must fit the 3-bit field.
  return ResidueWalk(&w, treeValues, updateCount + 1, top == 0xFF ? ResidueTop(treeValues) : top);
}

// ---------------------------------------------------------------- planes

namespace {

// What one strip adds to each bundle, and the bits that follow the strip's chunks directly.
struct StripItems {
  std::vector<int> items[kPlaneBundles];
  TestBitWriter payload;
};

void GatherBlock(const TestBlock& b, uint32_t strip, StripItems& s) {
  s.items[kBundleBlockTypes].push_back(b.mode);
  auto colours = [&] {
    for (uint8_t c : b.colours) s.items[kBundleColours].push_back(c);
  };
  auto patterns = [&] {
    for (uint8_t p : b.patterns) s.items[kBundlePatterns].push_back(p);
  };
  auto motion = [&] {
    s.items[kBundleMotionX].push_back(b.motionX);
    s.items[kBundleMotionY].push_back(b.motionY);
  };
  auto run = [&] {
    s.payload.Put(b.scan, 4);
    for (const auto& seg : b.segments) {
      s.payload.Put(seg.repeat, 1);
      s.items[kBundleRuns].push_back(int(seg.length) - 1);
    }
    colours();
  };
  auto dct = [&](int bundle) {
    s.items[bundle].push_back(b.dc);
    WriteTestCoefficients(s.payload, b.ac);
    s.payload.Put(b.level, 4);
  };
  switch (b.mode) {
    case 1:
      // A scaled block spans two strips. The odd strip repeats its block type alone; sub type and
      // contents are sent with the even one.
      if (strip % 2 == 0) {
        s.items[kBundleSubTypes].push_back(b.subType);
        switch (b.subType) {
          case 3: run(); break;
          case 5: dct(kBundleIntraDc); break;
          case 6: case 8: case 9: colours(); patterns(); break;
          default: break;
        }
      }
      break;
    case 2: motion(); break;
    case 3: run(); break;
    case 4: {
      motion();
      // An all-zero residue needs no update, yet the field cannot say so, so the need is raised to
      // 1 before one is taken off. Seven bits allow up to 128 updates.
      const uint32_t a = b.residueUpdates >= 0 ? uint32_t(b.residueUpdates)
                                                : std::max<uint32_t>(TestResidueUpdatesNeeded(b.residue), 1) - 1;
      s.payload.Put(a, 7);
      WriteTestResidue(s.payload, b.residue, a, b.residueTop);
      break;
    }
    case 5: dct(kBundleIntraDc); break;
    case 6: case 8: case 9: colours(); patterns(); break;
    case 7: motion(); dct(kBundleInterDc); break;
    default: break;
  }
}

struct ChunkWriter {
  const TestPlaneOptions& o;
  std::array<std::array<uint8_t, 16>, 16> highOrders;
  std::array<uint8_t, 16> orders[kPlaneBundles];
  // High half of the last colour written, which picks the code for the next high half. After 0x3A,
  // the 5 of 0x51 is coded with colourHigh[3].
  uint32_t context = 0;

  const SymbolCodeSpec& Spec(int b) const {
    switch (b) {
      case kBundleBlockTypes: return o.blockTypes;
      case kBundleSubTypes: return o.subTypes;
      case kBundleColours: return o.colourLow;
      case kBundlePatterns: return o.patterns;
      case kBundleMotionX: return o.motionX;
      case kBundleMotionY: return o.motionY;
      // The DC bundles end up here too, but they are written as plain bits and do not use the
      // order they get.
      default: return o.runs;
    }
  }
  void Sym(TestBitWriter& w, int b, uint32_t s) { WriteSymbol(w, Spec(b), orders[b], s); }
  void Colour(TestBitWriter& w, uint32_t c) {
    WriteSymbol(w, o.colourHigh[context], highOrders[context], c >> 4);
    WriteSymbol(w, o.colourLow, orders[kBundleColours], c & 15);
    context = c >> 4;
  }
  void Signed(TestBitWriter& w, int v, bool symbol, int b) {
    if (symbol) {
      Sym(w, b, uint32_t(std::abs(v)));
    } else {
      w.Put(uint32_t(std::abs(v)), 4);
    }
    if (v != 0) w.Put(v < 0, 1);
  }

  void Body(TestBitWriter& w, int b, const std::vector<int>& items) {
    const size_t n = items.size();
    // Items must not be empty, which WriteTestPlane sees to. A single item counts as all the same
    // and so becomes a fill chunk when those are on.
    const bool allSame = std::all_of(items.begin(), items.end(), [&](int v) { return v == items[0]; });
    const bool fill = o.fillChunks && allSame;
    switch (b) {
      case kBundleBlockTypes:
      case kBundleSubTypes: {
        w.Put(fill, 1);
        if (fill) {
          w.Put(uint32_t(items[0]), 4);
          break;
        }
        // Runs are measured against the last plain symbol, which starts as 0, so leading zeros can
        // be repeats at once. A chunk starting with 22 zeros becomes symbol 14 (12 copies), 13 (8
        // copies) and two plain zeros. A new value is first sent plainly, then repeated.
        int last = 0;
        for (size_t i = 0; i < n;) {
          size_t runLength = 0;
          while (i + runLength < n && items[i + runLength] == last) ++runLength;
          if (o.repeatSymbols && runLength >= 4) {
            static const int kCopies[4] = {32, 12, 8, 4};
            static const int kSymbol[4] = {15, 14, 13, 12};
            for (int r = 0; r < 4; ++r) {
              if (runLength >= size_t(kCopies[r])) {
                Sym(w, b, uint32_t(kSymbol[r]));
                i += size_t(kCopies[r]);
                break;
              }
            }
            continue;
          }
          if (items[i] >= 12) std::abort();  // only a fill chunk can hold it
          Sym(w, b, uint32_t(items[i]));
          last = items[i];
          ++i;
        }
        break;
      }
      case kBundleRuns:
        w.Put(fill, 1);
        if (fill) {
          w.Put(uint32_t(items[0]), 4);
        } else {
          for (int v : items) Sym(w, b, uint32_t(v));
        }
        break;
      case kBundleMotionX:
      case kBundleMotionY:
        w.Put(fill, 1);
        if (fill) {
          Signed(w, items[0], false, b);
        } else {
          for (int v : items) Signed(w, v, true, b);
        }
        break;
      case kBundlePatterns:
        // Patterns have no fill flag. Each row is sent low half first: 0x3A goes out as 10, then
        // 3.
        for (int v : items) {
          Sym(w, b, uint32_t(v & 15));
          Sym(w, b, uint32_t(v >> 4));
        }
        break;
      case kBundleColours:
        w.Put(fill, 1);
        if (fill) {
          Colour(w, uint32_t(items[0]));
        } else {
          for (int v : items) Colour(w, uint32_t(v));
        }
        break;
      default: {  // DC
        const bool isSigned = b == kBundleInterDc;
        if (isSigned) {
          w.Put(uint32_t(std::abs(items[0])), 10);
          if (items[0] != 0) w.Put(items[0] < 0, 1);
        } else {
          w.Put(uint32_t(items[0]), 11);
        }
        // Later values are differences in groups of up to eight sharing one width. For 100, 103,
        // 101 the differences 3 and -2 need width 2; each is sent as magnitude and, unless zero, a
        // sign. Width 0 stands for a group without change.
        for (size_t i = 1; i < n; i += 8) {
          const size_t group = std::min<size_t>(8, n - i);
          int width = 0;
          for (size_t g = 0; g < group; ++g) width = std::max(width, BitLength(uint32_t(std::abs(items[i + g] - items[i + g - 1]))));
          w.Put(uint32_t(width), 4);
          if (width == 0) continue;
          for (size_t g = 0; g < group; ++g) {
            const int diff = items[i + g] - items[i + g - 1];
            w.Put(uint32_t(std::abs(diff)), uint32_t(width));
            if (diff != 0) w.Put(diff < 0, 1);
          }
        }
        break;
      }
    }
  }
};

}  // namespace

std::vector<uint8_t> WriteTestPlane(uint32_t width, uint32_t height, const std::vector<std::vector<TestBlock>>& strips,
                                    const TestPlaneOptions& options) {
  TestBitWriter w;
  ChunkWriter cw{options, {}, {}, 0};
  for (int b = 0; b < kPlaneBundles; ++b) cw.orders[b] = cw.Spec(b).EffectiveOrder();
  for (int c = 0; c < 16; ++c) cw.highOrders[c] = options.colourHigh[c].EffectiveOrder();
  WriteCodeHeader(w, options.blockTypes);
  WriteCodeHeader(w, options.subTypes);
  for (const auto& spec : options.colourHigh) WriteCodeHeader(w, spec);
  WriteCodeHeader(w, options.colourLow);
  WriteCodeHeader(w, options.patterns);
  WriteCodeHeader(w, options.motionX);
  WriteCodeHeader(w, options.motionY);
  WriteCodeHeader(w, options.runs);

  const uint32_t stripCount = height / 8;
  std::vector<StripItems> items(stripCount);
  for (uint32_t s = 0; s < stripCount; ++s) {
    if (s < strips.size())
      for (const auto& block : strips[s]) GatherBlock(block, s, items[s]);
  }
  // Strips still covered by the bundle's current chunk, and bundles whose closing zero count is
  // already written.
  uint32_t remaining[kPlaneBundles] = {};
  bool finished[kPlaneBundles] = {};
  for (uint32_t s = 0; s < stripCount; ++s) {
    for (int b = 0; b < kPlaneBundles; ++b) {
      if (remaining[b] > 0 || finished[b]) {
        if (remaining[b] > 0) --remaining[b];
        continue;
      }
      std::vector<int> chunk;
      uint32_t covered = 0;
      // Empty strips are passed over until an item turns up, because a count of 0 ends the bundle
      // for good. With items in strips 0 and 3 and one strip per chunk, the second chunk starts at
      // strip 1 and covers three strips. One strip's items alone must stay within the chunk limit.
      for (uint32_t t = s; t < stripCount; ++t) {
        if ((covered >= options.stripsPerChunk && !chunk.empty()) ||
            chunk.size() + items[t].items[b].size() > BundleChunkLimit(b, width))
          break;
        chunk.insert(chunk.end(), items[t].items[b].begin(), items[t].items[b].end());
        ++covered;
      }
      // Strips after the last item belong to no chunk.
      while (covered > 0 && !chunk.empty() && items[s + covered - 1].items[b].empty()) --covered;
      w.Put(uint32_t(chunk.size()), BundleCountWidth(b, width));
      if (chunk.empty()) {
        finished[b] = true;
        continue;
      }
      cw.Body(w, b, chunk);
      remaining[b] = covered - 1;
    }
    w.Append(items[s].payload);
  }
  return w.Bytes();
}

std::vector<uint8_t> BuildTestFrame(const std::vector<uint8_t>* alpha, const std::vector<uint8_t>& y,
                                    const std::vector<uint8_t>* first, const std::vector<uint8_t>* second,
                                    bool yWord) {
  std::vector<uint8_t> out;
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  if (alpha) {
    // The size word is little-endian and counts its own four bytes, so a plane of 100 bytes is
    // announced as 104.
    word(uint32_t(alpha->size() + 4));
    out.insert(out.end(), alpha->begin(), alpha->end());
  }
  if (yWord) word(uint32_t(y.size() + 4));
  out.insert(out.end(), y.begin(), y.end());
  if (first) out.insert(out.end(), first->begin(), first->end());
  if (second) out.insert(out.end(), second->begin(), second->end());
  return out;
}
