#include "encoder/motion_search.h"

#include <algorithm>
#include <cstring>

#include "base/cpu_features.h"
#include "encoder/block_candidates.h"
#include "encoder/worker_pool.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define PENC_HAVE_SSE2 1
#endif

// The row loops of the twins are short and fixed: unrolled, the block's
// rows stay in registers.
#if defined(__clang__)
#define PENC_UNROLL _Pragma("unroll")
#else
#define PENC_UNROLL _Pragma("GCC unroll 8")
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

uint32_t BlockSAD8x8RowPlain(const uint8_t* a, size_t aPitch, const uint8_t* b, size_t bPitch, uint32_t count,
                             uint32_t bound, uint32_t* costs) {
  uint32_t lowest = 0xFFFFFFFFu;
  for (uint32_t k = 0; k < count; ++k) {
    costs[k] = BlockSAD8x8Plain(a, aPitch, b + k, bPitch);
    lowest = costs[k] < lowest ? costs[k] : lowest;
  }
  return lowest;
}

namespace {
const BlockSadRoutines kSadPlain = {BlockSAD8Plain, BlockSAD8x8Plain, BlockSAD8x8RowPlain};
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

// A row of the window: the block's rows are loaded once, each in both
// halves of a register; positions 8 apart share each 16-byte load of the
// reference while both lie inside the row, the last ones go alone (so no
// byte past the window's last position + 7 is read). Each group of 16
// positions goes as four pairs at a time (QuadPairs); in the rest, a pair
// whose first three rows already reach the bound at both positions is left
// there.
__attribute__((target("sse2"))) inline __m128i PairRows(const __m128i* rows, const uint8_t* p, size_t pitch,
                                                        int from, int to, __m128i sum) {
  PENC_UNROLL
  for (int r = from; r < to; ++r)
    sum = _mm_add_epi64(sum, _mm_sad_epu8(rows[r], _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r * pitch))));
  return sum;
}

// Four pairs of positions (k, k + 8) .. (k + 3, k + 11) at once, their
// sums packed into two registers of four 32-bit costs (lanes k, k + 1,
// k + 8, k + 9 and k + 2, k + 3, k + 10, k + 11). The rows go in stages:
// once all eight sums reach the bound, the rest is left (the costs stay at
// or above it). The stages end after rows 3 and 5 (the fewest instructions
// over the encoder's searches).
constexpr int kFirstStageRows = 3, kSecondStageRows = 5;

struct QuadSums {
  __m128i s0, s1, s2, s3;
};

__attribute__((target("sse2"), always_inline)) inline void QuadRows(const __m128i* rows, const uint8_t* p,
                                                                    size_t pitch, int from, int to, QuadSums* q) {
  q->s0 = PairRows(rows, p, pitch, from, to, q->s0);
  q->s1 = PairRows(rows, p + 1, pitch, from, to, q->s1);
  q->s2 = PairRows(rows, p + 2, pitch, from, to, q->s2);
  q->s3 = PairRows(rows, p + 3, pitch, from, to, q->s3);
}

__attribute__((target("sse2"), always_inline)) inline void Pack(const QuadSums& q, __m128i* low, __m128i* high) {
  *low = _mm_or_si128(q.s0, _mm_slli_epi64(q.s1, 32));
  *high = _mm_or_si128(q.s2, _mm_slli_epi64(q.s3, 32));
}

__attribute__((target("sse2"), always_inline)) inline bool AnyBelow(__m128i low, __m128i high, __m128i limit) {
  return _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi32(low, limit), _mm_cmplt_epi32(high, limit))) != 0;
}

__attribute__((target("sse2"), always_inline)) inline void QuadPairs(const __m128i* rows, const uint8_t* p,
                                                                     size_t pitch, __m128i limit, uint32_t* costs,
                                                                     __m128i* lowest) {
  QuadSums q = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  __m128i low, high;
  QuadRows(rows, p, pitch, 0, kFirstStageRows, &q);
  Pack(q, &low, &high);
  if (AnyBelow(low, high, limit)) {
    QuadRows(rows, p, pitch, kFirstStageRows, kSecondStageRows, &q);
    Pack(q, &low, &high);
    if (AnyBelow(low, high, limit)) {
      QuadRows(rows, p, pitch, kSecondStageRows, 8, &q);
      Pack(q, &low, &high);
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(costs), _mm_unpacklo_epi64(low, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(costs + 8), _mm_unpackhi_epi64(low, high));
  // Every cost is below 2^14: packed to 16 bits, the signed minimum holds.
  *lowest = _mm_min_epi16(*lowest, _mm_packs_epi32(low, high));
}

__attribute__((target("sse2"))) uint32_t BlockSAD8x8RowSse2(const uint8_t* a, size_t aPitch, const uint8_t* b,
                                                            size_t bPitch, uint32_t count, uint32_t bound,
                                                            uint32_t* costs) {
  uint32_t lowest = 0xFFFFFFFFu;
  __m128i rows[8];
  PENC_UNROLL
  for (int r = 0; r < 8; ++r) {
    const __m128i half = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + r * aPitch));
    rows[r] = _mm_unpacklo_epi64(half, half);
  }
  // Sums stay below 2^14 and the bound below 2^31: signed compares hold.
  const __m128i limit = _mm_set1_epi32(int32_t(bound > 0x7FFFFFFFu ? 0x7FFFFFFFu : bound));
  uint32_t base = 0;
  if (count >= 16) {
    __m128i least = _mm_set1_epi16(0x7FFF);
    for (; base + 16 <= count; base += 16) {
      QuadPairs(rows, b + base, bPitch, limit, costs + base, &least);
      QuadPairs(rows, b + base + 4, bPitch, limit, costs + base + 4, &least);
    }
    least = _mm_min_epi16(least, _mm_srli_si128(least, 8));
    least = _mm_min_epi16(least, _mm_srli_si128(least, 4));
    least = _mm_min_epi16(least, _mm_srli_si128(least, 2));
    lowest = uint32_t(_mm_cvtsi128_si32(least)) & 0xFFFFu;
  }
  for (; base < count; base += 16)
    for (uint32_t k = base; k < base + 8 && k < count; ++k) {
      const uint8_t* p = b + k;
      if (k + 8 < count) {
        __m128i sum = PairRows(rows, p, bPitch, 0, 3, _mm_setzero_si128());
        // Lanes 0 and 2 hold the two sums (the high words are 0).
        if (_mm_movemask_epi8(_mm_cmplt_epi32(sum, limit)) & 0x0F0F) sum = PairRows(rows, p, bPitch, 3, 8, sum);
        const uint32_t first = uint32_t(_mm_cvtsi128_si32(sum));
        const uint32_t second = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
        costs[k] = first;
        costs[k + 8] = second;
        lowest = first < lowest ? first : lowest;
        lowest = second < lowest ? second : lowest;
      } else {
        __m128i sum = _mm_setzero_si128();
        PENC_UNROLL
        for (int r = 0; r < 8; r += 2) {
          const __m128i ref = LoadRowPair(p + r * bPitch, bPitch);
          sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_unpacklo_epi64(rows[r], rows[r + 1]), ref));
        }
        costs[k] = uint32_t(_mm_cvtsi128_si32(sum)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
        lowest = costs[k] < lowest ? costs[k] : lowest;
      }
    }
  return lowest;
}
const BlockSadRoutines kSadSse2 = {BlockSAD8Sse2, BlockSAD8x8Sse2, BlockSAD8x8RowSse2};
#endif
}  // namespace

const TwinFamily<BlockSadRoutines> BlockSadTwins("block SAD", {{"plain", 0, &kSadPlain},
#ifdef PENC_HAVE_SSE2
                                                               {"sse2", kCpuSSE2, &kSadSse2},
#endif
                                                              });

MotionVector MotionSearchBlock(const uint8_t* source, const uint8_t* reference, uint32_t width,
                               uint32_t height, uint32_t x0, uint32_t y0, int32_t range,
                               const BlockSadRoutines* sad) {
  range = std::min(range, int32_t(127));  // vectors are signed bytes
  const int32_t yMin = std::max(-range, -int32_t(y0));
  const int32_t yMax = std::min(range, int32_t(height) - 8 - int32_t(y0));
  const int32_t xMin = std::max(-range, -int32_t(x0));
  const int32_t xMax = std::min(range, int32_t(width) - 8 - int32_t(x0));
  const uint8_t* block = source + size_t(y0) * width + x0;
  const uint8_t* origin = reference + size_t(y0) * width + x0;
  // The answer is the first position of the least cost in the visiting
  // order: 0, 1, .., max, then min, .., -1 on both axes (min <= 0 <= max),
  // rows before columns. The rows are summed nearest first, so that the
  // best so far bounds the far rows tightly; a row visited before the best
  // one may still replace it at an equal cost, a row after it only below.
  // (0, 0) comes first of all: every other position must beat its cost.
  uint32_t best = sad->sad8x8(block, width, origin, width);
  MotionVector v{0, 0};
  if (best == 0) return v;
  int32_t bestRank = 0;
  auto rank = [&](int32_t dy) { return dy >= 0 ? dy : yMax + 1 + (dy - yMin); };
  // costs[dx - xMin] of the current row of the window.
  uint32_t costs[2 * 127 + 1];
  const uint32_t count = uint32_t(xMax - xMin + 1);
  auto sumRow = [&](int32_t dy) {
    const int32_t rowRank = rank(dy);
    const uint32_t bound = rowRank < bestRank ? best + 1 : best;
    if (bound == 0) return;
    const uint32_t lowest = sad->sad8x8Row(block, width, origin + ptrdiff_t(dy) * ptrdiff_t(width) + xMin, width,
                                           count, bound, costs);
    // A row with nothing below the bound cannot change the answer.
    if (lowest >= bound) return;
    // The row's first position of its least cost, in visiting order.
    int32_t at = 0;
    uint32_t least = 0xFFFFFFFFu;
    for (int32_t dx = 0; dx <= xMax; ++dx)
      if (costs[dx - xMin] < least) {
        least = costs[dx - xMin];
        at = dx;
      }
    for (int32_t dx = xMin; dx < 0; ++dx)
      if (costs[dx - xMin] < least) {
        least = costs[dx - xMin];
        at = dx;
      }
    best = least;
    bestRank = rowRank;
    v.x = int8_t(at);
    v.y = int8_t(dy);
  };
  sumRow(0);
  for (int32_t d = 1; d <= range; ++d) {
    if (d <= yMax) sumRow(d);
    if (-d >= yMin) sumRow(-d);
  }
  return v;
}

void MotionSearchItem(const BlockWorkQueue& q, uint32_t item, const BlockSadRoutines* sad) {
  const uint32_t columns = q.width / 8;
  const MotionVector v =
      MotionSearchBlock(q.source, q.reference, q.width, q.height, 8 * (item % columns), 8 * (item / columns), q.range, sad);
  q.choices[item].motionX = v.x;
  q.choices[item].motionY = v.y;
}

uint32_t MotionSearchWorker(void* context) {
  auto* q = static_cast<BlockWorkQueue*>(context);
  const BlockSadRoutines* sad = BlockSadTwins.Active();
  uint32_t item;
  while (q->Take(&item)) MotionSearchItem(*q, item, sad);
  return 0;
}
