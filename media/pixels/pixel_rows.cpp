/*
 * Converts count pixels of one row per call and chooses the converter for a pair of depths. Output
 * of 32 bits comes from the pixel fetchers, the input palette or a plain copy. Output of 8 bits
 * copies or remaps indices, or asks the context's Nearest for sources of 16 bits and more. The
 * chooser takes three of the 32-bit converters from the active set of PixelRowTwins and names the
 * others directly.
 */
#include "media/pixels/pixel_rows.h"

#include <cstring>

#include "media/pixels/pixel_rows_sse2.h"

namespace {

inline void Store32(uint8_t* destination, int32_t x, uint32_t v) { std::memcpy(destination + 4 * intptr_t(x), &v, 4); }

// 5-5-5 to the 18-bit key: each 5-bit component doubled to 6 bits.
inline uint32_t Colour18Of555(uint32_t v) {
  // Gives the same key as FetchPixel16 followed by Colour18: 31 becomes 62 here, and there 31 << 3
  // is 248 and 248 >> 2 is 62.
  return ((v >> 10) & 31) << 13 | ((v >> 5) & 31) << 7 | (v & 31) << 1;
}

}  // namespace

void ConvertRow8Copy(const PixelContext*, uint8_t* destination, const uint8_t* source, int32_t count) {
  // A negative count would become a huge size_t, so it must not reach memcpy; the loops below
  // simply end.
  if (count > 0) std::memcpy(destination, source, size_t(count));
}

void ConvertRow4To8(const PixelContext*, uint8_t* destination, const uint8_t* source, int32_t count) {
  for (int32_t x = 0; x < count; ++x) destination[x] = uint8_t(Nibble(source, x));
}

void ConvertRow8Remap(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count) {
  const uint8_t* remap = context->Remap;
  // The table is indexed by any byte value, so it needs all 256 entries.
  for (int32_t x = 0; x < count; ++x) destination[x] = remap[source[x]];
}

void ConvertRow4Remap(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count) {
  const uint8_t* remap = context->Remap;
  for (int32_t x = 0; x < count; ++x) destination[x] = remap[Nibble(source, x)];
}

void ConvertRow16To8Nearest(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    const uint32_t v = uint32_t(source[2 * x]) | uint32_t(source[2 * x + 1]) << 8;
    // Nearest is called unchecked, so it must be set in the context before a row is converted.
    destination[x] = context->Nearest(context, Colour18Of555(v));
  }
}

void ConvertRow24To8Nearest(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    const uint8_t* p = source + 3 * intptr_t(x);
    // The source bytes run blue, green, red, so p[2] fills the top six bits of the key.
    destination[x] = context->Nearest(context, uint32_t(p[2] >> 2) << 12 | uint32_t(p[1] >> 2) << 6 | (p[0] >> 2));
  }
}

void ConvertRow32To8Nearest(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count) {
  for (int32_t x = 0; x < count; ++x) destination[x] = context->Nearest(context, Colour18(FetchPixel32(context, source, x)));
}

void ConvertRow16To32Plain(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count) {
  for (int32_t x = 0; x < count; ++x) Store32(destination, x, FetchPixel16(context, source, x));
}

void ConvertRow24To32Plain(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count) {
  // Byte reads only: the last pixel never touches the byte past the row.
  for (int32_t x = 0; x < count; ++x) Store32(destination, x, FetchPixel24(context, source, x));
}

void ConvertRow32Copy(const PixelContext*, uint8_t* destination, const uint8_t* source, int32_t count) {
  if (count > 0) std::memcpy(destination, source, 4 * size_t(count));
}

void ConvertRow32NoAlphaPlain(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count) {
  for (int32_t x = 0; x < count; ++x) Store32(destination, x, FetchPixel32(context, source, x) & 0x00FFFFFFu);
}

void ConvertRow8To32(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count) {
  for (int32_t x = 0; x < count; ++x) Store32(destination, x, PaletteEntry(context->InputPalette, source[x]));
}

void ConvertRow4To32(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count) {
  for (int32_t x = 0; x < count; ++x) Store32(destination, x, PaletteEntry(context->InputPalette, Nibble(source, x)));
}

namespace {

// The order must match the fields of PixelRowRoutines: all three have one type, so a swap would
// still compile.
const PixelRowRoutines kPixelRowPlainRoutines = {ConvertRow16To32Plain, ConvertRow24To32Plain, ConvertRow32NoAlphaPlain};

}  // namespace

const TwinFamily<PixelRowRoutines> PixelRowTwins("pixel rows", {
    {"plain", 0, &kPixelRowPlainRoutines},
#ifdef ZEL_HAVE_PIXEL_ROW_SSE2
    {"sse2", kCpuSSE2, &kPixelRowSse2Routines},
#endif
});

PixelRowConverter PixelRowConverterFor(int32_t outputDepth, int32_t sourceDepth, bool remapped, bool keepAlpha) {
  // Read on each call; a converter handed out earlier does not follow a later change of the active
  // set.
  const PixelRowRoutines& r = *PixelRowTwins.Active();
  if (outputDepth == 8) {
    switch (sourceDepth) {
      case 4: return remapped ? ConvertRow4Remap : ConvertRow4To8;
      case 8: return remapped ? ConvertRow8Remap : ConvertRow8Copy;
      // From 16 bits up there is no source index to map, so remapped has no effect.
      case 16: return ConvertRow16To8Nearest;
      case 24: return ConvertRow24To8Nearest;
      case 32: return ConvertRow32To8Nearest;
      default: return nullptr;
    }
  }
  if (outputDepth == 32) {
    switch (sourceDepth) {
      case 4: return ConvertRow4To32;
      case 8: return ConvertRow8To32;
      case 16: return r.rgb16To32;
      case 24: return r.rgb24To32;
      case 32: return keepAlpha ? ConvertRow32Copy : r.rgb32NoAlpha;
      default: return nullptr;
    }
  }
  // Callers must test for null before using the result.
  return nullptr;
}
