/*
 * Checks whether the program's own file name marks it as a screen saver, and decides whether a
 * running saver may stop. The stop check looks at an earlier yes, then the Windows family, then
 * the user's registry setting, and only a nonzero DWORD there brings up the system password panel.
 * A yes is kept in a process-wide flag; a refusal is not, so the next call asks again.
 */
#include "player/win32/saver_win32.h"

#include <cstring>

#include "player/saver_mode.h"

bool IsScreenSaverName() {
  char name[256] = {};
  GetModuleFileNameA(nullptr, name, 255);
  name[255] = 0;
  return IsScreenSaverFileName(name);
}

namespace {

bool gPasswordPassed = false;

bool IsWindows9x() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  if (!GetVersionExA(&info)) return false;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  return info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

// Asks the system's password panel; true unless it refused.
bool VerifyWithPasswordPanel(HWND window) {
  // Only the panel of the system folder: a PASSWORD.CPL lying in the
  // current or program folder must never be loaded.
  char path[MAX_PATH + 16];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  // On success n excludes the null, while a short buffer gives the needed size instead. The suffix
  // takes 14 bytes with its null, within the 16 spare ones.
  if (n == 0 || n >= MAX_PATH) return true;
  strcpy(path + n, "\\PASSWORD.CPL");
  HMODULE library = LoadLibraryA(path);
  if (library == nullptr) return true;
  using VerifyFn = BOOL(WINAPI*)(HWND);
  auto verify = reinterpret_cast<VerifyFn>(reinterpret_cast<void*>(GetProcAddress(library, "VerifyScreenSavePwd")));
  // verify lies inside the library, so it must return before FreeLibrary.
  bool allowed = verify == nullptr || verify(window) != 0;
  FreeLibrary(library);
  return allowed;
}

}  // namespace

bool ScreenSaverCheckPassword(HWND window) {
  if (gPasswordPassed) return true;
  if (!IsWindows9x()) {
    gPasswordPassed = true;
    return true;
  }
  HKEY key = nullptr;
  bool allowed = true;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_READ, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value && value != 0) {
      allowed = VerifyWithPasswordPanel(window);
    }
    RegCloseKey(key);
  }
  if (allowed) gPasswordPassed = true;
  return allowed;
}
