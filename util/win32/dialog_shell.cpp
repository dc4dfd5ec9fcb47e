/*
 * Runs a dialog on the calling thread while the tool's main routine works on a second thread.
 * ZELDialogInit fills g_dialog, creates the window, starts ZELDialogWorker and pumps messages
 * until the window's destruction posts WM_QUIT, then returns the stored result. The worker hands
 * its result and flags over through atomics and posts WM_DIALOG_DONE, on which ZELDialogProc
 * closes the window or leaves it for the user to dismiss. There is one g_dialog for the process,
 * so runs must not overlap, and the message boxes take their owner and caption from it.
 */
#include "util/win32/dialog_shell.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "util/win32/dialog_shell_test_seams.h"

namespace {

constexpr char kClassName[] = "ZELClass";
constexpr char kTemplateName[] = "ZELDialog";
constexpr int kCaptionBytes = 256;
constexpr UINT_PTR kTimerId = 1;

// The dialog's thread and the worker share these. The worker stores the
// result and the close flag before it posts WM_DIALOG_DONE; the dialog's
// thread reads them when that message arrives.
struct ZELDialogState {
  HINSTANCE tool = nullptr;
  HWND parent = nullptr;
  // Null before creation and again after WM_DESTROY, so code on either thread loads it anew and
  // tests it before use.
  std::atomic<HWND> dialog{nullptr};
  char caption[kCaptionBytes] = {};
  int mainArg = 0;
  ZELDialogMainProc main = nullptr;
  // Starts as the caller's wish; the worker only ever raises it to true.
  std::atomic<bool> closeWhenDone{false};
  std::atomic<bool> workerFinished{false};
  std::atomic<int> result{0};
  ZELDialogCommandProc onCommand = nullptr;
  std::atomic<ZELDialogFilterProc> filter{nullptr};
  std::atomic<ZELDialogTimerProc> onTimer{nullptr};
  const DLGTEMPLATE* dialogTemplate = nullptr;
};

ZELDialogState g_dialog;

HWND BoxOwner() {
  HWND dialog = g_dialog.dialog.load(std::memory_order_acquire);
  return dialog ? dialog : g_dialog.parent;
}

// With no handler the answer is 0, which WM_COMMAND takes as leave to destroy the dialog and
// WM_QUERYENDSESSION as leave to end the session.
int RunCommand(int id, HWND dialog) {
  return g_dialog.onCommand ? g_dialog.onCommand(id, dialog) : 0;
}

void PlaceBesideParent(HWND dialog) {
  RECT d, p;
  if (!GetWindowRect(dialog, &d) || !GetWindowRect(g_dialog.parent, &p)) return;
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  const int pw = p.right - p.left, ph = p.bottom - p.top;
  // Centred when one and a half dialog widths fit in the parent, else starting 20 pixels inside
  // its right edge. A dialog 200 wide gives 300: in a parent 400 wide it sits 100 from the left,
  // in one 300 wide it goes to the right edge.
  int x = dw * 3 / 2 < pw ? p.left + (pw - dw) / 2 : p.right - 20;
  int y = p.top + (ph - dh) / 2;
  const int screenW = GetSystemMetrics(SM_CXSCREEN);
  const int screenH = GetSystemMetrics(SM_CYSCREEN);
  // A dialog that would pass the primary screen's right or bottom edge is pulled back to end
  // there: x 900 and width 200 on a screen 1024 wide give x 824.
  if (x + dw > screenW) x = screenW - dw;
  if (y + dh > screenH) y = screenH - dh;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The default push button takes the focus, else the first child. Statics
// and edits can carry the same style bits, so only buttons count.
void FocusDefaultButton(HWND dialog) {
  HWND first = GetWindow(dialog, GW_CHILD);
  for (HWND child = first; child; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[16] = {};
    GetClassNameA(child, cls, sizeof cls);
    // The mask drops the window style bits such as WS_CHILD, with which the comparison could not
    // match.
    if ((GetWindowLongA(child, GWL_STYLE) & 0x2F) == BS_DEFPUSHBUTTON &&
        lstrcmpiA(cls, "Button") == 0) {
      SetFocus(child);
      return;
    }
  }
  if (first) SetFocus(first);
}

LRESULT CALLBACK ZELDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The filter sees messages first, and a nonzero answer ends the handling. One that swallows
  // WM_DESTROY would also keep WM_QUIT from being posted, and ZELDialogInit would not return.
  if (ZELDialogFilterProc filter = g_dialog.filter.load(std::memory_order_acquire)) {
    if (LRESULT handled = filter(dialog, message, wParam, lParam)) return handled;
  }
  switch (message) {
    case WM_CREATE:
      // This runs inside the creation call, before g_dialog.dialog is stored, so the handle has to
      // come from the parameter.
      if (g_dialog.parent) PlaceBesideParent(dialog);
      return DefWindowProcA(dialog, message, wParam, lParam);
    case WM_SETFOCUS:
      FocusDefaultButton(dialog);
      return 0;
    case WM_COMMAND:
      if (RunCommand(LOWORD(wParam), dialog) == 0) DestroyWindow(dialog);
      return 0;
    case WM_CLOSE:
      // Until the worker is done a close is only passed on as IDCANCEL and the window stays,
      // whatever the handler answers; afterwards the default handling destroys it.
      if (g_dialog.workerFinished.load(std::memory_order_acquire)) {
        return DefWindowProcA(dialog, message, wParam, lParam);
      }
      // The tool decides, typically by stopping its main routine.
      RunCommand(IDCANCEL, dialog);
      return 0;
    case WM_QUERYENDSESSION:
      if (g_dialog.workerFinished.load(std::memory_order_acquire)) return TRUE;
      return RunCommand(IDCANCEL, dialog) == 0 ? TRUE : FALSE;
    case WM_TIMER:
      if (ZELDialogTimerProc onTimer = g_dialog.onTimer.load(std::memory_order_acquire)) {
        onTimer(dialog);
      }
      return 0;
    case WM_DIALOG_DONE:
      if (g_dialog.closeWhenDone.load(std::memory_order_acquire)) {
        DestroyWindow(dialog);
      } else {
        // wParam is the dialog itself, so this leads through WM_SETFOCUS to the default button.
        SetFocus(reinterpret_cast<HWND>(wParam));
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      g_dialog.dialog.store(nullptr, std::memory_order_release);
      return 0;
    default:
      return DefWindowProcA(dialog, message, wParam, lParam);
  }
}

DWORD WINAPI ZELDialogWorker(LPVOID) {
  HWND dialog = g_dialog.dialog.load(std::memory_order_acquire);
  const int result = g_dialog.main ? g_dialog.main(g_dialog.mainArg, dialog) : 0;
  g_dialog.result.store(result, std::memory_order_release);
  // Loaded again because the user may have closed the dialog while the main routine ran.
  dialog = g_dialog.dialog.load(std::memory_order_acquire);
  if (dialog) {
    if (result != 0) {
      // A nonzero result closes the dialog even if the caller asked for it to stay.
      g_dialog.closeWhenDone.store(true, std::memory_order_release);
    } else {
      char title[kCaptionBytes + 16];
      std::snprintf(title, sizeof title, "%s - Done!", g_dialog.caption);
      // Setting text from this thread sends a message and waits, so the dialog's thread must be
      // pumping.
      SetDlgItemTextA(dialog, IDCANCEL, "&Done");
      SetWindowTextA(dialog, title);
    }
  }
  // Finished before the post, so the dialog's thread sees it with the
  // message (a close that follows then closes).
  g_dialog.workerFinished.store(true, std::memory_order_release);
  if (dialog) PostMessageA(dialog, WM_DIALOG_DONE, reinterpret_cast<WPARAM>(dialog), 0);
  return 0;
}

}  // namespace

HWND ZELDialogWindow() { return g_dialog.dialog.load(std::memory_order_acquire); }

const char* ZELDialogCaption() { return g_dialog.caption; }

bool ZELDialogWorkerFinished() { return g_dialog.workerFinished.load(std::memory_order_acquire); }

// Only the pointer is kept, so the template must live until ZELDialogInit has used it.
const DLGTEMPLATE* ZELDialogSetTemplateForTest(const DLGTEMPLATE* dialogTemplate) {
  return std::exchange(g_dialog.dialogTemplate, dialogTemplate);
}

extern "C" int ZEL_STDCALL ZELDialogInit(HINSTANCE tool, HWND parent, int mainArg, int showCmd,
                                         bool closeWhenDone, ZELDialogMainProc main,
                                         ZELDialogCommandProc onCommand) {
  // The fields are set before the window and the worker exist, since WM_CREATE already reads
  // parent and the worker reads main and mainArg.
  g_dialog.parent = parent;
  g_dialog.mainArg = mainArg;
  g_dialog.closeWhenDone.store(closeWhenDone);
  g_dialog.tool = tool;
  g_dialog.onCommand = onCommand;
  g_dialog.main = main;
  g_dialog.result.store(0);

  // Registering twice in a process fails harmlessly; a real failure shows
  // up as a failed creation.
  WNDCLASSA wc = {};
  wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ZELDialogProc;
  // A class of one's own for a dialog must reserve these bytes for the dialog manager's data.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hInstance = tool;
  wc.hIcon = LoadIconA(tool, "Vexo");
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);

  HWND dialog = g_dialog.dialogTemplate
                    ? CreateDialogIndirectParamA(tool, g_dialog.dialogTemplate, nullptr, nullptr, 0)
                    : CreateDialogParamA(tool, kTemplateName, nullptr, nullptr, 0);
  if (!dialog) {
    MessageBoxA(parent, "Couldn't create window.", g_dialog.caption, MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  // Stored before the worker starts, because loading this handle is the first thing it does.
  g_dialog.dialog.store(dialog, std::memory_order_release);
  GetWindowTextA(dialog, g_dialog.caption, kCaptionBytes);
  ShowWindow(dialog, showCmd);
  UpdateWindow(dialog);
  SetFocus(dialog);

  // Cleared before the thread is created; later, it could wipe out the true of a worker that
  // finished quickly.
  g_dialog.workerFinished.store(false, std::memory_order_release);
  DWORD threadId = 0;
  HANDLE worker = CreateThread(nullptr, 0, ZELDialogWorker, nullptr, 0, &threadId);
  if (!worker) {
    // Without a worker nothing would ever end the run.
    g_dialog.workerFinished.store(true, std::memory_order_release);
    // WM_DESTROY runs within this call and posts WM_QUIT, so the loop below ends and 0 is
    // returned.
    DestroyWindow(dialog);
  } else {
    // The worker is never waited for; its handle is not needed.
    CloseHandle(worker);
  }

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    HWND current = g_dialog.dialog.load(std::memory_order_acquire);
    // Tab, Enter and Esc are handled here; a message taken this way must not be dispatched again.
    if (current && IsDialogMessageA(current, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return g_dialog.result.load(std::memory_order_acquire);
}

// Returns the filter just set, not the one before; null removes it.
extern "C" ZELDialogFilterProc ZEL_STDCALL ZELDialogSetFilter(ZELDialogFilterProc filter) {
  g_dialog.filter.store(filter, std::memory_order_release);
  return filter;
}

extern "C" void ZEL_STDCALL ZELDialogSetTimer(ZELDialogTimerProc onTimer, uint32_t milliseconds) {
  g_dialog.onTimer.store(onTimer, std::memory_order_release);
  if (HWND dialog = g_dialog.dialog.load(std::memory_order_acquire)) {
    // The fixed id makes a later call replace the interval instead of adding a second timer.
    SetTimer(dialog, kTimerId, milliseconds, nullptr);
  }
}

// The low five bits of flags choose the default button and the bits above them the button set: 34
// is 32 + 2, so Yes/No/Cancel with Cancel as default. Returns 1 for Yes, 0 for No and 2 for Cancel
// or a box that could not be shown.
extern "C" int ZEL_STDCALL ZELDialogAsk(const char* text, uint32_t flags) {
  UINT style = MB_ICONQUESTION | ((flags >> 5) == 1 ? MB_YESNOCANCEL : MB_YESNO);
  switch (flags & 31) {
    case 0: style |= MB_DEFBUTTON2; break;
    case 2: style |= MB_DEFBUTTON3; break;
    default: style |= MB_DEFBUTTON1; break;
  }
  const int answer = MessageBoxA(BoxOwner(), text ? text : "", g_dialog.caption, style);
  if (answer == IDYES) return 1;
  if (answer == IDNO) return 0;
  return 2;
}

// Flags split as in ZELDialogAsk, so 34 gives OK/Cancel with Cancel as default. Returns 0 for OK,
// else 2.
extern "C" int ZEL_STDCALL ZELDialogMessage(const char* text, uint32_t flags) {
  UINT style = MB_ICONINFORMATION | ((flags >> 5) == 1 ? MB_OKCANCEL : MB_OK);
  if ((flags & 31) == 2) style |= MB_DEFBUTTON2;
  const int answer = MessageBoxA(BoxOwner(), text ? text : "", g_dialog.caption, style);
  return answer == IDOK ? 0 : 2;
}
