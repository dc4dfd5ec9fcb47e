// The row converters of the final conversion: one row of the frame in
// flight (4, 8, 16, 24 or 32 bits) into one row of the output buffer, as
// 8-bit palette indices or 32-bit pixels 0x00RRGGBB (the alpha byte kept
// only for 32-bit sources with the keep-alpha flag). The palette-based
// converters read the context: the remap table, the input palette, or the
// nearest-colour lookup over the output palette.
#pragma once

#include <cstdint>

#include "base/processor_twins.h"
#include "media/pixels/pixel_fetch.h"

using PixelRowConverter = void (*)(const PixelContext* context, uint8_t* destination, const uint8_t* source,
                                   int32_t count);

// 8-bit output.
void ConvertRow8Copy(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow4To8(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow8Remap(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow4Remap(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
// 18-bit colour (5-bit components doubled to 6 bits) through Nearest.
void ConvertRow16To8Nearest(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow24To8Nearest(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow32To8Nearest(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);

// 32-bit output.
void ConvertRow16To32Plain(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow24To32Plain(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow32Copy(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow32NoAlphaPlain(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow8To32(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);
void ConvertRow4To32(const PixelContext* context, uint8_t* destination, const uint8_t* source, int32_t count);

// The converter for an output depth (8 or 32) and a source depth; for
// 8-bit output of 4- and 8-bit sources `remapped` chooses the remap
// table, for 32-bit sources to 32-bit output `keepAlpha` the plain copy.
// Null for combinations that do not exist.
PixelRowConverter PixelRowConverterFor(int32_t outputDepth, int32_t sourceDepth, bool remapped, bool keepAlpha);

// The converters that have processor twins, by the role the chooser gives
// them; PixelRowConverterFor hands out the active level's.
struct PixelRowRoutines {
  PixelRowConverter rgb16To32, rgb24To32, rgb32NoAlpha;
};
extern const TwinFamily<PixelRowRoutines> PixelRowTwins;
