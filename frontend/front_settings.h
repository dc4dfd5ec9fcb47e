// The front end's settings in win.ini, section "ZEL Video Tools": the last
// folder, the seven tools' switch strings and the main window's place.
// They are read once at start and written back once at the end, in a fixed
// order, through the caller's profile access.
#pragma once

#include <cstddef>

#include "frontend/selection_list.h"

enum ToolSwitchIndex { kVexoComp, kVexoMix, kPlenkComp, kPlenkMix, kVexoPlay, kPlenkPlay, kVexoConv, kToolCount };

struct ToolSwitchKey {
  const char* key;
  const char* fallback;
};
// In the order the keys are written.
extern const ToolSwitchKey kToolSwitchKeys[kToolCount];

struct FrontEndSettings {
  char path[kFrontNameSize] = {};
  char switches[kToolCount][kFrontNameSize] = {};
  int x = 100, y = 100, w = 0, h = 0;
};

class ProfileAccess {
 public:
  virtual ~ProfileAccess() = default;
  // Copies the key's value (or fallback) into out, cut to size.
  virtual void ReadString(const char* key, const char* fallback, char* out, size_t size) = 0;
  virtual int ReadInt(const char* key, int fallback) = 0;
  virtual void WriteString(const char* key, const char* value) = 0;
};

void ReadFrontEndSettings(FrontEndSettings& settings, ProfileAccess& profile);
// Path, the seven switch strings, X, Y, W, H, in that order.
void WriteFrontEndSettings(const FrontEndSettings& settings, ProfileAccess& profile);
