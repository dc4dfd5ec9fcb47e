// The state of the RAWB input (rawb_input.cpp): the file read frame by
// frame, and whether its data ran out.
#pragma once

#include <cstdint>

struct ZELFileHandle;

struct RawbInput {
  ZELFileHandle* file;
  uint8_t* frame;
  uint32_t ended;  // the data ran out: later frames repeat the last
};
