// Decodes the compressed video planes of a Vexo frame into plane buffers.
// Every read is bounded by the data's end and every write stays inside the
// plane, the bundle buffers and the change map: a damaged stream gives
// wrong pixels and a failure flag, never an access outside them.
#pragma once

#include <cstdint>

#include "format/plane_bitstream.h"

// Open-flag and header-flag bits the plane decoder looks at.
constexpr uint32_t kPlaneWantAlpha = 0x100000;      // open flags: decode the alpha plane
constexpr uint32_t kPlaneGrayscale = 0x20000;       // open flags: no chroma planes
constexpr uint32_t kPlaneEarlierRevision = 0x8000;  // open flags: no Y word, sign-magnitude colours
constexpr uint32_t kPlaneHeaderAlpha = 0x100000;    // header flags: the frame has an alpha plane

// Where one plane goes.
struct PlaneTarget {
  uint8_t* pixels;         // width x height, rows `pitch` apart
  const uint8_t* previous; // the plane of the frame before (may equal pixels)
  uint32_t width;          // multiples of 8; a ragged edge is left alone
  uint32_t height;
  uint32_t pitch;
  uint8_t* changeMap;      // may be null: no marking, every Skip counts
  uint32_t changeMapStride;
  uint32_t changeMapRows;  // map bytes outside stride x rows are never touched
  uint32_t mapStep;        // 1 for Y and alpha, 2 for chroma
};

// Decodes one plane from data (bounded by end). The bundle buffers must be
// sized by ComputeBundleSizes for a width of at least target.width.
// Returns the word after the last word from which a bit was read (never
// past end); *skipCount gets the number of Skip blocks whose change-map
// byte was still 0; *damaged (if given) is set when the plane ran past end.
const uint8_t* VideoDecodePlane(const uint8_t* data, const uint8_t* end, const PlaneTarget& target,
                                uint8_t* const bundleBuffers[kPlaneBundles], uint32_t openFlags,
                                uint32_t* skipCount, bool* damaged);

struct PlaneLayout;

// Decodes the planes of one frame (frameData: its first plane word, after
// the audio packets; frameEnd: the frame's end) into the layout's next
// buffer set, marking the change map (rows of changeMapStride bytes, one per
// 16x16 Y area). Returns the skip count of the last plane decoded (the
// second chroma plane, or the Y plane's divided by 4 for grayscale); 0 when
// the frame was damaged, which also sets *damaged (if given). keyFrame is
// not used.
uint32_t VideoDecodeFrame(PlaneLayout* layout, uint8_t* changeMap, uint32_t changeMapStride,
                          const uint8_t* frameData, const uint8_t* frameEnd, uint32_t keyFrame,
                          uint8_t* const bundleBuffers[kPlaneBundles], uint32_t openFlags, uint32_t headerFlags,
                          bool* damaged = nullptr);
