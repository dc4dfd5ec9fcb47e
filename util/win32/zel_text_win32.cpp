// The system's side of the path helpers, the plain message boxes of
// CheckForDup and overwrite, WM_COPYDATA and the 64-bit Windows probe.
#include <windows.h>

#include <cstring>

#include "base/int_helpers.h"
#include "util/win32/dialog_shell.h"
#include "util/win32/status_window.h"
#include "util/zel_text.h"

bool ZelOsFullPath(const char* path, char* out, uint32_t size) {
  if (path == nullptr || size == 0) return false;
  char full[MAX_PATH + 1];
  DWORD length = GetFullPathNameA(path, sizeof(full), full, nullptr);
  if (length == 0 || length >= sizeof(full) || length >= size) return false;
  memcpy(out, full, length + 1);
  return true;
}

bool ZelOsIsDirectory(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A change to another drive leaves the old drive's directory behind in the
// process's "=X:" variable, as the C runtime's drive changes do, so that a
// later "X:name" still means that directory rather than the drive's root.
bool ZelOsChangeDirectory(const char* path) {
  char before[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryA(sizeof(before), before);
  if (!SetCurrentDirectoryA(path)) return false;
  if (length > 2 && length < sizeof(before) && before[1] == ':' && path[0] != 0 && path[1] == ':' &&
      AsciiUpper(before[0]) != AsciiUpper(path[0])) {
    const char variable[4] = {'=', AsciiUpper(before[0]), ':', 0};
    SetEnvironmentVariableA(variable, before);
  }
  return true;
}

// The boxes go through the status window (or the dialog shell), so they
// are owned by the tool's visible window and carry its caption.
int32_t ZelOsMessageBox(const char* text, const char* caption, int32_t kind) {
  (void)caption;
  if (kind == 2) return ZELDialogAsk(text, 0) == 1 ? 1 : 0;
  if (kind == 1) return StatusAsk(text, true) ? 1 : 0;
  StatusMessage(text, true);
  return 1;
}

intptr_t ZelOsCopyData(void* target, void* sender, uint32_t tag, uint32_t size, const void* data) {
  COPYDATASTRUCT cds;
  cds.dwData = tag;
  cds.cbData = size;
  cds.lpData = const_cast<void*>(data);
  return static_cast<intptr_t>(SendMessageA(static_cast<HWND>(target), WM_COPYDATA,
                                            reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&cds)));
}

bool ZelOsIs64BitWindows() {
#if defined(_WIN64)
  // A 64-bit process runs under 64-bit Windows by definition.
  return true;
#else
  using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleA("kernel32");
  if (kernel == nullptr) return false;
  auto fn = reinterpret_cast<IsWow64Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
  BOOL wow = FALSE;
  return fn != nullptr && fn(GetCurrentProcess(), &wow) && wow;
#endif
}
