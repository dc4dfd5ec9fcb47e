// Wavefront RLA still images: a 740-byte big-endian header, a table of
// scanline offsets and run-length coded byte planes, read as one 32-bit
// frame. Depth, UV and normal channels named in the header's program text
// become grey images placed to the right of the colour image.
#pragma once

#include <cstdint>

#include "util/zel_file.h"

// Extra channels in the order their planes follow colour and matte; bit n
// of channelBits is the letter at position n of "ZEOUNRCBIGTVWM".
enum RLAChannel : uint32_t {
  kRLAChannelZ = 1u << 0,
  kRLAChannelU = 1u << 3,
  kRLAChannelN = 1u << 4,
};

constexpr uint32_t kRLAHeaderSize = 740;
constexpr uint32_t kRLAMaxSide = 4096;

struct RLAHandleRecord {
  uint32_t outputWidth;   // images x width
  uint32_t height;
  uint32_t matte;         // 1 when a matte plane follows the colour planes
  ZELFileHandle* file;
  uint64_t fileSize;
  uint64_t dataStart;     // the scanline data: right after the table
  uint64_t dataSize;
  uint32_t width;
  uint32_t channelBits;
  uint32_t* table;        // row offsets into the scanline data, top row first
};
using RLAHandle = RLAHandleRecord*;

RLAHandle RLAOpen(const char* name);
// Decodes the whole image into pixels (outputWidth x height, pitch in
// bytes); rows whose data cannot be found stay black.
void RLADecodeFrame(uint32_t* pixels, int32_t pitch, RLAHandle h);
void RLAClose(RLAHandle h);
