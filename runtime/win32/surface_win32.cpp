// The display surfaces: the choice of a blitting style at open, and the
// lock / unlock / blit cycle of each style.
#include <cstring>

#include "base/vexo_memory.h"
#include "runtime/surface_choice.h"
#include "runtime/surface_types.h"
#include "runtime/vexo_handle.h"
#include "runtime/vexo_surface.h"
#include "runtime/win32/ddraw_state.h"

// Reason for the last failed open. Each open empties it first, and a zero width or height fails
// with it still empty.
char VexoSurfaceErrorText[kVexoSurfaceErrorTextBytes];

namespace {

void SetSurfaceError(const char* text) {
  // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
  std::strncpy(VexoSurfaceErrorText, text, kVexoSurfaceErrorTextBytes - 1);
  VexoSurfaceErrorText[kVexoSurfaceErrorTextBytes - 1] = 0;
}

// bytes must be at least 1, because bytes - 1 would wrap around for 0.
void SetMessage(char* message, uint32_t bytes, const char* text) {
  std::strncpy(message, text, bytes - 1);
  message[bytes - 1] = 0;
}

// What an open has made so far; released in one place when it fails.
struct OpenWork {
  HWND window;
  uint32_t width, height;
  uint32_t stretchRequest;
  int32_t modeChange;
  // Uses of the shared state held by this open. Each is given back exactly once, by ReleaseWork on
  // failure or by VexoSurfaceClose after the surface has taken them over.
  int32_t holdsDirectDraw, holdsModeChange;
  StyleTrialSetup setup;
  // The style made.
  int32_t type;
  uint32_t word;
  IDirectDrawSurface* surface;
  // With directPrimary set, surface is borrowed from DDrawState and must not be released.
  int32_t directPrimary, overlay, offscreen, softwareCursor;
  HBITMAP dib;
  uint8_t* dibBits;
  int32_t dibPitch;
  BITMAPINFO* dibInfo;
  HDC memoryDC;
  HGDIOBJ previousBitmap;
};

void ReleaseDib(HBITMAP dib, BITMAPINFO* info, HDC memoryDC, HGDIOBJ previous) {
  // A bitmap cannot be deleted while it is selected into a device context, so the original one
  // goes back in first.
  if (memoryDC && previous) SelectObject(memoryDC, previous);
  if (dib) DeleteObject(dib);
  if (memoryDC) DeleteDC(memoryDC);
  if (info) MemFreeAligned(info);
}

// The surface goes before the DirectDraw use, because giving back the last use also releases the
// primary that the overlay is hidden against. Fields are cleared along the way, so a second call
// does nothing.
void ReleaseWork(OpenWork& w) {
  if (w.surface && !w.directPrimary) {
    if (w.overlay && DDrawState.Primary)
      w.surface->UpdateOverlay(nullptr, DDrawState.Primary, nullptr, DDOVER_HIDE, nullptr);
    w.surface->Release();
  }
  w.surface = nullptr;
  ReleaseDib(w.dib, w.dibInfo, w.memoryDC, w.previousBitmap);
  w.dib = nullptr, w.dibInfo = nullptr, w.memoryDC = nullptr, w.previousBitmap = nullptr;
  if (w.holdsDirectDraw) DDrawRelease();
  if (w.holdsModeChange) RestoreDisplayMode();
  w.holdsDirectDraw = w.holdsModeChange = 0;
}

// Builds a DIB section in the screen's own pixel format with a memory context to blit from.
// Ownership moves into the work record only once everything has been made.
int32_t TryDib(OpenWork& w, char* message, uint32_t bytes) {
  const bool noDirectDraw = !DDrawState.Object;
  // The GDI path is entered only when the screen's depth is still unknown or no DirectDraw object
  // exists, and not again if this open already holds a use of it.
  if (!w.holdsModeChange && (noDirectDraw || DDrawState.ScreenBitsPerPixel == 0)) {
    if (ChangeDisplayMode(w.window, w.modeChange)) w.holdsModeChange = 1;
  }
  // The call above may have changed the depth, so the trial's setup is brought up to date.
  w.setup.ScreenBitsPerPixel = DDrawState.ScreenBitsPerPixel;
  const int32_t bpp = DDrawState.ScreenBytesPerPixel;
  HDC windowDC = GetDC(w.window);
  // Screens with less than two bytes per pixel get no memory context, which leads to the
  // 256-colour message below.
  HDC memoryDC = bpp >= 2 && windowDC ? CreateCompatibleDC(windowDC) : nullptr;
  bool made = false;
  if (memoryDC) {
    uint32_t fields[3];
    const int32_t type = DibPixelFormat(windowDC, fields);
    auto* info = static_cast<BITMAPINFO*>(MemAllocAligned(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
    if (info) {
      std::memset(info, 0, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
      // Both biWidth and the pitch are worked out from this width, so the copy code and GDI agree
      // on where each row starts.
      const int32_t dibWidth = DibWidthForVideo(int32_t(w.width), bpp);
      BITMAPINFOHEADER& h = info->bmiHeader;
      h.biSize = sizeof(BITMAPINFOHEADER);
      h.biWidth = dibWidth;
      // A negative height makes the DIB top-down, so dibBits points at the first row and the pitch
      // is positive.
      h.biHeight = -int32_t(w.height);
      h.biPlanes = 1;
      h.biBitCount = WORD(8 * bpp);
      // 16- and 32-bit DIBs state their channel masks in the colour table; 24-bit ones have a
      // fixed layout and take no masks.
      h.biCompression = bpp == 3 ? BI_RGB : BI_BITFIELDS;
      if (bpp != 3) std::memcpy(info->bmiColors, fields, sizeof fields);
      void* bits = nullptr;
      HBITMAP dib = CreateDIBSection(windowDC, info, DIB_RGB_COLORS, &bits, nullptr, 0);
      if (dib && bits) {
        // The bitmap pushed out is kept because ReleaseDib must select it back.
        w.previousBitmap = SelectObject(memoryDC, dib);
        w.dib = dib;
        w.dibBits = static_cast<uint8_t*>(bits);
        w.dibPitch = DibPitchForWidth(dibWidth, bpp);
        w.dibInfo = info;
        w.memoryDC = memoryDC;
        w.type = type;
        w.word = w.stretchRequest ? VexoSurfaceWord::Stretched : 0;
        made = true;
      } else {
        if (dib) DeleteObject(dib);
        MemFreeAligned(info);
      }
    }
    if (!made) DeleteDC(memoryDC);
  }
  if (windowDC) ReleaseDC(w.window, windowDC);
  if (!made) SetMessage(message, bytes, bpp < 2 ? kSurfaceMsg256Colours : kSurfaceMsgNoDib);
  return made ? 1 : 0;
}

// Lets the video be written straight into the visible screen. Nothing scales the frame on this
// route, so a stretch request rules it out.
int32_t TryPrimary(OpenWork& w, char* message, uint32_t bytes) {
  IDirectDrawSurface* primary = DDrawState.Primary;
  if (w.stretchRequest || !primary || !PrimaryIsLockable()) return 0;
  // The frame is written straight into the screen: a video larger than the
  // screen would be written past the primary's memory.
  if (int64_t(w.width) > DDrawState.ScreenWidth || int64_t(w.height) > DDrawState.ScreenHeight) return 0;
  const int32_t type = SurfaceTypeFromPixelFormat(&DDrawState.PrimaryFormat);
  if (type == -1) {
    SetMessage(message, bytes, kSurfaceMsgVideoMode);
    return 0;
  }
  if (type == kSurfacePalette332) return 0;
  w.type = type;
  // No reference is added, which is why directPrimary has to be set along with it.
  w.surface = primary;
  w.word = VexoSurfaceWord::WholeFrames;
  w.directPrimary = 1;
  const HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(w.window, GCLP_HCURSOR));
  // A software cursor is drawn into the same memory as the frame, so VexoSurfaceLock needs to know
  // whether to hide it.
  w.softwareCursor = HardwareCursorTest(primary, cursor);
  return 1;
}

int32_t TryOverlay(OpenWork& w, int32_t style) {
  const int32_t type = StyleFixedType(style);
  IDirectDrawSurface* s = CreateOverlaySurface(StyleFourCC(style), type, w.width, w.height);
  if (!s) return 0;
  w.surface = s;
  w.type = type;
  w.word = VexoSurfaceWord::WholeFrames;
  w.overlay = 1;
  return 1;
}

// Styles with a fixed layout ask for a FourCC surface. The others take the primary's format, in
// system or video memory.
int32_t TryOffscreen(OpenWork& w, int32_t style, char* message, uint32_t bytes) {
  int32_t type = StyleFixedType(style);
  IDirectDrawSurface* s;
  if (type >= 0) {
    s = CreateOffscreenSurface(StyleFourCC(style), w.width, w.height, type);
    if (!s) return 0;
  } else {
    const int32_t primaryType = SurfaceTypeFromPixelFormat(&DDrawState.PrimaryFormat);
    s = CreateOffscreenSurface(style == kStyleOffscreenSystem ? 1 : 0, w.width, w.height, primaryType);
    if (!s) return 0;
    // The layout is read back from the surface actually made; primaryType served only to clear it.
    type = SurfaceTypeOf(s);
    if (type == kSurfacePalette332 || type == -1) {
      // The work record does not own the surface yet, so it must be released here.
      s->Release();
      if (type == -1) SetMessage(message, bytes, kSurfaceMsgVideoMode);
      return 0;
    }
  }
  w.surface = s;
  w.type = type;
  w.word = w.stretchRequest ? VexoSurfaceWord::Stretched : 0;
  w.offscreen = 1;
  return 1;
}

// Called by RunStyleTrial for a candidate style. A result of 0 means nothing was made, and any
// text for the user is then in message.
int32_t TryStyle(void* context, int32_t style, char* message, uint32_t bytes) {
  OpenWork& w = *static_cast<OpenWork*>(context);
  switch (StyleKind(style)) {
    case kKindDib:
      return TryDib(w, message, bytes);
    case kKindPrimary:
      return TryPrimary(w, message, bytes);
    case kKindOverlay:
      return TryOverlay(w, style);
    case kKindOffscreen:
      return TryOffscreen(w, style, message, bytes);
  }
  return 0;
}

bool IsDirectDrawStyle(const VexoSurface* s) { return s->Style != kStyleDib; }

HRESULT LockSurface(IDirectDrawSurface* surface, DDSURFACEDESC* desc) {
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  return surface->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
}

}  // namespace

// Acquires the display, lets RunStyleTrial find a working style, then moves everything from the
// work record into the new surface. Each failure after the acquire goes through ReleaseWork, so
// nothing stays held.
VexoSurface* VexoSurfaceOpen(void* windowHandle, uint32_t width, uint32_t height, uint32_t flags) {
  VexoSurfaceErrorText[0] = 0;
  if (!width || !height) return nullptr;
  OpenWork w{};
  w.window = static_cast<HWND>(windowHandle);
  w.width = width;
  w.height = height;
  w.stretchRequest = flags & VexoSurfaceFlags::StretchMask;
  w.modeChange = (flags & VexoSurfaceFlags::ChangeMode) ? 1 : 0;
  const int32_t style = int32_t(flags & VexoSurfaceFlags::StyleMask);

  if (style == kStyleDib) {
    // ChangeDisplayMode refuses while a DirectDraw object is in use. The DIB then shares that
    // object, with no mode change requested.
    if (ChangeDisplayMode(w.window, w.modeChange))
      w.holdsModeChange = 1;
    else
      w.holdsDirectDraw = DDrawAcquire(0, w.window);
  } else {
    w.holdsDirectDraw = DDrawAcquire(w.modeChange, w.window);
  }
  w.setup.RequestedStyle = style;
  w.setup.StretchRequest = w.stretchRequest;
  // Both are needed: an object may exist through other surfaces without this open having counted a
  // use of it.
  w.setup.DirectDrawPresent = DDrawState.Object != nullptr && w.holdsDirectDraw;
  w.setup.ScreenBitsPerPixel = DDrawState.ScreenBitsPerPixel;
  w.setup.OverlayCaps = DDrawState.OverlayStretchCaps;
  w.setup.BlitCaps = DDrawState.BlitStretchCaps;

  char message[kVexoSurfaceErrorTextBytes];
  const int32_t made = RunStyleTrial(w.setup, TryStyle, &w, message, sizeof message);
  if (!made) {
    SetSurfaceError(message);
    ReleaseWork(w);
    return nullptr;
  }

  IDirectDrawClipper* clipper = nullptr;
  if (made != kStyleDib && DDrawState.Object) {
    // A clipper is optional: if none can be made, the surface still opens and blits without one.
    if (FAILED(DDrawState.Object->CreateClipper(0, &clipper, nullptr))) clipper = nullptr;
  }
  auto* s = static_cast<VexoSurface*>(MemAllocAligned(sizeof(VexoSurface)));
  if (!s) {
    SetSurfaceError(kSurfaceMsgNoMemory);
    if (clipper) clipper->Release();
    ReleaseWork(w);
    return nullptr;
  }
  // Fields not assigned below rely on this zero, among them LockBase, CursorHides and
  // OverlayShown.
  std::memset(s, 0, sizeof *s);
  s->VideoWidth = width;
  s->VideoHeight = height;
  // The layout number shares this word with the state bits; VexoSurfaceClear gets it back with
  // TypeMask.
  s->Flags = uint32_t(w.type) | w.word;
  s->ScreenWidth = DDrawState.ScreenWidth;
  s->ScreenHeight = DDrawState.ScreenHeight;
  s->ScreenBitsPerPixel = DDrawState.ScreenBitsPerPixel;
  s->StretchAbilities = StyleStretchAbilities(made, DDrawState.OverlayStretchCaps, DDrawState.BlitStretchCaps);
  s->Surface = w.surface;
  s->Clipper = clipper;
  s->Window = w.window;
  s->Overlay = w.overlay;
  s->Offscreen = w.offscreen;
  s->SoftwareCursor = w.softwareCursor;
  s->Style = made;
  s->DirectPrimary = w.directPrimary;
  s->HoldsDirectDraw = w.holdsDirectDraw;
  s->HoldsModeChange = w.holdsModeChange;
  s->DibSection = w.dib;
  s->DibBits = w.dibBits;
  s->DibPitch = w.dibPitch;
  s->DibInfo = w.dibInfo;
  s->MemoryDC = w.memoryDC;
  s->PreviousBitmap = w.previousBitmap;

  RECT wr{}, cr{};
  POINT origin{0, 0};
  GetWindowRect(w.window, &wr);
  ClientToScreen(w.window, &origin);
  GetClientRect(w.window, &cr);
  // Distance from the window's corner to its client area: a window at 100 whose client area starts
  // at 104 gives 4.
  s->ClientOffsetX = origin.x - wr.left;
  s->ClientOffsetY = origin.y - wr.top;
  // What the frame adds to the client area: 648 outside and 640 inside give 8.
  s->BorderWidth = (wr.right - wr.left) - (cr.right - cr.left);
  s->BorderHeight = (wr.bottom - wr.top) - (cr.bottom - cr.top);
  // These two need the window, borders and stretch abilities set above. OverlayShown is still 0,
  // so the placement made here keeps a new overlay hidden.
  VexoSurfaceSetOffset(s, 0, 0);
  VexoSurfaceSetScale(s, width, height);
  // Tying the clipper to the window limits blits to its visible part, so windows on top are not
  // painted over.
  if (clipper) clipper->SetHWnd(0, w.window);
  return s;
}

void VexoSurfaceClose(VexoSurface* s) {
  // A zero VideoWidth marks a surface that is not open, and the other calls test for it too.
  if (!s || !s->VideoWidth) return;
  // The primary belongs to the shared state, which releases it with its
  // last use; only the surface's own objects are released here.
  if (s->Surface && !s->DirectPrimary) {
    if (s->Overlay && DDrawState.Primary)
      s->Surface->UpdateOverlay(nullptr, DDrawState.Primary, nullptr, DDOVER_HIDE, nullptr);
    s->Surface->Release();
  }
  s->Surface = nullptr;
  if (s->Clipper) s->Clipper->Release();
  s->Clipper = nullptr;
  ReleaseDib(static_cast<HBITMAP>(s->DibSection), static_cast<BITMAPINFO*>(s->DibInfo),
             static_cast<HDC>(s->MemoryDC), static_cast<HGDIOBJ>(s->PreviousBitmap));
  // Given back after the surface and clipper, which were made from the shared object.
  if (s->HoldsDirectDraw) DDrawRelease();
  if (s->HoldsModeChange) RestoreDisplayMode();
  std::memset(s, 0, sizeof *s);
  MemFreeAligned(s);
}

// Gives access to the pixels through LockedPixels and LockedPitch. After a 1 the caller must call
// VexoSurfaceUnlock; after a 0 nothing is locked and the cursor is back.
int32_t VexoSurfaceLock(VexoSurface* s) {
  if (!s || !s->VideoWidth) return 0;
  // DIB memory is permanently mapped, so there is nothing to lock and LockBase stays null.
  if (!IsDirectDrawStyle(s)) {
    s->LockedPixels = s->DibBits;
    s->LockedPitch = s->DibPitch;
    return 1;
  }
  if (s->Minimised || !s->Surface) return 0;
  s->CursorHides = 0;
  // The number of hides is stored because ShowCursorTimes must undo exactly that many, here on the
  // failing paths or later in VexoSurfaceUnlock.
  if (s->SoftwareCursor)
    s->CursorHides = HideCursorOver(nullptr, s->ScreenX, s->ScreenY, int32_t(s->VideoWidth), int32_t(s->VideoHeight));
  DDSURFACEDESC desc;
  HRESULT hr = LockSurface(s->Surface, &desc);
  if (FAILED(hr)) {
    // Restoring a lost surface brings back its memory but not its picture, so the next frame has
    // to be copied in full. The lock is retried only once.
    s->Flags |= VexoSurfaceWord::FullCopy;
    if (hr == DDERR_SURFACELOST && SUCCEEDED(s->Surface->Restore())) hr = LockSurface(s->Surface, &desc);
    if (FAILED(hr)) {
      ShowCursorTimes(s->CursorHides);
      s->CursorHides = 0;
      return 0;
    }
  }
  uint8_t* base = static_cast<uint8_t*>(desc.lpSurface);
  // Kept apart from LockedPixels, which may point into the middle of the screen, because Unlock
  // needs the address that Lock returned.
  s->LockBase = base;
  if (s->DirectPrimary) {
    // Only a video wholly on the primary may be written into it.
    s->PrimaryWidth = int32_t(desc.dwWidth);
    s->PrimaryHeight = int32_t(desc.dwHeight);
    // Checked at each lock because the window may have moved since the open. A video partly off
    // the screen is refused and everything done so far is undone.
    if (!RectInsideScreen(s->ScreenX, s->ScreenY, s->VideoWidth, s->VideoHeight, desc.dwWidth, desc.dwHeight)) {
      s->Surface->Unlock(base);
      s->LockBase = nullptr;
      s->Flags |= VexoSurfaceWord::FullCopy;
      ShowCursorTimes(s->CursorHides);
      s->CursorHides = 0;
      return 0;
    }
    const int32_t bytes = int32_t(desc.ddpfPixelFormat.dwRGBBitCount / 8);
    // Moves from the screen's corner to the video's. With 4 bytes per pixel, a pitch of 3200,
    // ScreenX 10 and ScreenY 2, the offset is 40 + 6400 = 6440 bytes.
    s->LockedPixels = base + intptr_t(s->ScreenX) * bytes + intptr_t(s->ScreenY) * desc.lPitch;
  } else {
    s->LockedPixels = base;
  }
  s->LockedPitch = desc.lPitch;
  return 1;
}

int32_t VexoSurfaceUnlock(VexoSurface* s) {
  if (!s) return 1;
  if (IsDirectDrawStyle(s) && s->Surface && s->LockBase) {
    s->Surface->Unlock(s->LockBase);
    s->LockBase = nullptr;
    ShowCursorTimes(s->CursorHides);
    s->CursorHides = 0;
    s->LockedPixels = nullptr;
    s->LockedPitch = 0;
    // The overlay is first shown here, once a frame has been written, so its blank contents do not
    // flash up.
    if (s->Overlay) OverlayPlace(s, 2);
  } else {
    s->LockedPixels = nullptr;
    s->LockedPitch = 0;
  }
  // The request for a full copy ends with the unlock, so the writer must read the flag while the
  // surface is still locked.
  s->Flags &= ~VexoSurfaceWord::FullCopy;
  return 1;
}

namespace {

// A rectangle of the video, clipped to it; false when nothing is left.
bool ClipToVideo(const VexoSurface* s, const VexoRect& r, RECT* out) {
  const int64_t x0 = r.X < 0 ? 0 : r.X, y0 = r.Y < 0 ? 0 : r.Y;
  // The sums are made in 64 bits so that a huge width cannot overflow. X -10 with Width 30 covers
  // 0 to 20 after clipping.
  int64_t x1 = int64_t(r.X) + r.Width, y1 = int64_t(r.Y) + r.Height;
  if (x1 > s->VideoWidth) x1 = s->VideoWidth;
  if (y1 > s->VideoHeight) y1 = s->VideoHeight;
  if (x1 <= x0 || y1 <= y0) return false;
  *out = RECT{LONG(x0), LONG(y0), LONG(x1), LONG(y1)};
  return true;
}

}  // namespace

// Brings the finished frame to the screen in the way its style needs. A null rects means the whole
// video, but count must be positive even then.
void VexoSurfaceBlit(VexoSurface* s, const VexoRect* rects, int32_t count) {
  if (!s || !s->VideoWidth || count <= 0) return;
  IDirectDrawSurface* primary = DDrawState.Primary;
  if (s->Overlay && primary) {
    // The primary is shared by all surfaces, so the clipper is attached for this blit only and
    // taken off afterwards.
    if (s->Clipper) primary->SetClipper(s->Clipper);
    DDBLTFX fx;
    std::memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    // An overlay's picture needs no copying; filling the area with the key colour is what lets it
    // show through.
    fx.dwFillColor = DDrawState.OverlayColourKey;
    if (!rects) {
      RECT d{s->ScreenX, s->ScreenY, LONG(s->ScreenX + int32_t(s->DestWidth)), LONG(s->ScreenY + int32_t(s->DestHeight))};
      primary->Blt(&d, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    } else {
      for (int32_t i = 0; i < count; ++i) {
        RECT c;
        if (!ClipToVideo(s, rects[i], &c)) continue;
        RECT d{s->ScreenX + c.left, s->ScreenY + c.top, s->ScreenX + c.right, s->ScreenY + c.bottom};
        primary->Blt(&d, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
      }
    }
    if (s->Clipper) primary->SetClipper(nullptr);
    return;
  }
  if (s->Offscreen && primary && s->Surface) {
    if (s->Clipper) primary->SetClipper(s->Clipper);
    if (!rects) {
      RECT src{0, 0, LONG(s->VideoWidth), LONG(s->VideoHeight)};
      RECT d{s->ScreenX, s->ScreenY, LONG(s->ScreenX + int32_t(s->DestWidth)), LONG(s->ScreenY + int32_t(s->DestHeight))};
      primary->Blt(&d, s->Surface, &src, DDBLT_WAIT, nullptr);
    } else {
      for (int32_t i = 0; i < count; ++i) {
        RECT c;
        if (!ClipToVideo(s, rects[i], &c)) continue;
        const SurfaceRect t = ScaledBlitTarget(c.left, c.top, c.right - c.left, c.bottom - c.top, s->ScreenX, s->ScreenY,
                                               s->DestWidth, s->DestHeight, s->VideoWidth, s->VideoHeight);
        // A small rectangle can shrink to nothing when the video is scaled down, and is then
        // skipped.
        if (t.Right <= t.Left || t.Bottom <= t.Top) continue;
        RECT d{t.Left, t.Top, t.Right, t.Bottom};
        primary->Blt(&d, s->Surface, &c, DDBLT_WAIT, nullptr);
      }
    }
    if (s->Clipper) primary->SetClipper(nullptr);
    return;
  }
  if (s->Style == kStyleDib && s->MemoryDC) {
    HWND window = static_cast<HWND>(s->Window);
    HDC dc = GetDC(window);
    if (!dc) return;
    // Surplus rows and columns are dropped instead of being combined with their neighbours, which
    // would spoil the colours.
    SetStretchBltMode(dc, COLORONCOLOR);
    HDC mem = static_cast<HDC>(s->MemoryDC);
    if (!rects) {
      // The window's device context counts from its client area, so this style uses OffsetX and
      // OffsetY where the DirectDraw styles use screen positions.
      StretchBlt(dc, s->OffsetX, s->OffsetY, int32_t(s->DestWidth), int32_t(s->DestHeight), mem, 0, 0,
                 int32_t(s->VideoWidth), int32_t(s->VideoHeight), SRCCOPY);
    } else {
      for (int32_t i = 0; i < count; ++i) {
        RECT c;
        if (!ClipToVideo(s, rects[i], &c)) continue;
        const SurfaceRect t = ScaledBlitTarget(c.left, c.top, c.right - c.left, c.bottom - c.top, s->OffsetX, s->OffsetY,
                                               s->DestWidth, s->DestHeight, s->VideoWidth, s->VideoHeight);
        StretchBlt(dc, t.Left, t.Top, t.Right - t.Left, t.Bottom - t.Top, mem, c.left, c.top, c.right - c.left,
                   c.bottom - c.top, SRCCOPY);
      }
    }
    ReleaseDC(window, dc);
  }
  // The primary style has nothing to do: the frame is already on the screen.
}

// Each axis is judged alone: an accepted one changes even if the other is refused and keeps its
// old size. Only when both are accepted is the result 1.
int32_t VexoSurfaceSetScale(VexoSurface* s, uint32_t destWidth, uint32_t destHeight) {
  if (!s) return 0;
  // Zero stands for the full screen size on that axis.
  if (!destWidth) destWidth = uint32_t(s->ScreenWidth);
  if (!destHeight) destHeight = uint32_t(s->ScreenHeight);
  const bool widthOk = destWidth && StretchClassAccepted(WidthStretchClass(destWidth, s->VideoWidth), s->StretchAbilities);
  const bool heightOk =
      destHeight && StretchClassAccepted(HeightStretchClass(destHeight, s->VideoHeight), s->StretchAbilities);
  if (widthOk) s->DestWidth = destWidth;
  if (heightOk) s->DestHeight = destHeight;
  // The window size that gives this client area: a DestWidth of 640 and a border of 8 need 648.
  s->OuterWidth = uint32_t(s->BorderWidth) + s->DestWidth;
  s->OuterHeight = uint32_t(s->BorderHeight) + s->DestHeight;
  return widthOk && heightOk ? 1 : 0;
}

int32_t VexoSurfaceSetOffset(VexoSurface* s, int32_t x, int32_t y) {
  if (!s) return 0;
  HWND window = static_cast<HWND>(s->Window);
  // A minimised window has no useful position, so the old one is kept and VexoSurfaceLock refuses
  // DirectDraw styles. The flag falls only when this is called again after the window is restored.
  if (IsIconic(window)) {
    s->Minimised = 1;
    return 1;
  }
  s->Minimised = 0;
  POINT origin{0, 0};
  // The screen position is recorded here and not followed afterwards, so this must be called again
  // whenever the window moves.
  ClientToScreen(window, &origin);
  s->ScreenX = origin.x + x;
  s->ScreenY = origin.y + y;
  s->OffsetX = x;
  s->OffsetY = y;
  s->Flags |= VexoSurfaceWord::FullCopy;
  // Passing 0 moves the overlay without revealing one that has not been shown yet.
  OverlayPlace(s, 0);
  return 1;
}

void VexoSurfaceAlignPosition(VexoSurface* s, int32_t* x, int32_t* y) {
  if (!s) return;
  const bool primary = s->Style == kStylePrimary;
  // Without a shared screen format the size comes from the depth saved at open, for example 32 / 8
  // = 4.
  const int32_t bytes = DDrawState.ScreenBytesPerPixel ? DDrawState.ScreenBytesPerPixel : s->ScreenBitsPerPixel / 8;
  if (x)
    *x = AlignAxis(*x, s->ClientOffsetX, primary, s->ScreenWidth, int32_t(s->VideoWidth), AlignXMultiple(bytes));
  if (y) *y = AlignAxis(*y, s->ClientOffsetY, primary, s->ScreenHeight, int32_t(s->VideoHeight), 1);
}

const char* VexoSurfaceDescribe(const VexoSurface* s) {
  // One buffer serves all calls, so the next call overwrites the text; a caller that wants to keep
  // it must copy it.
  static char text[64];
  std::strncpy(text, s ? StyleDescription(s->Style) : "", sizeof text - 1);
  text[sizeof text - 1] = 0;
  return text;
}

// Goes through the normal lock and unlock, so it fails whenever locking does, and for an overlay
// the unlock also shows it.
int32_t VexoSurfaceClear(VexoSurface* s) {
  if (!VexoSurfaceLock(s)) return 0;
  const int32_t type = int32_t(s->Flags & VexoSurfaceWord::TypeMask);
  ClearRowsByType(type, s->LockedPixels, s->LockedPitch, int32_t(s->VideoWidth), int32_t(s->VideoHeight),
                  SurfaceTypeBytesPerPixel(type));
  VexoSurfaceUnlock(s);
  return 1;
}

void* VexoSurfaceGetScreenDC(VexoSurface* s) {
  // Only the primary style draws on the screen itself, so other styles get null.
  if (!s || !s->VideoWidth || !s->DirectPrimary || !s->Surface || s->Minimised) return nullptr;
  HDC dc = nullptr;
  // DirectDraw keeps the surface locked while the context is out, so it must go back through
  // VexoSurfaceReleaseScreenDC before the next lock.
  if (FAILED(s->Surface->GetDC(&dc))) return nullptr;
  return dc;
}

void VexoSurfaceReleaseScreenDC(VexoSurface* s, void* dc) {
  if (s && s->Surface && dc) s->Surface->ReleaseDC(static_cast<HDC>(dc));
}
