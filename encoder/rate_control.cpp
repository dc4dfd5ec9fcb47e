/*
 * Keeps each plane's bits-per-item history, estimates entropy costs from byte histograms, and
 * turns both into a byte share for a frame. InitPlaneRateModel seeds the history but leaves the
 * ratios at 0; UpdatePlaneModels derives them from it and then ages it. BlockTypeFloor reads those
 * ratios, and its result enters FrameShare as the floor, next to the entropy costs and the
 * expected sound.
 */
#include "encoder/rate_control.h"

#include <algorithm>
#include <cstring>

#include "base/int_helpers.h"
#include "encoder/histogram_estimate.h"
#include "encoder/worker_pool.h"

namespace {

struct StartValues {
  uint32_t minimum, maximum, bits[3];  // bits for Y, chroma, alpha
};
// Ratios 0, 1, 3, 4, 5, 6, 7 in that order.
constexpr StartValues kStart[7] = {
    {102, 1024, {17, 12, 13}},   {76, 1024, {13, 10, 9}},    {8192, 16384, {510, 550, 510}},
    {1024, 2560, {80, 90, 70}},  {1152, 2816, {94, 98, 92}}, {947, 2816, {60, 65, 57}},
    {384, 1024, {35, 35, 31}},
};
// Ratio 2 is left out because RateStatisticOf has no statistic for it. The order must match
// kStart, as InitPlaneRateModel walks both with one index.
constexpr uint32_t kStatRatios[7] = {0, 1, 3, 4, 5, 6, 7};
// The start bits are per 10 items: 17 bits for luma block types give 68 * 256 / 40 = 435, about
// 1.7 bits an item.
constexpr uint32_t kStartItems = 10;

}  // namespace

RateStatistic* RateStatisticOf(PlaneRateModel* m, uint32_t ratio) {
  switch (ratio) {
    case kRatioBlockType: return &m->blockType;
    case kRatioSubType: return &m->subType;
    case kRatioPattern: return &m->pattern;
    case kRatioMotion: return &m->motion;
    case kRatioIntraDc: return &m->intraDc;
    case kRatioInterDc: return &m->interDc;
    case kRatioRun: return &m->run;
    default: return nullptr;
  }
}

void InitPlaneRateModel(PlaneRateModel* m, EncoderPlane kind) {
  std::memset(m, 0, sizeof *m);
  const int column = kind == kPlaneY ? 0 : kind == kPlaneAlpha ? 2 : 1;
  for (int i = 0; i < 7; ++i) {
    RateStatistic* s = RateStatisticOf(m, kStatRatios[i]);
    s->minimum = kStart[i].minimum;
    s->maximum = kStart[i].maximum;
    for (int j = 0; j < 4; ++j) {
      s->bits[j] = kStart[i].bits[column];
      s->items[j] = kStartItems;
    }
  }
  m->pixel.minimum = 640;
  m->pixel.maximum = 2048;
}

void UpdatePlaneModels(PlaneRateModel* m) {
  for (uint32_t ratio : kStatRatios) {
    RateStatistic* s = RateStatisticOf(m, ratio);
    const uint64_t bitsSum = uint64_t(s->bits[0]) + s->bits[1] + s->bits[2] + s->bits[3];
    const uint64_t itemsSum = uint64_t(s->items[0]) + s->items[1] + s->items[2] + s->items[3];
    // The sums above must be taken before this shift, which drops the oldest frame. Afterwards
    // slot 0 still equals slot 1, so it has to be overwritten with the next frame's numbers or
    // that frame counts twice.
    for (int j = 3; j > 0; --j) {
      s->bits[j] = s->bits[j - 1];
      s->items[j] = s->items[j - 1];
    }
    // The plane writer never stores fewer than 11 items, so itemsSum is 0
    // only for a model that was never started; it then sits at its minimum.
    uint64_t value = itemsSum ? bitsSum * 256 / itemsSum : s->minimum;
    if (value < s->minimum) value = s->minimum;
    if (value > s->maximum) value = s->maximum;
    m->ratio[ratio] = uint32_t(value);
  }
}

uint32_t EstimatePlaneBytes(uint32_t count, const uint8_t* plane) {
  uint32_t histogram[257] = {};
  for (uint32_t i = 0; i < count; ++i) ++histogram[plane[i]];
  // Slot 256 carries the total of the 256 counts, here and in the changed-byte histograms.
  histogram[256] = count;
  return EstimateHistogramBytes(histogram);
}

namespace {

// Counts the new value of a changed byte, not the difference. The comparison is strict: with
// tolerance 2, a change from 100 to 102 is ignored and one to 103 is counted. Adds to the
// histogram, so the caller clears it first.
void CountChangedBytes(const uint8_t* plane, const uint8_t* previous, uint32_t from, uint32_t to, int tolerance,
                       uint32_t* histogram) {
  uint32_t total = 0;
  for (uint32_t i = from; i < to; ++i) {
    int d = int(plane[i]) - int(previous[i]);
    if (d < 0) d = -d;
    if (d > tolerance) {
      ++histogram[plane[i]];
      ++total;
    }
  }
  histogram[256] += total;
}

// Bands of at least 16 KiB, at most 32 (their histograms live on the
// stack): small enough that a chroma plane keeps several threads busy.
constexpr uint32_t kChangedBandBytes = 16384;
constexpr uint32_t kChangedMaxBands = 32;

struct ChangedBands {
  const uint8_t* plane;
  const uint8_t* previous;
  uint32_t count, bandBytes;
  int tolerance;
  uint32_t histograms[kChangedMaxBands][257];
};

// Each band fills only its own histogram, so bands need no locking. The last band may be shorter
// than the others.
void CountChangedBand(void* context, uint32_t band) {
  auto* b = static_cast<ChangedBands*>(context);
  const uint32_t from = band * b->bandBytes;
  const uint32_t to = b->count - from < b->bandBytes ? b->count : from + b->bandBytes;
  std::memset(b->histograms[band], 0, sizeof b->histograms[band]);
  CountChangedBytes(b->plane, b->previous, from, to, b->tolerance, b->histograms[band]);
}

}  // namespace

uint32_t EstimateChangedPlaneBytes(const uint8_t* plane, uint32_t count, const uint8_t* previous,
                                   int tolerance) {
  return EstimateChangedPlaneBytesOnPool(plane, count, previous, tolerance, 1);
}

uint32_t EstimateChangedPlaneBytesOnPool(const uint8_t* plane, uint32_t count, const uint8_t* previous,
                                         int tolerance, uint32_t threads) {
  uint32_t histogram[257] = {};
  if (threads > 1 && count > kChangedBandBytes) {
    // A sum over bytes: the bands add up to the same histogram.
    ChangedBands bands;
    bands.plane = plane;
    bands.previous = previous;
    bands.count = count;
    bands.tolerance = tolerance;
    // Rounding the division up keeps the band count within the histograms array: 1,000,000 bytes
    // make 32 bands of 31,250, while 100,000 bytes stay at the 16 KiB minimum and make 7.
    bands.bandBytes = std::max(kChangedBandBytes, (count + kChangedMaxBands - 1) / kChangedMaxBands);
    const uint32_t n = (count + bands.bandBytes - 1) / bands.bandBytes;
    RunBandsOnPool(n, &CountChangedBand, &bands, threads);
    for (uint32_t b = 0; b < n; ++b)
      for (uint32_t v = 0; v < 257; ++v) histogram[v] += bands.histograms[b][v];
  } else {
    CountChangedBytes(plane, previous, 0, count, tolerance, histogram);
  }
  return EstimateHistogramBytes(histogram);
}

uint32_t BlockTypeFloor(const PlaneRateModel models[kPlaneKinds], uint32_t nY, uint32_t nC,
                        bool grayscale, bool alpha) {
  // The sum is taken modulo 2^32 before the shift, as the rate control has
  // always done; the shares it bounds depend on that.
  uint32_t sum = models[kPlaneY].ratio[0] * nY;
  if (!grayscale) sum += (models[kPlaneCr].ratio[0] + models[kPlaneCb].ratio[0]) * nC;
  if (alpha) sum += models[kPlaneAlpha].ratio[0] * nY;
  // Ratios are in 1/256 bit, so a shift by 11 divides by 256 and by 8 to reach bytes. A sum of
  // 2,610,000 gives 2548.
  return uint32_t(2 * sum) >> 11;
}

uint32_t FrameShare(const ShareRequest& r) {
  // The cap keeps a huge sound count from turning negative in the cast and enlarging the budget.
  const int64_t audio = r.audio > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(r.audio);
  const int64_t s = r.budget - audio;
  uint64_t share = 0;
  if (s > 0) {
    // The frame gets its part of the total entropy cost: 40,000 bytes left, cost 300 of 1200,
    // gives 10,000. Without any cost the frames share equally, and with no queue count the frame
    // takes everything.
    if (r.totalCost != 0)
      share = MulDivU64(uint64_t(s), r.cost, r.totalCost);
    else
      share = r.queued ? uint64_t(s) / r.queued : uint64_t(s);
  }
  // A spent budget leaves the share at 0, so a tenth of the target is the least it starts from.
  // The maximum is applied last and therefore wins over the floor; it also makes the share fit 32
  // bits.
  if (share < r.target / 10) share = r.target / 10;
  if (share < r.floor) share = r.floor;
  if (share > r.maximum) share = r.maximum;
  return uint32_t(share);
}

uint64_t TrackSoundEstimate(uint32_t frames, uint32_t bytesPerSecond, uint64_t bytesLeft,
                            uint64_t codedOut, uint64_t pcmIn, uint32_t rateNumerator,
                            uint32_t rateDivisor) {
  // Both values are divisors below; with no PCM taken in yet there is no compression ratio to
  // project.
  if (rateNumerator == 0 || pcmIn == 0) return 0;
  // 15 frames at 30/1 per second and 176,400 bytes a second need 88,200 PCM bytes; if 4000 PCM
  // bytes have become 1000 coded ones, the estimate is 22,050.
  uint64_t bytes = MulDivU64(uint64_t(frames) * bytesPerSecond, rateDivisor, rateNumerator);
  if (bytes > bytesLeft) bytes = bytesLeft;
  return MulDivU64(bytes, codedOut, pcmIn);
}
