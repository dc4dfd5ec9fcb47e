// Decoding of one FLI/FLC frame's chunks into a frame buffer and palette.
// Every write is bounded by the buffer and the palette, every read by the
// chunk it belongs to.
#pragma once

#include <cstdint>

namespace flic {

struct FrameTarget {
  uint8_t* pixels;   // pitch x rows bytes
  uint32_t pitch;    // the padded width
  uint32_t rows;     // the padded height
  uint32_t width;    // the true sizes
  uint32_t height;
  uint8_t* palette;  // 768 bytes
};

// Applies up to chunkCount chunks of a frame's data (the bytes after the
// frame header). Returns true when a palette chunk was among them.
bool DecodeFrameChunks(const uint8_t* data, uint32_t size, uint32_t chunkCount, const FrameTarget& target);

// Zeroes the columns from the true width to the pitch and the rows from the
// true height to the padded height.
void ClearPadding(const FrameTarget& target);

}  // namespace flic
