// Help and question pages, the About box and the new-version question.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "frontend/core/help_pages.h"
#include "frontend/win32/front_shell.h"
#include "player/build_settings.h"
#include "player/win32/update_win32.h"

void OpenWebPage(const char* address) {
  ShellExecuteA(gFront.mainFrame, "open", address, nullptr, nullptr, SW_SHOW);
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

void ShowAbout() {
  char text[512];
  snprintf(text, sizeof text,
           "ZEL Video Tools %s\n\nVexo video codec %s\nPlenker video codec %s\n\nBuilt %s.\n%s", ProgramVersionText,
           ProgramVersionText, ProgramVersionText, BuildDate, WebSiteBase);
  MessageBoxA(gFront.mainFrame, text, "About ZEL Video Tools", MB_ICONINFORMATION);
}

void AskNewVersionCheck() {
  if (MessageBoxA(gFront.mainFrame,
                  "Would you like to check for a newer version of Vexo on the Internet?\n\nIf you choose to check for "
                  "a new version, Vexo will close to allow the update to install.",
                  "New version check...", MB_ICONQUESTION | MB_YESNO) == IDYES) {
    OpenVersionCheckPage(gFront.mainFrame);
  }
}
