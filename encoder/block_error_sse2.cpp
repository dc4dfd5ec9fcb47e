#include "encoder/block_error_sse2.h"

#ifdef ZEL_HAVE_BLOCK_ERROR_SSE2

#include <emmintrin.h>

namespace {

// 16 bytes a step, widened to 16-bit differences; PMADDWD squares and
// sums them in pairs (at most 2 x 255^2, and 64 x 255^2 in all).
__attribute__((target("sse2"))) uint32_t BlockErrorSse2(const uint8_t a[64], const uint8_t b[64]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (int i = 0; i < 64; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high)));
  }
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
  return uint32_t(_mm_cvtsi128_si32(sum));
}

}  // namespace

const BlockErrorRoutines kBlockErrorSse2Routines = {BlockErrorSse2};

#endif
