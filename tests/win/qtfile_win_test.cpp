// The QuickTime input's Windows side: the hidden "ZELQTIDLE" window lives
// from the first open to the shutdown, and the frame and sound reads hand
// the thread's waiting messages on to their windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/encoder_fixtures.h"
#include "support/movie_test_writer.h"
#include "zelutil/media/qtfile.h"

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

}  // namespace
