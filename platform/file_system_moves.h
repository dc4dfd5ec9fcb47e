// The system's side of PlatFileReplace, given by win32/ and posix/.
#pragma once

// As PlatFileReplace, without the test seam.
int PlatSystemReplace(const char* from, const char* to);
