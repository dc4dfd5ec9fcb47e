/*
 * Moves settings between the struct and the caller's profile access, with one key table driving
 * both directions so that each switch string is read and written under the same key.
 */
#include "frontend/front_settings.h"

#include <cstdio>

// Entries must stand in ToolSwitchIndex order, since both loops use one index for this table and
// for settings.switches.
const ToolSwitchKey kToolSwitchKeys[kToolCount] = {
    {"VexoComp", ""},  {"VexoMix", ""},   {"PlenkComp", "/l104"}, {"PlenkMix", "/l104"},
    {"VexoPlay", ""},  {"PlenkPlay", ""}, {"VexoConv", "/z"},
};

void ReadFrontEndSettings(FrontEndSettings& settings, ProfileAccess& profile) {
  for (int i = 0; i < kToolCount; ++i) {
    profile.ReadString(kToolSwitchKeys[i].key, kToolSwitchKeys[i].fallback, settings.switches[i],
                       sizeof settings.switches[i]);
  }
  profile.ReadString("Path", "", settings.path, sizeof settings.path);
  settings.x = profile.ReadInt("X", 100);
  settings.y = profile.ReadInt("Y", 100);
  settings.w = profile.ReadInt("W", 0);
  settings.h = profile.ReadInt("H", 0);
}

void WriteFrontEndSettings(const FrontEndSettings& settings, ProfileAccess& profile) {
  profile.WriteString("Path", settings.path);
  for (int i = 0; i < kToolCount; ++i) profile.WriteString(kToolSwitchKeys[i].key, settings.switches[i]);
  const struct {
    const char* key;
    int value;
  } numbers[] = {{"X", settings.x}, {"Y", settings.y}, {"W", settings.w}, {"H", settings.h}};
  for (const auto& n : numbers) {
    // A 32-bit int needs at most 11 characters, as in -2147483648, plus the terminator.
    char text[16];
    snprintf(text, sizeof text, "%i", n.value);
    profile.WriteString(n.key, text);
  }
}
