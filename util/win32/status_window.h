// The status window (its exports: include/zelutil/status_window.h) as the
// library's own code sees it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "include/zelutil/status_window.h"
#include "platform/zel_platform.h"

// The class name for a module: "ZELSTATUS" and four letters 'A' + n, n being
// bits 12-15, 8-11, 4-7 and 0-3 of the handle. out holds 14 characters.
void StatusMakeClassName(HINSTANCE instance, char out[14]);

// The current status line and the cancelled flag, for the library's own
// callers and tests.
const char* StatusCurrentLine();
bool StatusIsCancelled();
