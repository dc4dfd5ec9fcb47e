#include "plenker/plenk_reader.h"

// No debugger channel here: the texts go nowhere unless a test captures them.
void PlenkSystemDebugText(const char*) {}
