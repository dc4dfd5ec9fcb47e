#include "player/player_command.h"

#include <cstring>

#include "zelutil/core/zel_text.h"

namespace {

// Digits only, with nothing else after them; offsets beyond 2^63 are refused.
bool ReadOffset(const char* text, uint64_t* value) {
  uint64_t v = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    if (v > (uint64_t(1) << 59)) return false;
    v = v * 10 + uint64_t(*text - '0');
  }
  *value = v;
  return true;
}

}  // namespace

bool PlayerParseSource(const char* name, PlayerSource* out) {
  *out = PlayerSource{};
  out->Kind = PlayerSourceKind::Named;
  if (!name) return false;
  if (name[0] == ':') {
    out->Kind = PlayerSourceKind::Embedded;
    return ReadOffset(name + 1, &out->Offset);
  }
  const char* bar = std::strchr(name, '|');
  if (bar) {
    out->Kind = PlayerSourceKind::InFile;
    const size_t length = size_t(bar - name);
    if (length >= sizeof out->Name) return false;
    std::memcpy(out->Name, name, length);
    out->Name[length] = 0;
    return ReadOffset(bar + 1, &out->Offset);
  }
  const size_t length = std::strlen(name);
  if (length + 4 >= sizeof out->Name) return false;
  std::memcpy(out->Name, name, length + 1);
  if (!HasExtension(out->Name)) std::strcat(out->Name, ".vxo");
  return true;
}
