#include "format/idct_sse2.h"

#ifdef ZEL_HAVE_IDCT_SSE2

#include <emmintrin.h>

namespace {

#define SSE2_FN __attribute__((target("sse2")))

// a x k modulo 2^32 for a constant 0 < k < 2^16, from 16-bit products:
// with a = ah 2^16 + al, PMULLW gives al k and ah k modulo 2^16 in the two
// halves of a lane, and PMULHUW the high half of al k, added one half up.
SSE2_FN inline __m128i MulConst(__m128i a, int32_t k) {
  const __m128i low = _mm_mullo_epi16(a, _mm_set1_epi16(int16_t(k)));
  const __m128i carry = _mm_mulhi_epu16(a, _mm_set1_epi32(k));
  return _mm_add_epi32(low, _mm_slli_epi32(carry, 16));
}
SSE2_FN inline __m128i MV(__m128i a, int32_t k) { return _mm_srai_epi32(MulConst(a, k), 11); }

// The dequantised inputs of one row half: c q modulo 2^32, shifted by 11.
// `pairs` holds each coefficient in both halves of its lane. With the low
// half of q read as a signed s, q = s + 2^16 h where h = (q + 2^15) >> 16,
// so c q = c s (PMADDWD, exact in 32 bits) + 2^16 (c h modulo 2^16).
SSE2_FN inline __m128i Dequantise(__m128i pairs, const uint32_t* dequant) {
  const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dequant));
  const __m128i signedLow = _mm_and_si128(q, _mm_set1_epi32(0xFFFF));
  const __m128i high = _mm_and_si128(_mm_add_epi32(q, _mm_set1_epi32(0x8000)), _mm_set1_epi32(int32_t(0xFFFF0000u)));
  const __m128i product = _mm_add_epi32(_mm_madd_epi16(pairs, signedLow), _mm_mullo_epi16(pairs, high));
  return _mm_srai_epi32(product, 11);
}

// Four transforms at once, one per lane. M(z10, -5352) is taken as
// M(-z10, 5352): the products are equal modulo 2^32.
SSE2_FN __attribute__((always_inline)) inline void Idct1dV(const __m128i* in, __m128i* y) {
  const __m128i t10 = _mm_add_epi32(in[0], in[4]);
  const __m128i t11 = _mm_sub_epi32(in[0], in[4]);
  const __m128i t13 = _mm_add_epi32(in[2], in[6]);
  const __m128i t12 = _mm_sub_epi32(MV(_mm_sub_epi32(in[2], in[6]), 2896), t13);
  const __m128i e0 = _mm_add_epi32(t10, t13), e3 = _mm_sub_epi32(t10, t13);
  const __m128i e1 = _mm_add_epi32(t11, t12), e2 = _mm_sub_epi32(t11, t12);
  const __m128i z13 = _mm_add_epi32(in[5], in[3]);
  const __m128i minusZ10 = _mm_sub_epi32(in[3], in[5]);
  const __m128i z11 = _mm_add_epi32(in[1], in[7]);
  const __m128i z12 = _mm_sub_epi32(in[1], in[7]);
  const __m128i o7 = _mm_add_epi32(z11, z13);
  const __m128i o11 = MV(_mm_sub_epi32(z11, z13), 2896);
  const __m128i z5 = MV(_mm_sub_epi32(z12, minusZ10), 3784);
  const __m128i o10 = _mm_sub_epi32(MV(z12, 2217), z5);
  const __m128i o12 = _mm_add_epi32(MV(minusZ10, 5352), z5);
  const __m128i o6 = _mm_sub_epi32(o12, o7);
  const __m128i o5 = _mm_sub_epi32(o11, o6);
  const __m128i o4 = _mm_add_epi32(o10, o5);
  y[0] = _mm_add_epi32(e0, o7);
  y[7] = _mm_sub_epi32(e0, o7);
  y[1] = _mm_add_epi32(e1, o6);
  y[6] = _mm_sub_epi32(e1, o6);
  y[2] = _mm_add_epi32(e2, o5);
  y[5] = _mm_sub_epi32(e2, o5);
  y[4] = _mm_add_epi32(e3, o4);
  y[3] = _mm_sub_epi32(e3, o4);
}

// Idct1dV with in[4..7] = 0, the same sums with the zero terms left out
// (x + 0 and x - 0 are x, 0 - x is -x, exactly, modulo 2^32).
SSE2_FN __attribute__((always_inline)) inline void Idct1dV4(const __m128i* in, __m128i* y) {
  const __m128i t12 = _mm_sub_epi32(MV(in[2], 2896), in[2]);
  const __m128i e0 = _mm_add_epi32(in[0], in[2]), e3 = _mm_sub_epi32(in[0], in[2]);
  const __m128i e1 = _mm_add_epi32(in[0], t12), e2 = _mm_sub_epi32(in[0], t12);
  const __m128i o7 = _mm_add_epi32(in[1], in[3]);
  const __m128i difference = _mm_sub_epi32(in[1], in[3]);  // z11 - z13 and z10 + z12
  const __m128i o11 = MV(difference, 2896);
  const __m128i z5 = MV(difference, 3784);
  const __m128i o10 = _mm_sub_epi32(MV(in[1], 2217), z5);
  const __m128i o12 = _mm_add_epi32(MV(in[3], 5352), z5);
  const __m128i o6 = _mm_sub_epi32(o12, o7);
  const __m128i o5 = _mm_sub_epi32(o11, o6);
  const __m128i o4 = _mm_add_epi32(o10, o5);
  y[0] = _mm_add_epi32(e0, o7);
  y[7] = _mm_sub_epi32(e0, o7);
  y[1] = _mm_add_epi32(e1, o6);
  y[6] = _mm_sub_epi32(e1, o6);
  y[2] = _mm_add_epi32(e2, o5);
  y[5] = _mm_sub_epi32(e2, o5);
  y[4] = _mm_add_epi32(e3, o4);
  y[3] = _mm_sub_epi32(e3, o4);
}

SSE2_FN inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
  const __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t2);
  b = _mm_unpackhi_epi64(t0, t2);
  c = _mm_unpacklo_epi64(t1, t3);
  d = _mm_unpackhi_epi64(t1, t3);
}

// The row pass of four rows: m[h][0..3] hold columns 4h..4h+3 of rows
// first..first+3 (m[1] is not read when columns 4..7 are 0). rows[k] gets
// the eight output bytes of row first + k in its low 8 bytes.
SSE2_FN __attribute__((always_inline)) inline void RowPass4(__m128i m0[4], __m128i m1[4], bool rightZero,
                                                             __m128i rows[4]) {
  __m128i col[8];
  Transpose4(m0[0], m0[1], m0[2], m0[3]);
  for (int k = 0; k < 4; ++k) col[k] = m0[k];
  __m128i y[8];
  if (rightZero) {
    Idct1dV4(col, y);
  } else {
    Transpose4(m1[0], m1[1], m1[2], m1[3]);
    for (int k = 0; k < 4; ++k) col[4 + k] = m1[k];
    Idct1dV(col, y);
  }
  const __m128i bias = _mm_set1_epi32(127), low = _mm_set1_epi32(0xFF);
  for (int c = 0; c < 8; ++c) y[c] = _mm_and_si128(_mm_srai_epi32(_mm_add_epi32(y[c], bias), 8), low);
  // Back to rows: lanes of y[0..3] are rows, transposing gives columns 0..3 per row.
  Transpose4(y[0], y[1], y[2], y[3]);
  Transpose4(y[4], y[5], y[6], y[7]);
  for (int k = 0; k < 4; ++k) {
    const __m128i w = _mm_packs_epi32(y[k], y[4 + k]);
    rows[k] = _mm_packus_epi16(w, w);
  }
}

// rows[r] = the eight output bytes of row r in its low 8 bytes. Blocks of
// the encoder's coarse levels are mostly empty, so the zero parts are
// found first: with rows 1..7 at 0 the column pass gives row 0 dequantised
// in every row, and all rows come out alike (a DC alone gives one value);
// zero rows 4..7 or zero columns 4..7 make the four-input transform do.
SSE2_FN void IdctRowsSse2(const int16_t* coefficients, const uint32_t* dequant, __m128i rows[8]) {
  __m128i c[8];
  for (int r = 0; r < 8; ++r) c[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * r));
  const __m128i zero = _mm_setzero_si128();
  const __m128i lower = _mm_or_si128(_mm_or_si128(c[4], c[5]), _mm_or_si128(c[6], c[7]));
  const __m128i ac = _mm_or_si128(lower, _mm_or_si128(_mm_or_si128(c[1], c[2]), c[3]));
  const bool lowerZero = _mm_movemask_epi8(_mm_cmpeq_epi16(lower, zero)) == 0xFFFF;
  const int acZeros = _mm_movemask_epi8(_mm_cmpeq_epi16(ac, zero));
  const int allZeros = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(ac, c[0]), zero));
  const bool rightZero = (allZeros & 0xFF00) == 0xFF00;
  if (acZeros == 0xFFFF) {
    if ((allZeros & 0xFFFC) == 0xFFFC) {
      // The DC alone: every column and row transform passes its value on.
      const int32_t v = int32_t(uint32_t(coefficients[0]) * dequant[0]) >> 11;
      const __m128i pixel = _mm_set1_epi8(char(uint8_t((uint32_t(v) + 127u) >> 8)));
      for (int r = 0; r < 8; ++r) rows[r] = pixel;
      return;
    }
    __m128i m0[4], m1[4];
    const __m128i left = Dequantise(_mm_unpacklo_epi16(c[0], c[0]), dequant);
    const __m128i right = rightZero ? zero : Dequantise(_mm_unpackhi_epi16(c[0], c[0]), dequant + 4);
    for (int k = 0; k < 4; ++k) {
      m0[k] = left;
      m1[k] = right;
    }
    RowPass4(m0, m1, rightZero, rows);
    for (int r = 4; r < 8; ++r) rows[r] = rows[r - 4];
    return;
  }
  // Column pass: half h holds columns 4h..4h+3, one row per vector.
  __m128i m[2][8];
  const int halves = rightZero ? 1 : 2;
  for (int h = 0; h < halves; ++h) {
    __m128i in[8];
    const int inputs = lowerZero ? 4 : 8;
    for (int r = 0; r < inputs; ++r) {
      const __m128i pairs = h == 0 ? _mm_unpacklo_epi16(c[r], c[r]) : _mm_unpackhi_epi16(c[r], c[r]);
      in[r] = Dequantise(pairs, dequant + r * 8 + 4 * h);
    }
    if (lowerZero) {
      Idct1dV4(in, m[h]);
    } else {
      Idct1dV(in, m[h]);
    }
  }
  RowPass4(m[0], m[1], rightZero, rows);
  RowPass4(m[0] + 4, m[1] + 4, rightZero, rows + 4);
}

SSE2_FN void WriteSse2(const int16_t* coefficients, const uint32_t* dequant, uint8_t* out, int pitch) {
  __m128i rows[8];
  IdctRowsSse2(coefficients, dequant, rows);
  for (int r = 0; r < 8; ++r) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * pitch), rows[r]);
}

SSE2_FN void WriteScaledSse2(const int16_t* coefficients, const uint32_t* dequant, uint8_t* out, int pitch) {
  __m128i rows[8];
  IdctRowsSse2(coefficients, dequant, rows);
  for (int r = 0; r < 8; ++r) {
    const __m128i twice = _mm_unpacklo_epi8(rows[r], rows[r]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * r) * pitch), twice);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * r + 1) * pitch), twice);
  }
}

SSE2_FN void AddSse2(const int16_t* coefficients, uint32_t level, uint8_t* out, int pitch, const uint8_t* prediction,
                     int predictionPitch) {
  __m128i rows[8];
  IdctRowsSse2(coefficients, DequantInter[level & 15], rows);
  for (int r = 0; r < 8; ++r) {
    const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(prediction + r * predictionPitch));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * pitch), _mm_add_epi8(p, rows[r]));
  }
}

}  // namespace

const IdctRoutines kIdctSse2Routines = {WriteSse2, WriteScaledSse2, AddSse2};

#endif
