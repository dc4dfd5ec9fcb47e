// What a program's threads are doing, for the message of a test whose
// program did not end in time: under Wine, its debugger prints the
// backtrace of each thread.
#pragma once

#include <windows.h>

#include <string>

// The backtraces of the threads of process `pid`, as Wine's debugger
// prints them, each under a "Backtracing for thread" heading. Takes at
// most timeoutMs, and 10 s more for a debugger that had to be killed; the
// debugger is gone on return. When none could be taken (no Wine debugger
// on this system, the process gone, the debugger too slow) a line saying
// why, starting "no backtraces:".
std::string ThreadBacktraces(DWORD pid, DWORD timeoutMs = 60000);
