// One record per tool dialog: how its saved switches fill the controls,
// how the controls build them again, what "&Defaults" gives, and its groups
// of buttons. A new dialog is one more record and its place in the table
// of tool_switches.cpp.
#pragma once

#include <initializer_list>
#include <span>

#include "frontend/tool_switches_items.h"
#include "frontend/tool_switches.h"

// The controls of one group, by id.
using ControlGroup = std::initializer_list<int>;

struct ToolDialogSwitches {
  void (*fill)(tool_switches::SwitchReader& reader, ToolControls& controls);
  void (*build)(tool_switches::SwitchBuilder& builder, const ToolControls& controls);
  const char* defaults;
  // Plain buttons: a click clears the others and toggles the clicked one.
  std::span<const ControlGroup> optionGroups;
  // Option buttons: a click checks the clicked one only.
  std::span<const ControlGroup> radioGroups;
};

extern const ToolDialogSwitches kVexoCompSwitches;   // tool_switches_compressors.cpp
extern const ToolDialogSwitches kPlenkCompSwitches;
extern const ToolDialogSwitches kVexoMixSwitches;    // tool_switches_mixers.cpp
extern const ToolDialogSwitches kPlenkMixSwitches;
extern const ToolDialogSwitches kVexoPlaySwitches;   // tool_switches_players.cpp
extern const ToolDialogSwitches kPlenkPlaySwitches;
extern const ToolDialogSwitches kVexoConvSwitches;   // tool_switches_converter.cpp
