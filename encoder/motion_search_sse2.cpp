#include "encoder/motion_search_sse2.h"

#ifdef ZEL_HAVE_BLOCK_SAD_SSE2

#include <emmintrin.h>

#include <cstring>

// The row loops of the twins are short and fixed: unrolled, the block's
// rows stay in registers.
#if defined(__clang__)
#define ZEL_UNROLL _Pragma("unroll")
#else
#define ZEL_UNROLL _Pragma("GCC unroll 8")
#endif

namespace {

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
  ZEL_UNROLL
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
  ZEL_UNROLL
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
        ZEL_UNROLL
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

}  // namespace

const BlockSadRoutines kBlockSadSse2Routines = {BlockSAD8Sse2, BlockSAD8x8Sse2, BlockSAD8x8RowSse2};

#endif
