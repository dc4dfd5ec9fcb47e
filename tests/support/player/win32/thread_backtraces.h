// What a program's threads are doing, for the message of a test whose
// program did not end in time: under Wine, its debugger prints the
// backtrace of every thread.
#pragma once

#include <windows.h>

#include <string>

// The backtraces of the threads of process `pid`, as Wine's debugger
// prints them (at most timeoutMs to take them); a line saying why when
// they could not be taken (no Wine debugger on this system, for one).
std::string ThreadBacktraces(DWORD pid, DWORD timeoutMs = 60000);
