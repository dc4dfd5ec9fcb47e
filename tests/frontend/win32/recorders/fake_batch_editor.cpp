// Stands in for the batch editor: a window titled "ZEL Batch Editor" that
// answers the front end's ping and writes every line handed to it to
// batch.log in its folder ("start|<command line>", then "<tag>|<sender
// given>|<text>" per line). When batch.delay in its folder holds a number,
// it waits that many milliseconds before its window appears, as a slow
// editor does.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string gFolder;

void Log(const std::string& line) {
  HANDLE log = CreateFileA((gFolder + "batch.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(log);
}

LRESULT CALLBACK EditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 0x4444) return 0x4444;
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::string text(static_cast<const char*>(data->lpData), data->cbData > 0 ? data->cbData - 1 : 0);
    Log(std::to_string(data->dwData) + "|" + (wParam != 0 ? "sender" : "none") + "|" + text);
    return 1;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int DelayMs() {
  HANDLE file = CreateFileA((gFolder + "batch.delay").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  char text[32] = {};
  DWORD got = 0;
  ReadFile(file, text, sizeof text - 1, &got, nullptr);
  CloseHandle(file);
  return std::atoi(text);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, n);
  gFolder = self.substr(0, self.find_last_of('\\') + 1);
  Log(std::string("start|") + GetCommandLineA());
  Sleep(static_cast<DWORD>(DelayMs()));

  WNDCLASSA wc = {};
  wc.lpfnWndProc = EditorProc;
  wc.hInstance = instance;
  wc.lpszClassName = "ZELFakeBatchEditor";
  RegisterClassA(&wc);
  HWND window = CreateWindowA(wc.lpszClassName, "ZEL Batch Editor", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                              nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWNOACTIVATE);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
