/*
 * Converts between display pixel formats, layout numbers and pixel sizes. The format mapping tries
 * the FourCC first, then the bit count, and for 16 bits compares the channel masks exactly, so a
 * near match is refused with -1.
 */
#include "runtime/surface_types.h"

int32_t SurfaceTypeBytesPerPixel(int32_t type) {
  switch (type) {
    case kSurfacePalette332:
    case kSurfaceYv12:
      return 1;
    case kSurfaceBgr24:
    case kSurfaceRgb24:
      return 3;
    case kSurfaceXrgb32:
    case kSurfaceXbgr32:
    case kSurfaceArgb32:
    case kSurfaceAbgr32:
      return 4;
    default:
      // 7 to 14 are the 16-bit RGB and packed YUV layouts; a number outside 0 to 15 gives 0.
      return type >= 7 && type <= 14 ? 2 : 0;
  }
}

int32_t SurfaceTypeFromPixelFormat(const VexoPixelFormat* f) {
  if (!f) return -1;
  if (f->FourCC) {
    if (f->FourCC == VexoMakeFourCC('U', 'Y', 'V', 'Y')) return kSurfaceUyvy;
    if (f->FourCC == VexoMakeFourCC('Y', 'V', '1', '2')) return kSurfaceYv12;
    if (f->FourCC == VexoMakeFourCC('Y', 'U', 'Y', '2')) return kSurfaceYuy2;
    return -1;
  }
  // For 24 and 32 bits only red's place decides the channel order: mask 0xFF0000 means bytes B, G,
  // R in memory.
  const bool redHigh = f->RedMask == 0xFF0000;
  switch (f->BitCount) {
    case 8:
      return kSurfacePalette332;
    case 24:
      return redHigh ? kSurfaceBgr24 : kSurfaceRgb24;
    case 32:
      if (f->AlphaMask) return redHigh ? kSurfaceArgb32 : kSurfaceAbgr32;
      return redHigh ? kSurfaceXrgb32 : kSurfaceXbgr32;
    case 16:
      break;
    default:
      return -1;
  }
  const uint32_t r = f->RedMask, g = f->GreenMask, b = f->BlueMask, a = f->AlphaMask;
  if (r == 0xF800 && g == 0x07E0 && b == 0x001F) return kSurfaceRgb565;
  // Must precede the kSurfaceXrgb1555 test, which has the same colour masks and ignores alpha.
  if (r == 0x7C00 && a == 0x8000) return g == 0x03E0 && b == 0x001F ? kSurfaceArgb1555 : -1;
  if (r == 0x7C00 && g == 0x03E0 && b == 0x001F) return kSurfaceXrgb1555;
  if (r == 0xFC00 && g == 0x03E0 && b == 0x001F) return kSurfaceRgb655;
  if (r == 0xFC00 && g == 0x03F0 && b == 0x000F) return kSurfaceRgb664;
  if (a == 0xF000 && r == 0x0F00 && g == 0x00F0 && b == 0x000F) return kSurfaceArgb4444;
  return -1;
}
