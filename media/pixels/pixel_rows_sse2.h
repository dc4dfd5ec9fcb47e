// The SSE2 forms of the 16-, 24- and 32-bit to 32-bit row converters (the
// "sse2" level of PixelRowTwins). Unaligned loads and stores only, and no
// byte read past the source row.
#pragma once

#include <cstdint>

#include "media/pixels/pixel_fetch.h"
#include "media/pixels/pixel_rows.h"

#if defined(__i386__) || defined(__x86_64__)
#define ZEL_HAVE_PIXEL_ROW_SSE2 1
extern const PixelRowRoutines kPixelRowSse2Routines;
void ConvertRow16To32Sse2(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow24To32Sse2(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow32NoAlphaSse2(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
#endif
