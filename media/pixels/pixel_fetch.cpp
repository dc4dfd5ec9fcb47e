/*
 * Reads the pixel at index x of a row as one 32-bit value and picks the reader for a depth. Only
 * the 4- and 8-bit readers use the context, for its input palette.
 */
#include "media/pixels/pixel_fetch.h"

#include <cstring>

uint32_t FetchPixel16(const PixelContext*, const uint8_t* row, int32_t x) {
  const uint8_t* p = row + 2 * intptr_t(x);
  // Low byte first: bytes 00 7C give 0x7C00, which becomes 0x00F80000.
  return Rgb555To32(uint32_t(p[0]) | uint32_t(p[1]) << 8);
}

uint32_t FetchPixel24(const PixelContext*, const uint8_t* row, int32_t x) {
  const uint8_t* p = row + 3 * intptr_t(x);
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint32_t FetchPixel32(const PixelContext*, const uint8_t* row, int32_t x) {
  uint32_t v;
  // Copied because a row need not be 4-byte aligned.
  std::memcpy(&v, row + 4 * intptr_t(x), 4);
  return v;
}

uint32_t FetchPixel8(const PixelContext* context, const uint8_t* row, int32_t x) {
  return PaletteEntry(context->InputPalette, row[x]);
}

uint32_t FetchPixel4(const PixelContext* context, const uint8_t* row, int32_t x) {
  return PaletteEntry(context->InputPalette, Nibble(row, x));
}

PixelFetcher PixelFetcherFor(int32_t depth) {
  switch (depth) {
    case 4: return FetchPixel4;
    case 8: return FetchPixel8;
    case 16: return FetchPixel16;
    case 24: return FetchPixel24;
    case 32: return FetchPixel32;
    default: return nullptr;
  }
}
