/*
 * Hands the reader's debug texts unchanged to the Windows debugger output.
 */
#include <windows.h>

#include "plenker/plenk_reader.h"

void PlenkSystemDebugText(const char* text) { OutputDebugStringA(text); }
