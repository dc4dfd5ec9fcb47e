// The QuickTime input's Windows side: the hidden "ZELQTIDLE" window lives
// from the first open to the shutdown, the frame and sound reads hand the
// thread's waiting messages on to their windows, and a process without a
// display opens movies all the same.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/formats/quicktime/qtfile.h"
#include "tests/support/avi_test_writer.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/movie_test_writer.h"
#include "tests/support/win32/deliverable_dll.h"

namespace {

int gDelivered = 0;
LRESULT CALLBACK CountingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_APP + 7) ++gDelivered;
  return DefWindowProcA(w, m, wp, lp);
}

std::string WriteMovie(const ScratchFolder& folder) {
  MovieTestMovie movie;
  MovieTestPictures p;
  p.width = 8;
  p.height = 6;
  for (uint32_t f = 0; f < 3; ++f) p.frames.push_back(MovieTestPattern(8, 6, 24, f));
  movie.pictures.push_back(p);
  MovieTestSound s;
  s.format = "twos";
  s.data.assign(2 * 1200, 0x11);  // 0.15 s at 8000 Hz
  movie.sounds.push_back(s);
  const std::string path = folder.Path("clip.mov");
  WriteWholeFile(path, MakeMovie(movie));
  return path;
}

// This process's idle window: tests in other processes on the same display
// may have one of their own.
HWND OwnIdleWindow() {
  for (HWND w = FindWindowExA(nullptr, nullptr, "ZELQTIDLE", nullptr); w != nullptr;
       w = FindWindowExA(nullptr, w, "ZELQTIDLE", nullptr)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId()) return w;
  }
  return nullptr;
}

TEST(QTFileWin, IdleWindowLivesFromStartToShutdown) {
  ZELQTShutdown();
  ScratchFolder folder;
  const std::string path = WriteMovie(folder);
  EXPECT_EQ(OwnIdleWindow(), nullptr);
  QTFileHandle* qt = QTFileOpen(path.c_str(), 0, 0, nullptr);
  ASSERT_NE(qt, nullptr);
  HWND idle = OwnIdleWindow();
  ASSERT_NE(idle, nullptr);
  EXPECT_FALSE(IsWindowVisible(idle));
  RECT r{};
  GetWindowRect(idle, &r);
  EXPECT_EQ(r.left, 32);
  EXPECT_EQ(r.top, 32);
  EXPECT_EQ(r.right - r.left, 32);
  EXPECT_EQ(r.bottom - r.top, 32);
  QTFileClose(qt);
  // Closing a movie leaves the system running.
  EXPECT_EQ(OwnIdleWindow(), idle);
  EXPECT_EQ(ZELQTShutdown(), 1);
  EXPECT_FALSE(IsWindow(idle));
  EXPECT_EQ(ZELQTShutdown(), 0);
}

TEST(QTFileWin, ReadsPumpTheThreadsMessages) {
  ZELQTShutdown();
  ScratchFolder folder;
  const std::string path = WriteMovie(folder);
  WNDCLASSA wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QTFileWinCounter";
  RegisterClassA(&wc);
  HWND counter = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance,
                                 nullptr);
  ASSERT_NE(counter, nullptr);

  QTFileHandle* qt = QTFileOpen(path.c_str(), 0, 0, nullptr);
  ASSERT_NE(qt, nullptr);
  gDelivered = 0;
  PostMessageA(counter, WM_APP + 7, 0, 0);
  PostMessageA(counter, WM_APP + 7, 0, 0);
  QTFileGet(qt);
  EXPECT_EQ(gDelivered, 2);
  QTFileClose(qt);

  QTSFileHandle* qts = QTSFileOpen(path.c_str(), 0, nullptr);
  ASSERT_NE(qts, nullptr);
  PostMessageA(counter, WM_APP + 7, 0, 0);
  std::vector<uint8_t> pcm(256);
  EXPECT_EQ(QTSFileGet(qts, pcm.data(), 256), 256u);
  EXPECT_EQ(gDelivered, 3);
  QTSFileClose(qts);

  DestroyWindow(counter);
  ZELQTShutdown();
}

// Runs the open helper on a file in a process without an X display: Wine
// starts the Unix env program, which starts Wine's loader with DISPLAY
// taken out of the environment (a Windows environment block would not do:
// Wine hands its own display on to the processes it starts). Wine does not
// follow a Unix process to its end, so the helper's output, which it writes
// at its end, is awaited in a file. Empty when not under Wine.
std::string OpenWithoutDisplay(const std::string& path, const std::string& outputFile) {
  char loader[MAX_PATH] = "";
  if (!GetEnvironmentVariableA("WINELOADER", loader, sizeof loader)) return "";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return "could not create " + outputFile;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = output;
  si.hStdError = output;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::string line = "/usr/bin/env -u DISPLAY -u WAYLAND_DISPLAY \"" + std::string(loader) + "\" \"" +
                     TestProgramFolder() + "gfile_open_child.exe\" \"" + path + "\"";
  const bool started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(output);
  if (!started) return "could not start " + line;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::string text;
  for (int wait = 0; wait < 600; ++wait) {
    const std::vector<uint8_t> bytes = ReadWholeFile(outputFile);
    text.assign(bytes.begin(), bytes.end());
    // Its last line: "opened kind ..." or "failed".
    if (text.find("opened kind") != std::string::npos || ("\n" + text).find("\nfailed\n") != std::string::npos)
      break;
    Sleep(100);
  }
  return text.empty() ? "nothing from " + line : text;
}

// A conversion from the command line needs no display: a movie opens in a
// process that can make no window, as an AVI does.
TEST(QTFileWin, MoviesOpenInAProcessWithoutADisplay) {
  ScratchFolder folder;
  const std::string movie = WriteMovie(folder);
  const std::string avi = folder.Path("clip.avi");
  WriteWholeFile(avi, avitest::Make(avitest::Clip{}));
  for (const std::string& path : {avi, movie}) {
    SCOPED_TRACE(path);
    const std::string output = OpenWithoutDisplay(path, path + ".output.txt");
    if (output.empty()) GTEST_SKIP() << "a display to do without exists only under Wine";
    EXPECT_NE(output.find("opened kind"), std::string::npos) << output;
  }
}

}  // namespace
