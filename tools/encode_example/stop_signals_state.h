// The state the stop guard's parts share (stop_signals.cpp and its win32/
// and posix/ handlers).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "tools/encode_example/stop_signals.h"

enum StopState : int { kStopIdle, kStopCompressing, kStopFinishing };
extern std::atomic<int> gStopState;

// The temporary file's name and the not-written text, as a handler needs them.
extern char gStopTemporary[4096];
extern char gStopNotWritten[8192];
extern size_t gStopNotWrittenLength;
extern std::string gStopTarget;

std::string StoppedText(bool written);
// Fills the texts and starts the watch (the state: compressing).
void StopGuardFill(const std::string& temporary, const std::string& target);
