// The names of the player's command buffer: where each one's video lies.
#pragma once

#include <cstdint>

#include "util/zel_switches.h"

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

// Under Wine every Unix file is also a Windows file on drive Z:. A name
// of the buffer (a blank-delimited or quoted token) that starts with "/"
// and names an existing file that way is written as its Z: name, so that
// the switch reading leaves it alone. isFile answers for a Windows name;
// a name without an extension also counts when its ".vxo" file exists
// (the player adds ".vxo"), and for "file|offset" the file decides. A
// token of one switch letter with a number ("/L3", "/S") stays a switch;
// a name whose Z: form does not fit into the buffer stays as it is.
// Returns the number of names rewritten.
using PlayerFileTest = bool (*)(const char* windowsName, void* context);
uint32_t PlayerTakeUnixNames(char* buffer, size_t size, PlayerFileTest isFile, void* context);
