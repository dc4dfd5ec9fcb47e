#include "encoder/quantise_sse2.h"

#ifdef ZEL_HAVE_QUANTISE_SSE2

#include <emmintrin.h>

// Unrolled, the eight rows' magnitudes stay in registers.
#if defined(__clang__)
#define ZEL_UNROLL _Pragma("unroll")
#else
#define ZEL_UNROLL _Pragma("GCC unroll 8")
#endif

namespace {

// Four coefficients at a time: the magnitude times the multiplier in 64
// bits (PMULUDQ on the even and the odd lanes), plus 2^29 - 1 for positive
// and 2^29 for negative values, shifted down by 30; that is the magnitude
// of the floor the plain routine takes. Multipliers stay below 2^22 and
// magnitudes at or below 2^31, so the shifted sums fit 23 bits and the
// clamp to 32767 is a signed compare. The DC's own lower clamp is applied
// afterwards in scalar code.
__attribute__((target("sse2"))) inline __m128i QuantiseFour(const uint32_t* table, const int32_t* c,
                                                            __m128i* magnitude) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
  const __m128i sign = _mm_srai_epi32(v, 31);
  const __m128i a = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
  const __m128i lowOnes = _mm_set_epi32(0, 1, 0, 1);
  const __m128i bias = _mm_set_epi32(0, 0x1FFFFFFF, 0, 0x1FFFFFFF);
  const __m128i even = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a, m), bias), _mm_and_si128(sign, lowOnes));
  const __m128i odd = _mm_add_epi64(
      _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(m, 32)), bias),
      _mm_and_si128(_mm_srli_epi64(sign, 32), lowOnes));
  __m128i u = _mm_or_si128(_mm_srli_epi64(even, 30), _mm_slli_epi64(_mm_srli_epi64(odd, 30), 32));
  const __m128i limit = _mm_set1_epi32(kQuantisedLimit);
  const __m128i over = _mm_cmpgt_epi32(u, limit);
  u = _mm_or_si128(_mm_andnot_si128(over, u), _mm_and_si128(over, limit));
  *magnitude = u;
  return _mm_sub_epi32(_mm_xor_si128(u, sign), sign);
}

__attribute__((target("sse2"))) void QuantiseBlockSse2(const uint32_t table[64], const int32_t coefficients[64],
                                                       int32_t dcLow, int16_t quantised[64], QuadSummary* summary,
                                                       uint32_t* liveRows) {
  __m128i rows[8];  // magnitudes, 16 bits a lane, one row of the block each
  const uint32_t mayLive = *liveRows;
  uint32_t live = 0;
  const __m128i zero = _mm_setzero_si128();
  ZEL_UNROLL
  for (int r = 0; r < 8; ++r) {
    if (!(mayLive & (1u << r))) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(quantised + 8 * r), zero);
      rows[r] = zero;
      continue;
    }
    __m128i left, right;
    const __m128i ql = QuantiseFour(table + 8 * r, coefficients + 8 * r, &left);
    const __m128i qr = QuantiseFour(table + 8 * r + 4, coefficients + 8 * r + 4, &right);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(quantised + 8 * r), _mm_packs_epi32(ql, qr));
    rows[r] = _mm_packs_epi32(left, right);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(rows[r], zero)) != 0xFFFF) live |= 1u << r;
  }
  *liveRows = live;
  if (quantised[0] < dcLow) quantised[0] = int16_t(dcLow);
  // The DC masked to 0 counts neither as the square's maximum nor as one
  // of its non-zero coefficients.
  rows[0] = _mm_and_si128(rows[0], _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
  const __m128i lowWord = _mm_set1_epi32(0xFFFF);
  __m128i maxima[4], zeros[4];
  ZEL_UNROLL
  for (int pair = 0; pair < 4; ++pair) {
    const __m128i top = rows[2 * pair], bottom = rows[2 * pair + 1];
    const __m128i m = _mm_max_epi16(top, bottom);
    maxima[pair] = _mm_and_si128(_mm_max_epi16(m, _mm_srli_epi32(m, 16)), lowWord);
    const __m128i z = _mm_add_epi16(_mm_cmpeq_epi16(top, zero), _mm_cmpeq_epi16(bottom, zero));  // -zeros
    zeros[pair] = _mm_and_si128(_mm_add_epi16(z, _mm_srli_epi32(z, 16)), lowWord);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(summary->maximum), _mm_packs_epi32(maxima[0], maxima[1]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(summary->maximum + 8), _mm_packs_epi32(maxima[2], maxima[3]));
  // zeros holds minus the zero count of each square in its low 16 bits.
  const __m128i four = _mm_set1_epi16(4);
  const __m128i counts01 = _mm_add_epi16(four, _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(zeros[0], 16), 16),
                                                               _mm_srai_epi32(_mm_slli_epi32(zeros[1], 16), 16)));
  const __m128i counts23 = _mm_add_epi16(four, _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(zeros[2], 16), 16),
                                                               _mm_srai_epi32(_mm_slli_epi32(zeros[3], 16), 16)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(summary->nonZero), counts01);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(summary->nonZero + 8), counts23);
}

}  // namespace

const QuantiseRoutines kQuantiseSse2Routines = {QuantiseBlockSse2};

#endif
