// The Open dialog's hook (the tool panel's dialog procedure) and the
// subclassed frame window: first-show set-up, placement, minimum width,
// the buttons and the panel's private messages.
#include <windows.h>

#include <commdlg.h>

#include <cstring>

#include "frontend/selection_list.h"
#include "frontend/win32/front_ids.h"
#include "frontend/win32/front_shell.h"
#include "update/win32/update_win32.h"

// Shared by the panel, the frame and the tools; the flags in it make the set-up steps below run
// once.
FrontEndState gFront;

namespace {

// Measures once only, because PlaceMainFrame may halve the margin afterwards and a second
// measurement would undo that. The margin is four times the button's inset: a group at 10 and a
// button at 18 give 32.
void MeasureToolGroup() {
  if (gFront.measured) return;
  gFront.measured = true;
  RECT group = {}, button = {};
  GetWindowRect(GetDlgItem(gFront.toolPanel, IDC_TOOL_GROUP), &group);
  GetWindowRect(GetDlgItem(gFront.toolPanel, IDC_VEXO_IT), &button);
  gFront.groupWidth = group.right - group.left;
  gFront.margin = 4 * (button.left - group.left);
}

// Gives the frame its saved place, once. The size is restored only for a sizable frame with a
// saved size; otherwise the frame keeps its size and just moves.
void PlaceMainFrame(HWND frame) {
  gFront.placementPending = false;
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  GetWindowPlacement(frame, &placement);
  RECT& r = placement.rcNormalPosition;
  const FrontEndSettings& s = gFront.settings;
  if (gFront.sizableFrame && s.w != 0 && s.h != 0) {
    r = RECT{s.x, s.y, s.x + s.w, s.y + s.h};
  } else {
    OffsetRect(&r, s.x - r.left, s.y - r.top);
  }
  // Must come before the halving below, which needs the measured margin.
  MeasureToolGroup();
  if (gFront.sizableFrame) {
    SetWindowPlacement(frame, &placement);
    return;
  }
  // A fixed frame takes its place through a sizing frame for the one call.
  LONG_PTR style = GetWindowLongPtrA(frame, GWL_STYLE);
  HMENU menu = GetSystemMenu(frame, FALSE);
  SetWindowLongPtrA(frame, GWL_STYLE, style | WS_THICKFRAME);
  // Size joins the menu along with the sizing style and is removed from the same position after
  // the call.
  InsertMenuA(menu, 2, MF_BYPOSITION | MF_STRING, SC_SIZE, "&Size");
  // Halved before SetWindowPlacement, which can make the frame ask for its minimum size. A group
  // 200 wide with a margin of 32 now needs 216, not 232.
  gFront.margin /= 2;
  SetWindowPlacement(frame, &placement);
  SetWindowLongPtrA(frame, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_THICKFRAME));
  RemoveMenu(menu, 2, MF_BYPOSITION);
}

// Sees the frame's messages before the Open dialog's own procedure, and passes on all but the
// minimizing WM_SIZE.
LRESULT CALLBACK MainFrameSubclassProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY: {
      WINDOWPLACEMENT placement = {};
      placement.length = sizeof placement;
      if (GetWindowPlacement(frame, &placement)) {
        // The normal position is the restored one even while the window is minimized or maximized,
        // so those states are not saved as its size.
        const RECT& r = placement.rcNormalPosition;
        gFront.settings.x = r.left;
        gFront.settings.y = r.top;
        gFront.settings.w = r.right - r.left;
        gFront.settings.h = r.bottom - r.top;
      }
      break;
    }
    case WM_SIZE:
      // Kept from the dialog's procedure, which would otherwise be told of the minimized size.
      if (wParam == SIZE_MINIMIZED) return 0;
      break;
    case WM_SHOWWINDOW:
      if (gFront.placementPending && wParam) PlaceMainFrame(frame);
      break;
    case WM_GETMINMAXINFO: {
      if (gFront.toolPanel != nullptr) MeasureToolGroup();
      // The dialog fills in its own limits first; the minimum width is written after that, or it
      // would be overwritten.
      LRESULT result = CallWindowProcA(gFront.previousFrameProc, frame, message, wParam, lParam);
      if (gFront.measured) {
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.x = gFront.groupWidth + gFront.margin;
      }
      return result;
    }
    default:
      break;
  }
  return CallWindowProcA(gFront.previousFrameProc, frame, message, wParam, lParam);
}

// Turns the Open dialog into the main window, at the panel's first show. The panel is a child of
// the dialog, so its parent is the frame.
void SetUpMainFrame(HWND panel) {
  gFront.toolPanel = panel;
  HWND frame = GetParent(panel);
  gFront.mainFrame = frame;
  HICON vexoIcon = LoadIconA(gFront.instance, "ZELVID");
  HICON plenkIcon = LoadIconA(gFront.instance, "PLKVID");
  SendDlgItemMessageA(panel, IDC_VEXO_IT, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(vexoIcon));
  SendDlgItemMessageA(panel, IDC_PLENK_IT, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(plenkIcon));
  SetClassLongPtrA(frame, GCLP_HICON, reinterpret_cast<LONG_PTR>(vexoIcon));

  // The frame offers Maximize when it can be sized: its style tells, not the
  // number of entries its system menu happens to have.
  HMENU menu = GetSystemMenu(frame, FALSE);
  LONG_PTR style = GetWindowLongPtrA(frame, GWL_STYLE);
  gFront.sizableFrame = (style & WS_THICKFRAME) != 0;
  if (!gFront.sizableFrame) {
    // Positions count what has just been inserted: Restore at 0 moves the old entries down by one,
    // so Minimize at 2 lands after the menu's former first entry.
    InsertMenuA(menu, 0, MF_BYPOSITION | MF_STRING, SC_RESTORE, "&Restore");
    InsertMenuA(menu, 2, MF_BYPOSITION | MF_STRING, SC_MINIMIZE, "Mi&nimize");
    style = (style & ~static_cast<LONG_PTR>(WS_MAXIMIZEBOX)) | WS_MINIMIZEBOX;
  } else {
    InsertMenuA(menu, 0, MF_BYPOSITION | MF_STRING, SC_RESTORE, "&Restore");
    InsertMenuA(menu, 3, MF_BYPOSITION | MF_STRING, SC_MINIMIZE, "Mi&nimize");
    InsertMenuA(menu, 4, MF_BYPOSITION | MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    style |= WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  }
  SetWindowLongPtrA(frame, GWL_STYLE, style);
  // A changed frame style takes effect only once SWP_FRAMECHANGED makes the window work out its
  // frame again.
  SetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);

  SendMessageA(frame, CDM_SETCONTROLTEXT, IDOK, reinterpret_cast<LPARAM>("&Play"));
  SendMessageA(frame, CDM_SETCONTROLTEXT, IDCANCEL, reinterpret_cast<LPARAM>("Close"));
  // From here on the new procedure gets the frame's messages, so toolPanel and sizableFrame, which
  // it relies on, are set above.
  gFront.previousFrameProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MainFrameSubclassProc)));
  // When the frame is already on screen its own first show has passed.
  if (IsWindowVisible(frame)) PlaceMainFrame(frame);

  // The command-line file and the update prompt come once, after the first paint.
  if (gFront.commandLine[0] != 0) PostMessageA(panel, WM_OPEN_COMMAND_FILE, 0, 0);
  PostMessageA(panel, WM_CHECK_VERSION, 0, 0);
}

void OpenCommandLineFile() {
  if (ExtensionIs(gFront.commandLine, ".LST") || ExtensionIs(gFront.commandLine, ".LIST")) {
    RunListFileEditor(gFront.mainFrame, gFront.instance, gFront.commandLine);
  } else {
    AdvancedPlaySelection(gFront.commandLine);
  }
}

// The first switch fetches the selection for the tools that are handed gFront.selection, the
// second runs the tool. A new button that uses the selection needs a case in both, or it gets the
// text of an earlier fetch.
void OnToolButton(int id) {
  switch (id) {
    case IDC_VEXO_IT:
    case IDC_PLENK_IT:
    case IDC_BATCH:
    case IDC_CONVERT:
    case IDC_LIST_FILES:
      FetchSelection(gFront.selection, static_cast<int>(kSelectionListSize));
      break;
    default:
      break;
  }
  switch (id) {
    case IDC_VEXO_IT: RunVexoComp(gFront.selection); break;
    case IDC_PLENK_IT: RunPlenkComp(gFront.selection); break;
    case IDC_ADVANCED_PLAY: AdvancedPlaySelection(nullptr); break;
    case IDC_MIX: MixSelection(); break;
    case IDC_CONVERT: RunVexoConv(gFront.selection); break;
    case IDC_ANALYZE: RunAnalyzer(); break;
    case IDC_LIST_FILES: RunListFileEditor(gFront.mainFrame, gFront.instance, gFront.selection); break;
    case IDC_FILE_INFO: RunFileInfo(); break;
    case IDC_SYSTEM_INFO: RunSystemInfo(); break;
    case IDC_BATCH: RunBatchEditor(gFront.selection); break;
    case IDC_NEW_VERSION: AskNewVersionCheck(); break;
    case IDC_HELP_PAGE: OpenHelpPage("lp2"); break;
    case IDC_FAQ_PAGE: OpenVexoFaqPage(); break;
    case IDC_ABOUT:
    case IDC_ABOUT_TOO: ShowAbout(); break;
    default: break;
  }
}

// The periodic update question belongs to the main window and may end it:
// while a dialog is open over the window (a command-line video's player
// dialog) it waits, and comes once the action that opened the dialog ends.
void CheckVersionWhenFree() {
  // A modal dialog disables its owner, so a disabled main window means that one is open.
  if (IsWindowEnabled(gFront.mainFrame)) {
    CheckForUpdate(gFront.mainFrame);
  } else {
    gFront.versionCheckPending = true;
  }
}

// Called after each action that may have opened a dialog. The flag is cleared before posting, so
// one delayed check leads to one question; while the window is still disabled it stays set for the
// next call.
void PostPendingVersionCheck() {
  if (!gFront.versionCheckPending || !IsWindowEnabled(gFront.mainFrame)) return;
  gFront.versionCheckPending = false;
  PostMessageA(gFront.toolPanel, WM_CHECK_VERSION, 0, 0);
}

}  // namespace

char gLaunchFailureText[kFrontNameSize];

// Only the pointer travels in the message, so the text must still exist when the panel handles it;
// a local buffer would be gone by then.
void PostShowError(const char* text) {
  PostMessageA(gFront.toolPanel, WM_SHOW_ERROR, 0, reinterpret_cast<LPARAM>(text));
}

HWND ActivePopupOwner() {
  if (gFront.mainFrame == nullptr) return nullptr;
  HWND popup = GetLastActivePopup(gFront.mainFrame);
  // A hidden popup can't own a visible box sensibly, so the main window is used. Without any popup
  // GetLastActivePopup returns the main window itself.
  return popup != nullptr && IsWindowVisible(popup) ? popup : gFront.mainFrame;
}

void ShowNotice(const char* text) { MessageBoxA(ActivePopupOwner(), text, "Notice...", MB_ICONERROR); }

void FetchSelection(char* dst, int size) {
  dst[0] = 0;
  LRESULT n = SendMessageA(gFront.mainFrame, CDM_GETSPEC, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(dst));
  // A negative answer means failure and gives an empty selection. The last character is then
  // zeroed in either case, so dst always ends within size.
  if (n < 0) dst[0] = 0;
  dst[size - 1] = 0;
}

UINT_PTR CALLBACK MainBrowserHookProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SHOWWINDOW:
      // Runs once: a second set-up would store MainFrameSubclassProc as its own previous
      // procedure, and each message would then call itself without end.
      if (gFront.firstShowPending) {
        gFront.firstShowPending = false;
        SetUpMainFrame(panel);
      }
      return 0;
    case WM_NOTIFY: {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == CDN_FILEOK) {
        // The dialog stays open: "Play" plays the selection.
        SetWindowLongPtrA(panel, DWLP_MSGRESULT, 1);
        // Posted, so that the dialog finishes handling its button before the playing starts.
        PostMessageA(panel, WM_PLAY_SELECTION, 0, 0);
        return 1;
      }
      if (header->code == CDN_FOLDERCHANGE) {
        // Keeps settings.path equal to the folder on show; the browse dialogs and the probe's
        // relative names start from it.
        SendMessageA(GetParent(panel), CDM_GETFOLDERPATH, kFrontNameSize,
                     reinterpret_cast<LPARAM>(gFront.settings.path));
        gFront.settings.path[kFrontNameSize - 1] = 0;
      }
      return 0;
    }
    case WM_COMMAND:
      OnToolButton(LOWORD(wParam));
      // The action has returned, so a dialog it opened may be closed by now and a waiting version
      // check can go ahead.
      PostPendingVersionCheck();
      return 0;
    default:
      break;
  }
  if (message == WM_SHOW_ERROR) {
    // Posted errors are shown by whichever message loop runs: over the
    // dialog that is open then, if any.
    ShowNotice(reinterpret_cast<const char*>(lParam));
  } else if (message == WM_PLAY_SELECTION) {
    PlaySelection(nullptr);
    PostPendingVersionCheck();
  } else if (message == WM_OPEN_COMMAND_FILE) {
    OpenCommandLineFile();
    PostPendingVersionCheck();
  } else if (message == WM_CHECK_VERSION) {
    CheckVersionWhenFree();
  }
  return 0;
}
