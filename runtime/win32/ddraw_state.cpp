/*
 * Runs the DirectDraw side of the display: the shared connection, mode changes, the hardware
 * cursor probe, overlay placement and surface creation. State sits in DDrawState, and the overlay
 * and surface functions need the object or primary that DDrawAcquire puts there, returning early
 * without it. Mode changes take their size from VexoDisplayModeRequest, which is used once and
 * then cleared; they go through DirectDraw inside DDrawAcquire, or through GDI in
 * ChangeDisplayMode while no object exists. DDrawAcquire and DDrawRelease are paired by count, as
 * are successful ChangeDisplayMode calls and RestoreDisplayMode.
 */
#include "runtime/win32/ddraw_state.h"

#include <cstring>

#include "runtime/surface_choice.h"
#include "runtime/win32/ddraw_state_test_seams.h"

DDrawStateRecord DDrawState;
VexoDisplayModeRequestRecord VexoDisplayModeRequest;

namespace {

int32_t gRefuseLoad = 0;
// A negative value asks the system; 0 forces "no mouse" and a positive value forces "mouse
// present".
int32_t gMousePresent = -1;

bool MousePresent() {
  if (gMousePresent >= 0) return gMousePresent != 0;
  return GetSystemMetrics(SM_MOUSEPRESENT) != 0;
}

int32_t GdiDepth() {
  HDC dc = GetDC(nullptr);
  if (!dc) return 0;
  // Depth is planes times bits per plane, for example 1 * 32 = 32.
  const int32_t bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(nullptr, dc);
  return bits;
}

void RefreshScreenFromGdi() {
  DDrawState.ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
  DDrawState.ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
  DDrawState.ScreenBitsPerPixel = GdiDepth();
  DDrawState.ScreenBytesPerPixel = DDrawState.ScreenBitsPerPixel / 8;
}

// Locks a whole surface, waiting while it is busy.
HRESULT LockWhole(IDirectDrawSurface* surface, DDSURFACEDESC* desc) {
  // DirectDraw checks dwSize to learn the structure's version, so the descriptor is cleared and
  // sized before the call.
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  return surface->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
}

bool RequestComplete() {
  // All three must be positive; a request that gives just a size counts as incomplete and changes
  // nothing.
  return VexoDisplayModeRequest.Width > 0 && VexoDisplayModeRequest.Height > 0 && VexoDisplayModeRequest.Depth > 0;
}

void ClearRequest() { VexoDisplayModeRequest = VexoDisplayModeRequestRecord{}; }

// ---- mode setters for the two walks
int32_t DDrawSet(void* context, int32_t width, int32_t height, int32_t depth) {
  // The context is the IDirectDraw object, which must already hold the exclusive level for the
  // mode change to be accepted.
  auto* dd = static_cast<IDirectDraw*>(context);
  return SUCCEEDED(dd->SetDisplayMode(DWORD(width), DWORD(height), DWORD(depth))) ? 1 : 0;
}
int32_t MeasureGdiDepth(void*) { return GdiDepth(); }
void NoUndo(void*) {}

int32_t GdiSet(void* context, int32_t width, int32_t height, int32_t depth) {
  DEVMODEA mode;
  std::memset(&mode, 0, sizeof mode);
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = DWORD(width);
  mode.dmPelsHeight = DWORD(height);
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  // A depth of 0 leaves DM_BITSPERPEL out, so the call asks for a size alone.
  if (depth) {
    mode.dmBitsPerPel = DWORD(depth);
    mode.dmFields |= DM_BITSPERPEL;
  }
  if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return 0;
  *static_cast<int32_t*>(context) = 1;
  return 1;
}
void GdiUndo(void* context) {
  // A null mode returns the display to the registry settings; the flag behind the context is then
  // cleared so that RestoreDisplayMode does not repeat the reset.
  ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN);
  *static_cast<int32_t*>(context) = 0;
}

}  // namespace

VexoPixelFormat PixelFormatFromDirectDraw(const DDPIXELFORMAT& f) {
  VexoPixelFormat p{};
  // A FourCC format carries just its code: BitCount and the masks stay 0, which callers see as no
  // RGB layout.
  if (f.dwFlags & DDPF_FOURCC) {
    p.FourCC = f.dwFourCC;
    return p;
  }
  p.BitCount = f.dwRGBBitCount;
  // Palette pixels are indices, not colour fields, so the bit count is kept and the masks stay 0.
  if (f.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED1))
    return p;
  p.RedMask = f.dwRBitMask;
  p.GreenMask = f.dwGBitMask;
  p.BlueMask = f.dwBBitMask;
  p.AlphaMask = (f.dwFlags & DDPF_ALPHAPIXELS) ? f.dwRGBAlphaBitMask : 0;
  return p;
}

int32_t SurfaceTypeOf(IDirectDrawSurface* surface) {
  if (!surface) return -1;
  DDPIXELFORMAT format;
  std::memset(&format, 0, sizeof format);
  format.dwSize = sizeof format;
  // A failed query gives the same -1 as a null surface.
  if (FAILED(surface->GetPixelFormat(&format))) return -1;
  const VexoPixelFormat p = PixelFormatFromDirectDraw(format);
  return SurfaceTypeFromPixelFormat(&p);
}

int32_t DDrawRefuseLoadForTest(int32_t refuse) {
  static HMODULE saved = nullptr;
  const int32_t previous = gRefuseLoad;
  // While the connection is held the switch is ignored, so the library and entry point cannot
  // change under a live object.
  if (DDrawState.UseCount > 0) return previous;
  if (refuse && !gRefuseLoad) {
    // Act as if the load had been tried and had failed.
    saved = DDrawState.Library == DDRAW_LIBRARY_MISSING ? nullptr : DDrawState.Library;
    // Null, not the missing marker, sends the next acquire through LoadDirectDraw, which sees the
    // refusal and records the failure.
    DDrawState.Library = nullptr;
    DDrawState.Create = nullptr;
  } else if (!refuse && gRefuseLoad) {
    // Puts back the handle set aside earlier. If there was none, the null replaces the missing
    // marker and lets the next acquire try a real load.
    DDrawState.Library = saved;
    DDrawState.Create = saved ? reinterpret_cast<DirectDrawCreateFn>(
                                    reinterpret_cast<void*>(GetProcAddress(saved, "DirectDrawCreate")))
                              : nullptr;
    saved = nullptr;
  }
  gRefuseLoad = refuse;
  return previous;
}

int32_t DDrawSetMousePresentForTest(int32_t present) {
  const int32_t previous = gMousePresent;
  gMousePresent = present;
  return previous;
}

void LoadDirectDraw() {
  // The missing marker stops here as well, so a failed load is not tried again.
  if (DDrawState.Library) return;
  HMODULE lib = nullptr;
  if (!gRefuseLoad) {
    // The error mode belongs to the whole process, so the old value goes back right after the
    // load.
    const UINT old = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    lib = LoadLibraryA("DDRAW.DLL");
    SetErrorMode(old);
  }
  DirectDrawCreateFn create =
      lib ? reinterpret_cast<DirectDrawCreateFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DirectDrawCreate")))
          : nullptr;
  if (!create) {
    // A library without the entry point is of no use, so its reference is given back before the
    // failure is recorded.
    if (lib) FreeLibrary(lib);
    DDrawState.Library = DDRAW_LIBRARY_MISSING;
    DDrawState.Create = nullptr;
    return;
  }
  DDrawState.Library = lib;
  DDrawState.Create = create;
}

void DDrawReadCaps() {
  DDrawStateRecord& s = DDrawState;
  DDCAPS caps;
  std::memset(&caps, 0, sizeof caps);
  caps.dwSize = sizeof caps;
  // Zeroed first so that a failed GetCaps leaves no abilities from an earlier connection.
  s.OverlayStretchCaps = s.BlitStretchCaps = 0;
  if (s.Object && SUCCEEDED(s.Object->GetCaps(&caps, nullptr))) {
    const DWORD fx = caps.dwFXCaps;
    StretchFx o{};
    o.StretchXArbitrary = fx & DDFXCAPS_OVERLAYSTRETCHX;
    o.StretchXInteger = fx & DDFXCAPS_OVERLAYSTRETCHXN;
    o.ShrinkXArbitrary = fx & DDFXCAPS_OVERLAYSHRINKX;
    o.ShrinkXInteger = fx & DDFXCAPS_OVERLAYSHRINKXN;
    o.StretchYArbitrary = fx & DDFXCAPS_OVERLAYSTRETCHY;
    o.StretchYInteger = fx & DDFXCAPS_OVERLAYSTRETCHYN;
    o.ShrinkYArbitrary = fx & DDFXCAPS_OVERLAYSHRINKY;
    o.ShrinkYInteger = fx & DDFXCAPS_OVERLAYSHRINKYN;
    StretchFx b{};
    b.StretchXArbitrary = fx & DDFXCAPS_BLTSTRETCHX;
    b.StretchXInteger = fx & DDFXCAPS_BLTSTRETCHXN;
    b.ShrinkXArbitrary = fx & DDFXCAPS_BLTSHRINKX;
    b.ShrinkXInteger = fx & DDFXCAPS_BLTSHRINKXN;
    b.StretchYArbitrary = fx & DDFXCAPS_BLTSTRETCHY;
    b.StretchYInteger = fx & DDFXCAPS_BLTSTRETCHYN;
    b.ShrinkYArbitrary = fx & DDFXCAPS_BLTSHRINKY;
    b.ShrinkYInteger = fx & DDFXCAPS_BLTSHRINKYN;
    s.OverlayStretchCaps = StretchAbilitiesFromFx(o);
    s.BlitStretchCaps = StretchAbilitiesFromFx(b);
  }
  s.PrimaryFormat = VexoPixelFormat{};
  if (s.Primary) {
    DDPIXELFORMAT format;
    std::memset(&format, 0, sizeof format);
    format.dwSize = sizeof format;
    if (SUCCEEDED(s.Primary->GetPixelFormat(&format))) s.PrimaryFormat = PixelFormatFromDirectDraw(format);
  }
  // Comes from the primary's own format, whereas RefreshScreenFromGdi derives it from the GDI
  // depth. An unreadable format gives 0, and 32 bits give 4.
  s.ScreenBytesPerPixel = int32_t(s.PrimaryFormat.BitCount / 8);
  s.ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
  s.ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
  s.ScreenBitsPerPixel = GdiDepth();
  s.OverlayColourKey = OverlayColourKeyFor(s.PrimaryFormat.BitCount, s.PrimaryFormat.RedMask, s.PrimaryFormat.BlueMask);
}

int32_t DDrawAcquire(int32_t modeChange, HWND window) {
  DDrawStateRecord& s = DDrawState;
  // Later users share the existing object, so their modeChange and window arguments have no
  // effect.
  if (s.UseCount > 0) {
    ++s.UseCount;
    return 1;
  }
  if (!s.Library) LoadDirectDraw();
  if (s.Library == DDRAW_LIBRARY_MISSING || !s.Create) return 0;
  IDirectDraw* dd = nullptr;
  if (FAILED(s.Create(nullptr, &dd, nullptr)) || !dd) return 0;
  const bool change = modeChange && RequestComplete();
  // SetDisplayMode needs the exclusive level, so it is taken just when a complete request will be
  // carried out.
  const DWORD level = change ? (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) : DDSCL_NORMAL;
  if (FAILED(dd->SetCooperativeLevel(window, level))) {
    dd->Release();
    return 0;
  }
  if (change) {
    const ModeSetter setter{DDrawSet, MeasureGdiDepth, NoUndo, dd};
    WalkDirectDrawModes(setter, VexoDisplayModeRequest.Width, VexoDisplayModeRequest.Height,
                        VexoDisplayModeRequest.Depth);
  }
  // Dropped whether or not it was used, so it cannot affect a later connection; the failure
  // returns above leave it pending.
  ClearRequest();
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface* primary = nullptr;
  if (FAILED(dd->CreateSurface(&desc, &primary, nullptr)) || !primary) {
    dd->Release();
    return 0;
  }
  // Both pointers are stored before DDrawReadCaps, which works from the shared record. The count
  // is raised last, so a failed acquire leaves it at 0 and needs no release.
  s.Object = dd;
  s.Primary = primary;
  DDrawReadCaps();
  s.UseCount = 1;
  return 1;
}

void DDrawRelease() {
  DDrawStateRecord& s = DDrawState;
  if (s.UseCount <= 0) return;
  // Just the last user goes on to release; the library handle and entry point stay for the next
  // acquire.
  if (--s.UseCount > 0) return;
  if (s.Primary) s.Primary->Release();
  s.Primary = nullptr;
  if (s.Object) s.Object->Release();
  s.Object = nullptr;
}

int32_t ChangeDisplayMode(HWND, int32_t modeChange) {
  DDrawStateRecord& s = DDrawState;
  // The GDI route is closed while a DirectDraw object exists. Returning 0 adds no user, so the
  // caller owes no RestoreDisplayMode.
  if (s.Object) return 0;
  if (modeChange && RequestComplete()) {
    // ModeChanged is the context: GdiSet sets it to 1 and GdiUndo back to 0, which tells
    // RestoreDisplayMode whether there is a mode to reset.
    const ModeSetter setter{GdiSet, MeasureGdiDepth, GdiUndo, &s.ModeChanged};
    WalkGdiModes(setter, VexoDisplayModeRequest.Width, VexoDisplayModeRequest.Height, VexoDisplayModeRequest.Depth);
    ClearRequest();
  }
  RefreshScreenFromGdi();
  // Counted even when no mode was changed, so a return of 1 must be paired with one
  // RestoreDisplayMode.
  ++s.ModeUsers;
  return 1;
}

void RestoreDisplayMode() {
  DDrawStateRecord& s = DDrawState;
  if (s.ModeUsers <= 0) return;
  if (--s.ModeUsers > 0) return;
  if (s.ModeChanged) {
    ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN);
    s.ModeChanged = 0;
  }
}

int32_t PrimaryIsLockable() {
  IDirectDrawSurface* primary = DDrawState.Primary;
  if (!primary) return 0;
  DDSURFACEDESC desc;
  const HRESULT hr = LockWhole(primary, &desc);
  if (SUCCEEDED(hr)) {
    primary->Unlock(desc.lpSurface);
    return 1;
  }
  // Just DDERR_CANTLOCKSURFACE means that locking is unsupported; another error, such as a lost
  // surface, may pass and still answers 1.
  return hr == DDERR_CANTLOCKSURFACE ? 0 : 1;
}

// ---------------------------------------------------------------- cursor
namespace {

LRESULT CALLBACK MouseTypeWindProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Hides the cursor until its display count is negative; returns the hides.
int32_t HideUntilNegative() {
  // ShowCursor returns the new display count. From a count of 1 the calls return 0 and -1, so n is
  // 2; the limit of 64 ends the loop if the count never turns negative.
  int32_t n = 0, count;
  do {
    count = ShowCursor(FALSE);
    ++n;
  } while (count >= 0 && n < 64);
  return n;
}

// The mirror of HideUntilNegative: from -3 the calls return -2, -1 and 0, so n is 3.
int32_t ShowUntilNonNegative() {
  int32_t n = 0, count;
  do {
    count = ShowCursor(TRUE);
    ++n;
  } while (count < 0 && n < 64);
  return n;
}

}  // namespace

// Finds out by experiment whether the cursor is drawn in software (1) or not (0). It opens a small
// window under the hot spot, reads a pixel with the cursor hidden, shows the cursor, changes that
// pixel directly in the primary, hides the cursor and reads again. A software cursor restores the
// pixels it covered and wipes out the change; a hardware cursor leaves it. An answer of 0 also
// covers the cases where the test cannot run.
int32_t HardwareCursorTest(IDirectDrawSurface* primary, HCURSOR cursor) {
  if (!MousePresent() || !primary) return 0;
  DDSURFACEDESC desc;
  HRESULT hr;
  // A lost surface must be restored before it can be locked, and it may be lost again in between,
  // hence the loop.
  while ((hr = LockWhole(primary, &desc)) == DDERR_SURFACELOST) {
    if (FAILED(primary->Restore())) return 0;
  }
  if (FAILED(hr)) return 0;
  // After the unlock this address serves just as a cache key; the write below uses the pointer
  // from its own lock.
  void* address = desc.lpSurface;
  const uint32_t bitCount = desc.ddpfPixelFormat.dwRGBBitCount;
  const int64_t surfaceWidth = desc.dwWidth, surfaceHeight = desc.dwHeight;
  primary->Unlock(address);

  HardwareCursorCache& cache = DDrawState.CursorCache;
  // The answer holds for one cursor on one primary layout, so a new cursor, surface address or
  // depth brings a new test.
  if (cache.Valid && cache.Cursor == cursor && cache.SurfaceAddress == address && cache.BitCount == bitCount)
    return cache.Answer;

  POINT hot;
  if (!GetCursorPos(&hot)) return 0;
  // On a desktop of several monitors the cursor may lie off the primary:
  // writing there would land outside the locked surface.
  if (hot.x < 0 || hot.y < 0 || hot.x >= surfaceWidth || hot.y >= surfaceHeight || bitCount < 8) return 0;

  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.style = 0x200;
  wc.lpfnWndProc = MouseTypeWindProc;
  wc.hInstance = instance;
  wc.hCursor = cursor;
  wc.lpszClassName = "MouseTypeWind";
  const bool registered = RegisterClassA(&wc) != 0;
  // The popup has no border, so starting 16 pixels up and left puts the hot spot at client pixel
  // (16, 16). With the hot spot at (500, 300) the window starts at (484, 284).
  HWND w = CreateWindowExA(WS_EX_TOPMOST, "MouseTypeWind", "", WS_POPUP | WS_VISIBLE, hot.x - 16, hot.y - 16, 32, 32,
                           nullptr, nullptr, instance, nullptr);
  if (!w) {
    if (registered) UnregisterClassA("MouseTypeWind", instance);
    return 0;
  }
  MSG msg;
  PeekMessageA(&msg, w, 0, 0, PM_REMOVE);
  HCURSOR previous = GetCursor();
  int32_t balance = 0;  // ShowCursor(TRUE) minus ShowCursor(FALSE) calls so far

  HDC dc = GetDC(w);
  // The first reading must show the bare window, so the cursor has to be off the screen before
  // GetPixel.
  balance -= HideUntilNegative();
  const COLORREF first = GetPixel(dc, 16, 16);
  SetCursor(cursor);
  balance += ShowUntilNonNegative();
  SetCursor(cursor);

  int32_t answer = 0;
  if (SUCCEEDED(LockWhole(primary, &desc)) && desc.lpSurface) {
    // Byte address of the hot spot: rows step by the pitch, which may exceed the visible width.
    // For (100, 50) at 16 bits and a pitch of 2560 the offset is 50 * 2560 + 100 * 2 = 128200.
    uint8_t* p = static_cast<uint8_t*>(desc.lpSurface) + intptr_t(hot.y) * desc.lPitch +
                 intptr_t(hot.x) * int32_t(bitCount / 8);
    *p = first == 0 ? 0xFF : 0;
    primary->Unlock(desc.lpSurface);
    // Hiding is what makes a software cursor put back its saved pixels, so the second reading has
    // to come after it.
    balance -= HideUntilNegative();
    const COLORREF second = GetPixel(dc, 16, 16);
    // The change survived, so nothing painted over it; the old colour is written back by hand.
    if (second != first) {
      SetPixel(dc, 16, 16, first);
      answer = 0;
    } else {
      answer = 1;
    }
  }
  ReleaseDC(w, dc);
  DestroyWindow(w);
  if (registered) UnregisterClassA("MouseTypeWind", instance);
  // Brings the display count back to its starting value. From 0, one hide, one show and one hide
  // leave balance at -1, and a single ShowCursor(TRUE) evens it out.
  for (; balance < 0; ++balance) ShowCursor(TRUE);
  for (; balance > 0; --balance) ShowCursor(FALSE);
  SetCursor(previous);
  cache.Valid = 1;
  cache.Cursor = cursor;
  cache.SurfaceAddress = address;
  cache.BitCount = bitCount;
  cache.Answer = answer;
  return answer;
}

int32_t HideCursorOver(HWND window, int32_t x, int32_t y, int32_t width, int32_t height) {
  static int32_t cursorW = 0, cursorH = 0;
  if (!cursorW) {
    cursorW = GetSystemMetrics(SM_CXCURSOR);
    cursorH = GetSystemMetrics(SM_CYCURSOR);
  }
  // Without a window, x and y are taken as screen coordinates.
  POINT origin{x, y};
  if (window) ClientToScreen(window, &origin);
  POINT c;
  if (!GetCursorPos(&c)) return 0;
  // The sums are done in 64 bits so that large coordinates cannot overflow. Edges that merely
  // touch do not overlap: for x 100 and width 50, a cursor at 150 is outside, and so is one 32
  // wide at 68, since 68 + 32 is not above 100.
  const bool overlap = c.x < int64_t(origin.x) + width && int64_t(c.x) + cursorW > origin.x &&
                       c.y < int64_t(origin.y) + height && int64_t(c.y) + cursorH > origin.y;
  if (!overlap) return 0;
  // The number of hides made, which the caller can hand to ShowCursorTimes to undo them; 0 means
  // nothing was hidden.
  return HideUntilNegative();
}

void ShowCursorTimes(int32_t count) {
  for (int32_t i = 0; i < count; ++i) ShowCursor(TRUE);
}

// ---------------------------------------------------------------- surfaces
void OverlayPlace(VexoSurface* s, int32_t show) {
  if (!s || !s->Overlay || !s->Surface || !DDrawState.Primary) return;
  IDirectDrawSurface* overlay = s->Surface;
  HWND window = static_cast<HWND>(s->Window);
  // A value of 2 latches the overlay as shown; other values just place it again in its present
  // state.
  if (show == 2) s->OverlayShown = 1;
  if (window && IsWindowVisible(window)) {
    RECT src{0, 0, LONG(s->VideoWidth), LONG(s->VideoHeight)};
    RECT dst{s->ScreenX, s->ScreenY, LONG(s->ScreenX + int32_t(s->DestWidth)),
             LONG(s->ScreenY + int32_t(s->DestHeight))};
    // UpdateOverlay rejects a destination that reaches beyond the primary, so the rectangle is cut
    // to the screen first.
    const LONG sw = DDrawState.ScreenWidth, sh = DDrawState.ScreenHeight;
    if (dst.left < 0) {
      src.left -= dst.left;
      dst.left = 0;
    }
    if (dst.top < 0) {
      src.top -= dst.top;
      dst.top = 0;
    }
    if (dst.right > sw) {
      src.right -= dst.right - sw;
      dst.right = sw;
    }
    if (dst.bottom > sh) {
      src.bottom -= dst.bottom - sh;
      dst.bottom = sh;
    }
    // A window wholly off the screen leaves an inverted rectangle: on a screen 640 wide, left 700
    // meets right cut to 640. That case falls through to the hide below.
    if (src.right >= src.left && src.bottom >= src.top && dst.right >= dst.left && dst.bottom >= dst.top) {
      DDOVERLAYFX fx;
      std::memset(&fx, 0, sizeof fx);
      fx.dwSize = sizeof fx;
      // Equal low and high values make the key a single colour. DDOVER_KEYDESTOVERRIDE takes it
      // from this structure instead of from the primary surface.
      fx.dckDestColorkey.dwColorSpaceLowValue = DDrawState.OverlayColourKey;
      fx.dckDestColorkey.dwColorSpaceHighValue = DDrawState.OverlayColourKey;
      const DWORD flags = (s->OverlayShown ? DDOVER_SHOW : DDOVER_HIDE) | DDOVER_KEYDESTOVERRIDE;
      overlay->UpdateOverlay(&src, DDrawState.Primary, &dst, flags, &fx);
      return;
    }
  }
  // Reached for a missing or hidden window, or one off the screen. OverlayShown is left alone, so
  // a later call can bring the overlay back.
  overlay->UpdateOverlay(nullptr, DDrawState.Primary, nullptr, DDOVER_HIDE, nullptr);
}

namespace {

// Clears a new surface so that old memory contents never show. It takes over the caller's
// reference: on success the same pointer comes back, on failure the surface is released and null
// is returned.
IDirectDrawSurface* ClearNew(IDirectDrawSurface* surface, int32_t surfaceType, uint32_t width, uint32_t height) {
  DDSURFACEDESC desc;
  if (FAILED(LockWhole(surface, &desc)) || !desc.lpSurface) {
    surface->Release();
    return nullptr;
  }
  // YV12 is planar with one byte per sample, so it gets 1 here instead of a packed pixel size.
  const int32_t bpp = surfaceType == kSurfaceYv12 ? 1 : SurfaceTypeBytesPerPixel(surfaceType);
  ClearRowsByType(surfaceType, static_cast<uint8_t*>(desc.lpSurface), desc.lPitch, int32_t(width), int32_t(height),
                  bpp);
  surface->Unlock(desc.lpSurface);
  return surface;
}

}  // namespace

IDirectDrawSurface* CreateOverlaySurface(uint32_t fourCC, int32_t surfaceType, uint32_t width, uint32_t height) {
  if (!DDrawState.Object) return nullptr;
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
  // The nested pixel format has a dwSize of its own, which must be set as well.
  desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  desc.ddpfPixelFormat.dwFourCC = fourCC;
  IDirectDrawSurface* surface = nullptr;
  if (FAILED(DDrawState.Object->CreateSurface(&desc, &surface, nullptr)) || !surface) return nullptr;
  // The caller owns the returned surface and must release it; null means that creation or clearing
  // failed.
  return ClearNew(surface, surfaceType, width, height);
}

// The kind picks both memory and format: 1 means system memory and 0 video memory, both in the
// display's own format, while a larger value is itself the FourCC of a video memory surface.
IDirectDrawSurface* CreateOffscreenSurface(uint32_t kind, uint32_t width, uint32_t height, int32_t surfaceType) {
  if (!DDrawState.Object) return nullptr;
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (kind == 1 ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY);
  if (kind > 1) {
    desc.dwFlags |= DDSD_PIXELFORMAT;
    desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = kind;
  }
  IDirectDrawSurface* surface = nullptr;
  if (FAILED(DDrawState.Object->CreateSurface(&desc, &surface, nullptr)) || !surface) return nullptr;
  return ClearNew(surface, surfaceType, width, height);
}

int32_t DibPixelFormat(HDC dc, uint32_t fields[3]) {
  const int32_t bytes = (GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL)) / 8;
  // At 24 and 32 bits the masks are taken as fixed, so no probe bitmap is needed.
  if (bytes == 3 || bytes == 4) {
    fields[0] = 0xFF0000;
    fields[1] = 0x00FF00;
    fields[2] = 0x0000FF;
    return bytes == 3 ? kSurfaceBgr24 : kSurfaceXrgb32;
  }
  bool is565 = false;
  // A depth of 16 does not tell 5-6-5 from 5-5-5, so a bitmap compatible with the device is made
  // and its masks are examined.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 1, 1);
  if (bitmap) {
    // Header plus room for a colour table or the three masks.
    alignas(8) uint8_t block[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)];
    std::memset(block, 0, sizeof block);
    auto* info = reinterpret_cast<BITMAPINFO*>(block);
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // Two calls are needed: with a bit count of 0 the first fills in just the header, and the
    // second, finding the bit count set, writes the masks behind it.
    if (GetDIBits(dc, bitmap, 0, 1, nullptr, info, DIB_RGB_COLORS) &&
        GetDIBits(dc, bitmap, 0, 1, nullptr, info, DIB_RGB_COLORS)) {
      uint32_t masks[3];
      std::memcpy(masks, block + sizeof(BITMAPINFOHEADER), sizeof masks);
      // The red mask decides: 0xF800 is five bits at the top of the word, as in 5-6-5, while 5-5-5
      // has red at 0x7C00.
      is565 = info->bmiHeader.biCompression == BI_BITFIELDS && masks[0] == 0xF800;
    }
    DeleteObject(bitmap);
  }
  if (is565) {
    fields[0] = 0xF800;
    fields[1] = 0x07E0;
    fields[2] = 0x001F;
    return kSurfaceRgb565;
  }
  // The default, also used when the bitmap cannot be made or GetDIBits fails.
  fields[0] = 0x7C00;
  fields[1] = 0x03E0;
  fields[2] = 0x001F;
  return kSurfaceXrgb1555;
}
