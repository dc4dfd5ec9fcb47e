// Frame conversion of the encoder: 32-bit pixels (blue in bits 0-7, green,
// red, alpha in bits 24-31) into limited-range Y, Cr, Cb and alpha planes,
// with the planes padded to whole 8 x 8 blocks by edge replication.
#pragma once

#include <cstdint>

struct PlaneGeometry {
  uint32_t width, height;            // the frame
  uint32_t lumaWidth, lumaHeight;    // Y and alpha planes (also their pitch)
  uint32_t chromaWidth, chromaHeight;
};
PlaneGeometry MakePlaneGeometry(uint32_t width, uint32_t height);

// Row r of the frame starts at pixels + r x rowPitch bytes (rowPitch may be
// negative). The alpha plane is written whatever the file's flags say.
void ConvertRGBAToPlanes(const uint32_t* pixels, int32_t rowPitch, const PlaneGeometry& g,
                         uint8_t* y, uint8_t* cr, uint8_t* cb, uint8_t* alpha);
// The same with bands of rows spread over the encoder's worker pool (the
// planes do not depend on the thread count).
void ConvertRGBAToPlanesOnPool(const uint32_t* pixels, int32_t rowPitch, const PlaneGeometry& g, uint8_t* y,
                               uint8_t* cr, uint8_t* cb, uint8_t* alpha, uint32_t threads);
