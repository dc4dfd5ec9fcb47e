// Stands in for a tool program the front end starts: appends its own
// program name and its whole command line, one line each start, to
// launches.log in its folder, then ends.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, n);
  size_t slash = self.find_last_of('\\');
  std::string folder = self.substr(0, slash + 1);
  std::string line = self.substr(slash + 1) + "|" + GetCommandLineA() + "\r\n";
  HANDLE log = CreateFileA((folder + "launches.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(log);
  return 0;
}
