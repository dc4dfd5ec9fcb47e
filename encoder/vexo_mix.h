// VexoMix: rewrites the sound tracks of an existing Vexo file and leaves its
// video bytes as they were. The export is declared in vexomake.h; this
// header holds what only the library and its tests see.
#pragma once

#include <cstdint>

#include "include/vexomake.h"

// Texts VexoMix reports besides those it shares with VexoMake.
extern const char kVexoMixOpenFailed[];
extern const char kVexoMixNotVexo[];
extern const char kVexoMixDamaged[];
extern const char kVexoMixTempFailed[];
extern const char kVexoMixWriteFailed[];

// The longest video a mix codes new sound for: this many seconds per byte
// of the input's frames. Sound is coded for the video's whole length, so a
// damaged rate (one bit in the divisor making each frame last hours) would
// otherwise buy hours of coding from a file of a few kilobytes; a real
// file spends far more than one byte on each second of its video.
constexpr uint64_t kVexoMixSecondsPerFrameByte = 1;
// True when frames at rateNumerator / rateDivisor last no longer than
// framesBytes (at least 1) x kVexoMixSecondsPerFrameByte seconds.
bool VexoMixDurationFits(uint32_t frames, uint32_t rateNumerator, uint32_t rateDivisor, uint64_t framesBytes);
