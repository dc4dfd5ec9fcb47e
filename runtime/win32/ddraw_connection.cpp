/*
 * Keeps one process-wide DirectDraw connection in DDrawState, shared by a use count. The first
 * acquire loads the library if needed, creates the object, sets its cooperative level, applies a
 * complete mode request, creates the primary surface and then reads capabilities and screen
 * metrics; later acquires just raise the count. The last release drops the primary and the object
 * but leaves the library loaded, so a later acquire can create a new object without another load.
 */
#include "runtime/win32/ddraw_state.h"

#include <cstring>

#include "runtime/surface_choice.h"
#include "runtime/win32/ddraw_internal.h"
#include "runtime/win32/ddraw_state_test_seams.h"

DDrawStateRecord DDrawState;

namespace {

int32_t gRefuseLoad = 0;

}  // namespace

int32_t DDrawRefuseLoadForTest(int32_t refuse) {
  static HMODULE saved = nullptr;
  const int32_t previous = gRefuseLoad;
  // While the connection is held the switch is ignored, so the library and entry point cannot
  // change under a live object.
  if (DDrawState.UseCount > 0) return previous;
  if (refuse && !gRefuseLoad) {
    // Act as if the load had been tried and had failed.
    saved = DDrawState.Library == DDRAW_LIBRARY_MISSING ? nullptr : DDrawState.Library;
    // Null, not the missing marker, sends the next acquire through LoadDirectDraw, which then
    // records the failure itself.
    DDrawState.Library = nullptr;
    DDrawState.Create = nullptr;
  } else if (!refuse && gRefuseLoad) {
    // Puts the set-aside handle back without a second LoadLibrary. If none was saved, the null
    // replaces the missing marker, so the next acquire tries a real load.
    DDrawState.Library = saved;
    DDrawState.Create = saved ? reinterpret_cast<DirectDrawCreateFn>(
                                    reinterpret_cast<void*>(GetProcAddress(saved, "DirectDrawCreate")))
                              : nullptr;
    saved = nullptr;
  }
  gRefuseLoad = refuse;
  return previous;
}

void LoadDirectDraw() {
  // The missing marker ends here too, so a failed load is remembered and not retried.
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
  // Without a readable RGB or palette format BitCount stays 0 and so does this; a 16-bit primary
  // gives 16 / 8 = 2.
  s.ScreenBytesPerPixel = int32_t(s.PrimaryFormat.BitCount / 8);
  s.ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
  s.ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
  s.ScreenBitsPerPixel = GdiScreenDepth();
  s.OverlayColourKey = OverlayColourKeyFor(s.PrimaryFormat.BitCount, s.PrimaryFormat.RedMask, s.PrimaryFormat.BlueMask);
}

int32_t DDrawAcquire(int32_t modeChange, HWND window) {
  DDrawStateRecord& s = DDrawState;
  if (s.UseCount > 0) {
    ++s.UseCount;
    return 1;
  }
  if (!s.Library) LoadDirectDraw();
  if (s.Library == DDRAW_LIBRARY_MISSING || !s.Create) return 0;
  IDirectDraw* dd = nullptr;
  if (FAILED(s.Create(nullptr, &dd, nullptr)) || !dd) return 0;
  const bool change = modeChange && DisplayModeRequestComplete();
  // SetDisplayMode needs the exclusive level, so it is taken just when a mode will be set.
  const DWORD level = change ? (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) : DDSCL_NORMAL;
  if (FAILED(dd->SetCooperativeLevel(window, level))) {
    dd->Release();
    return 0;
  }
  if (change) DDrawSetRequestedMode(dd);
  // Dropped whether or not it was used, so it cannot affect a later connection; the failure
  // returns above leave it pending.
  ClearDisplayModeRequest();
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
  // Stored before DDrawReadCaps, which reads both pointers from the shared record.
  s.Object = dd;
  s.Primary = primary;
  DDrawReadCaps();
  s.UseCount = 1;
  return 1;
}

void DDrawRelease() {
  DDrawStateRecord& s = DDrawState;
  if (s.UseCount <= 0) return;
  if (--s.UseCount > 0) return;
  if (s.Primary) s.Primary->Release();
  s.Primary = nullptr;
  if (s.Object) s.Object->Release();
  s.Object = nullptr;
}
