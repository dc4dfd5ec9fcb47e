/*
 * Codes one plane in two passes and rebuilds it on the way as the reference for the next frame.
 * The first pass works strip by strip, one row of 8x8 blocks each: it sorts the values of every
 * block into bundles by kind, puts coefficient bits into the strip's own payload and stores the
 * rebuilt pixels. The second pass joins the strips in order, chooses symbol codes from the counted
 * values and writes each bundle in chunks ahead of the strip that first needs them. The call order
 * is begin, each strip once, finish after the last strip has returned, then end. Strips may run on
 * several threads because they share read-only input, while finish runs alone and touches the
 * shared bundles.
 */
#include "encoder/plane_writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "encoder/block_candidates.h"
#include "encoder/block_cost.h"
#include "encoder/fdct.h"
#include "encoder/plane_writer_scaled.h"
#include "encoder/quantise.h"
#include "encoder/rate_control.h"
#include "format/idct.h"
#include "format/plane_bitstream.h"

// The coefficient walk by itself; DctPayload runs the same walk and adds the level after it.
void WriteDctBlock(const int16_t coefficients[64], VexoBitWriter* out) {
  WalkCoefficientBlock(coefficients, *out);
}

// ---------------------------------------------------------------- plane

namespace {

// A chunk is closed at the end of the strip in which it reaches this many items, so chunks end on
// strip boundaries and are usually longer. With 300 items a strip, the first chunk closes after
// the second strip, at 600.
constexpr uint32_t kChunkCloseItems = 512;

// One kind of value over the whole plane, with the state of both passes. A bundle is filled by
// Count in strip order and then written by WriteChunk; the two must walk the items with the same
// rules, or the codes are chosen for other symbols than those written.
struct Bundle {
  std::vector<int16_t> items;
  std::vector<uint32_t> chunkEnds;  // item index after each chunk
  uint32_t chunkStart = 0;
  // First-pass statistics.
  uint32_t counts[16] = {};
  uint32_t highCounts[16][16] = {};  // colours: [context][high nibble]
  // Value and length of the open run, used by the two type bundles. Zero is the value assumed
  // before the first item, so leading zeros count as repeats.
  int32_t last = 0;
  uint32_t repeat = 0;
  // High nibble of the colour before, which selects the code table of the next high nibble. Both
  // passes use it, so it has to start at 0 in each.
  uint32_t context = 0;
  // Second pass.
  uint8_t code[16] = {}, length[16] = {};
  uint8_t highCode[16][16] = {}, highLength[16][16] = {};
  // Bits spent on the bundle's chunks, their count fields included; FeedModel turns them into
  // rates.
  uint64_t bits = 0;
};

// Counts an open run with the same splits Repeat writes: symbols 15, 14, 13 and 12 stand for 32,
// 12, 8 and 4 repeats, so they cannot stand for a type. The tests are strict, so a run always ends
// in one to four plain symbols: 40 repeats become one 15, one 12 and four times the value. An
// empty run adds nothing.
void FlushRepeat(Bundle& b) {
  uint32_t n = b.repeat;
  while (n > 32) { ++b.counts[15]; n -= 32; }
  while (n > 12) { ++b.counts[14]; n -= 12; }
  while (n > 8) { ++b.counts[13]; n -= 8; }
  while (n > 4) { ++b.counts[12]; n -= 4; }
  b.counts[b.last & 15] += n;
  b.repeat = 0;
}

// Mode of each block after checking the choices against the format's
// limits; the half-resolution area kinds mark the four blocks of an area.
enum : uint8_t { kAreaTop = 16, kAreaCovered = 17, kAreaLower = 18 };

// The kinds AreaTop can code; an area with another sub type is refused by Classify. Both lists
// must change together.
inline bool WritableSubType(uint32_t t) { return t == 3 || t == 5 || t == 6 || t == 8 || t == 9; }

// One strip's first pass: its items of every bundle and its payload bits.
// A cache line of its own: the threads on neighbouring strips would
// otherwise share the lines of their vectors' ends.
struct alignas(64) StripWork {
  std::vector<int16_t> items[kPlaneBundles];
  VexoBitWriter payload;
};

// Holds the borrowed inputs and the coding state of one plane. The caller keeps the choices, the
// source and both reference planes alive until Finish has returned. The reconstruction must not be
// the previous plane, since motion reads previous rows that other strips would be overwriting.
class PlaneEncoder {
 public:
  PlaneEncoder(const BlockChoice* choices, const uint8_t* source, uint8_t* recon, const uint8_t* previous,
               uint32_t width, uint32_t height, const IdctRoutines* idct)
      : choices_(choices), source_(source), recon_(recon), previous_(previous), width_(width), height_(height),
        columns_(width / 8), strips_(height / 8), idct_(idct) {}

  // Before the strips: every block's mode.
  void Begin() {
    // Modes are settled before the first strip starts, because an area reaches into the strip
    // below and that strip must already know which blocks are taken.
    Classify();
    work_.resize(strips_);
  }
  uint32_t Strips() const { return strips_; }

  // The first pass of one strip; false when memory ran out.
  bool Strip(uint32_t s) {
    try {
      // Items are appended, so running the same strip twice would double them. The exception is
      // caught here so that it does not leave a worker thread.
      FirstPassStrip(s, work_[s]);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // After every strip: the statistics, the symbol codes and the stream.
  uint32_t Finish(uint8_t* out, uint32_t capacity, PlaneRateModel* model, PlaneCodeReport* report) {
    // Item counts of each strip and bundle, kept because the strip vectors are released below and
    // the second pass still needs to know how much each strip consumes.
    stripItems_.assign(size_t(strips_) * kPlaneBundles, 0);
    for (uint32_t s = 0; s < strips_; ++s) {
      StripWork& sw = work_[s];
      for (int b = 0; b < kPlaneBundles; ++b) {
        Bundle& bu = bundles_[b];
        for (const int16_t v : sw.items[b]) Count(b, v);
        stripItems_[size_t(s) * kPlaneBundles + b] = uint32_t(sw.items[b].size());
        // Swapping with an empty vector gives the memory back at once, where clear() would keep
        // the capacity while the bundles grow.
        std::vector<int16_t>().swap(sw.items[b]);
        if (b == kBundleBlockTypes || b == kBundleSubTypes) FlushRepeat(bu);
        if (bu.items.size() - bu.chunkStart >= kChunkCloseItems) {
          bu.chunkEnds.push_back(uint32_t(bu.items.size()));
          bu.chunkStart = uint32_t(bu.items.size());
          // WriteChunk starts every chunk from value 0, so the counting does too. The colour
          // context is not reset here, as it runs on across chunks in both passes.
          bu.last = 0;
        }
      }
    }
    // What is left after the last strip becomes a final chunk, however short. No empty chunk is
    // ever recorded, which lets WriteChunk read its first item without a check.
    for (Bundle& bu : bundles_)
      if (bu.items.size() > bu.chunkStart) bu.chunkEnds.push_back(uint32_t(bu.items.size()));

    // Symbol codes, in header order.
    VexoBitWriter& w = out_;
    ChosenSymbolCode* rep = report ? report->codes : nullptr;
    // The index is the place in the report: 0 and 1 for the types, 2 to 17 for the colour high
    // nibbles by context, 18 for the low nibble, then patterns, the two motion axes and runs. The
    // DC bundles get no code, as their values are written with plain bit widths.
    auto choose = [&](const uint32_t* counts, uint8_t* code, uint8_t* length, int index) {
      ChooseHuffmanTree(&w, counts, code, length, rep ? rep + index : nullptr);
    };
    choose(bundles_[kBundleBlockTypes].counts, bundles_[kBundleBlockTypes].code, bundles_[kBundleBlockTypes].length, 0);
    choose(bundles_[kBundleSubTypes].counts, bundles_[kBundleSubTypes].code, bundles_[kBundleSubTypes].length, 1);
    Bundle& colours = bundles_[kBundleColours];
    for (int c = 0; c < 16; ++c) choose(colours.highCounts[c], colours.highCode[c], colours.highLength[c], 2 + c);
    choose(colours.counts, colours.code, colours.length, 18);
    choose(bundles_[kBundlePatterns].counts, bundles_[kBundlePatterns].code, bundles_[kBundlePatterns].length, 19);
    choose(bundles_[kBundleMotionX].counts, bundles_[kBundleMotionX].code, bundles_[kBundleMotionX].length, 20);
    choose(bundles_[kBundleMotionY].counts, bundles_[kBundleMotionY].code, bundles_[kBundleMotionY].length, 21);
    choose(bundles_[kBundleRuns].counts, bundles_[kBundleRuns].code, bundles_[kBundleRuns].length, 22);
    // Counting left the context at the last colour of the plane, while the second pass starts over
    // at the first.
    colours.context = 0;

    // Second pass: each chunk where the reader fetches it, then the
    // strip's payloads.
    uint32_t nextChunk[kPlaneBundles] = {}, outstanding[kPlaneBundles] = {};
    bool finished[kPlaneBundles] = {};
    for (uint32_t s = 0; s < strips_; ++s) {
      for (int b = 0; b < kPlaneBundles; ++b) {
        Bundle& bu = bundles_[b];
        // A new chunk is due when the strips so far have used up the last one. With a chunk of 600
        // and 300 items a strip, it is written before strip 0, nothing is written before strip 1,
        // and the next one comes before strip 2.
        if (!finished[b] && outstanding[b] == 0) {
          const uint64_t at = w.BitCount();
          const uint32_t wc = BundleCountWidth(b, width_);
          if (nextChunk[b] >= bu.chunkEnds.size()) {
            // A count of zero tells the reader that the bundle has ended. It is written once, and
            // already before strip 0 for a bundle with no items; a bundle used up by the very last
            // strip gets none.
            w.Put(0, wc);
            finished[b] = true;
          } else {
            const uint32_t start = nextChunk[b] == 0 ? 0 : bu.chunkEnds[nextChunk[b] - 1];
            const uint32_t end = bu.chunkEnds[nextChunk[b]++];
            w.Put(end - start, wc);
            WriteChunk(b, bu.items.data() + start, end - start);
            outstanding[b] = end - start;
          }
          bu.bits += w.BitCount() - at;
        }
        // The minimum keeps the unsigned count from wrapping below zero.
        outstanding[b] -= std::min(outstanding[b], stripItems_[size_t(s) * kPlaneBundles + b]);
      }
      // Payload bits follow the chunks of their strip directly, at whatever bit position those
      // ended.
      w.CopyBits(work_[s].payload, 0, work_[s].payload.BitCount());
    }

    // Comes before the capacity test, so the rate model learns the real cost even of a plane that
    // does not fit.
    FeedModel(model);
    const std::vector<uint32_t>& words = w.Words();
    const uint64_t bytes = uint64_t(words.size()) * 4;
    // Nothing has been copied to the output at this point, so a plane that is too large leaves it
    // as it was.
    if (bytes > capacity) return 0;
    for (size_t i = 0; i < words.size(); ++i) {
      const uint32_t v = words[i];
      // Bytes are taken from the words by shifts, low byte first, so the stream is the same on any
      // host byte order.
      out[4 * i] = uint8_t(v);
      out[4 * i + 1] = uint8_t(v >> 8);
      out[4 * i + 2] = uint8_t(v >> 16);
      out[4 * i + 3] = uint8_t(v >> 24);
    }
    return uint32_t(bytes);
  }

 private:
  // ------------------------------------------------ choices

  void Classify() {
    // Gives each block the mode the first pass will write. Zero lies below the area marks, so a
    // block not yet visited is never mistaken for part of an area.
    modes_.assign(size_t(columns_) * strips_, 0);
    for (uint32_t s = 0; s < strips_; ++s) {
      for (uint32_t c = 0; c < columns_; ++c) {
        const size_t i = size_t(s) * columns_ + c;
        if (modes_[i] >= kAreaTop) continue;  // part of an area above
        const uint32_t t = choices_[i].chosenType;
        uint8_t m;
        switch (VexoBlockMode(t)) {
          case VexoBlockMode::Skip:
          case VexoBlockMode::Motion:
          case VexoBlockMode::DctIntra:
          case VexoBlockMode::Fill:
          case VexoBlockMode::DctInter:
          case VexoBlockMode::Pattern:
          case VexoBlockMode::Raw:
            m = uint8_t(t);
            break;
          default:
            m = uint8_t(VexoBlockMode::Raw);  // no coding for anything else
            break;
        }
        // A scaled area needs an even row and column, room for all four blocks, and a writable sub
        // type, which is taken from the choice of the right neighbour. Otherwise the block falls
        // back to raw through the default above: in a plane of three strips, a scaled choice in
        // strip 2 has no strip below and is coded raw.
        if (t == uint32_t(VexoBlockMode::Scaled) && s % 2 == 0 && s + 1 < strips_ && c % 2 == 0 && c + 1 < columns_ &&
            WritableSubType(choices_[i + 1].chosenType)) {
          modes_[i] = kAreaTop;
          modes_[i + 1] = kAreaCovered;
          modes_[i + columns_] = kAreaLower;
          modes_[i + columns_ + 1] = kAreaCovered;
          continue;
        }
        modes_[i] = m;
      }
    }
  }

  // The statistics of one item, in bundle order: the strips' items are
  // counted here one strip after the other, as they were written.
  void Count(int b, int32_t v) {
    Bundle& bu = bundles_[b];
    bu.items.push_back(int16_t(v));
    switch (b) {
      case kBundleBlockTypes:
      case kBundleSubTypes:
        // A value equal to the one before lengthens the run; another one closes it and is counted
        // as a symbol of its own, just as WriteChunk writes it.
        if (v == bu.last) {
          ++bu.repeat;
        } else {
          FlushRepeat(bu);
          ++bu.counts[v & 15];
          bu.last = v;
        }
        break;
      case kBundleColours:
        // The high nibble is counted under the high nibble before it, the low one without context.
        // Colours 0x3A and 0x35 at the start count high 3 under context 0 and low 10, then high 3
        // under context 3 and low 5.
        ++bu.highCounts[bu.context][(v >> 4) & 15];
        ++bu.counts[v & 15];
        bu.context = uint32_t(v >> 4) & 15;
        break;
      case kBundlePatterns:
        ++bu.counts[v & 15];
        ++bu.counts[(v >> 4) & 15];
        break;
      case kBundleMotionX:
      case kBundleMotionY:
        // The magnitude alone is a symbol, as the sign goes out as a separate bit. Displaced
        // limits vectors to 15 either way, which keeps the index inside the table.
        ++bu.counts[v < 0 ? -v : v];
        break;
      case kBundleRuns:
        ++bu.counts[v & 15];
        break;
      default:
        break;
    }
  }

  // ------------------------------------------------ first pass

  static void Item(StripWork& sw, int b, int32_t v) { sw.items[b].push_back(int16_t(v)); }

  // Gives the block the vector points to, together with the vector after clamping. The caller must
  // write that vector and not the chosen one, or the decoder would fetch other pixels. In a plane
  // 64 wide, a block at x 56 with motion 5 would start at 61; it is held at 56 and the vector
  // becomes 0.
  const uint8_t* Displaced(uint32_t x, uint32_t y, const BlockChoice& c, int32_t* mx, int32_t* my) const {
    // The decoder keeps vectors inside the plane; so does the writer.
    int32_t vx = std::clamp<int32_t>(c.motionX, -15, 15), vy = std::clamp<int32_t>(c.motionY, -15, 15);
    vx = std::clamp<int32_t>(int32_t(x) + vx, 0, int32_t(width_) - 8) - int32_t(x);
    vy = std::clamp<int32_t>(int32_t(y) + vy, 0, int32_t(height_) - 8) - int32_t(y);
    *mx = vx;
    *my = vy;
    return previous_ + size_t(int32_t(y) + vy) * width_ + size_t(int32_t(x) + vx);
  }

  void Store(const uint8_t px[64], uint32_t x, uint32_t y) {
    for (int r = 0; r < 8; ++r) std::memcpy(recon_ + size_t(y + r) * width_ + x, px + r * 8, 8);
  }

  // The level follows the coefficients in the payload, in 4 bits, for intra and inter blocks
  // alike.
  void DctPayload(StripWork& sw, const int16_t q[64], uint32_t level) {
    WalkCoefficientBlock(q, sw.payload);
    sw.payload.Put(level, 4);
  }

  // Codes 64 pixels as an intra block, whether from the plane or from a halved area. The DC goes
  // to its bundle too, to be coded as differences. The rebuilt pixels come from the quantised
  // coefficients, so the reference carries the same loss the decoder will see.
  void IntraBlock(StripWork& sw, const uint8_t px[64], uint32_t level, uint8_t rebuilt[64]) {
    int32_t coefficients[64];
    int16_t q[64];
    ForwardDctIntra(px, coefficients);
    QuantizeIntra(level, coefficients, q);
    Item(sw, kBundleIntraDc, q[0]);
    DctPayload(sw, q, level);
    idct_->write(q, DequantIntra[level], rebuilt, 8);
  }

  // Codes a block in two colours, packed in the low and the next byte of the data. Each pixel
  // takes the nearer colour, and a tie goes to the second: with 10 and 20, pixel 15 becomes 20. A
  // set bit means the second colour.
  void PatternBlock(StripWork& sw, const uint8_t px[64], uint32_t data, uint8_t rebuilt[64]) {
    const int a = int(data & 255), b = int((data >> 8) & 255);
    uint8_t rows[8] = {};
    int takeA = 0;
    for (int i = 0; i < 64; ++i) {
      const int p = px[i];
      const bool isA = std::abs(a - p) < std::abs(b - p);
      takeA += isA;
      if (!isA) rows[i / 8] = uint8_t(rows[i / 8] | (1u << (i % 8)));
      rebuilt[i] = uint8_t(isA ? a : b);
    }
    // The colour taken by at least half the pixels is sent first, so set bits are never the
    // majority. If the first colour has 31 pixels or fewer, the colours change places and the rows
    // are inverted, which describes the same picture.
    const bool asIs = takeA > 31;
    Item(sw, kBundleColours, asIs ? a : b);
    Item(sw, kBundleColours, asIs ? b : a);
    for (int r = 0; r < 8; ++r) Item(sw, kBundlePatterns, asIs ? rows[r] : uint8_t(~rows[r]));
  }

  // Codes a halved area as runs along one of the scan orders. The scan number and a flag for each
  // run go to the payload, the lengths and colours to their bundles. Values 7 7 7 9 8 8 start with
  // a run of three (flag 1, one colour, length item 2), then a literal of one (flag 0, colour 9,
  // length item 0).
  void RunBlock(StripWork& sw, const uint8_t half[64], uint32_t data, uint8_t rebuilt[64]) {
    const uint32_t scan = (data >> 8) & 15;
    uint8_t v[64];
    for (int i = 0; i < 64; ++i) v[i] = half[kRunScan[scan][i]];
    RunSplit(v, data & 255);
    sw.payload.Put(scan, 4);
    uint32_t i = 0;
    while (i < 63) {
      uint32_t length;
      if (v[i] == v[i + 1]) {
        length = 1;
        while (i + length < 64 && length < 16 && v[i + length] == v[i]) ++length;
        Item(sw, kBundleColours, v[i]);
        sw.payload.Put(1, 1);
      } else {
        length = 1;
        while (i + length < 64 && length < 16 && (i + length == 63 || v[i + length] != v[i + length + 1])) ++length;
        for (uint32_t k = 0; k < length; ++k) Item(sw, kBundleColours, v[i + k]);
        sw.payload.Put(0, 1);
      }
      Item(sw, kBundleRuns, int32_t(length - 1));
      i += length;
    }
    // A single value left at the end is sent as a bare colour, without flag or length. When the
    // last run ends exactly at 64, as in a flat block of four runs of 16, nothing follows.
    if (i == 63) Item(sw, kBundleColours, v[63]);
    // Filled from the values as coded, after RunSplit has worked on them, and put back from scan
    // order to pixel order.
    for (int k = 0; k < 64; ++k) rebuilt[kRunScan[scan][k]] = v[k];
  }

  // The first pass of strip s: its items and payload into `sw` and its
  // blocks into the reconstruction. It reads only the choices, the
  // source and the previous frame, so strips may run at once.
  void FirstPassStrip(uint32_t s, StripWork& sw) {
    const uint32_t y = s * 8;
    for (uint32_t c = 0; c < columns_; ++c) {
      const size_t i = size_t(s) * columns_ + c;
      const uint32_t x = c * 8;
      const BlockChoice& ch = choices_[i];
      const uint8_t mode = modes_[i];
      uint8_t px[64], rebuilt[64];
      // The right half of an area puts nothing into any bundle, so the type bundle holds one item
      // for two columns here.
      if (mode == kAreaCovered) continue;
      // The strip below repeats the scaled type without a sub type. Its pixels were stored by
      // AreaTop from the strip above, so this strip leaves them alone and the two never write the
      // same bytes.
      if (mode == kAreaLower) {
        Item(sw, kBundleBlockTypes, int32_t(VexoBlockMode::Scaled));
        continue;
      }
      if (mode == kAreaTop) {
        AreaTop(sw, ch, choices_[i + 1].chosenType, x, y);
        continue;
      }
      LoadBlock(source_, width_, x, y, px);
      Item(sw, kBundleBlockTypes, mode);
      switch (VexoBlockMode(mode)) {
        case VexoBlockMode::Skip:
          // The reconstruction is a different buffer, so even an unchanged block has to be copied
          // into it.
          LoadBlock(previous_, width_, x, y, rebuilt);
          break;
        case VexoBlockMode::Motion: {
          int32_t mx, my;
          const uint8_t* d = Displaced(x, y, ch, &mx, &my);
          Item(sw, kBundleMotionX, mx);
          Item(sw, kBundleMotionY, my);
          for (int r = 0; r < 8; ++r) std::memcpy(rebuilt + r * 8, d + size_t(r) * width_, 8);
          break;
        }
        case VexoBlockMode::DctIntra:
          IntraBlock(sw, px, ch.chosenData & 15, rebuilt);
          break;
        case VexoBlockMode::Fill:
          Item(sw, kBundleColours, ch.chosenData & 255);
          std::memset(rebuilt, int(ch.chosenData & 255), 64);
          break;
        case VexoBlockMode::DctInter: {
          int32_t mx, my;
          const uint8_t* d = Displaced(x, y, ch, &mx, &my);
          Item(sw, kBundleMotionX, mx);
          Item(sw, kBundleMotionY, my);
          uint8_t displaced[64];
          int8_t residue[64];
          for (int r = 0; r < 8; ++r) std::memcpy(displaced + r * 8, d + size_t(r) * width_, 8);
          // The residue is taken against the block at the clamped vector, and the transform result
          // is added to that same block below; both must use the same prediction.
          BlockResidue(px, displaced, residue);
          int32_t coefficients[64];
          int16_t q[64];
          const uint32_t level = ch.chosenData & 15;
          ForwardDctResidue(residue, coefficients);
          QuantizeInter(level, coefficients, q);
          Item(sw, kBundleInterDc, q[0]);
          DctPayload(sw, q, level);
          idct_->add(q, level, rebuilt, 8, displaced, 8);
          break;
        }
        case VexoBlockMode::Pattern:
          PatternBlock(sw, px, ch.chosenData, rebuilt);
          break;
        default:  // Raw
          for (int k = 0; k < 64; ++k) Item(sw, kBundleColours, px[k]);
          std::memcpy(rebuilt, px, 64);
          break;
      }
      Store(rebuilt, x, y);
    }
  }

  // Codes all four blocks of a 16x16 area from the data of its top left block. It writes straight
  // into the reconstruction, including eight rows that belong to the next strip.
  void AreaTop(StripWork& sw, const BlockChoice& ch, uint32_t subType, uint32_t x, uint32_t y) {
    Item(sw, kBundleBlockTypes, int32_t(VexoBlockMode::Scaled));
    Item(sw, kBundleSubTypes, int32_t(subType));
    uint8_t* area = recon_ + size_t(y) * width_ + x;
    // A flat area needs no halved picture, so it is filled at full size and finished here.
    if (subType == 6) {
      const uint8_t colour = uint8_t(ch.chosenData & 255);
      Item(sw, kBundleColours, colour);
      for (int r = 0; r < 16; ++r) std::memset(area + size_t(r) * width_, colour, 16);
      return;
    }
    uint8_t half[64], rebuilt[64];
    DownscaleBlock(source_ + size_t(y) * width_ + x, width_, half);
    switch (subType) {
      case 3: RunBlock(sw, half, ch.chosenData, rebuilt); break;
      case 5: IntraBlock(sw, half, ch.chosenData & 15, rebuilt); break;
      case 8: PatternBlock(sw, half, ch.chosenData, rebuilt); break;
      default:  // 9
        for (int k = 0; k < 64; ++k) Item(sw, kBundleColours, half[k]);
        std::memcpy(rebuilt, half, 64);
        break;
    }
    // The reference gets the enlarged version of the coded half-size block, not the source, which
    // keeps it in line with what the stream describes.
    UpscaleBlock(rebuilt, area, width_);
  }

  // ------------------------------------------------ second pass

  void Sym(int b, uint32_t s) {
    const Bundle& bu = bundles_[b];
    out_.Put(bu.code[s & 15], bu.length[s & 15]);
  }

  // Writes one colour and moves the context on, so colours must pass through here in the order in
  // which they were counted.
  void Colour(uint32_t c) {
    Bundle& bu = bundles_[kBundleColours];
    const uint32_t hi = (c >> 4) & 15;
    out_.Put(bu.highCode[bu.context][hi], bu.highLength[bu.context][hi]);
    out_.Put(bu.code[c & 15], bu.length[c & 15]);
    bu.context = hi;
  }

  // The writing side of FlushRepeat; the thresholds have to stay equal in both.
  void Repeat(int b, uint32_t n, uint32_t value) {
    while (n > 32) { Sym(b, 15); n -= 32; }
    while (n > 12) { Sym(b, 14); n -= 12; }
    while (n > 8) { Sym(b, 13); n -= 8; }
    while (n > 4) { Sym(b, 12); n -= 4; }
    for (; n > 0; --n) Sym(b, value);
  }

  // Writes one chunk that is never empty, in the form its bundle uses. Most forms open with a flag
  // bit that allows a short version for a uniform chunk.
  void WriteChunk(int b, const int16_t* items, uint32_t n) {
    VexoBitWriter& w = out_;
    switch (b) {
      case kBundleBlockTypes:
      case kBundleSubTypes: {
        int32_t last = 0;
        uint32_t pending = 0;
        bool differed = false;
        for (uint32_t i = 0; i < n; ++i) {
          if (items[i] == last) {
            ++pending;
            continue;
          }
          // The flag is held back until a value differs from 0, because only then is the long form
          // known to be needed. For 0 0 3 3 the output is flag 0, twice symbol 0, then twice
          // symbol 3. A chunk of zeros alone takes the five bits written after the loop.
          if (!differed) w.Put(0, 1);
          differed = true;
          Repeat(b, pending, uint32_t(last));
          pending = 0;
          Sym(b, uint32_t(items[i]));
          last = items[i];
        }
        if (!differed) {
          w.Put(1, 1);
          w.Put(0, 4);
        } else {
          Repeat(b, pending, uint32_t(last));
        }
        break;
      }
      case kBundleRuns:
      case kBundleMotionX:
      case kBundleMotionY: {
        const bool isSigned = b != kBundleRuns;
        bool any = false;
        for (uint32_t i = 0; i < n && !any; ++i) any = items[i] != 0;
        if (!any) {
          w.Put(1, 1);
          w.Put(0, 4);
          break;
        }
        w.Put(0, 1);
        for (uint32_t i = 0; i < n; ++i) {
          const int32_t v = items[i];
          Sym(b, uint32_t(v < 0 ? -v : v));
          // No sign is written for zero, so the reader must not expect one after a zero magnitude.
          if (isSigned && v != 0) w.Put(v < 0 ? 1 : 0, 1);
        }
        break;
      }
      case kBundleColours: {
        bool same = true;
        for (uint32_t i = 1; i < n && same; ++i) same = items[i] == items[0];
        w.Put(same ? 1 : 0, 1);
        // One colour stands for the whole chunk. The context stays right, since every skipped item
        // has the same high nibble.
        if (same) {
          Colour(uint32_t(items[0]) & 255);
        } else {
          for (uint32_t i = 0; i < n; ++i) Colour(uint32_t(items[i]) & 255);
        }
        break;
      }
      case kBundlePatterns:
        for (uint32_t i = 0; i < n; ++i) {
          Sym(b, uint32_t(items[i]) & 15);
          Sym(b, (uint32_t(items[i]) >> 4) & 15);
        }
        break;
      default: {  // DC values
        const bool isSigned = b == kBundleInterDc;
        // The first DC is written in full, with a sign for inter blocks and without one for intra,
        // and the rest as differences from the item before. Twenty items make 19 differences, in
        // groups of 8, 8 and 3.
        const int32_t first = items[0];
        if (isSigned) {
          w.Put(uint32_t(first < 0 ? -first : first), 10);
          if (first != 0) w.Put(first < 0 ? 1 : 0, 1);
        } else {
          w.Put(uint32_t(first), 11);
        }
        for (uint32_t i = 1; i < n; i += 8) {
          const uint32_t group = std::min<uint32_t>(8, n - i);
          // A group shares one width, which has to fit its largest difference. With width 3, the
          // differences 3, -4 and 0 take three bits each, plus a sign for the first two. Width 0
          // means all are zero and nothing follows.
          uint32_t width = 0;
          for (uint32_t g = 0; g < group; ++g) {
            const int32_t d = int32_t(items[i + g]) - items[i + g - 1];
            width = std::max(width, CoefficientClass(d));
          }
          w.Put(width, 4);
          if (width == 0) continue;
          for (uint32_t g = 0; g < group; ++g) {
            const int32_t d = int32_t(items[i + g]) - items[i + g - 1];
            w.Put(uint32_t(d < 0 ? -d : d), width);
            if (d != 0) w.Put(d < 0 ? 1 : 0, 1);
          }
        }
        break;
      }
    }
  }

  // Replaces the measured rates the model holds with those of this plane. Ten items or fewer are
  // too few to go by, so the old figures stay in place. Values are capped at 32 bits.
  void FeedModel(PlaneRateModel* model) {
    if (!model) return;
    auto feed = [](RateStatistic& s, uint64_t bits, uint64_t items) {
      if (items <= 10) return;
      s.bits[0] = uint32_t(std::min<uint64_t>(bits, 0xFFFFFFFFu));
      s.items[0] = uint32_t(std::min<uint64_t>(items + 1, 0xFFFFFFFFu));
    };
    feed(model->blockType, bundles_[kBundleBlockTypes].bits, bundles_[kBundleBlockTypes].items.size());
    feed(model->subType, bundles_[kBundleSubTypes].bits, bundles_[kBundleSubTypes].items.size());
    const uint64_t colourItems = bundles_[kBundleColours].items.size();
    if (colourItems > 10) {
      model->pixel.measuredBits = uint32_t(std::min<uint64_t>(bundles_[kBundleColours].bits, 0xFFFFFFFFu));
      model->pixel.measuredItems = uint32_t(std::min<uint64_t>(colourItems + 1, 0xFFFFFFFFu));
    }
    // A pattern block has eight row items, so the division gives the cost for a block and not for
    // a row. In the same way, motion below adds the bits of both axes and divides by vectors.
    feed(model->pattern, bundles_[kBundlePatterns].bits, bundles_[kBundlePatterns].items.size() / 8);
    feed(model->motion, bundles_[kBundleMotionX].bits + bundles_[kBundleMotionY].bits,
         bundles_[kBundleMotionX].items.size());
    feed(model->intraDc, bundles_[kBundleIntraDc].bits, bundles_[kBundleIntraDc].items.size());
    feed(model->interDc, bundles_[kBundleInterDc].bits, bundles_[kBundleInterDc].items.size());
    feed(model->run, bundles_[kBundleRuns].bits, bundles_[kBundleRuns].items.size());
  }

  const BlockChoice* choices_;
  const uint8_t* source_;
  uint8_t* recon_;
  const uint8_t* previous_;
  uint32_t width_, height_, columns_, strips_;
  const IdctRoutines* idct_;
  // Written by Classify and only read while strips run, which is why the threads need no lock for
  // it.
  std::vector<uint8_t> modes_;
  std::vector<uint32_t> stripItems_;
  std::vector<StripWork> work_;
  Bundle bundles_[kPlaneBundles];
  VexoBitWriter out_;
};

}  // namespace

// The state behind the split interface. Any strip may set the flag, and it never goes back.
// Relaxed order is enough only because the caller waits for all strips before it finishes; that
// wait also makes their results visible.
struct PlaneWriteJob {
  PlaneEncoder encoder;
  std::atomic<bool> outOfMemory{false};
  PlaneWriteJob(const BlockChoice* choices, const uint8_t* source, uint8_t* recon, const uint8_t* previous,
                uint32_t width, uint32_t height, const IdctRoutines* idct)
      : encoder(choices, source, recon, previous, width, height, idct) {}
};

// Gives null when memory runs out, with nothing left to release. Any other result belongs to the
// caller and must go to PlaneWriteEnd.
PlaneWriteJob* PlaneWriteBegin(const BlockChoice* choices, const uint8_t* source, uint8_t* reconstruction,
                               const uint8_t* previousReconstruction, uint32_t width, uint32_t height,
                               const IdctRoutines* idct) {
  // Without given routines the plain ones are used.
  if (!idct) idct = IdctTwins.Plain();
  PlaneWriteJob* job = new (std::nothrow)
      PlaneWriteJob(choices, source, reconstruction, previousReconstruction, width, height, idct);
  if (!job) return nullptr;
  try {
    job->encoder.Begin();
  } catch (const std::bad_alloc&) {
    delete job;
    return nullptr;
  }
  return job;
}

uint32_t PlaneWriteStrips(const PlaneWriteJob* job) { return job->encoder.Strips(); }

void PlaneWriteStrip(PlaneWriteJob* job, uint32_t strip) {
  if (!job->encoder.Strip(strip)) job->outOfMemory.store(true, std::memory_order_relaxed);
}

// Zero has two meanings here: the plane did not fit, or memory ran out. The flag tells them apart
// and is set in either case, so a caller that has to know must pass it.
uint32_t PlaneWriteFinish(PlaneWriteJob* job, uint8_t* out, uint32_t capacity, PlaneRateModel* model,
                          bool* outOfMemory, PlaneCodeReport* report) {
  if (outOfMemory) *outOfMemory = false;
  // One failed strip makes the plane incomplete, so no stream is built from the others and the
  // model is left untouched.
  if (!job->outOfMemory.load(std::memory_order_relaxed)) {
    try {
      return job->encoder.Finish(out, capacity, model, report);
    } catch (const std::bad_alloc&) {
    }
  }
  if (outOfMemory) *outOfMemory = true;
  return 0;
}

void PlaneWriteEnd(PlaneWriteJob* job) { delete job; }

// The same sequence on the calling thread, for callers that do not spread strips over workers. The
// job is released after finishing whether that succeeded or not.
uint32_t EncodePlane(uint8_t* out, uint32_t capacity, const BlockChoice* choices, const uint8_t* source,
                     uint8_t* reconstruction, const uint8_t* previousReconstruction, uint32_t width,
                     uint32_t height, PlaneRateModel* model, const IdctRoutines* idct, bool* outOfMemory,
                     PlaneCodeReport* report) {
  PlaneWriteJob* job = PlaneWriteBegin(choices, source, reconstruction, previousReconstruction, width, height, idct);
  if (!job) {
    if (outOfMemory) *outOfMemory = true;
    return 0;
  }
  for (uint32_t s = 0; s < PlaneWriteStrips(job); ++s) PlaneWriteStrip(job, s);
  const uint32_t bytes = PlaneWriteFinish(job, out, capacity, model, outOfMemory, report);
  PlaneWriteEnd(job);
  return bytes;
}
