// The display surfaces' decisions that need no window system: which
// blitting styles a stretch request allows and in which order they are
// tried, the stretch classes of a scale, scaled blit rectangles, the DIB
// row arithmetic, window alignment, clearing by layout, the overlay colour
// key, and the depth walks of a display-mode change.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- open flags
namespace VexoSurfaceFlags {
constexpr uint32_t StyleMask = 0x1F;          // 0 automatic, 1-10 that style only
constexpr uint32_t ChangeMode = 0x800000;     // change to VexoDisplayModeRequest
constexpr uint32_t HeightShrink = 0x1000000;  // destination smaller, any ratio
constexpr uint32_t HeightFraction = 0x2000000;  // video an exact multiple of the destination
constexpr uint32_t HeightStretch = 0x4000000;   // destination larger, any ratio
constexpr uint32_t HeightMultiple = 0x8000000;  // destination an exact multiple of the video
constexpr uint32_t WidthShrink = 0x10000000;
constexpr uint32_t WidthFraction = 0x20000000;
constexpr uint32_t WidthStretch = 0x40000000;
constexpr uint32_t WidthMultiple = 0x80000000u;
constexpr uint32_t StretchMask = 0xFF000000u;
}  // namespace VexoSurfaceFlags

// Bits of a surface's flag word besides its layout (bits 0-3).
namespace VexoSurfaceWord {
constexpr uint32_t TypeMask = 0xF;
constexpr uint32_t WholeFrames = 0x4000000;  // the style shows whole frames by itself
constexpr uint32_t Stretched = 0x8000000;    // blits are stretched
constexpr uint32_t FullCopy = 0x80000000u;   // the next copy must convert everything
}  // namespace VexoSurfaceWord

// ---------------------------------------------------------------- styles
enum VexoBlitStyle : int32_t {
  kStyleAutomatic = 0,
  kStylePrimary = 1,
  kStyleDib = 2,
  kStyleOverlayYv12 = 3,
  kStyleOverlayYuy2 = 4,
  kStyleOverlayUyvy = 5,
  kStyleOffscreenYv12 = 6,
  kStyleOffscreenYuy2 = 7,
  kStyleOffscreenUyvy = 8,
  kStyleOffscreenVideo = 9,
  kStyleOffscreenSystem = 10,
};
constexpr int32_t kStyleCount = 10;

enum VexoStyleKind : int32_t { kKindPrimary, kKindDib, kKindOverlay, kKindOffscreen };

// The style's text as VexoSurfaceDescribe gives it; "" outside 1-10.
const char* StyleDescription(int32_t style);
VexoStyleKind StyleKind(int32_t style);
// The FourCC of a YUV style (first character in the low byte), else 0.
uint32_t StyleFourCC(int32_t style);
// The surface type a YUV style always has, else -1 (it follows the format).
int32_t StyleFixedType(int32_t style);
// The stretch abilities of a style given the display's overlay and blit
// abilities (all in the stretch layout of VexoSurfaceFlags).
uint32_t StyleStretchAbilities(int32_t style, uint32_t overlayCaps, uint32_t blitCaps);
// A request qualifies when each of its stretch bits is an ability.
inline bool StretchRequestFits(uint32_t request, uint32_t abilities) {
  return (request & VexoSurfaceFlags::StretchMask & ~abilities) == 0;
}

// The messages of a failed open.
extern const char kSurfaceMsgNoDirectDraw[];
extern const char kSurfaceMsg256Colours[];
extern const char kSurfaceMsgNoDib[];
extern const char kSurfaceMsgVideoMode[];
extern const char kSurfaceMsgNoStyle[];
extern const char kSurfaceMsgNoMemory[];

// Tries one style; returns nonzero when it was made. It may leave a reason
// in message (a buffer of messageBytes, empty on entry).
using StyleTrialFn = int32_t (*)(void* context, int32_t style, char* message, uint32_t messageBytes);

struct StyleTrialSetup {
  int32_t RequestedStyle;      // 0 automatic
  uint32_t StretchRequest;     // the top 8 bits of the open flags
  int32_t DirectDrawPresent;   // a shared DirectDraw state exists
  int32_t ScreenBitsPerPixel;  // for the final message
  uint32_t OverlayCaps, BlitCaps;
};

// Runs the trial: a requested style alone (styles other than 2 need
// DirectDraw), or in automatic mode 1, 2, 3 ... 10 with the DirectDraw styles
// only when DirectDraw is present. A style whose abilities do not cover the
// stretch request is passed over without a call. Returns the style made, or
// 0 with the reason in message.
int32_t RunStyleTrial(const StyleTrialSetup& setup, StyleTrialFn trial, void* context, char* message,
                      uint32_t messageBytes);

// ---------------------------------------------------------------- scaling
// The stretch class of a destination size against the video size, in the
// width layout (0x80000000 multiple, 0x20000000 exact fraction, 0x40000000
// larger, 0x10000000 smaller; 0 when equal). Shift right by 4 for heights.
uint32_t WidthStretchClass(uint32_t destination, uint32_t video);
inline uint32_t HeightStretchClass(uint32_t destination, uint32_t video) {
  return WidthStretchClass(destination, video) >> 4;
}
// Whether a class is among the abilities (0, no stretch, always is).
inline bool StretchClassAccepted(uint32_t cls, uint32_t abilities) { return (cls & abilities) == cls; }

// value * destination / video with a 64-bit product and unsigned division.
uint32_t ScaleCoordinate(uint32_t value, uint32_t destination, uint32_t video);

struct SurfaceRect {
  int32_t Left, Top, Right, Bottom;
};
// The screen rectangle an off-screen blit of the video rectangle (x, y, w, h)
// lands on: scaled x and y plus the video's screen position, widened by the
// scaled width and height.
SurfaceRect ScaledBlitTarget(int32_t x, int32_t y, int32_t width, int32_t height, int32_t screenX,
                             int32_t screenY, uint32_t destWidth, uint32_t destHeight, uint32_t videoWidth,
                             uint32_t videoHeight);
// Whether (x, y, w, h) lies wholly inside a screen of width x height.
bool RectInsideScreen(int64_t x, int64_t y, int64_t width, int64_t height, int64_t screenWidth,
                      int64_t screenHeight);

// ---------------------------------------------------------------- DIB section
// The DIB's width in pixels for a video width: rows padded to 32 bytes.
int32_t DibWidthForVideo(int32_t videoWidth, int32_t bytesPerPixel);
// Bytes of one DIB row.
int32_t DibPitchForWidth(int32_t dibWidth, int32_t bytesPerPixel);

// ---------------------------------------------------------------- position
// VexoSurfaceAlignPosition's arithmetic for one axis. x is the proposed
// window position; clientOffset the client area's origin in the window.
// keepOnScreen (the primary style) keeps the video between 0 and screen -
// video. roundTo: 1 for no rounding, else the multiple to round up to.
int32_t AlignAxis(int32_t position, int32_t clientOffset, bool keepOnScreen, int32_t screenSize,
                  int32_t videoSize, int32_t roundTo);
// The x rounding at a screen's bytes per pixel: 2 at 4, 8 at 3, 4 otherwise.
int32_t AlignXMultiple(int32_t screenBytesPerPixel);

// ---------------------------------------------------------------- clearing
// Fills width x height pixels of a surface of the given layout with black:
// zero bytes for the RGB layouts (width * bytesPerPixel per row), Y 0 with
// chroma 128 for YUY2 and UYVY, and for YV12 luma 16 then both chroma planes
// (after pitch * height bytes, rows of width / 2 at half pitch) 128.
// Layouts 2 and 4-8 are left untouched. pitch is positive.
void ClearRowsByType(int32_t type, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                     int32_t bytesPerPixel);

// ---------------------------------------------------------------- DirectDraw
// The overlay's destination colour key: 253 on an 8-bit screen, else the
// lowest bit of the red field plus the lowest bit of the blue field.
uint32_t OverlayColourKeyFor(uint32_t bitsPerPixel, uint32_t redMask, uint32_t blueMask);

// The eight FX abilities of one kind (overlay or blit), as read from the
// hardware capabilities.
struct StretchFx {
  bool StretchXArbitrary, StretchXInteger, ShrinkXArbitrary, ShrinkXInteger;
  bool StretchYArbitrary, StretchYInteger, ShrinkYArbitrary, ShrinkYInteger;
};
uint32_t StretchAbilitiesFromFx(const StretchFx& fx);

// The depths a display-mode request's depth code asks for, in order: 8, 16,
// 24, 32 alone; 1 -> 16, 32, 24; 2 -> 32, 24, 16; 3 -> 32, 24. Returns the
// count (0 for an unknown code).
int32_t DepthListForCode(int32_t code, int32_t depths[3]);

// A display to change modes on, for the two walks.
struct ModeSetter {
  // Sets width x height at depth (0: keep the depth); nonzero on success.
  int32_t (*Set)(void* context, int32_t width, int32_t height, int32_t depth);
  // The depth the display now reports.
  int32_t (*MeasureDepth)(void* context);
  // Puts the mode back (GDI walk only).
  void (*Undo)(void* context);
  void* Context;
};
// The DirectDraw walk: a failed set goes on to the next depth, and so does a
// set whose measured depth differs. Returns the last depth set, or 0 when
// every set failed.
int32_t WalkDirectDrawModes(const ModeSetter& setter, int32_t width, int32_t height, int32_t depthCode);
// The GDI walk: a set whose depth differs is undone; when no depth matched,
// one more set with width and height only. Returns nonzero when the mode
// was changed (the caller keeps the change to undo it later).
int32_t WalkGdiModes(const ModeSetter& setter, int32_t width, int32_t height, int32_t depthCode);
