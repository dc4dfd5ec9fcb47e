// zelutil: the dialog shell of the small windowed tools (32- and 64-bit
// Windows only). It creates the tool's "ZELDialog" template (window class
// ZELClass), runs the tool's main routine on a worker thread while the
// calling thread runs the message loop, routes the dialog's commands to the
// tool and marks the dialog finished when the main routine returns. One
// dialog exists per process.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "../zel_api.h"

// Posted by the worker when the main routine has returned; wParam is the
// dialog.
ZEL_CONSTANT(UINT, WM_DIALOG_DONE, 0x8C88);

#ifdef __cplusplus
extern "C" {
#endif
// 0: the run finished normally and the dialog stays for the user.
typedef int(ZEL_STDCALL* ZELDialogMainProc)(int mainArg, HWND dialog);
// A result of 0 lets a command destroy the dialog.
typedef int(ZEL_STDCALL* ZELDialogCommandProc)(int commandId, HWND dialog);
// Non-zero: the message is handled and this is its result.
typedef LRESULT(ZEL_STDCALL* ZELDialogFilterProc)(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam);
typedef void(ZEL_STDCALL* ZELDialogTimerProc)(HWND dialog);

int ZEL_STDCALL ZELDialogInit(HINSTANCE tool, HWND parent, int mainArg, int showCmd,
                              bool closeWhenDone, ZELDialogMainProc main,
                              ZELDialogCommandProc onCommand);
ZELDialogFilterProc ZEL_STDCALL ZELDialogSetFilter(ZELDialogFilterProc filter);
void ZEL_STDCALL ZELDialogSetTimer(ZELDialogTimerProc onTimer, uint32_t milliseconds);
// 1 Yes, 0 No, 2 Cancel.
int ZEL_STDCALL ZELDialogAsk(const char* text, uint32_t flags);
// 0 OK, 2 otherwise.
int ZEL_STDCALL ZELDialogMessage(const char* text, uint32_t flags);
#ifdef __cplusplus
}
#endif
#endif
