/*
 * Maps the switches of both mixer dialogs through one shared pair, FillMixer and BuildMixer. Thin
 * wrappers fix the plenk argument, because the function pointers in the records have no room for
 * it. That argument changes only how the level in 505 is read and written, so other edits here
 * affect both dialogs.
 */
#include "frontend/tool_switches_dialogs.h"
#include "frontend/tool_switches_items.h"

using namespace tool_switches;

namespace {

void FillMixer(SwitchReader& r, ToolControls& c, bool plenk) {
  c.Check(504, r.Flag('O'));
  c.Check(509, r.Flag('P'));
  if (plenk) {
    FillPlenkLevel(r.Num('L', 0), c, 505);
  } else {
    // An absent or bare switch shows 4, so clearing the edit, which writes no /l, brings 4 back on
    // the next fill.
    c.SetText(505, r.Text('L', "4"));
  }
  FillTexts(r, c, {{'T', 506}, {'F', 508}, {'N', 507}, {'R', 514}});
  FillOneFormat(r, c, 516);
  FillTexts(r, c, {{'D', 520}, {'S', 511}, {'E', 512}, {'I', 510}, {'K', 513}});
  // The saved number counts from 1; 0 or an absent switch becomes -1 and checks none.
  CheckOneOf(c, {522, 523, 524, 525, 526}, r.Num('Y', 0) - 1);
}

void BuildMixer(SwitchBuilder& b, const ToolControls& c, bool plenk) {
  b.Flag(c.Checked(504), " /o");
  b.Flag(c.Checked(509), " /p");
  if (plenk) {
    BuildPlenkLevel(b, c, 505);
  } else {
    b.Text(" /l", c.Text(505));
  }
  BuildTexts(b, c, {{0, 506, " /t"}, {0, 508, " /f"}, {0, 507, " /n"}, {0, 514, " /r"}});
  BuildOneFormat(b, c, 516);
  BuildTexts(b, c, {{0, 520, " /d"}, {0, 511, " /s"}, {0, 512, " /e"}, {0, 510, " /i"}, {0, 513, " /k"}});
  int y = FirstChecked(c, {522, 523, 524, 525, 526});
  if (y >= 0) b.Add(" /y" + Int(y + 1));
}

void FillVexoMix(SwitchReader& r, ToolControls& c) { FillMixer(r, c, false); }
void BuildVexoMix(SwitchBuilder& b, const ToolControls& c) { BuildMixer(b, c, false); }
void FillPlenkMix(SwitchReader& r, ToolControls& c) { FillMixer(r, c, true); }
void BuildPlenkMix(SwitchBuilder& b, const ToolControls& c) { BuildMixer(b, c, true); }

// Sound format and stereo mode: the same buttons in both mixers.
const ControlGroup kMixerOptionGroups[] = {{516, 517, 518, 519}, {522, 523, 524, 525, 526}};

}  // namespace

constinit const ToolDialogSwitches kVexoMixSwitches = {
    FillVexoMix, BuildVexoMix, "", kMixerOptionGroups, {}};
// The default 104 means level 4 with box 576 checked.
constinit const ToolDialogSwitches kPlenkMixSwitches = {
    FillPlenkMix, BuildPlenkMix, "/l104", kMixerOptionGroups, {}};
