#include "runtime/win32/ddraw_state.h"

#include <cstring>

#include "runtime/win32/ddraw_internal.h"
#include "runtime/win32/ddraw_state_test_seams.h"

namespace {

int32_t gMousePresent = -1;

bool MousePresent() {
  if (gMousePresent >= 0) return gMousePresent != 0;
  return GetSystemMetrics(SM_MOUSEPRESENT) != 0;
}

LRESULT CALLBACK MouseTypeWindProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Hides the cursor until its display count is negative; returns the hides.
int32_t HideUntilNegative() {
  int32_t n = 0, count;
  do {
    count = ShowCursor(FALSE);
    ++n;
  } while (count >= 0 && n < 64);
  return n;
}

int32_t ShowUntilNonNegative() {
  int32_t n = 0, count;
  do {
    count = ShowCursor(TRUE);
    ++n;
  } while (count < 0 && n < 64);
  return n;
}

}  // namespace

int32_t DDrawSetMousePresentForTest(int32_t present) {
  const int32_t previous = gMousePresent;
  gMousePresent = present;
  return previous;
}

namespace {

// Where a lock of the primary finds it and in which format.
struct PrimaryView {
  void* address;
  uint32_t bitCount;
  int64_t width, height;
};

bool ViewPrimary(IDirectDrawSurface* primary, PrimaryView& view) {
  DDSURFACEDESC desc;
  HRESULT hr;
  while ((hr = LockWholeSurface(primary, &desc)) == DDERR_SURFACELOST) {
    if (FAILED(primary->Restore())) return false;
  }
  if (FAILED(hr)) return false;
  view.address = desc.lpSurface;
  view.bitCount = desc.ddpfPixelFormat.dwRGBBitCount;
  view.width = desc.dwWidth;
  view.height = desc.dwHeight;
  primary->Unlock(view.address);
  return true;
}

// A small topmost window centred on the hot spot, with the cursor under
// test as its class cursor.
struct ProbeWindow {
  HINSTANCE instance;
  bool registered;
  HWND window;
};

constexpr char kProbeClass[] = "MouseTypeWind";

bool OpenProbeWindow(HCURSOR cursor, POINT hot, ProbeWindow& probe) {
  probe.instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.style = 0x200;
  wc.lpfnWndProc = MouseTypeWindProc;
  wc.hInstance = probe.instance;
  wc.hCursor = cursor;
  wc.lpszClassName = kProbeClass;
  probe.registered = RegisterClassA(&wc) != 0;
  probe.window = CreateWindowExA(WS_EX_TOPMOST, kProbeClass, "", WS_POPUP | WS_VISIBLE, hot.x - 16, hot.y - 16, 32,
                                 32, nullptr, nullptr, probe.instance, nullptr);
  if (!probe.window) {
    if (probe.registered) UnregisterClassA(kProbeClass, probe.instance);
    return false;
  }
  MSG msg;
  PeekMessageA(&msg, probe.window, 0, 0, PM_REMOVE);
  return true;
}

void CloseProbeWindow(const ProbeWindow& probe) {
  DestroyWindow(probe.window);
  if (probe.registered) UnregisterClassA(kProbeClass, probe.instance);
}

// Writes one byte of the primary under the hot spot while the cursor is
// shown, then hides it: a cursor drawn in software puts back the pixels it
// covered and so undoes the write, a hardware one leaves it (and the pixel
// is mended). balance counts ShowCursor(TRUE) minus ShowCursor(FALSE) calls.
int32_t DrawnInSoftware(IDirectDrawSurface* primary, const ProbeWindow& probe, HCURSOR cursor, POINT hot,
                        uint32_t bitCount, int32_t& balance) {
  HWND w = probe.window;
  HDC dc = GetDC(w);
  balance -= HideUntilNegative();
  const COLORREF first = GetPixel(dc, 16, 16);
  SetCursor(cursor);
  balance += ShowUntilNonNegative();
  SetCursor(cursor);

  int32_t answer = 0;
  DDSURFACEDESC desc;
  if (SUCCEEDED(LockWholeSurface(primary, &desc)) && desc.lpSurface) {
    uint8_t* p = static_cast<uint8_t*>(desc.lpSurface) + intptr_t(hot.y) * desc.lPitch +
                 intptr_t(hot.x) * int32_t(bitCount / 8);
    *p = first == 0 ? 0xFF : 0;
    primary->Unlock(desc.lpSurface);
    balance -= HideUntilNegative();
    const COLORREF second = GetPixel(dc, 16, 16);
    if (second != first) {
      SetPixel(dc, 16, 16, first);
      answer = 0;
    } else {
      answer = 1;
    }
  }
  ReleaseDC(w, dc);
  return answer;
}

}  // namespace

int32_t HardwareCursorTest(IDirectDrawSurface* primary, HCURSOR cursor) {
  if (!MousePresent() || !primary) return 0;
  PrimaryView view;
  if (!ViewPrimary(primary, view)) return 0;

  HardwareCursorCache& cache = DDrawState.CursorCache;
  if (cache.Valid && cache.Cursor == cursor && cache.SurfaceAddress == view.address && cache.BitCount == view.bitCount)
    return cache.Answer;

  POINT hot;
  if (!GetCursorPos(&hot)) return 0;
  // On a desktop of several monitors the cursor may lie off the primary:
  // writing there would land outside the locked surface.
  if (hot.x < 0 || hot.y < 0 || hot.x >= view.width || hot.y >= view.height || view.bitCount < 8) return 0;

  ProbeWindow probe;
  if (!OpenProbeWindow(cursor, hot, probe)) return 0;
  HCURSOR previous = GetCursor();
  int32_t balance = 0;
  const int32_t answer = DrawnInSoftware(primary, probe, cursor, hot, view.bitCount, balance);
  CloseProbeWindow(probe);
  for (; balance < 0; ++balance) ShowCursor(TRUE);
  for (; balance > 0; --balance) ShowCursor(FALSE);
  SetCursor(previous);
  cache.Valid = 1;
  cache.Cursor = cursor;
  cache.SurfaceAddress = view.address;
  cache.BitCount = view.bitCount;
  cache.Answer = answer;
  return answer;
}

int32_t HideCursorOver(HWND window, int32_t x, int32_t y, int32_t width, int32_t height) {
  static int32_t cursorW = 0, cursorH = 0;
  if (!cursorW) {
    cursorW = GetSystemMetrics(SM_CXCURSOR);
    cursorH = GetSystemMetrics(SM_CYCURSOR);
  }
  POINT origin{x, y};
  if (window) ClientToScreen(window, &origin);
  POINT c;
  if (!GetCursorPos(&c)) return 0;
  const bool overlap = c.x < int64_t(origin.x) + width && int64_t(c.x) + cursorW > origin.x &&
                       c.y < int64_t(origin.y) + height && int64_t(c.y) + cursorH > origin.y;
  if (!overlap) return 0;
  return HideUntilNegative();
}

void ShowCursorTimes(int32_t count) {
  for (int32_t i = 0; i < count; ++i) ShowCursor(TRUE);
}
