// Display surfaces on a real (Xvfb) screen: each blitting style Wine gives
// shows a frame, the automatic choice and its messages, the GDI path when
// DirectDraw cannot be loaded, and that surfaces leave nothing behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "runtime/copy_to_buffer.h"
#include "runtime/surface_choice.h"
#include "runtime/vexo_handle.h"
#include "runtime/vexo_surface.h"
#include "runtime/win32/ddraw_state.h"
#include "runtime/win32/ddraw_state_test_seams.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/win32/screen_pixels.h"

namespace {

void Pump() {
  MSG m;
  for (int i = 0; i < 50 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

LRESULT CALLBACK TestWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProcA(w, m, wp, lp);
}

HWND MakeWindow(int x, int y, int w, int h) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = TestWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "DisplaySurfaceTest";
    RegisterClassA(&wc);
    registered = true;
  }
  HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "DisplaySurfaceTest", "", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  Pump();
  return hwnd;
}

// A frame of solid 16x16 blocks of different colours, in planes the copy
// reads like a decoded frame's.
struct TestFrame {
  uint32_t width, height;
  std::vector<uint8_t> y, cr, cb;
  PlaneLayout layout{};
  std::unique_ptr<VexoHandle> handle;

  TestFrame(uint32_t w, uint32_t h) : width(w), height(h), handle(std::make_unique<VexoHandle>()) {
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    y.resize(size_t(w) * h);
    cr.resize(size_t(cw) * ch);
    cb.resize(size_t(cw) * ch);
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t c = 0; c < w; ++c) {
        const uint32_t b = (r / 16) * 7 + (c / 16) * 3;
        y[size_t(r) * w + c] = uint8_t(40 + (b * 37) % 180);
        cr[size_t(r / 2) * cw + c / 2] = uint8_t(64 + (b * 53) % 128);
        cb[size_t(r / 2) * cw + c / 2] = uint8_t(64 + (b * 29) % 128);
      }
    layout.SetCount = 1;
    layout.YWidth = int32_t(w);
    layout.YHeight = int32_t(h);
    layout.ChromaWidth = int32_t(cw);
    layout.ChromaHeight = int32_t(ch);
    PlaneSet& s = layout.Sets[0];
    s.Planes[PlaneY] = PlaneBuffer{1, y.data(), int32_t(w)};
    s.Planes[PlaneCr] = PlaneBuffer{1, cr.data(), int32_t(cw)};
    s.Planes[PlaneCb] = PlaneBuffer{1, cb.data(), int32_t(cw)};
    VexoHandle& hd = *handle;
    hd.Width = hd.NaturalWidth = w;
    hd.Height = hd.NaturalHeight = h;
    hd.Layout = &layout;
    hd.FrameRate = 0;
    hd.OpenFlags = 0x70000000u;  // no scaling mode
  }

  // The frame as 32-bit XRGB pixels, copied the way a surface gets it.
  std::vector<uint32_t> Rgb() const {
    std::vector<uint32_t> out(size_t(width) * height, 0);
    VexoCopyToBufferRect(handle.get(), out.data(), int32_t(width * 4), int32_t(height), 0, 0, 0, 0, width, height,
                         kSurfaceXrgb32 | VexoCopyFlags::FullCopy);
    return out;
  }
};

// Wine presents DirectDraw blits from its own thread: give it time.
void Settle() {
  GdiFlush();
  for (int i = 0; i < 6; ++i) {
    Sleep(50);
    Pump();
  }
}

int ChannelDiff(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int s = 0; s < 24; s += 8) {
    const int d = std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
    if (d > worst) worst = d;
  }
  return worst;
}

// Compares the centre pixel of each 16x16 block of the frame with the
// screen where the scaled block lands. Returns the number of mismatches.
int CompareBlocks(const TestFrame& f, const std::vector<uint32_t>& expected, int screenX, int screenY,
                  uint32_t destW, uint32_t destH, int tolerance, std::string* first) {
  const std::vector<uint32_t> shot = ReadScreen(screenX, screenY, int(destW), int(destH));
  if (shot.empty()) {
    if (first) *first = "no screenshot";
    return -1;
  }
  int bad = 0, worst = 0;
  for (uint32_t by = 0; by + 16 <= f.height; by += 16)
    for (uint32_t bx = 0; bx + 16 <= f.width; bx += 16) {
      const uint32_t vx = bx + 8, vy = by + 8;
      const uint32_t sx = uint32_t(uint64_t(vx) * destW / f.width), sy = uint32_t(uint64_t(vy) * destH / f.height);
      const uint32_t want = expected[size_t(vy) * f.width + vx], got = shot[size_t(sy) * destW + sx];
      const int diff = ChannelDiff(want, got);
      if (diff > worst) worst = diff;
      if (diff > tolerance) {
        if (!bad && first) {
          char t[128];
          std::snprintf(t, sizeof t, "block (%u,%u): screen %06X, expected %06X", bx, by, got & 0xFFFFFF,
                        want & 0xFFFFFF);
          *first = t;
        }
        ++bad;
      }
    }
  if (bad && first) *first += ", worst difference " + std::to_string(worst);
  return bad;
}

// The same for the frame as it stands in the 32-bit DirectDraw primary.
int ComparePrimary(const TestFrame& f, const std::vector<uint32_t>& expected, int screenX, int screenY,
                   std::string* first) {
  IDirectDrawSurface* primary = DDrawState.Primary;
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  if (!primary || FAILED(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr))) return -1;
  int bad = 0;
  if (desc.ddpfPixelFormat.dwRGBBitCount == 32) {
    for (uint32_t by = 0; by + 16 <= f.height; by += 16)
      for (uint32_t bx = 0; bx + 16 <= f.width; bx += 16) {
        const uint32_t vx = bx + 8, vy = by + 8;
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(desc.lpSurface) +
                                                            intptr_t(screenY + int(vy)) * desc.lPitch);
        if (ChannelDiff(row[screenX + int(vx)], expected[size_t(vy) * f.width + vx]) > 0) {
          if (!bad && first) *first = "block (" + std::to_string(bx) + "," + std::to_string(by) + ") differs";
          ++bad;
        }
      }
  } else {
    bad = -2;
  }
  primary->Unlock(desc.lpSurface);
  return bad;
}

// Puts the frame into the surface: lock, copy, unlock, blit.
bool ShowFrame(VexoSurface* s, const TestFrame& f) {
  if (!VexoSurfaceLock(s)) return false;
  VexoCopyToBufferRect(f.handle.get(), s->LockedPixels, s->LockedPitch, int32_t(s->VideoHeight), 0, 0, 0, 0,
                       f.width, f.height, s->Flags | VexoCopyFlags::FullCopy);
  VexoSurfaceUnlock(s);
  VexoSurfaceBlit(s, nullptr, 1);
  Settle();
  return true;
}

// A named standard-call function: on i686 a lambda does not convert to
// WNDENUMPROC.
BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

int CountThreadWindows() {
  int n = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&n));
  return n;
}

class DisplaySurface : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a real X display (Xvfb)";
    window_ = MakeWindow(kX, kY, 400, 300);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    Pump();
    EXPECT_EQ(DDrawState.UseCount, 0);
    EXPECT_EQ(DDrawState.Object, nullptr);
    EXPECT_EQ(DDrawState.ModeUsers, 0);
  }
  static constexpr int kX = 64, kY = 48;
  HWND window_ = nullptr;
};

TEST_F(DisplaySurface, EveryStyleWineGivesShowsTheFrame) {
  TestFrame frame(128, 96);
  const std::vector<uint32_t> expected = frame.Rgb();
  struct Case {
    int32_t style;
    bool visible;   // Wine shows it (overlays never appear)
    int tolerance;  // YUV styles go through Wine's own colour conversion
  };
  // Wine's own YUV-to-RGB conversion differs from the runtime's by up to
  // about 20 levels.
  const Case cases[] = {{1, true, 2},  {2, true, 2},  {3, false, 0}, {4, false, 0}, {5, false, 0},
                        {6, true, 28}, {7, true, 28}, {8, true, 28}, {9, true, 2},  {10, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StyleDescription(c.style));
    const uint32_t stretch = c.style == 1 || (c.style >= 3 && c.style <= 5) ? 0 : 0xCC000000u;
    VexoSurface* s = VexoSurfaceOpen(window_, frame.width, frame.height, uint32_t(c.style) | stretch);
    ASSERT_NE(s, nullptr) << VexoSurfaceErrorText;
    EXPECT_EQ(s->Style, c.style);
    EXPECT_STREQ(VexoSurfaceDescribe(s), StyleDescription(c.style));
    const int32_t fixed = StyleFixedType(c.style);
    if (fixed >= 0) {
      EXPECT_EQ(int32_t(s->Flags & 0xF), fixed);
    }
    EXPECT_EQ((s->Flags & VexoSurfaceWord::WholeFrames) != 0, c.style == 1 || (c.style >= 3 && c.style <= 5));
    EXPECT_EQ((s->Flags & VexoSurfaceWord::Stretched) != 0, stretch != 0);
    ASSERT_TRUE(ShowFrame(s, frame));
    if (c.visible) {
      std::string first;
      if (c.style == 1) {
        // Wine never shows a direct primary write on the X screen of a
        // window in normal mode: check the primary's memory at the video's
        // screen place instead.
        EXPECT_EQ(ComparePrimary(frame, expected, s->ScreenX, s->ScreenY, &first), 0) << first;
      } else {
        EXPECT_EQ(CompareBlocks(frame, expected, kX, kY, frame.width, frame.height, c.tolerance, &first), 0)
            << "1:1, " << first;
      }
      if (stretch) {
        // Stretched 2x by 1.5x at an offset inside the window.
        EXPECT_EQ(VexoSurfaceSetScale(s, 256, 144), 1);
        EXPECT_EQ(VexoSurfaceSetOffset(s, 24, 16), 1);
        EXPECT_EQ(s->OuterWidth, 256u);
        ASSERT_TRUE(ShowFrame(s, frame));
        EXPECT_EQ(CompareBlocks(frame, expected, kX + 24, kY + 16, 256, 144, c.tolerance, &first), 0)
            << "stretched, " << first;
      }
    } else {
      // Overlays: the interface works, the overlay is placed and shown.
      EXPECT_TRUE(s->Overlay);
      EXPECT_TRUE(s->OverlayShown);
    }
    VexoSurfaceClose(s);
  }
}

TEST_F(DisplaySurface, DirtyRectangleBlitsOnlyThatRectangle) {
  TestFrame frame(128, 96);
  const std::vector<uint32_t> expected = frame.Rgb();
  for (int32_t style : {2, 9}) {
    SCOPED_TRACE(StyleDescription(style));
    VexoSurface* s = VexoSurfaceOpen(window_, frame.width, frame.height, uint32_t(style) | 0xCC000000u);
    ASSERT_NE(s, nullptr) << VexoSurfaceErrorText;
    ASSERT_EQ(VexoSurfaceSetScale(s, 256, 192), 1);
    // Black everywhere first, then the frame in the surface but only one
    // rectangle blitted.
    ASSERT_EQ(VexoSurfaceClear(s), 1);
    VexoSurfaceBlit(s, nullptr, 1);
    ASSERT_TRUE(VexoSurfaceLock(s));
    VexoCopyToBufferRect(frame.handle.get(), s->LockedPixels, s->LockedPitch, int32_t(s->VideoHeight), 0, 0, 0, 0,
                         frame.width, frame.height, s->Flags | VexoCopyFlags::FullCopy);
    VexoSurfaceUnlock(s);
    const VexoRect rect{32, 16, 32, 32};
    VexoSurfaceBlit(s, &rect, 1);
    Settle();
    const std::vector<uint32_t> shot = ReadScreen(kX, kY, 256, 192);
    // Inside the rectangle (scaled 2x): the frame; outside: black.
    EXPECT_LE(ChannelDiff(shot[size_t(2 * 24) * 256 + 2 * 40], expected[size_t(24) * 128 + 40]), 2)
        << std::hex << shot[size_t(2 * 24) * 256 + 2 * 40] << " " << expected[size_t(24) * 128 + 40];
    EXPECT_EQ(shot[size_t(2 * 8) * 256 + 2 * 8] & 0xFFFFFF, 0u);
    EXPECT_EQ(shot[size_t(2 * 60) * 256 + 2 * 100] & 0xFFFFFF, 0u);
    VexoSurfaceClose(s);
  }
}

TEST_F(DisplaySurface, AutomaticChoiceAndMessages) {
  // Wine's primary is lockable and 32-bit: style 1 with type 3.
  VexoSurface* s = VexoSurfaceOpen(window_, 160, 120, 0);
  ASSERT_NE(s, nullptr) << VexoSurfaceErrorText;
  const int32_t primaryType = SurfaceTypeFromPixelFormat(&DDrawState.PrimaryFormat);
  EXPECT_EQ(s->Style, 1);
  EXPECT_EQ(int32_t(s->Flags & 0xF), primaryType);
  EXPECT_EQ(s->StretchAbilities, 0u);
  // A stretch request passes over the primary and takes the DIB section.
  VexoSurface* d = VexoSurfaceOpen(window_, 160, 120, 0x44000000u);
  ASSERT_NE(d, nullptr) << VexoSurfaceErrorText;
  EXPECT_EQ(d->Style, 2);
  EXPECT_EQ(DDrawState.UseCount, 2) << "both share one DirectDraw object";
  VexoSurfaceClose(s);
  EXPECT_NE(DDrawState.Object, nullptr);
  VexoSurfaceClose(d);
  EXPECT_EQ(DDrawState.Object, nullptr);

  // Wine has no overlay stretching: an overlay asked to stretch is refused.
  EXPECT_EQ(DDrawState.OverlayStretchCaps, 0u);
  EXPECT_EQ(VexoSurfaceOpen(window_, 160, 120, 3 | 0x40000000u), nullptr);
  EXPECT_STREQ(VexoSurfaceErrorText, "No capable blitting style available.");
  EXPECT_EQ(VexoSurfaceOpen(window_, 160, 120, 1 | 0x80000000u), nullptr);
  EXPECT_STREQ(VexoSurfaceErrorText, "No capable blitting style available.");
  VexoSurfaceErrorText[0] = 'x';
  EXPECT_EQ(VexoSurfaceOpen(window_, 0, 120, 0), nullptr);
  EXPECT_STREQ(VexoSurfaceErrorText, "");
}

TEST_F(DisplaySurface, PrimaryNeverWritesOffTheScreen) {
  // A video larger than the screen cannot use the primary style.
  const int32_t sw = GetSystemMetrics(SM_CXSCREEN);
  EXPECT_EQ(VexoSurfaceOpen(window_, uint32_t(sw + 16), 64, 1), nullptr);
  EXPECT_STREQ(VexoSurfaceErrorText, "No capable blitting style available.");
  VexoSurface* a = VexoSurfaceOpen(window_, uint32_t(sw + 16), 64, 0);
  ASSERT_NE(a, nullptr) << VexoSurfaceErrorText;
  EXPECT_NE(a->Style, 1);
  VexoSurfaceClose(a);

  // A video placed partly off the screen: the lock refuses and asks for a
  // full copy next time.
  VexoSurface* s = VexoSurfaceOpen(window_, 160, 120, 1);
  ASSERT_NE(s, nullptr) << VexoSurfaceErrorText;
  EXPECT_EQ(VexoSurfaceLock(s), 1);
  VexoSurfaceUnlock(s);
  EXPECT_EQ(VexoSurfaceSetOffset(s, sw - kX - 100, 0), 1);
  s->Flags &= ~VexoSurfaceWord::FullCopy;
  EXPECT_EQ(VexoSurfaceLock(s), 0);
  EXPECT_TRUE(s->Flags & VexoSurfaceWord::FullCopy);
  EXPECT_EQ(VexoSurfaceSetOffset(s, -kX - 8, 0), 1);
  EXPECT_EQ(VexoSurfaceLock(s), 0);
  EXPECT_EQ(VexoSurfaceSetOffset(s, 0, 0), 1);
  EXPECT_EQ(VexoSurfaceLock(s), 1);
  VexoSurfaceUnlock(s);
  VexoSurfaceClose(s);
}

TEST_F(DisplaySurface, MinimisedWindowFailsLocks) {
  VexoSurface* s = VexoSurfaceOpen(window_, 160, 120, 9);
  ASSERT_NE(s, nullptr) << VexoSurfaceErrorText;
  ShowWindow(window_, SW_MINIMIZE);
  Pump();
  if (!IsIconic(window_)) GTEST_SKIP() << "this window manager does not minimise popups";
  EXPECT_EQ(VexoSurfaceSetOffset(s, 0, 0), 1);
  EXPECT_EQ(VexoSurfaceLock(s), 0);
  ShowWindow(window_, SW_RESTORE);
  Pump();
  EXPECT_EQ(VexoSurfaceSetOffset(s, 0, 0), 1);
  EXPECT_EQ(VexoSurfaceLock(s), 1);
  VexoSurfaceUnlock(s);
  VexoSurfaceClose(s);
}

TEST_F(DisplaySurface, SurfacesInSequenceLeaveNothingBehind) {
  const int windowsBefore = CountThreadWindows();
  const MemStats memBefore = MemGetStats();
  TestFrame frame(64, 48);
  for (int round = 0; round < 2; ++round)
    for (uint32_t style : {0u, 1u, 2u, 4u, 6u, 9u, 10u}) {
      SCOPED_TRACE(style);
      VexoSurface* s = VexoSurfaceOpen(window_, 64, 48, style);
      ASSERT_NE(s, nullptr) << VexoSurfaceErrorText;
      ASSERT_TRUE(ShowFrame(s, frame));
      // The surface's own clipper is released by its close: with one extra
      // reference taken here, the last release is ours.
      IDirectDrawClipper* clipper = s->Clipper;
      if (clipper) clipper->AddRef();
      VexoSurfaceClose(s);
      if (clipper) {
        EXPECT_EQ(clipper->Release(), 0u);
      }
      EXPECT_EQ(DDrawState.UseCount, 0);
      EXPECT_EQ(DDrawState.Object, nullptr);
    }
  EXPECT_EQ(MemGetStats().liveBlocks, memBefore.liveBlocks);
  EXPECT_EQ(CountThreadWindows(), windowsBefore);
}

TEST_F(DisplaySurface, ClosingThePrimaryStyleLeavesTheSharedPrimary) {
  VexoSurface* keeper = VexoSurfaceOpen(window_, 64, 48, 9);
  ASSERT_NE(keeper, nullptr) << VexoSurfaceErrorText;
  IDirectDrawSurface* primary = DDrawState.Primary;
  const ULONG before = primary->AddRef() - 1;
  primary->Release();
  VexoSurface* s = VexoSurfaceOpen(window_, 64, 48, 1);
  ASSERT_NE(s, nullptr) << VexoSurfaceErrorText;
  EXPECT_EQ(s->Surface, primary);
  VexoSurfaceClose(s);
  ASSERT_EQ(DDrawState.Primary, primary);
  const ULONG after = primary->AddRef() - 1;
  primary->Release();
  EXPECT_EQ(after, before);
  VexoSurfaceClose(keeper);
}

TEST_F(DisplaySurface, GdiPathWhenDirectDrawCannotBeLoaded) {
  {
    const ScopedSeam refuse(DDrawRefuseLoadForTest, 1);
    VexoSurface* s = VexoSurfaceOpen(window_, 128, 96, 0);
    EXPECT_EQ(DDrawState.Library, DDRAW_LIBRARY_MISSING);
    ASSERT_NE(s, nullptr) << VexoSurfaceErrorText;
    EXPECT_EQ(s->Style, 2);
    EXPECT_EQ(DDrawState.ModeUsers, 1);
    TestFrame frame(128, 96);
    const bool shown = ShowFrame(s, frame);
    std::string first;
    if (shown) {
      EXPECT_EQ(CompareBlocks(frame, frame.Rgb(), kX, kY, 128, 96, 2, &first), 0) << first;
    }
    // Closed before the refusal is lifted: lifting works only while no use is held.
    VexoSurfaceClose(s);
    ASSERT_TRUE(shown);
    EXPECT_EQ(DDrawState.ModeUsers, 0);
    EXPECT_EQ(VexoSurfaceOpen(window_, 128, 96, 6), nullptr);
    EXPECT_STREQ(VexoSurfaceErrorText, "DirectDraw is not available");
  }
  VexoSurface* again = VexoSurfaceOpen(window_, 128, 96, 6);
  ASSERT_NE(again, nullptr) << VexoSurfaceErrorText;
  VexoSurfaceClose(again);
}

TEST_F(DisplaySurface, CursorTestIsCachedAndNeedsAMouse) {
  ASSERT_EQ(DDrawAcquire(0, window_), 1);
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  DDrawState.CursorCache = HardwareCursorCache{};
  const int windowsBefore = CountThreadWindows();
  {
    const ScopedSeam noMouse(DDrawSetMousePresentForTest, 0);
    EXPECT_EQ(HardwareCursorTest(DDrawState.Primary, arrow), 0);
    EXPECT_FALSE(DDrawState.CursorCache.Valid);
  }
  SetCursorPos(200, 150);
  // Wine never lets a direct write show through GetPixel: "software".
  EXPECT_EQ(HardwareCursorTest(DDrawState.Primary, arrow), 1);
  EXPECT_TRUE(DDrawState.CursorCache.Valid);
  DDrawState.CursorCache.Answer = 7;  // a second call answers from the cache
  EXPECT_EQ(HardwareCursorTest(DDrawState.Primary, arrow), 7);
  DDrawState.CursorCache = HardwareCursorCache{};
  EXPECT_EQ(CountThreadWindows(), windowsBefore);
  DDrawRelease();
}

// Mode changes need a Wine virtual desktop (plain Xvfb refuses them): run
// with ZEL_VIRTUAL_DESKTOP=1 under "explorer /desktop=NAME,1024x768".
class DisplayModes : public DisplaySurface {
 protected:
  void SetUp() override {
    if (!std::getenv("ZEL_VIRTUAL_DESKTOP")) GTEST_SKIP() << "needs a Wine virtual desktop";
    DisplaySurface::SetUp();
  }
  static int32_t Depth() {
    HDC dc = GetDC(nullptr);
    const int32_t bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    return bits;
  }
};

TEST_F(DisplayModes, DirectDrawChangeAndRestore) {
  const int32_t w0 = GetSystemMetrics(SM_CXSCREEN), h0 = GetSystemMetrics(SM_CYSCREEN), d0 = Depth();
  VexoDisplayModeRequest = VexoDisplayModeRequestRecord{640, 480, 16};
  VexoSurface* s = VexoSurfaceOpen(window_, 320, 240, VexoSurfaceFlags::ChangeMode);
  ASSERT_NE(s, nullptr) << VexoSurfaceErrorText;
  EXPECT_EQ(VexoDisplayModeRequest.Width, 0) << "the request is used up";
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(Depth(), 16);
  // Wine's 16-bit primary is 5-6-5 while GDI's bitmaps are 5-5-5.
  EXPECT_EQ(s->Style, 1);
  EXPECT_EQ(int32_t(s->Flags & 0xF), kSurfaceRgb565);
  EXPECT_EQ(DDrawState.OverlayColourKey, 0x0801u);
  VexoSurface* d = VexoSurfaceOpen(window_, 320, 240, 0x44000000u);
  ASSERT_NE(d, nullptr) << VexoSurfaceErrorText;
  EXPECT_EQ(d->Style, 2);
  EXPECT_EQ(int32_t(d->Flags & 0xF), kSurfaceXrgb1555);
  VexoSurfaceClose(s);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640) << "the second surface still holds the mode";
  VexoSurfaceClose(d);
  Pump();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), w0);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), h0);
  EXPECT_EQ(Depth(), d0);
}

TEST_F(DisplayModes, DepthCodeThreeTakes32) {
  VexoDisplayModeRequest = VexoDisplayModeRequestRecord{800, 600, 3};
  VexoSurface* s = VexoSurfaceOpen(window_, 320, 240, VexoSurfaceFlags::ChangeMode);
  ASSERT_NE(s, nullptr) << VexoSurfaceErrorText;
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(Depth(), 32);
  VexoSurfaceClose(s);
}

TEST_F(DisplayModes, GdiChangeFallsBackToSizeOnly) {
  const int32_t w0 = GetSystemMetrics(SM_CXSCREEN), d0 = Depth();
  // Wine has no 24-bit modes: the walk ends with width and height only.
  VexoDisplayModeRequest = VexoDisplayModeRequestRecord{800, 600, 24};
  VexoSurface* s = VexoSurfaceOpen(window_, 320, 240, kStyleDib | VexoSurfaceFlags::ChangeMode);
  ASSERT_NE(s, nullptr) << VexoSurfaceErrorText;
  EXPECT_EQ(s->Style, 2);
  EXPECT_TRUE(s->HoldsModeChange);
  EXPECT_EQ(DDrawState.ModeChanged, 1);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(s->ScreenWidth, 800);
  VexoSurfaceClose(s);
  EXPECT_EQ(DDrawState.ModeChanged, 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), w0);
  EXPECT_EQ(Depth(), d0);
}

}  // namespace
