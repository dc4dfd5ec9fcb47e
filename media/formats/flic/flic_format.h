// The FLI/FLC animation layout shared by the reader and the writer: a
// 128-byte little-endian file header, then frames of a 16-byte header and
// chunks of a 6-byte header (size including the header, type) and data.
#pragma once

#include <cstdint>

#include "base/int_helpers.h"

namespace flic {

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kFrameHeaderSize = 16;
constexpr uint32_t kChunkHeaderSize = 6;
constexpr uint32_t kPaletteBytes = 768;
constexpr uint32_t kMaxSide = 8192;

constexpr uint16_t kMagicFli = 0xAF11;
constexpr uint16_t kMagicFlc = 0xAF12;
constexpr uint16_t kFrameType = 0xF1FA;

// Header field offsets.
constexpr uint32_t kFieldFileSize = 0;
constexpr uint32_t kFieldMagic = 4;
constexpr uint32_t kFieldFrames = 6;
constexpr uint32_t kFieldWidth = 8;
constexpr uint32_t kFieldHeight = 10;
constexpr uint32_t kFieldDepth = 12;
constexpr uint32_t kFieldFlags = 14;
constexpr uint32_t kFieldSpeed = 16;
constexpr uint32_t kFieldExactPeriod = 26;  // the published creator field
constexpr uint32_t kFieldAspectX = 38;
constexpr uint32_t kFieldAspectY = 40;
constexpr uint32_t kFieldFirstFrame = 80;
constexpr uint32_t kFieldSecondFrame = 84;

enum ChunkType : uint16_t {
  kChunkPalette8 = 4,
  kChunkWordDelta = 7,
  kChunkPalette6 = 11,
  kChunkByteDelta = 12,
  kChunkBlack = 13,
  kChunkByteRun = 15,
  kChunkLiteral = 16,
};

// Without an exact period or a usable speed a frame lasts 200 ms.
constexpr int32_t kDefaultPeriod = -20000;  // 10-microsecond units

inline uint32_t PaddedSide(uint32_t side) { return (side + 3) & ~3u; }

}  // namespace flic
