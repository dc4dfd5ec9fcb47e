// The dialog shell (its exports: include/zelutil/dialog_shell.h) as the
// library's own code sees it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "include/zelutil/dialog_shell.h"
#include "platform/zel_platform.h"

// The dialog while it exists (else null) and its caption, for the library's
// own boxes.
HWND ZELDialogWindow();
const char* ZELDialogCaption();
// True once the main routine of the last run has returned and the worker
// is done with the shell's state.
bool ZELDialogWorkerFinished();
