/*
 * Shows a small window with a status line, a second line and a Cancel button for a tool that works
 * on the same thread and has no message loop of its own. Messages are handled only while
 * StatusCheck drains the queue, a message box is up or StatusClose waits, so the tool has to call
 * in regularly. StatusInit comes first, then StatusOpen, the updates and questions, and
 * StatusClose, which reports the final text to the owner and frees the resources. Button, close
 * box and session end all lead to StatusDoCancel. The shared g_status.window turns null only when
 * WM_QUIT is taken from the queue, so it is tested again after pumping.
 */
#include "util/win32/status_window.h"
#include "util/win32/status_window_test_seams.h"

#include <cstring>
#include <string>

namespace {

constexpr int kLineBytes = kStatusLineChars + 1;
constexpr char kLoading[] = "Loading...";
constexpr char kCancelQuestion[] = "Do you want to cancel?";
// Room kept in a question's line for the answer appended after the box.
constexpr int kAnswerChars = 5;  // " Yes." or " No."

// System menu positions that follow the window's state.
constexpr UINT kMenuRestore = 0;
constexpr UINT kMenuMove = 1;
constexpr UINT kMenuSize = 2;
constexpr UINT kMenuMinimize = 3;
constexpr UINT kMenuMaximize = 4;

struct StatusWindowState {
  HINSTANCE tool = nullptr;
  HWND owner = nullptr;
  // Makes StatusClose destroy the window without waiting, even when waitForDone is true.
  bool closeAtOnce = false;
  // Between the window's destruction and the taking of WM_QUIT this still holds the dead handle,
  // hence the IsWindow tests.
  HWND window = nullptr;
  HWND button = nullptr;
  char secondLine[kLineBytes] = {};
  char statusLine[kLineBytes] = {};
  StatusCancelProc onCancel = nullptr;
  // Once true, StatusDoCancel answers true without a question. StatusClose sets it too while it
  // waits for the user.
  bool cancelled = false;
  // StatusClose looks only for a change after each message, so the wrap from 255 to 0 still counts
  // as one.
  uint8_t cancelRequests = 0;
  HFONT font = nullptr;
  HICON icon = nullptr;
  // Nine letters of prefix, four for the module and the terminator.
  char className[14] = {};
  RECT client = {};
  bool registered = false;
};

// One working thread uses the window; no locks.
StatusWindowState g_status;

// Copies at most max characters of text and always terminates.
void CopyLine(char* dst, const char* text, int max) {
  int n = 0;
  // Null text leaves n at 0 and so gives an empty line. dst needs max + 1 bytes.
  if (text) {
    while (n < max && text[n]) {
      dst[n] = text[n];
      ++n;
    }
  }
  dst[n] = 0;
}

// dst must be a buffer of kLineBytes. Text that does not fit is cut, and a full line stays as it
// is.
void AppendLine(char* dst, const char* text) {
  size_t used = std::strlen(dst);
  if (used < static_cast<size_t>(kStatusLineChars)) {
    CopyLine(dst + used, text, kStatusLineChars - static_cast<int>(used));
  }
}

bool IsVisibleWindow() { return g_status.window && IsWindowVisible(g_status.window); }

// A box owned by a window not yet shown would have nothing visible behind it, so the tool's owner
// window steps in.
HWND BoxOwner() { return IsVisibleWindow() ? g_status.window : g_status.owner; }

std::string WindowTitle() {
  if (!g_status.window) return std::string();
  int length = GetWindowTextLengthA(g_status.window);
  if (length <= 0) return std::string();
  // One byte more for the terminator that GetWindowTextA writes; the resize below then cuts the
  // string to what was really copied.
  std::string title(static_cast<size_t>(length) + 1, '\0');
  int got = GetWindowTextA(g_status.window, title.data(), length + 1);
  title.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return title;
}

void SetMenuItems(bool restore, bool minimize) {
  HMENU menu = GetSystemMenu(g_status.window, FALSE);
  if (!menu) return;
  EnableMenuItem(menu, kMenuRestore, MF_BYPOSITION | (restore ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu, kMenuMinimize, MF_BYPOSITION | (minimize ? MF_ENABLED : MF_GRAYED));
}

// Destroying the window runs WM_DESTROY at once, which posts WM_QUIT; the caller must still pump
// until that is taken. The button handle is cleared first so that WM_SETFOCUS finds no dead
// button.
void DestroyStatusWindow() {
  if (g_status.button && IsWindow(g_status.button)) DestroyWindow(g_status.button);
  g_status.button = nullptr;
  // The handle stays until WM_QUIT is taken; it may be gone already.
  if (g_status.window && IsWindow(g_status.window)) DestroyWindow(g_status.window);
}

// Gives one message to the window's keyboard handling or the usual route.
void RouteMessage(MSG& msg) {
  // Lets Tab, Enter and Esc work on the button. A message handled here must not be dispatched a
  // second time.
  if (g_status.window && IsDialogMessageA(g_status.window, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

void StatusPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (!dc) return;
  const RECT& rc = g_status.client;
  const int width = rc.right - rc.left;
  const int height = rc.bottom - rc.top;
  SetBkColor(dc, RGB(0xC0, 0xC0, 0xC0));
  SetTextAlign(dc, TA_BASELINE | TA_CENTER);
  // ETO_OPAQUE fills the whole client area with the background colour while drawing the line, so
  // no separate erase is needed. y is the text's baseline: a height of 120 puts this line at 35
  // and the second one at 110.
  ExtTextOutA(dc, width / 2, height * 8 / 27, ETO_OPAQUE, &rc, g_status.statusLine,
              static_cast<UINT>(std::strlen(g_status.statusLine)), nullptr);
  // Made on the first paint, at the height of the default font, and kept until StatusClose. If
  // that fails, the second line uses the default font and the next paint tries again.
  if (!g_status.font) {
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    g_status.font = CreateFontA(metrics.tmHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
  }
  HGDIOBJ old = g_status.font ? SelectObject(dc, g_status.font) : nullptr;
  TextOutA(dc, width / 2, height * 11 / 12, g_status.secondLine,
           static_cast<int>(std::strlen(g_status.secondLine)));
  // A font must not stay selected in a device context, or StatusClose could not delete it
  // properly.
  if (old) SelectObject(dc, old);
  EndPaint(window, &paint);
}

LRESULT CALLBACK StatusWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // The button is the only control, so the command id is not looked at. The window stays open
      // even when the user confirms.
      StatusDoCancel();
      return 0;
    case WM_CLOSE:
      // Unlike the button, a confirmed close also destroys the window. The question pumps
      // messages, so the button handle is tested only afterwards.
      if (StatusDoCancel()) {
        if (g_status.button) DestroyWindow(g_status.button);
        g_status.button = nullptr;
        DestroyWindow(window);
      }
      return 0;
    case WM_QUERYENDSESSION:
      // Windows may shut down or log off only once the tool is cancelled.
      return StatusDoCancel() ? TRUE : FALSE;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of wParam itself, so they are masked off before comparing.
      if ((wParam & 0xFFF0) == SC_MINIMIZE) {
        SetMenuItems(true, false);
      } else if ((wParam & 0xFFF0) == SC_RESTORE) {
        if (g_status.owner && IsWindow(g_status.owner)) {
          // Sent before the default handling below restores the window, and the sender waits until
          // the owner has dealt with it.
          SendMessageA(g_status.owner, WM_STATUS_RESTORED, 0, 0);
        }
        SetMenuItems(false, true);
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_SETFOCUS:
      if (g_status.button) SetFocus(g_status.button);
      return 0;
    case WM_DESTROY:
      // StatusCheck and StatusClose learn from this WM_QUIT that the window is gone.
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      StatusPaint(window);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase as done, since StatusPaint covers the whole area; erasing first would
      // make it flicker.
      return 1;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void ShowAndActivate() {
  ShowWindow(g_status.window, SW_SHOWNORMAL);
  SetForegroundWindow(g_status.window);
  SetActiveWindow(g_status.window);
}

void RefreshVisibleWindow() {
  if (!IsVisibleWindow()) return;
  if (g_status.button) SetFocus(g_status.button);
  InvalidateRect(g_status.window, nullptr, FALSE);
  // Paints at once instead of at the tool's next StatusCheck.
  UpdateWindow(g_status.window);
}

}  // namespace

void StatusMakeClassName(HINSTANCE instance, char out[14]) {
  std::memcpy(out, "ZELSTATUS0000", 14);
  const uintptr_t bits = reinterpret_cast<uintptr_t>(instance);
  for (int i = 0; i < 4; ++i) {
    // Each step takes four bits, highest first: low bits 0x1A2F give B, K, C, P and the name
    // ZELSTATUSBKCP.
    out[9 + i] = static_cast<char>('A' + ((bits >> (12 - 4 * i)) & 0xF));
  }
}

const char* StatusCurrentLine() { return g_status.statusLine; }

bool StatusIsCancelled() { return g_status.cancelled; }

void StatusResetForTest() { g_status = StatusWindowState(); }

// Must precede StatusOpen, which takes the module for the class, the icon and the window from
// here. It only stores its arguments and returns tool unchanged.
extern "C" HINSTANCE ZEL_STDCALL StatusInit(HINSTANCE tool, HWND owner, bool closeAtOnce) {
  g_status.tool = tool;
  g_status.owner = owner;
  g_status.closeAtOnce = closeAtOnce;
  return tool;
}

extern "C" bool ZEL_STDCALL StatusOpen(const char* title, const char* secondLine,
                                       StatusCancelProc onCancel) {
  g_status.onCancel = onCancel;
  CopyLine(g_status.secondLine, secondLine, kStatusLineChars);
  StatusMakeClassName(g_status.tool, g_status.className);
  g_status.icon = LoadIconA(g_status.tool, MAKEINTRESOURCEA(101));

  WNDCLASSA wc = {};
  wc.lpfnWndProc = StatusWndProc;
  wc.hInstance = g_status.tool;
  wc.hIcon = g_status.icon;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = g_status.className;
  // Fails when this module's class is still registered, as on a second open without a StatusClose
  // between.
  if (!RegisterClassA(&wc)) return false;
  g_status.registered = true;

  const int width = 32 * GetSystemMetrics(SM_CXSIZE);
  const int height = 7 * GetSystemMetrics(SM_CYCAPTION);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // Created without WS_VISIBLE; the first StatusSet shows it.
  g_status.window = CreateWindowExA(WS_EX_DLGMODALFRAME, g_status.className, title ? title : "",
                                    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, x,
                                    y, width, height, nullptr, nullptr, g_status.tool, nullptr);
  if (!g_status.window) return false;
  // A width of 640 puts the button at 280 with a width of 80, leaving 280 on the right. With
  // IDCANCEL as its id, Esc arrives as the same WM_COMMAND as a click.
  g_status.button = CreateWindowExA(
      0, "Button", "&Cancel", WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON,
      width * 7 / 16, height * 8 / 21, width / 8, height / 5, g_status.window,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), g_status.tool, nullptr);
  // Taken once, as the window has no sizing border; StatusPaint relies on it.
  GetClientRect(g_status.window, &g_status.client);

  HMENU menu = GetSystemMenu(g_status.window, FALSE);
  if (menu) {
    EnableMenuItem(menu, kMenuRestore, MF_BYPOSITION | MF_GRAYED);
    EnableMenuItem(menu, kMenuMove, MF_BYPOSITION | MF_ENABLED);
    EnableMenuItem(menu, kMenuSize, MF_BYPOSITION | MF_GRAYED);
    EnableMenuItem(menu, kMenuMinimize, MF_BYPOSITION | MF_ENABLED);
    EnableMenuItem(menu, kMenuMaximize, MF_BYPOSITION | MF_GRAYED);
  }
  CopyLine(g_status.statusLine, kLoading, kStatusLineChars);
  StatusCheck();
  if (g_status.button) SetFocus(g_status.button);
  return true;
}

extern "C" void ZEL_STDCALL StatusSet(const char* line) {
  if (!g_status.window) return;
  // True for a window not shown yet, while a minimised one is left minimised. Each StatusCheck may
  // take WM_QUIT and clear the handle, so it is tested after both.
  if (!IsIconic(g_status.window) && !IsWindowVisible(g_status.window)) {
    StatusCheck();
    if (!g_status.window) return;
    ShowAndActivate();
    StatusCheck();
    if (!g_status.window) return;
  }
  CopyLine(g_status.statusLine, line, kStatusLineChars);
  InvalidateRect(g_status.window, nullptr, FALSE);
  StatusCheck();
}

// True only in the call that takes WM_QUIT; later calls return false again, and the null handle is
// the lasting sign. The null filter takes messages for all windows of this thread. A cancel by the
// button is not reported here.
extern "C" bool ZEL_STDCALL StatusCheck(void) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      g_status.window = nullptr;
      g_status.button = nullptr;
      return true;
    }
    RouteMessage(msg);
  }
  return false;
}

extern "C" bool ZEL_STDCALL StatusAsk(const char* question, bool defaultNo) {
  const std::string caption = WindowTitle();
  // The answer is appended to the line, so the question leaves it room.
  CopyLine(g_status.statusLine, question, kStatusLineChars - kAnswerChars);
  if (IsVisibleWindow()) InvalidateRect(g_status.window, nullptr, FALSE);
  const UINT style = MB_YESNO | MB_ICONQUESTION | (defaultNo ? MB_DEFBUTTON2 : 0);
  // The box shows the full question even if the status line had to cut it. A box that fails counts
  // as No.
  const bool yes = MessageBoxA(BoxOwner(), question ? question : "", caption.c_str(), style) == IDYES;
  AppendLine(g_status.statusLine, yes ? " Yes." : " No.");
  RefreshVisibleWindow();
  StatusCheck();
  return yes;
}

// Returns what StatusCheck returns: true if the window was found closed.
extern "C" bool ZEL_STDCALL StatusMessageTitle(const char* text, const char* caption,
                                               bool isError) {
  MessageBoxA(BoxOwner(), text ? text : "", caption ? caption : "",
              MB_OK | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
  if (IsVisibleWindow()) {
    SetForegroundWindow(g_status.window);
    SetActiveWindow(g_status.window);
    RefreshVisibleWindow();
  }
  return StatusCheck();
}

extern "C" bool ZEL_STDCALL StatusMessage(const char* text, bool isError) {
  const std::string caption = WindowTitle();
  return StatusMessageTitle(text, caption.c_str(), isError);
}

extern "C" bool ZEL_STDCALL StatusDoCancel(void) {
  // Counted before the early return below, because StatusClose sets cancelled and then waits for
  // this number to change.
  ++g_status.cancelRequests;
  if (g_status.cancelled) return true;
  if (!StatusAsk(kCancelQuestion, true)) return false;
  // A request that came in while the question was up may have been
  // confirmed already; the callback runs once per process either way.
  const bool first = !g_status.cancelled;
  // Set before the callback runs, so a callback that gets back here returns at once without a
  // question.
  g_status.cancelled = true;
  if (first && g_status.onCancel) g_status.onCancel();
  return g_status.cancelled;
}

extern "C" HWND ZEL_STDCALL StatusGetHWND(void) {
  return IsVisibleWindow() ? g_status.window : g_status.owner;
}

extern "C" void ZEL_STDCALL StatusClose(bool waitForDone) {
  if (g_status.window) {
    if (g_status.owner && IsWindow(g_status.owner)) {
      // The owner receives "title - second line", a line break, two spaces and the status line.
      std::string text = WindowTitle();
      text += " - ";
      text += g_status.secondLine;
      text += "\r\n  ";
      text += g_status.statusLine;
      COPYDATASTRUCT data = {};
      data.dwData = STATUS_REPORT_TAG;
      // The count includes the terminating zero.
      data.cbData = static_cast<DWORD>(text.size() + 1);
      data.lpData = text.data();
      // Sent, not posted: the text lives only until this block ends, so the owner must copy what
      // it wants to keep.
      SendMessageA(g_status.owner, WM_COPYDATA, reinterpret_cast<WPARAM>(g_status.window),
                   reinterpret_cast<LPARAM>(&data));
    }
  }
  bool waiting = false;
  uint8_t requestsSeen = 0;
  if (g_status.window) {
    // A window that was never shown is destroyed at once, since nobody could press its button.
    if (!g_status.closeAtOnce && waitForDone && IsWindowVisible(g_status.window)) {
      // The user has seen the outcome; a later request needs no question.
      g_status.cancelled = true;
      requestsSeen = g_status.cancelRequests;
      if (g_status.button) SetWindowTextA(g_status.button, "&Done");
      waiting = true;
    } else {
      DestroyStatusWindow();
    }
  }
  // Also runs after an immediate destroy, to take the WM_QUIT that would otherwise end some later
  // message loop of this thread.
  while (g_status.window) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Sleep until something arrives instead of spinning on the queue.
      MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      continue;
    }
    if (msg.message == WM_QUIT) {
      g_status.window = nullptr;
      g_status.button = nullptr;
      break;
    }
    RouteMessage(msg);
    // Button, Esc and close box all raise the count. The close box has destroyed the window by
    // now, which DestroyStatusWindow checks for.
    if (waiting && g_status.window && g_status.cancelRequests != requestsSeen) {
      waiting = false;
      DestroyStatusWindow();
    }
  }
  if (g_status.icon) DestroyIcon(g_status.icon);
  g_status.icon = nullptr;
  if (g_status.font) DeleteObject(g_status.font);
  g_status.font = nullptr;
  // A class can go only after its last window, so this follows the loop; it lets a later
  // StatusOpen register again.
  if (g_status.registered) UnregisterClassA(g_status.className, g_status.tool);
  g_status.registered = false;
}
