// zelutil: the per-process status window of the command-line tools (32-
// and 64-bit Windows only): a title, a status line, a second line and a
// Cancel button. The tool's working thread calls these often; they pump
// that thread's messages, so the window lives without a message loop of the
// tool's. When it closes, the window sends the StatusReport to the owner
// window given to StatusInit.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "../zel_api.h"

// WM_COPYDATA dwData of the closing report.
ZEL_CONSTANT(ULONG_PTR, STATUS_REPORT_TAG, 0x1234);
// Sent to the owner when the user restores the minimised window.
ZEL_CONSTANT(UINT, WM_STATUS_RESTORED, 0x900);
// A line holds at most this many characters; longer texts are cut.
ZEL_CONSTANT(int, kStatusLineChars, 95);

#ifdef __cplusplus
extern "C" {
#endif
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
#ifdef __cplusplus
}
#endif
#endif
