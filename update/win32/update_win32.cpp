/*
 * Runs the update suggestion: CheckForUpdate hands today's date and the one stored in win.ini to
 * UpdateCheckDue, asks the user, and on a yes lets OpenVersionCheckPage open the page and destroy
 * the window. Both page functions go through ShellOpen, so a hook set for a test receives their
 * addresses.
 */
#include "update/win32/update_win32.h"

#include <shellapi.h>

#include <cstring>
#include <utility>

#include "update/build_settings.h"
#include "update/update_check.h"
#include "update/win32/update_win32_test_seams.h"
#include "util/zel_text.h"

namespace {

PlayerShellOpenFn gShellOpen = nullptr;

void ShellOpen(const char* address) {
  if (gShellOpen != nullptr) {
    gShellOpen(address);
    return;
  }
  ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWNORMAL);
}

CivilDate Today() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  return CivilDate{now.wYear, now.wMonth, now.wDay};
}

constexpr char kQuestion[] =
    "It's been a while since you checked for a more recent Vexo version.\n\nWould you like to check for a newer "
    "version of Vexo on the Internet?\n\nIf you choose to check for a new version, Vexo will close to allow the "
    "update to install.";

}  // namespace

// The returned old hook lets a test put it back afterwards.
PlayerShellOpenFn PlayerSetShellOpenForTest(PlayerShellOpenFn fn) { return std::exchange(gShellOpen, fn); }

bool FrontEndIsPresent() {
  char path[MAX_PATH + 16];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut. The 16 spare bytes of the buffer leave room for
  // the new name even after a long folder.
  if (n == 0 || n >= MAX_PATH) return false;
  char* slash = strrchr(path, '\\');
  char* name = slash != nullptr ? slash + 1 : path;
  strcpy(name, "zelvideo.exe");
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

void StoreVersionCheckDate() {
  char date[16];
  FormatCheckDate(Today(), date);
  WriteProfileStringA(kToolsSection, "LastVersionCheckDate", date);
}

bool CheckForUpdate(HWND owner) {
  if (!FrontEndIsPresent()) return false;
  char last[16] = {};
  // A missing entry reads as the build date; size 14 holds the ten characters and the terminator.
  GetProfileStringA(kToolsSection, "LastVersionCheckDate", BuildDate, last, 14);
  if (!UpdateCheckDue(Today(), last)) return false;
  // Stored before asking: the question comes at most once a week.
  StoreVersionCheckDate();
  if (MessageBoxA(owner, kQuestion, "New version check...", MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  OpenVersionCheckPage(owner);
  return true;
}

void OpenVersionCheckPage(HWND playerWindow) {
  char address[256];
  FormatVersionCheckAddress(address, sizeof address, is_64bit() != 0);
  ShellOpen(address);
  Sleep(250);
  StoreVersionCheckDate();
  // The handle is invalid after this, so callers must not use the window again.
  if (playerWindow != nullptr) DestroyWindow(playerWindow);
}

void OpenMakerPage() {
  char address[256];
  FormatMakerPageAddress(address, sizeof address);
  ShellOpen(address);
}
