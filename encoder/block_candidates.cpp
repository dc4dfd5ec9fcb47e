#include "encoder/block_candidates.h"

#include <algorithm>
#include <cstring>

#include "encoder/block_cost.h"
#include "encoder/block_error.h"
#include "encoder/candidate_hull.h"
#include "encoder/fdct.h"
#include "encoder/quantise.h"
#include "encoder/worker_pool.h"
#include "format/plane_bitstream.h"

uint32_t SquaredError8(const uint8_t* a, const uint8_t* b) {
  uint32_t sum = 0;
  for (int i = 0; i < 8; ++i) {
    const int32_t d = int32_t(a[i]) - int32_t(b[i]);
    sum += uint32_t(d * d);
  }
  return sum;
}

uint32_t BlockErrorPlain(const uint8_t a[64], const uint8_t b[64]) {
  uint32_t sum = 0;
  for (int r = 0; r < 8; ++r) sum += SquaredError8(a + r * 8, b + r * 8);
  return sum;
}

void BlockResidue(const uint8_t source[64], const uint8_t displaced[64], int8_t residue[64]) {
  for (int i = 0; i < 64; ++i) residue[i] = int8_t(uint8_t(source[i] - displaced[i]));
}

void SortBytes(uint8_t* bytes, uint32_t count) {
  if (count == 0) return;
  // A counting sort; the values are read back over the range the bytes
  // span only (blocks rarely use the whole range), found in the same pass
  // that counts them.
  uint32_t low = bytes[0], high = bytes[0];
  uint32_t histogram[256] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t b = bytes[i];
    ++histogram[b];
    low = b < low ? b : low;
    high = b > high ? b : high;
  }
  uint32_t at = 0;
  for (uint32_t v = low; v <= high; ++v)
    for (uint32_t n = histogram[v]; n > 0; --n) bytes[at++] = uint8_t(v);
}

void LoadBlock(const uint8_t* plane, uint32_t pitch, uint32_t x, uint32_t y, uint8_t out[64]) {
  const uint8_t* p = plane + size_t(y) * pitch + x;
  for (int r = 0; r < 8; ++r) std::memcpy(out + r * 8, p + size_t(r) * pitch, 8);
}

namespace {

inline uint32_t Abs(int32_t v) { return uint32_t(v < 0 ? -v : v); }

uint32_t FlatError(const uint8_t source[64], uint8_t colour) {
  uint32_t sum = 0;
  for (int i = 0; i < 64; ++i) {
    const int32_t d = int32_t(source[i]) - colour;
    sum += uint32_t(d * d);
  }
  return sum;
}

}  // namespace

namespace {

// The first j in [from, to) of sorted s with s[j] > value (to if none),
// walked from a guess near it: the colours are medians of their part, so
// the split lies a few equal values from the middle.
inline uint32_t UpperBoundNear(const uint8_t s[64], uint32_t from, uint32_t to, uint32_t value, uint32_t guess) {
  uint32_t k = guess < from ? from : guess > to ? to : guess;
  while (k > from && s[k - 1] > value) --k;
  while (k < to && s[k] <= value) ++k;
  return k;
}

// Sum of |value - s[j]| over j in [from, to) of sorted s, from the prefix
// sums: the values up to `value` count below it, the rest above.
inline uint32_t SortedAbsSum(const uint8_t s[64], const uint32_t prefix[65], uint32_t from, uint32_t to,
                             uint32_t value) {
  const uint32_t split = UpperBoundNear(s, from, to, value, (from + to) / 2);
  return value * (split - from) - (prefix[split] - prefix[from]) + (prefix[to] - prefix[split]) -
         value * (to - split);
}

}  // namespace

bool ChoosePatternColours(const uint8_t s[64], uint8_t* low, uint8_t* high) {
  if (s[0] == s[63]) return false;
  uint32_t prefix[65];
  prefix[0] = 0;
  for (int i = 0; i < 64; ++i) prefix[i + 1] = prefix[i] + s[i];
  int lastLow = -1, lastHigh = -1;
  uint32_t bestCost = 0xFFFFFFFFu;
  for (int i = 1; i < 64; ++i) {
    if (s[i] == s[i - 1]) continue;
    const int lo = (i % 2 == 0) ? s[i / 2] : (s[i / 2] + s[i / 2 + 1]) >> 1;
    const int m = i + (63 - i) / 2;
    const int hi = ((64 - i) % 2 == 0) ? (s[m] + s[m + 1]) >> 1 : s[m];
    if (lo == lastLow && hi == lastHigh) continue;
    lastLow = lo;
    lastHigh = hi;
    const uint32_t cost = SortedAbsSum(s, prefix, 0, uint32_t(i), uint32_t(lo)) +
                          SortedAbsSum(s, prefix, uint32_t(i), 64, uint32_t(hi));
    if (cost < bestCost) {
      bestCost = cost;
      *low = uint8_t(lo);
      *high = uint8_t(hi);
      if (cost == 0) break;
    }
  }
  return true;
}

namespace {

// The candidate list before hulling. With omitDear, DCT levels dearer than
// Raw are priced but neither rebuilt nor listed (*omitted tells whether any
// was). *complete is false when the list stopped early and is not hulled.
uint32_t CollectCandidates(RDCandidate* list, const uint8_t source[64], const int8_t residue[64],
                           const uint8_t displaced[64], const uint8_t colocated[64], bool key,
                           const PlaneRateModel* model, const IdctRoutines* idct, bool omitDear, bool* omitted,
                           bool* complete) {
  *omitted = false;
  *complete = false;
  const int32_t r2 = int32_t(model->ratio[kRatioPixel]);
  const int32_t r3 = int32_t(model->ratio[kRatioPattern]);
  const int32_t r4 = int32_t(model->ratio[kRatioMotion]);
  const int32_t r5 = int32_t(model->ratio[kRatioIntraDc]);
  const int32_t r6 = int32_t(model->ratio[kRatioInterDc]);
  const int32_t rawRate = 64 * r2;
  const BlockErrorFn blockError = BlockErrorTwins.Active()->blockError;
  uint32_t n = 0;
  auto add = [&](int32_t rate, uint32_t error, uint32_t data, VexoBlockMode type) {
    list[n++] = RDCandidate{rate, error, uint16_t(data), uint8_t(type)};
  };
  if (!key) {
    const uint32_t e = blockError(source, colocated);
    add(0, e, 0, VexoBlockMode::Skip);
    if (e == 0) return n;
  }
  uint8_t sorted[64];
  std::memcpy(sorted, source, 64);
  SortBytes(sorted, 64);
  const uint8_t colour = uint8_t((sorted[31] + sorted[32]) >> 1);
  const uint32_t fillError = FlatError(source, colour);
  add(r2, fillError, colour, VexoBlockMode::Fill);
  if (fillError == 0) return n;

  uint8_t low, high;
  if (ChoosePatternColours(sorted, &low, &high)) {
    uint32_t e = 0;
    for (int i = 0; i < 64; ++i) {
      const int32_t p = source[i];
      const int32_t c = Abs(low - p) < Abs(high - p) ? low : high;
      e += uint32_t((c - p) * (c - p));
    }
    add(r3 + 2 * r2, e, low + 256u * high, VexoBlockMode::Pattern);
  }

  int32_t coefficients[64];
  int16_t q[64];
  uint8_t rebuilt[64];
  ForwardDctIntra(source, coefficients);
  // A count of 4 bits is the empty coefficient block: every AC is 0.
  const QuantiseBlockFn quantise = QuantiseTwins.Active()->quantiseBlock;
  QuadSummary summary;
  uint32_t liveRows = kAllRows;
  for (uint32_t level = 0; level < 16; ++level) {
    quantise(ForwardQuantIntra[level], coefficients, -kQuantisedLimit, q, &summary, &liveRows);
    const uint32_t bits = DctBlockBitCost(q, summary);
    if (bits == 4) break;
    const int32_t rate = int32_t(bits + 4) * 256 + r5;
    if (omitDear && rate > rawRate) {
      *omitted = true;
      continue;
    }
    idct->write(q, DequantIntra[level], rebuilt, 8);
    add(rate, blockError(source, rebuilt), level, VexoBlockMode::DctIntra);
  }
  if (!key) {
    ForwardDctResidue(residue, coefficients);
    liveRows = kAllRows;
    for (uint32_t level = 0; level < 16; ++level) {
      quantise(ForwardQuantInter[level], coefficients, kInterDcMinimum, q, &summary, &liveRows);
      const uint32_t bits = DctBlockBitCost(q, summary);
      const int32_t rate = int32_t(bits + 4) * 256 + r6 + r4;
      if (omitDear && rate > rawRate) {
        *omitted = true;
      } else {
        idct->add(q, level, rebuilt, 8, displaced, 8);
        add(rate, blockError(source, rebuilt), level, VexoBlockMode::DctInter);
      }
      if (bits == 4) break;
    }
    add(r4, blockError(source, displaced), 0, VexoBlockMode::Motion);
  }
  add(rawRate, 0, 0, VexoBlockMode::Raw);
  *complete = true;
  return n;
}

bool HasFullTie(const RDCandidate* list, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = i + 1; j < n; ++j)
      if (list[i].rate == list[j].rate && list[i].error == list[j].error) return true;
  return false;
}

}  // namespace

uint32_t UnprunedBlockCandidates(RDCandidate* list, const uint8_t source[64], const int8_t residue[64],
                                 const uint8_t displaced[64], const uint8_t colocated[64], bool key,
                                 const PlaneRateModel* model, const IdctRoutines* idct) {
  bool omitted = false, complete = false;
  const uint32_t n =
      CollectCandidates(list, source, residue, displaced, colocated, key, model, idct, false, &omitted, &complete);
  return complete ? HullCandidates(list, n) : n;
}

// A candidate dearer than Raw never joins the hull: Raw has the lowest
// error (0), so from every hull point before the end Raw is a step of a
// steeper slope, or of the same slope and a smaller rate step. Leaving such
// levels out changes only where the hull's dropping moves the others in the
// list, which decides nothing unless two candidates tie in rate and error;
// then the full list is made, so the hull is always the full list's.
uint32_t BlockCandidates(RDCandidate* list, const uint8_t source[64], const int8_t residue[64],
                         const uint8_t displaced[64], const uint8_t colocated[64], bool key,
                         const PlaneRateModel* model, const IdctRoutines* idct) {
  bool omitted = false, complete = false;
  uint32_t n =
      CollectCandidates(list, source, residue, displaced, colocated, key, model, idct, true, &omitted, &complete);
  if (!complete) return n;
  if (omitted && HasFullTie(list, n))
    n = CollectCandidates(list, source, residue, displaced, colocated, key, model, idct, false, &omitted, &complete);
  return HullCandidates(list, n);
}

void FillBlockChoice(bool key, const uint8_t colocated[64], BlockChoice* choice, const uint8_t source[64],
                     const int8_t residue[64], const uint8_t displaced[64], const PlaneRateModel* model,
                     const IdctRoutines* idct) {
  RDCandidate list[64];
  uint32_t n = BlockCandidates(list, source, residue, displaced, colocated, key, model, idct);
  n = ThinCandidates(n, list, kBlockCandidateLimit);
  StoreCandidates(choice, list, n, model->ratio[kRatioBlockType]);
}

void StoreCandidates(BlockChoice* choice, const RDCandidate* list, uint32_t n, uint32_t typeRate) {
  choice->count = uint8_t(n);
  choice->chosenIndex = 0;
  for (uint32_t i = 0; i < n; ++i) {
    choice->types[i] = list[i].type;
    choice->data[i] = list[i].data;
    choice->rates[i] = uint32_t(list[i].rate) + typeRate;
    choice->errors[i] = list[i].error;
  }
}

void BlockCandidateItem(const BlockWorkQueue& q, uint32_t item) {
  const uint32_t columns = q.width / 8;
  const uint32_t x = 8 * (item % columns), y = 8 * (item / columns);
  BlockChoice* choice = q.choices + item;
  uint8_t source[64], colocated[64], displaced[64];
  int8_t residue[64] = {};
  LoadBlock(q.source, q.width, x, y, source);
  if (!q.key) {
    LoadBlock(q.reference, q.width, x, y, colocated);
    LoadBlock(q.reference, q.width, uint32_t(int32_t(x) + choice->motionX), uint32_t(int32_t(y) + choice->motionY),
              displaced);
    BlockResidue(source, displaced, residue);
  }
  FillBlockChoice(q.key, colocated, choice, source, residue, displaced, q.model, q.idct);
}

uint32_t BlockCandidateWorker(void* context) {
  auto* q = static_cast<BlockWorkQueue*>(context);
  uint32_t item;
  while (q->Take(&item)) BlockCandidateItem(*q, item);
  return 0;
}
