// Reading one pixel of a frame of any depth (4, 8, 16, 24 or 32 bits) as a
// 32-bit value 0xAARRGGBB (blue in the lowest byte), and the context that
// the palette-based fetchers and row converters read: the input palette,
// the remap table, the output palette range and the nearest-colour lookup.
// The frame fetch fills one context per frame chain and hands it to every
// routine explicitly, so two chains never share state.
#pragma once

#include <cstdint>

struct PixelContext;

// The palette entry nearest to an 18-bit colour, (red >> 2) << 12 |
// (green >> 2) << 6 | (blue >> 2); the frame fetch installs the palette
// quantiser's cached search.
using NearestColourLookup = uint8_t (*)(const PixelContext* context, uint32_t colour18);

struct PixelContext {
  const uint8_t* InputPalette = nullptr;   // 256 RGB triplets, red first (4- and 8-bit sources)
  const uint8_t* Remap = nullptr;          // 256 bytes: input index -> output index
  const uint8_t* OutputPalette = nullptr;  // 256 RGB triplets of the output
  int32_t FirstEntry = 0;                  // output palette range used for 8-bit output
  int32_t EntryCount = 256;
  NearestColourLookup Nearest = nullptr;
  void* NearestCache = nullptr;            // the lookup's own state
};

// (context, row address, pixel index) -> 0xAARRGGBB.
using PixelFetcher = uint32_t (*)(const PixelContext* context, const uint8_t* row, int32_t x);

// 5-5-5 (bit 15 ignored): each component shifted left by 3 into its byte.
uint32_t FetchPixel16(const PixelContext* context, const uint8_t* row, int32_t x);
// Blue, green, red bytes; top byte 0.
uint32_t FetchPixel24(const PixelContext* context, const uint8_t* row, int32_t x);
// The dword as it is.
uint32_t FetchPixel32(const PixelContext* context, const uint8_t* row, int32_t x);
// The input palette entry as 0x00RRGGBB.
uint32_t FetchPixel8(const PixelContext* context, const uint8_t* row, int32_t x);
// Two pixels a byte, the leftmost in the high nibble (the order of every
// 4-bit bitmap the readers deliver); the input palette entry as 0x00RRGGBB.
uint32_t FetchPixel4(const PixelContext* context, const uint8_t* row, int32_t x);

// The fetcher for a depth; null for depths other than 4, 8, 16, 24 and 32.
PixelFetcher PixelFetcherFor(int32_t depth);

// Small helpers shared by the pixel routines.
inline uint32_t PaletteEntry(const uint8_t* palette, uint32_t index) {
  const uint8_t* p = palette + 3 * index;
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
inline uint32_t Nibble(const uint8_t* row, int32_t x) {
  const uint8_t b = row[x >> 1];
  return (x & 1) ? (b & 15u) : uint32_t(b >> 4);
}
inline uint32_t Rgb555To32(uint32_t v) {
  return ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3;
}
// The nearest-colour cache key of a 32-bit pixel.
inline uint32_t Colour18(uint32_t pixel) {
  return ((pixel >> 18) & 63) << 12 | ((pixel >> 10) & 63) << 6 | ((pixel >> 2) & 63);
}
