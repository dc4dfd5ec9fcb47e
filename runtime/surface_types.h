// The sixteen output pixel layouts a copy can produce, the flags of a copy,
// and the mapping from a display surface's pixel format to a layout.
#pragma once

#include <cstdint>

// The low 4 bits of the copy flags and of a surface's flag word.
enum VexoSurfaceType : int32_t {
  kSurfacePalette332 = 0,  // 8-bit index: red 3 bits at 0, green 3 at 3, blue 2 at 6
  kSurfaceBgr24 = 1,       // bytes B, G, R
  kSurfaceRgb24 = 2,       // bytes R, G, B
  kSurfaceXrgb32 = 3,      // R at 16, G at 8, B at 0, top byte 0
  kSurfaceXbgr32 = 4,      // R at 0, G at 8, B at 16, top byte 0
  kSurfaceArgb32 = 5,      // as 3 with alpha at 24
  kSurfaceAbgr32 = 6,      // as 4 with alpha at 24
  kSurfaceArgb4444 = 7,
  kSurfaceArgb1555 = 8,
  kSurfaceXrgb1555 = 9,
  kSurfaceRgb565 = 10,
  kSurfaceRgb655 = 11,
  kSurfaceRgb664 = 12,
  kSurfaceYuy2 = 13,  // Y0 U Y1 V per pixel pair
  kSurfaceUyvy = 14,  // U Y0 V Y1 per pixel pair
  kSurfaceYv12 = 15,  // luma plane, then V and U planes at half size
};
constexpr int32_t kVexoSurfaceTypeCount = 16;

namespace VexoCopyFlags {
constexpr uint32_t TypeMask = 0xF;
constexpr uint32_t AlphaAsPicture = 0x800;  // the alpha plane takes the luma plane's place
constexpr uint32_t ChromaSwap = 0x10000;    // the two chroma planes change roles
constexpr uint32_t Grayscale = 0x20000;     // both chroma inputs read 128
constexpr uint32_t NeverSkip = 0x80000;     // a late frame is still copied
constexpr uint32_t NoReadStep = 0x200000;   // no foreground fill step of the reader
constexpr uint32_t ScalingMask = 0x70000000;
constexpr uint32_t ScalingShift = 28;
constexpr uint32_t FullCopy = 0x80000000u;  // convert the whole rectangle
// The bits a handle's open flags add to every copy.
constexpr uint32_t FromHandle = 0x70030000;
}  // namespace VexoCopyFlags

// Bytes of one pixel of a layout (YV12 counts its luma byte).
int32_t SurfaceTypeBytesPerPixel(int32_t type);

// A display surface's pixel format as the surface code reads it: a FourCC
// (0 for none, else the four characters, first in the low byte), the bit
// count and the field masks (alpha mask 0 when there are no alpha bits).
struct VexoPixelFormat {
  uint32_t FourCC;
  uint32_t BitCount;
  uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
};

constexpr uint32_t VexoMakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// The layout a surface of that pixel format takes, or -1 when none fits
// (or format is null).
int32_t SurfaceTypeFromPixelFormat(const VexoPixelFormat* format);
