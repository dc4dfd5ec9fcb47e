// Screen-saver mode of the player: whether the program runs as a saver and
// which of its modes the system asked for.
#pragma once
#include <cstdint>

namespace ScreenSaverModes {
constexpr uint32_t None = 0;      // not a screen saver
constexpr uint32_t Run = 1;       // run, no recognised switch
constexpr uint32_t RunSaver = 2;  // run (/s)
constexpr uint32_t Settings = 3;  // settings (/c)
// Modes 1 to RealLimit - 1 are a real running saver (keys, mouse and focus
// loss end it); larger values are the window handle of a preview.
constexpr uint32_t RealLimit = 16;
constexpr uint32_t PreviewFirst = 16;
// From this value on the player window becomes a child window.
constexpr uint32_t ChildFirst = 17;
}  // namespace ScreenSaverModes

// True when the module file name ends in "scr" (any case), a closing double
// quote skipped; false for names of 4 characters or fewer and for null.
bool IsScreenSaverFileName(const char* moduleFileName);

// The mode from the program's real command line: 1 without a "/" or "-";
// after it "c" 3, "s" 2, "p" the decimal number that follows (0 without a
// digit), anything else 1.
uint32_t ParseScreenSaverMode(const char* commandLine);
