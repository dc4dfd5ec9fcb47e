// The per-process status window of the command-line tools: a title, a
// status line, a second line and a Cancel button. The tool's working thread
// calls these often; they pump that thread's messages, so the window lives
// without a message loop of the tool's. When it closes, the window sends the
// StatusReport to the owner window given to StatusInit.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/zel_platform.h"

// WM_COPYDATA dwData of the closing report.
constexpr ULONG_PTR STATUS_REPORT_TAG = 0x1234;
// Sent to the owner when the user restores the minimised window.
constexpr UINT WM_STATUS_RESTORED = 0x900;
// A line holds at most this many characters; longer texts are cut.
constexpr int kStatusLineChars = 95;

extern "C" {
typedef void(ZEL_STDCALL* StatusCancelProc)(void);

HINSTANCE ZEL_STDCALL StatusInit(HINSTANCE tool, HWND owner, bool closeAtOnce);
bool ZEL_STDCALL StatusOpen(const char* title, const char* secondLine, StatusCancelProc onCancel);
void ZEL_STDCALL StatusSet(const char* line);
bool ZEL_STDCALL StatusCheck(void);
bool ZEL_STDCALL StatusAsk(const char* question, bool defaultNo);
bool ZEL_STDCALL StatusMessage(const char* text, bool isError);
bool ZEL_STDCALL StatusMessageTitle(const char* text, const char* caption, bool isError);
bool ZEL_STDCALL StatusDoCancel(void);
HWND ZEL_STDCALL StatusGetHWND(void);
void ZEL_STDCALL StatusClose(bool waitForDone);
}

// The class name for a module: "ZELSTATUS" and four letters 'A' + n, n being
// bits 12-15, 8-11, 4-7 and 0-3 of the handle. out holds 14 characters.
void StatusMakeClassName(HINSTANCE instance, char out[14]);

// The current status line and the cancelled flag, for the library's own
// callers and tests.
const char* StatusCurrentLine();
bool StatusIsCancelled();

// Puts the process-wide state back as a new process finds it (the
// cancelled flag never clears otherwise); tests stand in for processes.
void StatusResetState();
