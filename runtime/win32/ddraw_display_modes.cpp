/*
 * Holds the pending display-mode request and changes the screen mode by one of two routes. With a
 * DirectDraw object the walk sets modes through that object; without one, ChangeDisplayMode goes
 * through GDI and counts its users until RestoreDisplayMode has been called as often. Both routes
 * hand the walks a set of callbacks plus a context pointer, which is the object in one case and
 * the ModeChanged flag in the other.
 */
#include "runtime/win32/ddraw_state.h"

#include <cstring>

#include "runtime/surface_choice.h"
#include "runtime/win32/ddraw_internal.h"

VexoDisplayModeRequestRecord VexoDisplayModeRequest;

namespace {

void RefreshScreenFromGdi() {
  DDrawState.ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
  DDrawState.ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
  DDrawState.ScreenBitsPerPixel = GdiScreenDepth();
  DDrawState.ScreenBytesPerPixel = DDrawState.ScreenBitsPerPixel / 8;
}

// The mode setters for the two walks.
int32_t DDrawSet(void* context, int32_t width, int32_t height, int32_t depth) {
  auto* dd = static_cast<IDirectDraw*>(context);
  return SUCCEEDED(dd->SetDisplayMode(DWORD(width), DWORD(height), DWORD(depth))) ? 1 : 0;
}
int32_t MeasureGdiDepth(void*) { return GdiScreenDepth(); }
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
  // A null mode returns the display to the settings stored in the registry.
  ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN);
  *static_cast<int32_t*>(context) = 0;
}

}  // namespace

int32_t GdiScreenDepth() {
  HDC dc = GetDC(nullptr);
  if (!dc) return 0;
  const int32_t bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(nullptr, dc);
  return bits;
}

bool DisplayModeRequestComplete() {
  return VexoDisplayModeRequest.Width > 0 && VexoDisplayModeRequest.Height > 0 && VexoDisplayModeRequest.Depth > 0;
}

void ClearDisplayModeRequest() { VexoDisplayModeRequest = VexoDisplayModeRequestRecord{}; }

void DDrawSetRequestedMode(IDirectDraw* dd) {
  const ModeSetter setter{DDrawSet, MeasureGdiDepth, NoUndo, dd};
  WalkDirectDrawModes(setter, VexoDisplayModeRequest.Width, VexoDisplayModeRequest.Height,
                      VexoDisplayModeRequest.Depth);
}

int32_t ChangeDisplayMode(HWND, int32_t modeChange) {
  DDrawStateRecord& s = DDrawState;
  // The GDI route is closed while a DirectDraw object exists. Returning 0 adds no user, so the
  // caller owes no RestoreDisplayMode.
  if (s.Object) return 0;
  if (modeChange && DisplayModeRequestComplete()) {
    const ModeSetter setter{GdiSet, MeasureGdiDepth, GdiUndo, &s.ModeChanged};
    WalkGdiModes(setter, VexoDisplayModeRequest.Width, VexoDisplayModeRequest.Height, VexoDisplayModeRequest.Depth);
    ClearDisplayModeRequest();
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
  // GdiSet raises this flag through its context pointer, so an untouched mode is not reset.
  if (s.ModeChanged) {
    ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN);
    s.ModeChanged = 0;
  }
}
