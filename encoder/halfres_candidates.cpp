#include "encoder/halfres_candidates.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "encoder/bandwidth.h"
#include "encoder/candidate_hull.h"
#include "encoder/block_candidates.h"
#include "encoder/block_cost.h"
#include "encoder/encoder_globals.h"
#include "encoder/fdct.h"
#include "encoder/plane_writer_scaled.h"
#include "encoder/quantise.h"
#include "encoder/rate_control.h"
#include "encoder/worker_pool.h"
#include "format/idct.h"
#include "format/plane_bitstream.h"

namespace {

inline uint32_t Abs(int32_t v) { return uint32_t(v < 0 ? -v : v); }

// The distinct steps (pairs of places next to each other in some scan,
// either way round) of the 16 run scans, and each scan as its 63 steps.
struct RunScanSteps {
  static constexpr uint32_t kMaxSteps = 16 * 63;
  uint32_t count = 0;
  uint8_t from[kMaxSteps], to[kMaxSteps];
  uint16_t scan[16][63];
};

RunScanSteps BuildRunScanSteps() {
  RunScanSteps steps;
  uint16_t index[64][64];
  std::memset(index, 0xFF, sizeof index);
  for (uint32_t s = 0; s < 16; ++s)
    for (uint32_t k = 1; k < 64; ++k) {
      const uint8_t a = kRunScan[s][k - 1], b = kRunScan[s][k];
      uint16_t& at = index[std::min(a, b)][std::max(a, b)];
      if (at == 0xFFFF) {
        at = uint16_t(steps.count);
        steps.from[steps.count] = a;
        steps.to[steps.count] = b;
        ++steps.count;
      }
      steps.scan[s][k - 1] = at;
    }
  return steps;
}

const RunScanSteps& TheRunScanSteps() {
  static const RunScanSteps steps = BuildRunScanSteps();
  return steps;
}

uint32_t RunCandidates(RDCandidate* list, const HalfResolutionTarget& src16, const uint8_t half[64],
                       const PlaneRateModel* model) {
  const int32_t r2 = int32_t(model->ratio[kRatioPixel]);
  const int32_t r7 = int32_t(model->ratio[kRatioRun]);
  // The scans share most of their steps: each distinct step's term once,
  // then every scan's sum from the terms (the first of the cheapest wins).
  const RunScanSteps& steps = TheRunScanSteps();
  uint32_t terms[RunScanSteps::kMaxSteps];
  for (uint32_t i = 0; i < steps.count; ++i) {
    const int32_t d = int32_t(half[steps.from[i]]) - int32_t(half[steps.to[i]]);
    terms[i] = uint32_t(d * d) + (d != 0 ? 1 : 0);
  }
  uint32_t scan = 0;
  uint32_t bestCost = 0xFFFFFFFFu;
  for (uint32_t s = 0; s < 16; ++s) {
    // At most 63 x (255^2 + 1) + 1: no overflow.
    uint32_t cost = 1;
    for (uint32_t k = 0; k < 63; ++k) cost += terms[steps.scan[s][k]];
    if (cost < bestCost) {
      bestCost = cost;
      scan = s;
    }
  }
  // The target in scan order: the error of a split sequence is then taken
  // without putting it back in block order (the sum is the same).
  uint8_t seq[64];
  HalfResolutionTarget scanned;
  scanned.squares = src16.squares;
  for (uint32_t k = 0; k < 64; ++k) {
    seq[k] = half[kRunScan[scan][k]];
    scanned.twiceSums[k] = src16.twiceSums[kRunScan[scan][k]];
  }
  uint32_t n = 0;
  RunMedianCache medians;
  for (uint32_t t = 0; t < 256;) {
    uint8_t v[kRunSplitOutBytes];
    const uint32_t next = RunSplitInto(seq, v, t, &medians);
    list[n++] = RDCandidate{RunSequenceRate(v, r2, r7), HalfResolutionError(v, scanned), uint16_t(scan * 256 + t),
                            uint8_t(VexoBlockMode::Run)};
    // The next tolerance is always larger than this one, so this ends.
    t = next;
  }
  return ParetoCandidates(list, n);
}

}  // namespace

uint64_t EqualNeighbours(const uint8_t v[64]) {
  static_assert(std::endian::native == std::endian::little, "bytes are taken from words low byte first");
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  uint64_t same = 0;
  for (uint32_t w = 0; w < 8; ++w) {
    uint64_t here, next;
    std::memcpy(&here, v + 8 * w, 8);
    if (w < 7) {
      std::memcpy(&next, v + 8 * w + 1, 8);
    } else {
      next = here >> 8;  // bit 63 is cleared below
    }
    const uint64_t x = here ^ next;
    // 0x80 exactly in the bytes of x that are 0 (no borrow between bytes).
    const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    // The eight top bits gathered into one byte (no two products meet).
    same |= (((zero >> 7) * 0x0102040810204080ull) >> 56) << (8 * w);
  }
  return same & ~(uint64_t(1) << 63);
}

int32_t RunSequenceRate(const uint8_t v[64], int32_t r2, int32_t r7) {
  const uint64_t same = EqualNeighbours(v);
  int32_t rate = 1024;
  uint32_t i = 0;
  while (i < 63) {
    uint32_t length;
    // Segments are at most 16 long, so 32 bits of the mask from i on tell
    // everything (a word's shifts and counts, also on 32-bit processors).
    const uint32_t ahead = uint32_t(same >> i);
    if (ahead & 1) {
      // A repeat: the value and the ones after it that equal it.
      length = std::min<uint32_t>(1 + uint32_t(std::countr_one(ahead)), 16);
      rate += r2;
    } else {
      // Literal values up to the next one that starts a repeat.
      const uint32_t plain = uint32_t(std::countr_zero(ahead >> 1));
      length = std::min<uint32_t>(std::min<uint32_t>(1 + plain, 16), 64 - i);
      rate += int32_t(length) * r2;
    }
    rate += r7 + 256;
    i += length;
  }
  if (i == 63) rate += r2;
  return rate;
}

uint32_t HalfResolutionError(const uint8_t r[64], const uint8_t src16[256]) {
  uint32_t sum = 0;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const int32_t d = int32_t(r[(y / 2) * 8 + x / 2]) - int32_t(src16[y * 16 + x]);
      sum += uint32_t(d * d);
    }
  return sum;
}

void PrepareHalfResolutionTarget(const uint8_t src16[256], HalfResolutionTarget* target) {
  uint32_t squares = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t at = (i / 8) * 32 + (i % 8) * 2;
    const int32_t a = src16[at], b = src16[at + 1], c = src16[at + 16], d = src16[at + 17];
    target->twiceSums[i] = 2 * (a + b + c + d);
    squares += uint32_t(a * a + b * b + c * c + d * d);
  }
  target->squares = squares;
}

uint32_t HalfResolutionError(const uint8_t r[64], const HalfResolutionTarget& target) {
  int32_t sum = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    const int32_t v = r[i];
    sum += v * (4 * v - target.twiceSums[i]);
  }
  return uint32_t(int32_t(target.squares) + sum);
}

uint32_t ParetoCandidates(RDCandidate* list, uint32_t n) {
  if (n == 0) return 0;
  // The walk runs on packed keys (the rate, sign-flipped, above the error,
  // so that a smaller key is the lower rate, then the lower error) and the
  // places they came from, moved about exactly as the entries would be, so
  // ties fall the same way; only the kept entries are moved at the end.
  constexpr uint32_t kRoom = kAreaWorkingList;
  if (n > kRoom) n = kRoom;  // the lists hold no more
  uint64_t key[kRoom];
  uint16_t from[kRoom];
  auto packed = [](const RDCandidate& c) { return uint64_t(uint32_t(c.rate) ^ 0x80000000u) << 32 | c.error; };
  key[0] = packed(list[0]);
  from[0] = 0;
  uint32_t cheapest = 0;
  uint64_t cheapestKey = key[0];
  for (uint32_t j = 1; j < n; ++j) {
    key[j] = packed(list[j]);
    from[j] = uint16_t(j);
    if (key[j] < cheapestKey) {
      cheapestKey = key[j];
      cheapest = j;
    }
  }
  key[cheapest] = key[0];
  from[cheapest] = from[0];
  key[0] = cheapestKey;
  from[0] = uint16_t(cheapest);
  uint32_t taken = 1;
  while (uint32_t(key[taken - 1]) != 0) {
    const uint32_t lastRate = uint32_t(key[taken - 1] >> 32), lastError = uint32_t(key[taken - 1]);
    // No key survives as all ones (its error could not be below the last).
    uint32_t best = 0xFFFFFFFFu;
    uint64_t bestKey = ~uint64_t(0);
    for (uint32_t j = taken; j < n;) {
      const uint64_t k = key[j];
      if (uint32_t(k >> 32) <= lastRate || uint32_t(k) >= lastError) {
        --n;
        key[j] = key[n];
        from[j] = from[n];
        continue;
      }
      if (k < bestKey) {
        best = j;
        bestKey = k;
      }
      ++j;
    }
    if (best == 0xFFFFFFFFu) break;
    std::swap(key[taken], key[best]);
    std::swap(from[taken], from[best]);
    ++taken;
  }
  RDCandidate kept[kRoom];
  for (uint32_t i = 0; i < taken; ++i) kept[i] = list[from[i]];
  std::memcpy(list, kept, taken * sizeof(RDCandidate));
  return taken;
}

uint32_t ScaledBlockCandidates(RDCandidate* list, bool key, const uint8_t ref16[256], const uint8_t src16[256],
                               const uint8_t half[64], const PlaneRateModel* model, const IdctRoutines* idct) {
  // The reference already shows this area at double size: the four blocks
  // can only do as well.
  if (!key && HalfResolutionError(half, ref16) == 0) return 0;
  HalfResolutionTarget target;
  PrepareHalfResolutionTarget(src16, &target);
  const int32_t r2 = int32_t(model->ratio[kRatioPixel]);
  const int32_t r3 = int32_t(model->ratio[kRatioPattern]);
  const int32_t r5 = int32_t(model->ratio[kRatioIntraDc]);
  uint32_t n = 0;

  uint8_t sorted[256];
  std::memcpy(sorted, src16, 256);
  SortBytes(sorted, 256);
  const uint8_t colour = uint8_t((sorted[127] + sorted[128]) >> 1);
  uint32_t fillError = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const int32_t d = int32_t(colour) - int32_t(src16[i]);
    fillError += uint32_t(d * d);
  }
  list[n++] = RDCandidate{r2, fillError, colour, uint8_t(VexoBlockMode::Fill)};
  if (fillError == 0) return n;

  uint8_t sortedHalf[64];
  std::memcpy(sortedHalf, half, 64);
  SortBytes(sortedHalf, 64);
  uint8_t low, high;
  if (ChoosePatternColours(sortedHalf, &low, &high)) {
    uint8_t rebuilt[64];
    for (int i = 0; i < 64; ++i) {
      const int32_t p = half[i];
      rebuilt[i] = Abs(low - p) < Abs(high - p) ? low : high;
    }
    list[n++] = RDCandidate{r3 + 2 * r2, HalfResolutionError(rebuilt, target), uint16_t(low + 256u * high),
                            uint8_t(VexoBlockMode::Pattern)};
  }

  n += RunCandidates(list + n, target, half, model);

  int32_t coefficients[64];
  int16_t q[64];
  uint8_t rebuilt[64];
  ForwardDctIntra(half, coefficients);
  // A count of 4 bits is the empty coefficient block: every AC is 0.
  const QuantiseBlockFn quantise = QuantiseTwins.Active()->quantiseBlock;
  QuadSummary summary;
  uint32_t liveRows = kAllRows;
  for (uint32_t level = 0; level < 16; ++level) {
    quantise(ForwardQuantIntra[level], coefficients, -kQuantisedLimit, q, &summary, &liveRows);
    const uint32_t bits = DctBlockBitCost(q, summary);
    if (bits == 4) break;
    idct->write(q, DequantIntra[level], rebuilt, 8);
    list[n++] = RDCandidate{int32_t(bits + 4) * 256 + r5, HalfResolutionError(rebuilt, target),
                            uint16_t(level), uint8_t(VexoBlockMode::DctIntra)};
  }

  list[n++] = RDCandidate{64 * r2, HalfResolutionError(half, target), 0, uint8_t(VexoBlockMode::Raw)};
  return ParetoCandidates(list, n);
}

void FillScaledBlockChoice(bool key, const uint8_t ref16[256], BlockChoice* area, const uint8_t src16[256],
                           const uint8_t half[64], const PlaneRateModel* model, const IdctRoutines* idct) {
  RDCandidate list[kAreaWorkingList];
  uint32_t n = ScaledBlockCandidates(list, key, ref16, src16, half, model, idct);
  n = ThinCandidates(n, list, kAreaCandidateLimit);
  StoreCandidates(area, list, n, 2 * model->ratio[kRatioBlockType] + model->ratio[kRatioSubType]);
}

void ScaledBlockItem(const BlockWorkQueue& q, uint32_t item) {
  const uint32_t columns = q.width / 16;
  const uint32_t x = 16 * (item % columns), y = 16 * (item / columns);
  uint8_t src16[256], ref16[256] = {}, half[64];
  for (uint32_t r = 0; r < 16; ++r) {
    std::memcpy(src16 + r * 16, q.source + size_t(y + r) * q.width + x, 16);
    if (!q.key) std::memcpy(ref16 + r * 16, q.reference + size_t(y + r) * q.width + x, 16);
  }
  DownscaleBlock(src16, 16, half);
  FillScaledBlockChoice(q.key, ref16, q.choices + item, src16, half, q.model, q.idct);
}

uint32_t ScaledBlockWorker(void* context) {
  auto* q = static_cast<BlockWorkQueue*>(context);
  uint32_t item;
  while (q->Take(&item)) ScaledBlockItem(*q, item);
  return 0;
}

void BuildHalfResolutionCandidates(const PlaneStagePlan& plane, bool key, uint32_t threads, uint32_t features,
                                   const IdctRoutines* idct) {
  const uint32_t items = (plane.width / 16) * (plane.height / 16);
  if (items == 0) return;
  BlockWorkQueue q;
  q.itemCount = items;
  q.source = plane.source;
  q.reference = plane.reference;
  q.width = plane.width;
  q.height = plane.height;
  q.choices = plane.areas;
  q.key = key;
  q.model = plane.model;
  q.features = features;
  q.idct = idct;
  RunWorkerPool(&q, &ScaledBlockWorker, threads);
}

uint32_t HullMergedCandidates(BlockChoice* area) {
  RDCandidate list[kBlockCandidateLimit];
  const uint32_t n = area->count;
  for (uint32_t i = 0; i < n; ++i)
    list[i] = RDCandidate{int32_t(area->rates[i]), area->errors[i], area->data[i], area->types[i]};
  const uint32_t m = HullCandidates(list, n);
  for (uint32_t i = 0; i < m; ++i) {
    area->types[i] = list[i].type;
    area->data[i] = list[i].data;
    area->rates[i] = uint32_t(list[i].rate);
    area->errors[i] = list[i].error;
  }
  area->count = uint8_t(m);
  area->chosenIndex = 0;
  return m;
}

uint32_t SecondBudget(const PlaneStagePlan* planes, uint32_t planeCount, uint32_t budget) {
  uint64_t outside = 0;
  for (uint32_t p = 0; p < planeCount; ++p) {
    const PlaneStagePlan& plan = planes[p];
    const uint32_t columns = plan.width / 8, rows = plan.height / 8;
    const uint32_t coveredColumns = 2 * (plan.width / 16), coveredRows = 2 * (plan.height / 16);
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < columns; ++c)
        if (c >= coveredColumns || r >= coveredRows) outside += plan.blocks[size_t(r) * columns + c].chosenRate;
  }
  const uint64_t bytes = outside / 2048;
  return bytes > budget ? 0 : uint32_t(budget - bytes);
}

namespace {

// The merge's passes over the areas, in bands of areas of one plane each:
// every area reads its own four blocks and writes only itself (adding keep)
// or those four blocks (taking the allocation's choice).
constexpr uint32_t kMergeBandAreas = 64;

struct MergeBands {
  const PlaneStagePlan* planes = nullptr;
  uint32_t firstBand[kPlaneKinds + 1] = {};
};

// Calls visit(area, its top left block, the blocks' row length) for every
// area of band `band` (bands run through the planes in order).
template <typename Visit>
void VisitBandAreas(void* context, uint32_t band, Visit visit) {
  const auto& m = *static_cast<const MergeBands*>(context);
  uint32_t p = 0;
  while (band >= m.firstBand[p + 1]) ++p;
  const PlaneStagePlan& plan = m.planes[p];
  const uint32_t areas = (plan.width / 16) * (plan.height / 16);
  const uint32_t from = (band - m.firstBand[p]) * kMergeBandAreas, to = std::min(areas, from + kMergeBandAreas);
  const uint32_t columns = plan.width / 8, areaColumns = plan.width / 16;
  for (uint32_t n = from; n < to; ++n)
    visit(plan.areas[n], plan.blocks + size_t(2 * (n / areaColumns)) * columns + 2 * (n % areaColumns), columns);
}

// Adds keep, the four blocks as they are, to every area, and hulls it.
void AddKeepBand(void* context, uint32_t band) {
  VisitBandAreas(context, band, [](BlockChoice& a, const BlockChoice* b, uint32_t columns) {
    uint64_t rate = uint64_t(b[0].chosenRate) + b[1].chosenRate + b[columns].chosenRate + b[columns + 1].chosenRate;
    uint64_t error =
        uint64_t(b[0].chosenError) + b[1].chosenError + b[columns].chosenError + b[columns + 1].chosenError;
    if (a.count >= kBlockCandidateLimit) a.count = uint8_t(kBlockCandidateLimit - 1);
    const uint32_t k = a.count;
    a.types[k] = kAreaKeep;
    a.data[k] = 0;
    a.rates[k] = uint32_t(std::min<uint64_t>(rate, 0x7FFFFFFFu));
    a.errors[k] = uint32_t(std::min<uint64_t>(error, 0xFFFFFFFFu));
    a.count = uint8_t(k + 1);
    HullMergedCandidates(&a);
  });
}

// Writes every area the allocation chose at half resolution into its blocks.
void TakeAreaChoicesBand(void* context, uint32_t band) {
  VisitBandAreas(context, band, [](const BlockChoice& a, BlockChoice* b, uint32_t columns) {
    if (a.chosenType == kAreaKeep || a.chosenType == 0) return;
    BlockChoice* quad[4] = {&b[0], &b[1], &b[columns], &b[columns + 1]};
    for (BlockChoice* q : quad) {
      q->chosenType = uint32_t(VexoBlockMode::Scaled);
      q->chosenData = 0;
      q->chosenRate = 0;
      q->chosenError = 0;
    }
    b[0].chosenData = a.chosenData;
    b[0].chosenRate = a.chosenRate;
    b[0].chosenError = a.chosenError;
    b[1].chosenType = a.chosenType;  // the writer reads the sub-type here
  });
}

}  // namespace

bool MergeScaledPlanes(const PlaneStagePlan* planes, uint32_t planeCount, uint32_t budget) {
  if (planeCount == 0) return true;
  MergeBands m;
  m.planes = planes;
  uint32_t total = 0;
  for (uint32_t p = 0; p < planeCount; ++p) {
    const uint32_t areas = (planes[p].width / 16) * (planes[p].height / 16);
    total += areas;
    m.firstBand[p + 1] = m.firstBand[p] + (areas + kMergeBandAreas - 1) / kMergeBandAreas;
  }
  // The allocation takes the encoder's thread count; so do its neighbours.
  const uint32_t threads = EncoderMaxCPUs();
  const uint32_t bands = m.firstBand[planeCount];
  RunBandsOnPool(bands, &AddKeepBand, &m, threads);
  if (!AllocateBandwidth(planes[0].areas, total, SecondBudget(planes, planeCount, budget))) return false;
  RunBandsOnPool(bands, &TakeAreaChoicesBand, &m, threads);
  return true;
}

const HalfResolutionStage kHalfResolutionStage = {&BuildHalfResolutionCandidates, &MergeScaledPlanes};
