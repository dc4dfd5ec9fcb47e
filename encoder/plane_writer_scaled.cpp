/*
 * Shrinks 16x16 areas to 8x8 blocks, expands them back, and flattens a 64-value sequence into runs
 * of one median each. RunSplit is the one-shot form and runs RunSplitInto on a fresh cache. A
 * caller that tries several tolerances keeps one cache per sequence; the returned range is the
 * smallest tolerance that would change the split.
 */
#include "encoder/plane_writer_scaled.h"

#include <algorithm>
#include <cstring>

void DownscaleBlock(const uint8_t* area, uint32_t pitch, uint8_t half[64]) {
  for (uint32_t r = 0; r < 8; ++r) {
    const uint8_t* top = area + size_t(2 * r) * pitch;
    const uint8_t* bottom = top + pitch;
    for (uint32_t c = 0; c < 8; ++c) {
      const int a = top[2 * c], b = top[2 * c + 1], cc = bottom[2 * c], d = bottom[2 * c + 1];
      // Dropping the smaller minimum and the larger maximum leaves the two middle values without a
      // sort: 10 200 / 20 30 gives 20 and 30, so 25.
      const int lowPair = std::max(std::min(a, d), std::min(b, cc));
      const int highPair = std::min(std::max(a, d), std::max(b, cc));
      half[r * 8 + c] = uint8_t((lowPair + highPair) >> 1);
    }
  }
}

void UpscaleBlock(const uint8_t half[64], uint8_t* area, uint32_t pitch) {
  for (uint32_t r = 0; r < 16; ++r) {
    uint8_t* row = area + size_t(r) * pitch;
    const uint8_t* src = half + (r / 2) * 8;
    for (uint32_t c = 0; c < 16; ++c) row[c] = src[c / 2];
  }
}

uint32_t RunSplit(uint8_t seq[64], uint32_t tolerance) {
  RunMedianCache fresh;
  uint8_t out[kRunSplitOutBytes];
  const uint32_t next = RunSplitInto(seq, out, tolerance, &fresh);
  std::memcpy(seq, out, 64);
  return next;
}

namespace {

inline void StoreRun(uint8_t* out, uint8_t value) {
  uint8_t run[16];
  std::memset(run, value, sizeof run);
  std::memcpy(out, run, sizeof run);
}

}  // namespace

uint32_t RunSplitInto(const uint8_t seq[64], uint8_t out[kRunSplitOutBytes], uint32_t tolerance,
                      RunMedianCache* cache) {
  uint32_t next = 256;
  for (uint32_t p = 0; p < 64;) {
    const uint32_t known = cache->length[p];
    if (known != 0 && tolerance < cache->breakRange[p]) {
      next = std::min<uint32_t>(next, cache->breakRange[p]);
      StoreRun(out + p, cache->median[p]);
      p += known;
      continue;
    }
    // The run known here (if any) fits the larger tolerance: go on from
    // its end.
    uint32_t lo = known ? cache->lowest[p] : seq[p], hi = known ? cache->highest[p] : seq[p];
    // 256 exceeds any range of 8-bit values, so a run ended by its length or by the sequence's end
    // is reused for every tolerance up to 255.
    uint32_t end = p + (known ? known : 1), breakRange = 256;
    while (end < 64 && end - p < 16) {
      const uint32_t v = seq[end];
      const uint32_t nlo = std::min(lo, v), nhi = std::max(hi, v);
      // With 10, 12, 20 and tolerance 5, the range 10 ends the run after two values; their median
      // is 11.
      if (nhi - nlo > tolerance) {
        breakRange = nhi - nlo;
        next = std::min(next, breakRange);
        break;
      }
      lo = nlo;
      hi = nhi;
      ++end;
    }
    const uint32_t n = end - p;
    // The new values go into the sorted ones by insertion (n <= 16).
    uint8_t* sorted = cache->sorted[p];
    for (uint32_t k = known; k < n; ++k) {
      const uint8_t v = seq[p + k];
      uint32_t at = k;
      while (at > 0 && sorted[at - 1] > v) {
        sorted[at] = sorted[at - 1];
        --at;
      }
      sorted[at] = v;
    }
    const uint8_t median = n % 2 ? sorted[n / 2] : uint8_t((sorted[n / 2 - 1] + sorted[n / 2]) >> 1);
    cache->length[p] = uint8_t(n);
    cache->median[p] = median;
    cache->lowest[p] = uint8_t(lo);
    cache->highest[p] = uint8_t(hi);
    cache->breakRange[p] = uint16_t(breakRange);
    // Bytes stored past the run's end are overwritten by the runs after it, so runs must be stored
    // left to right.
    StoreRun(out + p, median);
    p = end;
  }
  return next;
}
