/*
 * Passes each dialog's request to the record of functions and tables kept for it, and holds the
 * state of the controls between filling and building. The state is sparse: an id that was never
 * set reads as empty text, unchecked, combo index 0 and enabled.
 */
#include "frontend/tool_switches.h"

#include <iterator>

#include "frontend/tool_switches_dialogs.h"
#include "frontend/tool_switches_items.h"

namespace {

// One record per dialog, in the order of ToolDialog.
const ToolDialogSwitches* const kDialogs[] = {&kVexoCompSwitches, &kPlenkCompSwitches, &kVexoMixSwitches,
                                              &kPlenkMixSwitches, &kVexoPlaySwitches, &kPlenkPlaySwitches,
                                              &kVexoConvSwitches};
// Checks only the number of records, not their order. A dialog added after kVexoConv must be named
// here instead.
static_assert(std::size(kDialogs) == size_t(ToolDialog::kVexoConv) + 1, "a record for every dialog");

const ToolDialogSwitches& SwitchesOf(ToolDialog dialog) { return *kDialogs[size_t(dialog)]; }

// The first group holding the id wins, so an id should stand in one group of a table only.
const ControlGroup* FindGroup(std::span<const ControlGroup> groups, int id) {
  for (const ControlGroup& group : groups) {
    for (int member : group) {
      if (member == id) return &group;
    }
  }
  return nullptr;
}

}  // namespace

std::string ToolControls::Text(int id) const {
  // Uses find because operator[] would add an entry and cannot be used on a const map.
  auto it = text.find(id);
  return it == text.end() ? std::string() : it->second;
}

void ToolControls::Check(int id, bool on) {
  if (on) {
    checked.insert(id);
  } else {
    checked.erase(id);
  }
}

int ToolControls::Combo(int id) const {
  auto it = combo.find(id);
  return it == combo.end() ? 0 : it->second;
}

void ToolControls::Enable(int id, bool on) {
  if (on) {
    disabled.erase(id);
  } else {
    disabled.insert(id);
  }
}

const char* ToolDefaultSwitches(ToolDialog dialog) { return SwitchesOf(dialog).defaults; }

void FillToolControls(ToolDialog dialog, const char* saved, ToolControls& controls) {
  // Clears everything from an earlier fill, so texts of the caller's own must be set after this
  // call.
  controls = ToolControls();
  tool_switches::SwitchReader reader(saved);
  SwitchesOf(dialog).fill(reader, controls);
}

std::string BuildToolSwitches(ToolDialog dialog, const ToolControls& controls) {
  tool_switches::SwitchBuilder builder;
  SwitchesOf(dialog).build(builder, controls);
  return builder.Result();
}

bool ClickOptionGroup(ToolDialog dialog, ToolControls& controls, int id) {
  const ControlGroup* group = FindGroup(SwitchesOf(dialog).optionGroups, id);
  if (group == nullptr) return false;
  // Read before the loop, which clears the clicked button as well. Clicking a checked button thus
  // leaves the whole group unchecked.
  bool was = controls.Checked(id);
  for (int other : *group) controls.Check(other, false);
  controls.Check(id, !was);
  return true;
}

bool ClickRadioGroup(ToolDialog dialog, ToolControls& controls, int id) {
  const ControlGroup* group = FindGroup(SwitchesOf(dialog).radioGroups, id);
  if (group == nullptr) return false;
  // Clicking the checked button again changes nothing, so one choice always remains.
  for (int other : *group) controls.Check(other, other == id);
  return true;
}
