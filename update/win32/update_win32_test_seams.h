// The update check's test seam: the pages it opens go to the test.
#pragma once

// Called instead of ShellExecuteA "open"; null restores it. Gives back
// the old.
using PlayerShellOpenFn = void (*)(const char* address);
PlayerShellOpenFn PlayerSetShellOpenForTest(PlayerShellOpenFn fn);
