// Help and question pages, the About box and the new-version question.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "frontend/help_pages.h"
#include "frontend/win32/dialog_controls.h"
#include "frontend/win32/front_shell.h"
#include "update/build_settings.h"
#include "update/win32/update_win32.h"

void OpenWebPage(const char* address) {
  ShellExecuteA(ActivePopupOwner(), "open", address, nullptr, nullptr, SW_SHOW);
}

void OpenHelpPage(const char* code) {
  char address[256];
  if (FormatHelpPageAddress(address, sizeof address, code)) OpenWebPage(address);
}

void OpenVexoFaqPage() {
  char address[256];
  if (FormatFaqPageAddress(address, sizeof address, false)) OpenWebPage(address);
}

void OpenPlenkFaqPage() {
  char address[256];
  if (FormatFaqPageAddress(address, sizeof address, true)) OpenWebPage(address);
}

namespace {

// The About box's lines, one static each (ids of the ABOUT template).
constexpr int kAboutFirstLine = 700;

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    char lines[5][128];
    snprintf(lines[0], sizeof lines[0], "ZEL Video Tools %s", ProgramVersionText);
    snprintf(lines[1], sizeof lines[1], "Vexo video codec %s", ProgramVersionText);
    snprintf(lines[2], sizeof lines[2], "Plenker video codec %s", ProgramVersionText);
    snprintf(lines[3], sizeof lines[3], "Built %s.", BuildDate);
    snprintf(lines[4], sizeof lines[4], "%s", WebSiteBase);
    for (int i = 0; i < 5; ++i) SetDlgItemTextA(dialog, kAboutFirstLine + i, lines[i]);
    CentreOver(dialog, GetWindow(dialog, GW_OWNER));
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// A dialog of its own rather than a message box: each line has a static
// sized for it, so the web address is never cut.
void ShowAbout() { DialogBoxParamA(gFront.instance, "ABOUT", ActivePopupOwner(), AboutDialogProc, 0); }

void AskNewVersionCheck() {
  if (MessageBoxA(ActivePopupOwner(),
                  "Would you like to check for a newer version of Vexo on the Internet?\n\nIf you choose to check for "
                  "a new version, Vexo will close to allow the update to install.",
                  "New version check...", MB_ICONQUESTION | MB_YESNO) == IDYES) {
    OpenVersionCheckPage(gFront.mainFrame);
  }
}
