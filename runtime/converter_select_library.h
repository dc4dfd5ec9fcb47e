// The converter choice of the library's Vexo decoding (VexoCopyFrame):
// four set-ups tried in order for 32-bit output, the runtime's MMX set-up
// with an alpha plane, the library's own MMX set-up that takes surface
// types 3 to 6 with or without an alpha plane, then the runtime's plain
// set-ups for types 3 to 6 (the library holds no 24-bit ones).
#pragma once

#include <cstdint>

#include "runtime/converter_select.h"

// Accepts surface types 3 and 5 (red at bit 16, blue at bit 0) and 4 and 6
// (red at bit 0, blue at bit 16) whenever the MMX converters are in use,
// whatever alphaPresent says: installs the runtime's MMX 32-bit YUV-to-RGB
// row converter with its colour positions, constants and row stores, and
// the scaling mode of the copy flags (bits 28-30). 1 when accepted, else 0.
int32_t ConverterSetupRgb32Library(uint32_t copyFlags, int32_t alphaPresent);

constexpr int32_t kLibraryConverterSetupCount = 4;
extern const ConverterSetup LibraryConverterSetupTable[kLibraryConverterSetupCount];

// SelectConverterFrom over the library's table: 1 when a set-up accepted
// the layout (VexoConverter.SetupIndex is then its 1-based place), else 0
// with no row step installed.
int32_t LibrarySelectConverter(uint32_t copyFlags, int32_t alphaPresent);
