// The movie system's idle window: a hidden 32 x 32 pop-up of the class
// "ZELQTIDLE" that exists while the system runs, and the pump that hands
// every waiting message of the thread on before each frame and each sound
// read, so the caller's windows keep answering during long movie work.
#include <windows.h>

#include "media/formats/quicktime/qtfile.h"

namespace {

constexpr char kIdleClass[] = "ZELQTIDLE";
HWND gIdleWindow = nullptr;

bool RegisterIdleClass(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;
  wc.lpszClassName = kIdleClass;
  // A class left registered by an earlier start in this process will do.
  return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

bool QTIdleWindowCreate() {
  if (gIdleWindow) return true;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!RegisterIdleClass(instance)) return false;
  gIdleWindow = CreateWindowExA(0, kIdleClass, "", WS_POPUPWINDOW | WS_CLIPCHILDREN | WS_DLGFRAME | WS_MINIMIZEBOX,
                                32, 32, 32, 32, nullptr, nullptr, instance, nullptr);
  return gIdleWindow != nullptr;
}

void QTIdleWindowDestroy() {
  if (gIdleWindow) DestroyWindow(gIdleWindow);
  gIdleWindow = nullptr;
}

bool QTIdleWindowExists() { return gIdleWindow != nullptr && IsWindow(gIdleWindow); }

void QTPumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      // WM_QUIT belongs to the caller's loop: put it back and stop.
      PostQuitMessage(int(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}
