// The VexoWin window: its procedure, painting, the frame step, placing the
// window and the closing logo.
#include <windows.h>

#include <cstring>

#include "include/vexo_runtime.h"
#include "include/zel_common.h"
#include "player/closing_logo.h"
#include "player/play_loop.h"
#include "player/player_layout.h"
#include "player/player_settings.h"
#include "player/player_texts.h"
#include "player/win32/player_shell.h"
#include "player/win32/saver_win32.h"
#include "runtime/copy_to_buffer.h"
#include "runtime/vexo_surface.h"
#include "update/win32/update_win32.h"

namespace {

// True while the password box is open.
bool gCheckingPassword = false;

// The saver's password box runs a message loop of its own: a second key
// meanwhile must not open a second box.
bool PasswordAllows(void* context) {
  if (gCheckingPassword) return false;
  gCheckingPassword = true;
  const bool allowed = ScreenSaverCheckPassword(static_cast<HWND>(context));
  gCheckingPassword = false;
  return allowed;
}

// The line goes where the picture goes: on the window, or, for the style
// that writes frames straight into the primary surface, into the primary
// at the window's place on the screen (clipped to the line's rectangle).
void DrawStatsLine(HWND window) {
  if (!PlayerState.Handle) return;
  VexoRunStats stats{};
  // Fetched anew at every drawing.
  VexoGetRunStats(0, PlayerState.Handle, &stats);
  char text[256];
  PlayerFormatStatsLine(stats, text, sizeof text);
  VexoSurface* surface = PlayerState.Surface;
  HDC screen = static_cast<HDC>(VexoSurfaceGetScreenDC(surface));
  HDC dc = screen ? screen : GetDC(window);
  if (!dc) return;
  const PlayerRect& r = PlayerState.StatsRect;
  RECT rect = {r.Left, r.Top, r.Right, r.Bottom};
  if (screen) {
    // The screen's device context counts from the screen's corner, so the rectangle is moved by
    // the window's client origin: left 0, right 300 with the origin at x = 100 become 100 and 400.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(&rect, origin.x, origin.y);
  }
  SetTextColor(dc, RGB(255, 255, 0));
  SetBkColor(dc, RGB(0, 0, 0));
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  // TA_CENTER makes the x value the middle of the text. The opaque fill wipes out the previous
  // line, whose text may have been longer. Clipping is needed only on the screen, where nothing
  // else keeps the text inside the line's rectangle.
  ExtTextOutA(dc, (rect.left + rect.right) / 2, rect.top, ETO_OPAQUE | (screen ? ETO_CLIPPED : 0), &rect, text,
              UINT(std::strlen(text)), nullptr);
  if (screen)
    VexoSurfaceReleaseScreenDC(surface, screen);
  else
    ReleaseDC(window, dc);
}

}  // namespace

// Call it after the switches are parsed, because HideCursor decides which cursor the class gets.
// Returns 1 on success and 0 on failure.
int32_t PlayerRegisterClass(HINSTANCE instance) {
  WNDCLASSA wc;
  std::memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = PlayerWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kPlayerIconId));
  wc.hCursor = PlayerSettings.HideCursor ? LoadCursorA(instance, MAKEINTRESOURCEA(kPlayerCursorId))
                                         : LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // the arrow
  wc.lpszClassName = kPlayerClassName;
  return RegisterClassA(&wc) != 0 ? 1 : 0;
}

void PlayerPaint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  // 4096 is simply larger than the window is expected to be; BeginPaint's device context limits
  // the fill to the part that needs painting.
  if (dc && !PlayerState.PaintSuppressed) PatBlt(dc, 0, 0, 4096, 4096, BLACKNESS);
  // Has the next frame step copy the whole picture, not just what changed.
  PlayerSettings.CopyFlags |= VexoCopyFlags::FullCopy;
  if (PlayerState.Surface) VexoSurfaceBlit(PlayerState.Surface, nullptr, 1);
  EndPaint(window, &ps);
}

// One frame from decoding to screen. The copy needs the surface locked and the blit needs it
// unlocked, and the changed rectangles are fetched before the handle moves on to the next frame.
void PlayerFrameStep(HWND window) {
  VexoHandle* h = PlayerState.Handle;
  VexoSurface* s = PlayerState.Surface;
  if (!h) return;
  PlayerState.PaintSuppressed = 0;
  // Nothing was decoded, and nothing further can be: the loop ends the program.
  if (VexoDecodeFrame(h) != 0) {
    PlayerState.ReadFailed = 1;
    return;
  }
  if (s && VexoSurfaceLock(s)) {
    VexoCopyToBufferRect(h, s->LockedPixels, s->LockedPitch, int32_t(s->VideoHeight), 0, 0, 0, 0,
                         VexoDisplayWidth(h), VexoDisplayHeight(h), s->Flags | PlayerSettings.CopyFlags);
    // Cleared only after a copy was made. If the lock fails, the request stays for the next frame.
    PlayerSettings.CopyFlags &= ~VexoCopyFlags::FullCopy;
    VexoSurfaceUnlock(s);
  }
  if (s) {
    const int32_t n = VexoGetDirtyRects(s->Flags, h);
    VexoSurfaceBlit(s, VexoDirtyRectList(h), n);
  }
  // PlayerCountLoop is asked only on the last frame: of 100 frames, 1 to 99 advance straight away,
  // and at 100 its answer decides whether playback goes on.
  if (VexoCurrentFrame(h) != int32_t(VexoFrameCount(h)) || PlayerCountLoop()) VexoAdvanceFrame(h);
  // Drawn after the blit, which would otherwise cover it.
  if (PlayerSettings.Stats) DrawStatsLine(window);
  if (PlayerState.Paused) VexoPause(h, 1);
}

void PlayerPlaceWindow(int32_t width, HWND window, int32_t x, int32_t y, int32_t height) {
  if (PlayerSettings.Stats) {
    SIZE size = {0, 0};
    HDC dc = GetDC(window);
    if (dc) {
      // 100 is the exact length of kStatsSampleText, so the two must be changed together.
      GetTextExtentPoint32A(dc, kStatsSampleText, 100, &size);
      ReleaseDC(window, dc);
    }
    // Width, height and offset go in by address, so that room for the line can be added before the
    // window is placed.
    PlayerMakeStatsRoom(size.cx + 8, size.cy, &width, &height, &PlayerSettings.PosX, &PlayerSettings.PosY,
                        &PlayerState.StatsRect);
  }
  SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // A wParam of 1 stands for the whole window, so the complete frame is redrawn.
  SendMessageA(window, WM_NCPAINT, 1, 0);
}

void FitPreviewWindow(HWND preview) {
  RECT rc = {0, 0, 0, 0};
  GetClientRect(preview, &rc);
  PlayerSettings.PosX = PlayerSettings.PosY = 0;
  PlayerSettings.RequestX = PlayerSettings.RequestY = 0;
  // The preview's client size becomes the requested size, as fractions over 1: a client area of
  // 152 by 112 gives 152/1 and 112/1.
  PlayerSettings.WidthNum = rc.right - rc.left;
  PlayerSettings.WidthDen = 1;
  PlayerSettings.HeightNum = rc.bottom - rc.top;
  PlayerSettings.HeightDen = 1;
  PlayerSettings.OwnerWindow = reinterpret_cast<intptr_t>(preview);
}

void PlayerShowClosingLogo(HWND window) {
  PlayerStateRecord& st = PlayerState;
  PlayerSettingsRecord& ps = PlayerSettings;
  // Must come before the video's handle is closed below, as the summary is about the video and not
  // the logo.
  PlayerTakeSummary();
  VexoHandle* logo = VexoOpen(ClosingLogoImage(), VexoOpenFlags::Memory);
  if (st.Handle) VexoClose(st.Handle);
  st.Handle = logo;
  st.LogoMode = 1;
  if (!logo) {
    st.LogoEndTime = 0;  // the loop ends the program at once
    return;
  }
  if (HDC dc = GetDC(window)) {
    PatBlt(dc, 0, 0, 4096, 4096, BLACKNESS);
    ReleaseDC(window, dc);
  }
  ps.Loops = -1;
  // The logo is ended by time: started at 10000, it ends at 12250.
  st.LogoEndTime = ZELTimerRead() + kLogoShowMs;
  ps.Stats = false;
  st.Paused = 0;

  const uint32_t lw = VexoDisplayWidth(logo), lh = VexoDisplayHeight(logo);
  VexoSurface* s = st.Surface;
  // The video's surface is used again when the logo fits into it in both directions.
  if (!s || s->VideoWidth < lw || s->VideoHeight < lh) {
    // The screen mode chosen for the video is too small for the logo, so the mode change is given
    // up. The old surface must be closed before the new one is opened, and without the black
    // screen the window is sized to the logo below.
    if ((ps.SurfaceFlags & VexoSurfaceFlags::ChangeMode) &&
        (ps.ScreenWidth < int32_t(lw) || ps.ScreenHeight < int32_t(lh))) {
      ps.SurfaceFlags &= ~VexoSurfaceFlags::ChangeMode;
      if (s) VexoSurfaceClose(s);
      st.Surface = s = nullptr;
      ps.BlackScreen = false;
    }
    VexoSurface* fresh = VexoSurfaceOpen(window, lw, lh, ps.SurfaceFlags & ~VexoSurfaceFlags::StretchMask);
    // Handle must not keep pointing to the closed logo. An end time of 0 ends the program at once,
    // and a surface still in PlayerState is released with the rest.
    if (!fresh) {
      VexoClose(logo);
      st.Handle = nullptr;
      st.LogoEndTime = 0;
      return;
    }
    if (s) VexoSurfaceClose(s);
    st.Surface = s = fresh;
    if (!ps.BlackScreen) {
      SetWindowPos(window, nullptr, (s->ScreenWidth - int32_t(lw)) / 2, (s->ScreenHeight - int32_t(lh)) / 2,
                   int32_t(s->OuterWidth), int32_t(s->OuterHeight), SWP_NOZORDER | SWP_NOACTIVATE);
      SendMessageA(window, WM_NCPAINT, 1, 0);
      ps.PosX = ps.PosY = 0;
    }
  } else {
    VexoSurfaceClear(s);
  }
  VexoSurfaceSetScale(s, s->VideoWidth, s->VideoHeight);
  // Centres the logo in the surface: 200 by 100 in 640 by 480 adds 220 to PosX and 190 to PosY. A
  // surface made to the logo's own size adds nothing.
  ps.PosY += (int32_t(s->VideoHeight) - int32_t(lh)) / 2;
  ps.PosX += (int32_t(s->VideoWidth) - int32_t(lw)) / 2;
  VexoSurfaceSetOffset(s, ps.PosX, ps.PosY);
  ps.CopyFlags |= VexoCopyFlags::FullCopy;
}

// Cases that return keep the message from Windows; those that break pass it on to DefWindowProcA
// after the player's own work.
LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PlayerStateRecord& st = PlayerState;
  PlayerSettingsRecord& ps = PlayerSettings;
  const bool saver = PlayerIsRealSaver();
  switch (message) {
    case WM_DESTROY:
      PlayerEndWhileWindowExists();
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // From here on Window() gives null, so nobody tries to destroy the window a second time.
      if (st.Window == window) st.Window = nullptr;
      break;
    case WM_SETFOCUS:
      PlayerOnFocus(true);
      break;
    case WM_KILLFOCUS:
      PlayerOnFocus(false);
      break;
    case WM_PAINT:
      PlayerPaint(window);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased; all blacking is left to PlayerPaint.
      return 1;
    case WM_ACTIVATEAPP:
      if (saver && wParam == 0) {
        // A saver started with /s must pass the password check when another program takes over;
        // the other running mode quits at once.
        if (st.ScreenSaverMode != 2 || PasswordAllows(window)) PlayerQuitRequest();
      }
      break;
    case WM_WINDOWPOSCHANGING: {
      WINDOWPOS* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      // The picture's place is aligned, not the window's, so the offset is added first and taken
      // off again. Window x 101 with PosX 4 puts the picture at 105; if that is aligned to 104,
      // the window goes to 100. With SWP_NOMOVE the coordinates mean nothing.
      if (pos && !(pos->flags & SWP_NOMOVE) && st.Surface) {
        int32_t x = pos->x + ps.PosX, y = pos->y + ps.PosY;
        VexoSurfaceAlignPosition(st.Surface, &x, &y);
        pos->x = x - ps.PosX;
        pos->y = y - ps.PosY;
      }
      break;
    }
    case WM_WINDOWPOSCHANGED:
      if (st.Surface) VexoSurfaceSetOffset(st.Surface, ps.PosX, ps.PosY);
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      PlayerOnInput(PasswordAllows, window);
      break;
    case WM_CHAR:
      return PlayerOnChar(uint32_t(wParam));
    case WM_SYSCOMMAND:
      if (saver) {
        // Windows uses the low four bits of wParam itself, so they are masked off before
        // comparing. The commands listed would close or leave the saver, or start another.
        const WPARAM command = wParam & 0xFFF0;
        if (command == SC_NEXTWINDOW || command == SC_PREVWINDOW || command == SC_CLOSE ||
            command == SC_SCREENSAVE)
          return 0;
      }
      break;
    case WM_MOUSEMOVE:
      PlayerOnMouseMove(uint32_t(lParam), PasswordAllows, window);
      break;
    case WM_LBUTTONUP:
      if (st.LogoMode) OpenMakerPage();
      break;
    case WM_POWERBROADCAST:
      if (saver && wParam == PBT_APMSUSPEND) PlayerQuitRequest();
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
