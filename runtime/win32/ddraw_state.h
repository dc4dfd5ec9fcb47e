// The process-wide DirectDraw connection the display surfaces share
// (DDRAW.DLL loaded at run time), display-mode changes through DirectDraw
// or GDI, the hardware-cursor test, and the small routines that create,
// place and clear DirectDraw surfaces. One thread at a time, no locks.
// Each job has its file: ddraw_connection.cpp, ddraw_display_modes.cpp,
// ddraw_cursor.cpp and ddraw_surfaces.cpp.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <cstdint>

#include "runtime/surface_types.h"
#include "runtime/vexo_surface.h"

using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);

// The library handle's value after a load that failed.
#define DDRAW_LIBRARY_MISSING (reinterpret_cast<HMODULE>(1))

struct HardwareCursorCache {
  int32_t Valid;
  HCURSOR Cursor;
  void* SurfaceAddress;
  uint32_t BitCount;
  int32_t Answer;
};

struct DDrawStateRecord {
  HMODULE Library;  // null: never tried; DDRAW_LIBRARY_MISSING: not available
  DirectDrawCreateFn Create;
  IDirectDraw* Object;
  IDirectDrawSurface* Primary;
  int32_t UseCount;
  int32_t ScreenBytesPerPixel;
  int32_t ScreenBitsPerPixel;
  int32_t ScreenWidth, ScreenHeight;
  uint32_t OverlayStretchCaps, BlitStretchCaps;
  uint32_t OverlayColourKey;
  VexoPixelFormat PrimaryFormat;
  int32_t ModeChanged;  // a GDI mode change is in force
  int32_t ModeUsers;    // surfaces holding a GDI mode change
  HardwareCursorCache CursorCache;
};
extern DDrawStateRecord DDrawState;

void LoadDirectDraw();
// Acquires one use of the shared object (made on the first use, with the
// requested display mode when modeChange is nonzero). Returns 1 when an
// object exists and this call counted a use, else 0.
int32_t DDrawAcquire(int32_t modeChange, HWND window);
void DDrawRelease();
void DDrawReadCaps();

// The GDI path: 0 while a DirectDraw object is in use (nothing done), else
// 1 after trying the requested mode; either way with 1 the caller holds one
// use that RestoreDisplayMode gives back.
int32_t ChangeDisplayMode(HWND window, int32_t modeChange);
void RestoreDisplayMode();

// 1 when the cursor is drawn in software, 0 for hardware or when the test
// cannot run.
int32_t HardwareCursorTest(IDirectDrawSurface* primary, HCURSOR cursor);
// Hides the cursor when its box overlaps the rectangle (client coordinates
// of window, or screen coordinates when window is null); returns the number
// of hides made.
int32_t HideCursorOver(HWND window, int32_t x, int32_t y, int32_t width, int32_t height);
void ShowCursorTimes(int32_t count);

// show: 0 keep the shown state, 2 show.
void OverlayPlace(VexoSurface* surface, int32_t show);
IDirectDrawSurface* CreateOverlaySurface(uint32_t fourCC, int32_t surfaceType, uint32_t width, uint32_t height);
// kind: 0 video memory, 1 system memory (both in the primary's format), or
// a FourCC (video memory).
IDirectDrawSurface* CreateOffscreenSurface(uint32_t kind, uint32_t width, uint32_t height, int32_t surfaceType);
int32_t DibPixelFormat(HDC dc, uint32_t fields[3]);
int32_t PrimaryIsLockable();
// A DirectDraw pixel format in the copy code's terms.
VexoPixelFormat PixelFormatFromDirectDraw(const DDPIXELFORMAT& format);
// The layout a DirectDraw surface's format gives (-1 when none fits).
int32_t SurfaceTypeOf(IDirectDrawSurface* surface);
