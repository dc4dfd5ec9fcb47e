/*
 * Widens rows of 16-, 24- and 32-bit pixels to 32-bit pixels with a zero top byte, several pixels
 * per step. Each converter runs whole vector blocks first, then hands the remaining pixels, with
 * both pointers advanced, to its Plain counterpart, so the two must agree on every pixel. The
 * context is not read here, only passed on to that call. The table at the end publishes the three
 * functions.
 */
#include "media/pixels/pixel_rows_sse2.h"

#ifdef ZEL_HAVE_PIXEL_ROW_SSE2

#include <emmintrin.h>

#include <cstring>

#include "media/pixels/pixel_rows.h"

// Lets these functions use SSE2 even where the build's baseline lacks it. Nothing here tests the
// processor, so the caller must.
#define SSE2_FN __attribute__((target("sse2")))

SSE2_FN void ConvertRow16To32Sse2(const PixelContext* context, uint8_t* destination, const uint8_t* source,
                                  int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i red = _mm_set1_epi32(0x00F80000), green = _mm_set1_epi32(0x0000F800), blue = _mm_set1_epi32(0xF8);
  int32_t x = 0;
  // A count of 11 gives one block of 8 and leaves 3 pixels; a count below 8 goes entirely to the
  // plain routine.
  for (; x + 8 <= count; x += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * intptr_t(x)));
    for (int half = 0; half < 2; ++half) {
      // Zero-extending to 32 bits gives the shifts room. The masks then drop neighbouring
      // channels' bits: 0x7FFF becomes 0x00F8F8F8, the low three bits of each channel staying 0.
      const __m128i p = half ? _mm_unpackhi_epi16(v, zero) : _mm_unpacklo_epi16(v, zero);
      // Bits 10-14 to 19-23, 5-9 to 11-15, 0-4 to 3-7; bit 15 dropped.
      const __m128i out = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi32(p, 9), red),
                                                    _mm_and_si128(_mm_slli_epi32(p, 6), green)),
                                       _mm_and_si128(_mm_slli_epi32(p, 3), blue));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * intptr_t(x + 4 * half)), out);
    }
  }
  if (x < count) ConvertRow16To32Plain(context, destination + 4 * intptr_t(x), source + 2 * intptr_t(x), count - x);
}

SSE2_FN void ConvertRow24To32Sse2(const PixelContext* context, uint8_t* destination, const uint8_t* source,
                                  int32_t count) {
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  int32_t x = 0;
  for (; x + 4 <= count; x += 4) {
    // The four pixels' 12 bytes, read as 8 + 4.
    const uint8_t* p = source + 3 * intptr_t(x);
    // A 16-byte load would run 4 bytes past a row of exactly four pixels.
    int32_t tail;
    std::memcpy(&tail, p + 8, 4);
    const __m128i v =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(tail));
    // Shifts of 0, 3, 6 and 9 bytes bring each pixel to the start of a 32-bit lane. The lane's top
    // byte may still hold the next pixel's first byte, hence the mask before the store.
    const __m128i p01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * intptr_t(x)),
                     _mm_and_si128(_mm_unpacklo_epi64(p01, p23), rgb));
  }
  if (x < count) ConvertRow24To32Plain(context, destination + 4 * intptr_t(x), source + 3 * intptr_t(x), count - x);
}

SSE2_FN void ConvertRow32NoAlphaSse2(const PixelContext* context, uint8_t* destination, const uint8_t* source,
                                     int32_t count) {
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  int32_t x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * intptr_t(x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * intptr_t(x)), _mm_and_si128(v, rgb));
  }
  if (x < count) ConvertRow32NoAlphaPlain(context, destination + 4 * intptr_t(x), source + 4 * intptr_t(x), count - x);
}

const PixelRowRoutines kPixelRowSse2Routines = {ConvertRow16To32Sse2, ConvertRow24To32Sse2, ConvertRow32NoAlphaSse2};

#endif
