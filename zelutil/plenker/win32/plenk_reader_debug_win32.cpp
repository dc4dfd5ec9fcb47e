/*
 * Sends the reader's debug text to an attached debugger through OutputDebugStringA.
 */
#include <windows.h>

#include "zelutil/plenker/plenk_reader.h"

void PlenkSystemDebugText(const char* text) { OutputDebugStringA(text); }
