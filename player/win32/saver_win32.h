// The Windows side of screen-saver mode.
#pragma once
#include <windows.h>

// The program's module file name (at most 255 characters) through
// IsScreenSaverFileName.
bool IsScreenSaverName();

// True when the saver may stop. Asks for the saver password on Windows 9x
// only; once it answered true it keeps answering true.
bool ScreenSaverCheckPassword(HWND window);
