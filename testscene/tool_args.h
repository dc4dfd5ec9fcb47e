// Small argument parsers shared by the scene tools.
#pragma once

#include <cstdint>

// "320x240" -> 320, 240; both 1..16384.
bool ParseSceneSize(const char* text, uint32_t* width, uint32_t* height);
// A decimal number with up to three decimals, in thousandths: "0.35" -> 350.
bool ParseMilli(const char* text, uint32_t* milli);
// A whole number in min..max.
bool ParseCount(const char* text, uint32_t min, uint32_t max, uint32_t* value);
