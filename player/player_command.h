// The names of the player's command buffer: where each one's video lies.
#pragma once

#include <cstdint>

#include "zelutil/core/zel_switches.h"

enum class PlayerSourceKind {
  Embedded,  // ":offset": appended to the program's own file
  InFile,    // "file|offset": inside another file
  Named,     // a Vexo file by name
};

struct PlayerSource {
  PlayerSourceKind Kind;
  uint64_t Offset;
  char Name[kZelTextSize + 8];  // the file to open (InFile, Named)
};

// Splits a name taken from the command buffer. A name without an extension
// gets ".vxo". Offsets are the decimal digits after ":" or "|" (none: 0);
// false for an offset that is not a plain decimal number.
bool PlayerParseSource(const char* name, PlayerSource* out);
