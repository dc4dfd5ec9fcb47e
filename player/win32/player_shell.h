// The player's window and program: the VexoWin class and its procedure,
// the frame step, painting, placing the window, the closing logo and the
// whole program behind WinMain.
#pragma once

#include <windows.h>

#include <cstdint>

inline constexpr char kPlayerClassName[] = "VexoWin";
inline constexpr char kPlayerWindowTitle[] = "Vexo Video Player";
inline constexpr char kVexoErrorCaption[] = "Vexo Error";
inline constexpr char kSummaryCaption[] = "Vexo Playback Summary";
inline constexpr int kPlayerIconId = 101;
inline constexpr int kPlayerCursorId = 101;
inline constexpr int kEmbeddedRecordId = 16;
inline constexpr uint32_t kLogoShowMs = 2250;

int32_t PlayerRegisterClass(HINSTANCE instance);
LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PlayerPaint(HWND window);
void PlayerFrameStep(HWND window);
void PlayerPlaceWindow(int32_t width, HWND window, int32_t x, int32_t y, int32_t height);
void FitPreviewWindow(HWND preview);
void PlayerShowClosingLogo(HWND window);

// The program's end: the /S summary text is made, then the handle (its
// sound and the service threads), the file and the surfaces are closed and
// the timer period ends. Called when the window is being destroyed, so that
// nothing outlives the window it was made for (Wine's display and sound
// drivers have been seen to fault at exit otherwise); again, doing nothing,
// after the quit message.
void PlayerEndWhileWindowExists();

// The program: exit code 0 after a normal end, 1 after a failure or help.
int PlayerWinMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int show);
