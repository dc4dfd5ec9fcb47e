#include "encoder/motion_search.h"

#include <algorithm>
#include <cstring>

#include "encoder/block_candidates.h"
#include "encoder/worker_pool.h"
#include "runtime/base/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define PENC_HAVE_SSE2 1
#endif

uint32_t BlockSAD8Plain(const uint8_t* a, const uint8_t* b) {
  // Each 32-bit word holds two 16-bit lanes of byte differences.
  uint32_t sum = 0;
  for (int i = 0; i < 8; i += 2) {
    const int32_t d0 = int32_t(a[i]) - int32_t(b[i]);
    const int32_t d1 = int32_t(a[i + 1]) - int32_t(b[i + 1]);
    sum += uint32_t(d0 < 0 ? -d0 : d0) | uint32_t(d1 < 0 ? -d1 : d1) << 16;
  }
  return (sum & 0xFFFF) + (sum >> 16);
}

uint32_t BlockSAD8x8Plain(const uint8_t* a, size_t aPitch, const uint8_t* b, size_t bPitch) {
  uint32_t sum = 0;
  for (int row = 0; row < 8; ++row) sum += BlockSAD8Plain(a + row * aPitch, b + row * bPitch);
  return sum;
}

namespace {
const BlockSadRoutines kSadPlain = {BlockSAD8Plain, BlockSAD8x8Plain};
#ifdef PENC_HAVE_SSE2
__attribute__((target("sse2"))) uint32_t BlockSAD8Sse2(const uint8_t* a, const uint8_t* b) {
  uint64_t wa, wb;
  std::memcpy(&wa, a, 8);
  std::memcpy(&wb, b, 8);
  const __m128i va = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&wa));
  const __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&wb));
  return uint32_t(_mm_cvtsi128_si32(_mm_sad_epu8(va, vb)));
}

__attribute__((target("sse2"))) inline __m128i LoadRowPair(const uint8_t* p, size_t pitch) {
  const __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch));
  return _mm_unpacklo_epi64(top, bottom);
}

// Two rows per register, one PSADBW per pair of rows.
__attribute__((target("sse2"))) uint32_t BlockSAD8x8Sse2(const uint8_t* a, size_t aPitch, const uint8_t* b,
                                                         size_t bPitch) {
  __m128i sum = _mm_setzero_si128();
  for (int row = 0; row < 8; row += 2)
    sum = _mm_add_epi64(sum, _mm_sad_epu8(LoadRowPair(a + row * aPitch, aPitch), LoadRowPair(b + row * bPitch, bPitch)));
  return uint32_t(_mm_cvtsi128_si32(sum)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}
const BlockSadRoutines kSadSse2 = {BlockSAD8Sse2, BlockSAD8x8Sse2};
#endif
}  // namespace

const TwinFamily<BlockSadRoutines> BlockSadTwins("block SAD", {{"plain", 0, &kSadPlain},
#ifdef PENC_HAVE_SSE2
                                                               {"sse2", kCpuSSE2, &kSadSse2},
#endif
                                                              });

MotionVector MotionSearchBlock(const uint8_t* source, const uint8_t* reference, uint32_t width,
                               uint32_t height, uint32_t x0, uint32_t y0, int32_t range, BlockSAD8x8Fn sad) {
  const int32_t yMin = std::max(-range, -int32_t(y0));
  const int32_t yMax = std::min(range, int32_t(height) - 8 - int32_t(y0));
  const int32_t xMin = std::max(-range, -int32_t(x0));
  const int32_t xMax = std::min(range, int32_t(width) - 8 - int32_t(x0));
  const uint8_t* block = source + size_t(y0) * width + x0;
  uint32_t best = 0x7FFFFFF;
  MotionVector v{0, 0};
  // 0, 1, .., max, then min, .., -1 on both axes.
  auto next = [](int32_t d, int32_t lo, int32_t hi, bool* done) {
    if (d >= 0) {
      if (d < hi) return d + 1;
      if (lo < 0) return lo;
      *done = true;
      return d;
    }
    if (d < -1) return d + 1;
    *done = true;
    return d;
  };
  bool yDone = false;
  for (int32_t dy = 0; !yDone; dy = next(dy, yMin, yMax, &yDone)) {
    bool xDone = false;
    for (int32_t dx = 0; !xDone; dx = next(dx, xMin, xMax, &xDone)) {
      const uint8_t* ref = reference + size_t(int32_t(y0) + dy) * width + size_t(int32_t(x0) + dx);
      const uint32_t cost = sad(block, width, ref, width);
      if (cost < best) {
        best = cost;
        v.x = int8_t(dx);
        v.y = int8_t(dy);
        if (cost == 0) return v;
      }
    }
  }
  return v;
}

uint32_t MotionSearchWorker(void* context) {
  auto* q = static_cast<BlockWorkQueue*>(context);
  const uint32_t columns = q->width / 8;
  const BlockSAD8x8Fn sad = BlockSadTwins.Active()->sad8x8;
  uint32_t item;
  while (q->Take(&item)) {
    const MotionVector v = MotionSearchBlock(q->source, q->reference, q->width, q->height, 8 * (item % columns),
                                             8 * (item / columns), q->range, sad);
    q->choices[item].motionX = v.x;
    q->choices[item].motionY = v.y;
  }
  return 0;
}
