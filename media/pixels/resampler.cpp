#include "media/pixels/resampler.h"

#include <cmath>
#include <cstring>

#include "base/vexo_memory.h"

double ResamplerCubic(double x) {
  const double a = std::fabs(x);
  if (a < 1.0) return (7.0 / 6.0) * a * a * a - 2.0 * a * a + 8.0 / 9.0;
  if (a < 2.0) return -(7.0 / 18.0) * a * a * a + 2.0 * a * a - (10.0 / 3.0) * a + 16.0 / 9.0;
  return 0.0;
}

double ResamplerTriangle(double x) {
  const double a = std::fabs(x);
  return a < 1.0 ? 1.0 - a : 0.0;
}

double ResamplerBox(double x) { return x > -0.5 && x <= 0.5 ? 1.0 : 0.0; }

void ResamplerKernelFor(int32_t scalingType, ResamplerKernel* kernel, double* support) {
  switch (scalingType) {
    case kResampleTriangle:
      *kernel = ResamplerTriangle, *support = 1.0;
      break;
    case kResampleBox:
      *kernel = ResamplerBox, *support = 0.5;
      break;
    default:
      *kernel = ResamplerCubic, *support = 2.0;
      break;
  }
}

double ResamplerScale(int32_t n, int32_t s) {
  if (n == 1 || s == 1) return double(n) / double(s);
  return double(n - 1) / double(s - 1);
}

int32_t ResamplerMirror(int32_t j, int32_t s) {
  // Taps reach at most a few source widths past an edge; the loop keeps
  // any index inside even so.
  for (;;) {
    if (j < 0) {
      j = int32_t(-int64_t(j) % s);
    } else if (j >= s) {
      j = s - int32_t((int64_t(j) - s + 1) % s) - 1;
    } else {
      return j;
    }
  }
}

namespace {

void* AllocBytes(uint64_t bytes) {
  // MemAllocAligned takes 32-bit sizes and refuses the top ones itself.
  if (bytes == 0 || bytes > 0xFFFF0000u) return nullptr;
  return MemAllocAligned(uint32_t(bytes));
}

}  // namespace

bool ResamplerBuildWeights(int32_t n, int32_t s, ResamplerKernel kernel, double support, ResamplerWeights* w) {
  *w = ResamplerWeights{nullptr, nullptr, 0};
  if (n < 1 || s < 1 || !kernel || !(support > 0.0)) return false;
  // The scale as the fraction M / D of two sizes. Positions, tap ranges and
  // kernel arguments are each one division of exact integers: values that
  // are whole or half numbers come out exactly, whatever the precision of
  // the floating-point unit (the box kernel and the slot count turn on
  // exactly such values).
  const bool ends = n == 1 || s == 1;
  const double M = ends ? double(n) : double(n - 1), D = ends ? double(s) : double(s - 1);
  const bool shrink = M < D;
  const double slotsF = shrink ? std::ceil((2.0 * support * D + M) / M) : std::floor(2.0 * support + 1.0 + 0.5);
  if (!(slotsF >= 1.0) || slotsF > 1e8) return false;
  const int32_t slots = int32_t(slotsF);
  w->Counts = static_cast<int32_t*>(AllocBytes(uint64_t(n) * sizeof(int32_t)));
  w->Entries = static_cast<ResamplerTap*>(AllocBytes(uint64_t(n) * uint64_t(slots) * sizeof(ResamplerTap)));
  if (!w->Counts || !w->Entries) {
    ResamplerFreeWeights(w);
    return false;
  }
  w->Slots = slots;
  // Shrinking reaches support / s source pixels, enlarging support.
  const double reach = shrink ? support * D : support * M;
  const double argumentDivisor = shrink ? D : M;
  for (int32_t i = 0; i < n; ++i) {
    // Destination pixel i sits at source position t = i / s = i D / M.
    const double iD = double(i) * D;
    ResamplerTap* taps = w->Entries + int64_t(i) * slots;
    int32_t count = 0;
    double sum = 0.0;
    const int64_t first = int64_t(std::ceil((iD - reach) / M)), last = int64_t(std::floor((iD + reach) / M));
    for (int64_t j = first; j <= last && count < slots; ++j) {
      // (t - j) s when shrinking, t - j when enlarging.
      const double x = (iD - double(j) * M) / argumentDivisor;
      const double weight = shrink ? kernel(x) * M / D : kernel(x);
      taps[count].Weight = weight;
      taps[count].Source = ResamplerMirror(int32_t(j), s);
      sum += weight;
      ++count;
    }
    if (count > 0 && sum != 0.0 && std::isfinite(sum)) {
      for (int32_t k = 0; k < count; ++k) taps[k].Weight /= sum;
    } else {
      // No weight reached the position: take the nearest source pixel.
      taps[0].Weight = 1.0;
      taps[0].Source = ResamplerMirror(int32_t(std::floor(iD / M + 0.5)), s);
      count = 1;
    }
    w->Counts[i] = count;
  }
  return true;
}

void ResamplerFreeWeights(ResamplerWeights* w) {
  MemFreeAligned(w->Counts);
  MemFreeAligned(w->Entries);
  *w = ResamplerWeights{nullptr, nullptr, 0};
}

Resampler* ResamplerCreate(int32_t scalingType, int32_t sourceHeight, int32_t destinationWidth,
                           int32_t destinationHeight, int32_t sourceWidth) {
  if (sourceHeight < 1 || destinationWidth < 1 || destinationHeight < 1 || sourceWidth < 1) return nullptr;
  // The record and the row cache are one block.
  const uint64_t recordBytes = (sizeof(Resampler) + 31) & ~uint64_t(31);
  auto* r = static_cast<Resampler*>(AllocBytes(recordBytes + uint64_t(sourceHeight) * 4 * sizeof(double)));
  if (!r) return nullptr;
  std::memset(r, 0, sizeof *r);
  r->DestWidth = destinationWidth;
  r->DestHeight = destinationHeight;
  r->SourceWidth = sourceWidth;
  r->SourceHeight = sourceHeight;
  r->Cache = reinterpret_cast<double*>(reinterpret_cast<uint8_t*>(r) + recordBytes);
  ResamplerKernel kernel;
  double support;
  ResamplerKernelFor(scalingType, &kernel, &support);
  if (!ResamplerBuildWeights(destinationWidth, sourceWidth, kernel, support, &r->Columns) ||
      !ResamplerBuildWeights(destinationHeight, sourceHeight, kernel, support, &r->Rows)) {
    ResamplerFree(r);
    return nullptr;
  }
  return r;
}

void ResamplerFree(Resampler* r) {
  if (!r) return;
  ResamplerFreeWeights(&r->Columns);
  ResamplerFreeWeights(&r->Rows);
  MemFreeAligned(r);
}

uint32_t ResamplerRound(double v) {
  if (v <= 0.0) return 0;
  if (v >= 254.5) return 255;
  return uint32_t(std::nearbyint(v + 0.4999989867));
}

namespace {

// One destination column's sums for every source row into the cache.
template <class Fetch>
void HorizontalPass(const Resampler* r, int32_t c, const uint8_t* sourceFirstRow, intptr_t sourcePitch, Fetch fetch) {
  const ResamplerWeights& cw = r->Columns;
  const int32_t taps = cw.Counts[c];
  const ResamplerTap* tap = cw.Entries + int64_t(c) * cw.Slots;
  double* cache = r->Cache;
  for (int32_t y = 0; y < r->SourceHeight; ++y) {
    const uint8_t* row = sourceFirstRow + intptr_t(y) * sourcePitch;
    double a = 0, red = 0, g = 0, b = 0;
    for (int32_t k = 0; k < taps; ++k) {
      const uint32_t p = fetch(row, tap[k].Source);
      const double w = tap[k].Weight;
      a += w * double(p >> 24);
      red += w * double((p >> 16) & 0xFF);
      g += w * double((p >> 8) & 0xFF);
      b += w * double(p & 0xFF);
    }
    double* line = cache + 4 * intptr_t(y);
    line[0] = a, line[1] = red, line[2] = g, line[3] = b;
  }
}

}  // namespace

void ResamplerApply(Resampler* r, uint32_t* destination, intptr_t destinationPitch, const uint8_t* sourceFirstRow,
                    intptr_t sourcePitch, PixelFetcher fetch, const PixelContext* context) {
  if (!r) return;
  const double* cache = r->Cache;
  const ResamplerWeights& rw = r->Rows;
  uint8_t* destBase = reinterpret_cast<uint8_t*>(destination);
  for (int32_t c = 0; c < r->DestWidth; ++c) {
    // 32-bit sources (every frame after the first filter) are read in
    // place rather than through the fetcher; the sums are the same.
    if (fetch == FetchPixel32) {
      HorizontalPass(r, c, sourceFirstRow, sourcePitch, [](const uint8_t* row, int32_t x) {
        uint32_t v;
        std::memcpy(&v, row + 4 * intptr_t(x), 4);
        return v;
      });
    } else {
      HorizontalPass(r, c, sourceFirstRow, sourcePitch,
                     [fetch, context](const uint8_t* row, int32_t x) { return fetch(context, row, x); });
    }
    // Vertical pass: the cache lines weighted into the column's pixels,
    // taps four at a time, then the rest.
    for (int32_t d = 0; d < r->DestHeight; ++d) {
      const int32_t n = rw.Counts[d];
      const ResamplerTap* t = rw.Entries + int64_t(d) * rw.Slots;
      double sum[4] = {0, 0, 0, 0};
      int32_t k = 0;
      for (; k + 4 <= n; k += 4) {
        const double* l0 = cache + 4 * intptr_t(t[k].Source);
        const double* l1 = cache + 4 * intptr_t(t[k + 1].Source);
        const double* l2 = cache + 4 * intptr_t(t[k + 2].Source);
        const double* l3 = cache + 4 * intptr_t(t[k + 3].Source);
        const double w0 = t[k].Weight, w1 = t[k + 1].Weight, w2 = t[k + 2].Weight, w3 = t[k + 3].Weight;
        for (int ch = 0; ch < 4; ++ch) sum[ch] += w0 * l0[ch] + w1 * l1[ch] + w2 * l2[ch] + w3 * l3[ch];
      }
      for (; k < n; ++k) {
        const double* l = cache + 4 * intptr_t(t[k].Source);
        for (int ch = 0; ch < 4; ++ch) sum[ch] += t[k].Weight * l[ch];
      }
      const uint32_t pixel = ResamplerRound(sum[0]) << 24 | ResamplerRound(sum[1]) << 16 |
                             ResamplerRound(sum[2]) << 8 | ResamplerRound(sum[3]);
      std::memcpy(destBase + intptr_t(d) * destinationPitch + 4 * intptr_t(c), &pixel, 4);
    }
  }
}
