/*
 * Works on the names in the player's command buffer in two independent steps. PlayerTakeUnixNames
 * rewrites Unix paths in place before the switches are read, since both begin with a slash;
 * PlayerParseSource later splits a single name into a source kind, a file and an offset.
 */
#include "player/player_command.h"

#include <cstring>
#include <string>

#include "util/zel_text.h"

namespace {

// Digits only, with nothing else after them; offsets beyond 2^63 are refused.
bool ReadOffset(const char* text, uint64_t* value) {
  uint64_t v = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    // Up to this limit the next step gives at most 10 x 2^59 + 9, about 5.8e18, so the value
    // cannot wrap.
    if (v > (uint64_t(1) << 59)) return false;
    v = v * 10 + uint64_t(*text - '0');
  }
  *value = v;
  return true;
}

// Space, control bytes and every byte 0x80-0xFF (a signed comparison).
bool IsSpaceControlOrHighByte(char c) { return static_cast<signed char>(c) <= 32; }

// "/" with one character and a number (or nothing) after it: the form of
// every switch the player takes.
bool IsOneSwitch(const std::string& token) {
  // "/L3" passes as a switch, while "/home" fails at its "o" and is tried as a path.
  if (token.size() < 2 || token[0] != '/') return false;
  for (size_t i = 2; i < token.size(); ++i)
    if (!std::strchr("0123456789-.;", token[i])) return false;
  return true;
}

// The Z: name of a Unix name, or "" when it names no file.
std::string ZDriveName(const std::string& unix, PlayerFileTest isFile, void* context) {
  std::string name = "Z:" + unix;
  for (char& c : name)
    if (c == '/') c = '\\';
  // Only the part before the bar is tested, but the whole name is returned: "/v/a.vxo|120" becomes
  // "Z:\v\a.vxo|120" if "Z:\v\a.vxo" exists.
  const size_t bar = name.find('|');
  std::string file = name.substr(0, bar);
  if (file.size() >= kZelTextSize) return "";
  if (isFile(file.c_str(), context)) return name;
  if (!HasExtension(file.c_str()) && isFile((file + ".vxo").c_str(), context)) return name;
  return "";
}

}  // namespace

uint32_t PlayerTakeUnixNames(char* buffer, size_t size, PlayerFileTest isFile, void* context) {
  if (!buffer || !size || !isFile) return 0;
  size_t length = 0;
  while (length + 1 < size && buffer[length]) ++length;
  std::string text(buffer, length);
  uint32_t taken = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (IsSpaceControlOrHighByte(text[at])) {
      ++at;
      continue;
    }
    const bool quoted = text[at] == '"';
    const size_t begin = quoted ? at + 1 : at;
    size_t end = begin;
    if (quoted) {
      end = text.find('"', begin);
      if (end == std::string::npos) end = text.size();
    } else {
      while (end < text.size() && !IsSpaceControlOrHighByte(text[end])) ++end;
    }
    const std::string token = text.substr(begin, end - begin);
    const std::string name =
        token.size() > 1 && token[0] == '/' && !IsOneSwitch(token) ? ZDriveName(token, isFile, context) : "";
    // The strict comparison keeps a byte for the closing zero. A rewrite adds the two characters
    // of "Z:", so in 1024 bytes a text of 1021 can still grow, and one of 1022 cannot.
    if (!name.empty() && text.size() - token.size() + name.size() < size) {
      text.replace(begin, token.size(), name);
      end += name.size() - token.size();
      ++taken;
    }
    // The closing quote is stepped over, or it would be read as the opening of another quoted
    // name.
    at = quoted && end < text.size() ? end + 1 : end;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return taken;
}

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
  // Room for ".vxo" and the closing zero is checked before the append, even when the name turns
  // out to have an extension.
  if (length + 4 >= sizeof out->Name) return false;
  std::memcpy(out->Name, name, length + 1);
  if (!HasExtension(out->Name)) std::strcat(out->Name, ".vxo");
  return true;
}
