// A window's picture target: one of ten blitting styles (DirectDraw
// primary, DIB section, YUV overlay, YUV or RGB off-screen surface) behind
// one lock / copy / unlock / blit cycle. Windows only; the record's fields
// are public for the player to read.
#pragma once

#include <cstdint>

#include "runtime/surface_choice.h"

struct IDirectDrawSurface;
struct IDirectDrawClipper;
struct VexoRect;

struct VexoSurface {
  uint32_t VideoWidth, VideoHeight;
  uint32_t OuterWidth, OuterHeight;  // border plus destination size
  uint32_t Flags;                    // VexoSurfaceWord bits and the layout
  uint8_t* LockedPixels;
  int32_t LockedPitch;
  int32_t ClientOffsetX, ClientOffsetY;
  int32_t ScreenWidth, ScreenHeight, ScreenBitsPerPixel;
  int32_t BorderWidth, BorderHeight;
  uint32_t StretchAbilities;
  uint32_t DestWidth, DestHeight;
  IDirectDrawSurface* Surface;  // styles 1, 3-10 (style 1: the shared primary)
  IDirectDrawClipper* Clipper;
  int32_t ScreenX, ScreenY;  // the video's top-left corner on the screen
  int32_t OffsetX, OffsetY;  // the video's place in the client area
  int32_t Minimised;
  void* Window;  // HWND
  int32_t Overlay, Offscreen;
  int32_t OverlayShown;
  int32_t SoftwareCursor;
  int32_t CursorHides;
  uint8_t* LockBase;
  int32_t Style;
  int32_t DirectPrimary;
  int32_t HoldsDirectDraw, HoldsModeChange;
  void* DibSection;  // HBITMAP
  uint8_t* DibBits;
  int32_t DibPitch;
  void* DibInfo;       // BITMAPINFO block
  void* MemoryDC;      // HDC
  void* PreviousBitmap;  // HGDIOBJ the memory DC held before
  int32_t PrimaryWidth, PrimaryHeight;  // the primary's size at the last lock (style 1)
};

// Filled by the player before opening a surface with VexoSurfaceFlags'
// mode-change bit. Depth: 8, 16, 24 or 32; 1 tries 16, 32, 24; 2 tries 32,
// 24, 16; 3 tries 32, 24. Cleared once a change was attempted.
struct VexoDisplayModeRequestRecord {
  int32_t Width, Height, Depth;
};
extern VexoDisplayModeRequestRecord VexoDisplayModeRequest;

constexpr uint32_t kVexoSurfaceErrorTextBytes = 256;
// The reason of the last failed VexoSurfaceOpen.
extern char VexoSurfaceErrorText[kVexoSurfaceErrorTextBytes];

// window is an HWND. flags: VexoSurfaceFlags. Null on failure (reason in
// VexoSurfaceErrorText; width or height 0 fails without one).
VexoSurface* VexoSurfaceOpen(void* window, uint32_t videoWidth, uint32_t videoHeight, uint32_t flags);
void VexoSurfaceClose(VexoSurface* surface);
// 1 with LockedPixels and LockedPitch set; 0 when minimised, when the
// surface cannot be locked or restored, or (primary) when the video's
// screen rectangle is not wholly on the primary.
int32_t VexoSurfaceLock(VexoSurface* surface);
int32_t VexoSurfaceUnlock(VexoSurface* surface);
// rects in video pixels; null means the whole video; count 0 does nothing.
void VexoSurfaceBlit(VexoSurface* surface, const VexoRect* rects, int32_t count);
// 0 for a size means the screen's. 1 when both sizes were accepted.
int32_t VexoSurfaceSetScale(VexoSurface* surface, uint32_t destWidth, uint32_t destHeight);
int32_t VexoSurfaceSetOffset(VexoSurface* surface, int32_t x, int32_t y);
void VexoSurfaceAlignPosition(VexoSurface* surface, int32_t* x, int32_t* y);
const char* VexoSurfaceDescribe(const VexoSurface* surface);
int32_t VexoSurfaceClear(VexoSurface* surface);
// A device context that draws into the picture's own surface, in screen
// coordinates, for the style that writes frames straight into the primary
// surface: there the system shows the primary's content over the window,
// so what is drawn on the window's own device context does not last.
// Null for every other style (the window's device context serves), or
// when the primary gives none. Each one given is handed back with
// VexoSurfaceReleaseScreenDC.
void* VexoSurfaceGetScreenDC(VexoSurface* surface);
void VexoSurfaceReleaseScreenDC(VexoSurface* surface, void* dc);
