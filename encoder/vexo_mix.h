// VexoMix: rewrites the sound tracks of an existing Vexo file and leaves its
// video bytes as they were. The export is declared in vexomake.h; this
// header holds what only the library and its tests see.
#pragma once

#include <cstdint>

#include "encoder/vexomake.h"

// Texts VexoMix reports besides those it shares with VexoMake.
extern const char kVexoMixOpenFailed[];
extern const char kVexoMixNotVexo[];
extern const char kVexoMixDamaged[];
extern const char kVexoMixTempFailed[];
extern const char kVexoMixWriteFailed[];

// The largest output offset a mix may reach; lowered only by tests.
void SetMixOffsetLimitForTest(uint64_t limit);  // 0: the format's own limit
