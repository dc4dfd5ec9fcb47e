// Command-line switches: the exports are in include/zelutil/switches.h;
// here the helpers behind them that the library's own code uses too.
#pragma once

#include <cstdint>

#include "include/zelutil/switches.h"
#include "platform/zel_platform.h"

uint32_t GCD(uint32_t a, uint32_t b);

// The bounded form behind GetSwitchStr.
bool ZelGetSwitchStr(char* line, int letter, char* value, uint32_t valueSize, const char* fallback);
