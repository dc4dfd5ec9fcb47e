/*
 * Makes the display decisions that need only numbers and callbacks, and keeps no state between
 * calls. RunStyleTrial walks the blitting styles, drops those whose abilities, found through
 * StyleKind, do not cover the stretch request, and hands the rest to the caller's trial function.
 * The scaling, DIB, alignment and colour-key helpers are independent arithmetic, and
 * ClearRowsByType writes black straight into the caller's pixels. The two mode walks share one
 * list of depths but treat a mode whose measured depth is wrong differently.
 */
#include "runtime/surface_choice.h"

#include <cstring>

#include "runtime/surface_types.h"

// The header's extern declarations give these arrays external linkage; a const array at namespace
// scope would otherwise be private to this file.
const char kSurfaceMsgNoDirectDraw[] = "DirectDraw is not available";
const char kSurfaceMsg256Colours[] = "256 color mode not supported.";
const char kSurfaceMsgNoDib[] = "Unable to create DIBSection.";
const char kSurfaceMsgVideoMode[] = "Video mode not supported.";
const char kSurfaceMsgNoStyle[] = "No capable blitting style available.";
const char kSurfaceMsgNoMemory[] = "Out of memory.";

namespace {

// Indexed directly by style number, so the order must follow VexoBlitStyle; the empty first entry
// stands for the automatic style.
const char* const kDescriptions[kStyleCount + 1] = {
    "",
    "DirectDraw primary surface",
    "DIB Section",
    "DirectDraw YV12 overlay",
    "DirectDraw YUY2 overlay",
    "DirectDraw UYVY overlay",
    "DirectDraw YV12 off-screen surface",
    "DirectDraw YUY2 off-screen surface",
    "DirectDraw UYVY off-screen surface",
    "DirectDraw RGB off-screen video surface",
    "DirectDraw RGB off-screen system surface",
};

// strncpy adds no terminator when the text fills its limit, so the last byte is set by hand: an
// 8-byte buffer gets 7 characters and a zero.
void SetMessage(char* message, uint32_t bytes, const char* text) {
  if (!message || !bytes) return;
  std::strncpy(message, text, bytes - 1);
  message[bytes - 1] = 0;
}

}  // namespace

const char* StyleDescription(int32_t style) {
  return style >= 1 && style <= kStyleCount ? kDescriptions[style] : "";
}

// The range tests rely on the overlay and off-screen styles being numbered consecutively. Any
// other number, including 0, counts as DIB.
VexoStyleKind StyleKind(int32_t style) {
  if (style == kStylePrimary) return kKindPrimary;
  if (style >= kStyleOverlayYv12 && style <= kStyleOverlayUyvy) return kKindOverlay;
  if (style >= kStyleOffscreenYv12 && style <= kStyleOffscreenSystem) return kKindOffscreen;
  return kKindDib;
}

uint32_t StyleFourCC(int32_t style) {
  switch (style) {
    case kStyleOverlayYv12:
    case kStyleOffscreenYv12:
      return VexoMakeFourCC('Y', 'V', '1', '2');
    case kStyleOverlayYuy2:
    case kStyleOffscreenYuy2:
      return VexoMakeFourCC('Y', 'U', 'Y', '2');
    case kStyleOverlayUyvy:
    case kStyleOffscreenUyvy:
      return VexoMakeFourCC('U', 'Y', 'V', 'Y');
    default:
      return 0;
  }
}

// Going through the FourCC gives the overlay and off-screen styles of one layout the same type, so
// styles 3 and 6 both yield kSurfaceYv12.
int32_t StyleFixedType(int32_t style) {
  switch (StyleFourCC(style)) {
    case VexoMakeFourCC('Y', 'V', '1', '2'):
      return kSurfaceYv12;
    case VexoMakeFourCC('Y', 'U', 'Y', '2'):
      return kSurfaceYuy2;
    case VexoMakeFourCC('U', 'Y', 'V', 'Y'):
      return kSurfaceUyvy;
    default:
      return -1;
  }
}

// The primary surface cannot stretch, so any stretch request rules it out; the DIB style accepts
// every request. The other kinds depend on what the display reports.
uint32_t StyleStretchAbilities(int32_t style, uint32_t overlayCaps, uint32_t blitCaps) {
  switch (StyleKind(style)) {
    case kKindPrimary:
      return 0;
    case kKindDib:
      return VexoSurfaceFlags::StretchMask;
    case kKindOverlay:
      return overlayCaps & VexoSurfaceFlags::StretchMask;
    case kKindOffscreen:
      return blitCaps & VexoSurfaceFlags::StretchMask;
  }
  return 0;
}

int32_t RunStyleTrial(const StyleTrialSetup& setup, StyleTrialFn trial, void* context, char* message,
                      uint32_t messageBytes) {
  if (message && messageBytes) message[0] = 0;
  const uint32_t request = setup.StretchRequest & VexoSurfaceFlags::StretchMask;
  // The message is cleared even for a style that is then passed over, so finalMessage sees only
  // the last attempt's reason and not one left by an earlier style.
  auto attempt = [&](int32_t style) -> bool {
    if (message && messageBytes) message[0] = 0;
    if (!StretchRequestFits(request, StyleStretchAbilities(style, setup.OverlayCaps, setup.BlitCaps)))
      return false;
    return trial(context, style, message, messageBytes) != 0;
  };
  // A reason left by the trial is kept; the general text is only a fallback, and it names the
  // colour mode on screens of 1 to 8 bits.
  auto finalMessage = [&]() {
    if (message && messageBytes && message[0]) return;
    const int32_t bpp = setup.ScreenBitsPerPixel;
    SetMessage(message, messageBytes, bpp >= 1 && bpp <= 8 ? kSurfaceMsg256Colours : kSurfaceMsgNoStyle);
  };

  const int32_t requested = setup.RequestedStyle;
  if (requested != kStyleAutomatic) {
    if (requested < 1 || requested > kStyleCount) {
      finalMessage();
      return 0;
    }
    if (requested != kStyleDib && !setup.DirectDrawPresent) {
      SetMessage(message, messageBytes, kSurfaceMsgNoDirectDraw);
      return 0;
    }
    if (attempt(requested)) return requested;
    finalMessage();
    return 0;
  }
  // Lower numbers win. With a stretch request and DirectDraw present, style 1 is passed over and
  // the DIB is the first style really tried; without DirectDraw it is the only one.
  for (int32_t style = 1; style <= kStyleCount; ++style) {
    if (style != kStyleDib && !setup.DirectDrawPresent) continue;
    if (attempt(style)) return style;
  }
  finalMessage();
  return 0;
}

uint32_t WidthStretchClass(uint32_t destination, uint32_t video) {
  if (destination == video) return 0;
  // Exact ratios must be tested before larger and smaller, which would also match them. From a
  // video width of 320, 640 is a multiple, 160 a fraction, 500 a stretch and 200 a shrink.
  if (video && destination % video == 0) return VexoSurfaceFlags::WidthMultiple;
  if (destination && video % destination == 0) return VexoSurfaceFlags::WidthFraction;
  if (destination > video) return VexoSurfaceFlags::WidthStretch;
  return VexoSurfaceFlags::WidthShrink;
}

uint32_t ScaleCoordinate(uint32_t value, uint32_t destination, uint32_t video) {
  if (!video) return 0;
  return uint32_t(uint64_t(value) * destination / video);
}

SurfaceRect ScaledBlitTarget(int32_t x, int32_t y, int32_t width, int32_t height, int32_t screenX,
                             int32_t screenY, uint32_t destWidth, uint32_t destHeight, uint32_t videoWidth,
                             uint32_t videoHeight) {
  SurfaceRect r;
  // x and y must not be negative, since scaling treats them as unsigned. For a 320 wide video
  // shown at 640 with screenX 100, x 10 and width 20 give Left 120 and Right 160.
  r.Left = int32_t(ScaleCoordinate(uint32_t(x), destWidth, videoWidth)) + screenX;
  r.Top = int32_t(ScaleCoordinate(uint32_t(y), destHeight, videoHeight)) + screenY;
  r.Right = r.Left + int32_t(ScaleCoordinate(uint32_t(width), destWidth, videoWidth));
  r.Bottom = r.Top + int32_t(ScaleCoordinate(uint32_t(height), destHeight, videoHeight));
  return r;
}

bool RectInsideScreen(int64_t x, int64_t y, int64_t width, int64_t height, int64_t screenWidth,
                      int64_t screenHeight) {
  // The 64-bit parameters keep the sums of 32-bit coordinates from overflowing. Touching the far
  // edge is still inside: x 600 with width 40 fits a 640 screen.
  return x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= screenWidth && y + height <= screenHeight;
}

int32_t DibWidthForVideo(int32_t videoWidth, int32_t bytesPerPixel) {
  if (bytesPerPixel <= 0 || videoWidth <= 0) return 0;
  // The division drops a partial pixel. 100 pixels at 3 bytes are 300 bytes, padded to 320, which
  // gives 106 pixels; DibPitchForWidth turns their 318 bytes back into 320.
  return int32_t(((int64_t(videoWidth) * bytesPerPixel + 31) & ~int64_t(31)) / bytesPerPixel);
}

int32_t DibPitchForWidth(int32_t dibWidth, int32_t bytesPerPixel) {
  return int32_t((int64_t(dibWidth) * bytesPerPixel + 3) & ~int64_t(3));
}

int32_t AlignAxis(int32_t position, int32_t clientOffset, bool keepOnScreen, int32_t screenSize,
                  int32_t videoSize, int32_t roundTo) {
  int32_t v = position + clientOffset;
  if (keepOnScreen) {
    // The far edge is limited first and zero last, so a video larger than the screen ends at 0:
    // 800 on a 640 screen goes to -160, then 0.
    if (v > screenSize - videoSize) v = screenSize - videoSize;
    if (v < 0) v = 0;
  }
  // Rounding applies to the client area's position, not the window's: position 101 with offset 4
  // gives 105, rounded by 4 to 108, and returns 104. For v = -5, % yields -1, the correction makes
  // it 3, and v becomes -4.
  if (roundTo > 1) {
    // Round up, also for negative positions (towards positive infinity).
    const int32_t rem = ((v % roundTo) + roundTo) % roundTo;
    if (rem) v += roundTo - rem;
  }
  return v - clientOffset;
}

// At 4, 3 and 2 bytes per pixel these steps span 8, 24 and 8 bytes, all multiples of 8; at 1 byte
// per pixel the step spans 4.
int32_t AlignXMultiple(int32_t screenBytesPerPixel) {
  if (screenBytesPerPixel == 4) return 2;
  if (screenBytesPerPixel == 3) return 8;
  return 4;
}

void ClearRowsByType(int32_t type, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                     int32_t bytesPerPixel) {
  if (!pixels || width <= 0 || height <= 0 || pitch <= 0) return;
  switch (type) {
    case kSurfacePalette332:
    case kSurfaceBgr24:
    case kSurfaceXrgb32:
    case kSurfaceXrgb1555:
    case kSurfaceRgb565:
    case kSurfaceRgb655:
    case kSurfaceRgb664: {
      const size_t n = size_t(width) * size_t(bytesPerPixel > 0 ? bytesPerPixel : 0);
      for (int32_t r = 0; r < height; ++r) std::memset(pixels + intptr_t(r) * pitch, 0, n);
      return;
    }
    case kSurfaceYuy2:
    case kSurfaceUyvy: {
      // YUY2 stores luma first in each byte pair and UYVY stores chroma first, so the same two
      // values swap places. Each pixel takes two bytes, so pitch must cover 2 * width.
      const uint8_t first = type == kSurfaceYuy2 ? 0x00 : 0x80;
      const uint8_t second = type == kSurfaceYuy2 ? 0x80 : 0x00;
      for (int32_t r = 0; r < height; ++r) {
        uint8_t* p = pixels + intptr_t(r) * pitch;
        for (int32_t i = 0; i < width; ++i) {
          p[2 * i] = first;
          p[2 * i + 1] = second;
        }
      }
      return;
    }
    case kSurfaceYv12: {
      for (int32_t r = 0; r < height; ++r) std::memset(pixels + intptr_t(r) * pitch, 16, size_t(width));
      // Both chroma planes get the same value and lie back to back, so one loop clears them
      // together. At 320 x 240 with pitch 320 they start at byte 76800 and take 240 rows of 160
      // bytes.
      const int32_t chromaPitch = pitch / 2, chromaRows = height / 2;
      uint8_t* chroma = pixels + intptr_t(pitch) * height;
      for (int32_t r = 0; r < 2 * chromaRows; ++r)
        std::memset(chroma + intptr_t(r) * chromaPitch, 128, size_t(width / 2));
      return;
    }
    default:
      return;
  }
}

uint32_t OverlayColourKeyFor(uint32_t bitsPerPixel, uint32_t redMask, uint32_t blueMask) {
  if (bitsPerPixel == 8) return 253;
  // A mask ANDed with its two's complement negation leaves its lowest set bit. For 5-6-5 masks
  // 0xF800 and 0x001F that is 0x0800 + 0x0001 = 0x0801.
  return (redMask & (~redMask + 1)) + (blueMask & (~blueMask + 1));
}

uint32_t StretchAbilitiesFromFx(const StretchFx& fx) {
  uint32_t caps = 0;
  // An arbitrary ratio includes the exact ones, so this sets WidthStretch and WidthMultiple
  // together; otherwise StretchRequestFits would refuse an exact doubling on such a display. The
  // other arbitrary cases work the same way.
  if (fx.StretchXArbitrary) caps |= 0xC0000000u;
  if (fx.StretchXInteger) caps |= 0x80000000u;
  if (fx.ShrinkXArbitrary) caps |= 0x30000000u;
  if (fx.ShrinkXInteger) caps |= 0x20000000u;
  if (fx.StretchYArbitrary) caps |= 0x0C000000u;
  if (fx.StretchYInteger) caps |= 0x08000000u;
  if (fx.ShrinkYArbitrary) caps |= 0x03000000u;
  if (fx.ShrinkYInteger) caps |= 0x02000000u;
  return caps;
}

// Only the returned number of entries is written; the rest of depths stays unset and must not be
// read.
int32_t DepthListForCode(int32_t code, int32_t depths[3]) {
  switch (code) {
    case 8:
    case 16:
    case 24:
    case 32:
      depths[0] = code;
      return 1;
    case 1:
      depths[0] = 16, depths[1] = 32, depths[2] = 24;
      return 3;
    case 2:
      depths[0] = 32, depths[1] = 24, depths[2] = 16;
      return 3;
    case 3:
      depths[0] = 32, depths[1] = 24;
      return 2;
    default:
      return 0;
  }
}

int32_t WalkDirectDrawModes(const ModeSetter& setter, int32_t width, int32_t height, int32_t depthCode) {
  int32_t depths[3];
  const int32_t n = DepthListForCode(depthCode, depths);
  int32_t made = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!setter.Set(setter.Context, width, height, depths[i])) continue;
    // Noted before the depth is measured, because nothing is undone here and the mode stays set.
    // With code 1, if 16 measures wrong and both 32 and 24 fail to set, the result is still 16.
    made = depths[i];
    if (setter.MeasureDepth(setter.Context) == depths[i]) break;
  }
  return made;
}

int32_t WalkGdiModes(const ModeSetter& setter, int32_t width, int32_t height, int32_t depthCode) {
  int32_t depths[3];
  const int32_t n = DepthListForCode(depthCode, depths);
  for (int32_t i = 0; i < n; ++i) {
    if (!setter.Set(setter.Context, width, height, depths[i])) continue;
    if (setter.MeasureDepth(setter.Context) == depths[i]) return 1;
    // Undone before the next depth is tried, so a rejected mode does not remain if the later sets
    // fail.
    setter.Undo(setter.Context);
  }
  // Also reached at once for an unknown depth code, whose list is empty; the resulting depth is
  // not measured.
  return setter.Set(setter.Context, width, height, 0) ? 1 : 0;
}
