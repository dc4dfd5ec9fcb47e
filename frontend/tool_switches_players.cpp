/*
 * Maps the switches of the two player dialogs, each with its own fill and build function behind
 * its record. Several settings share one number, split by decimal places or by bits when filling
 * and put together again when building, so both directions must use the same weights. Boxes with
 * edits and the user keys go through common helpers. Some ids serve different controls in the two
 * dialogs, such as 510, a combo in one and a box in the other, so code cannot be moved between
 * them unchanged.
 */
#include "frontend/tool_switches_dialogs.h"
#include "frontend/tool_switches_items.h"

using namespace tool_switches;

namespace {

// A box with an edit: checked when the switch is there, bare or with text.
void FillBoxWithEdit(SwitchReader& r, ToolControls& c, int letter, int box, int edit) {
  std::string value;
  bool present = r.TextOrBare(letter, value);
  c.Check(box, present);
  c.SetText(edit, value);
  c.Enable(edit, present);
}
void BuildBoxWithEdit(SwitchBuilder& b, const ToolControls& c, const char* prefix, int box, int edit) {
  if (!c.Checked(box)) return;
  std::string t = Trimmed(c.Text(edit));
  // Add is used since Text would drop an empty edit: a checked box with no text must still write
  // the bare switch, or it would read back as unchecked.
  b.Add(prefix + t);
}

// A combo index from a number; out of the list's range gives the first.
int ComboIndex(int value, int items) { return value >= 0 && value < items ? value : 0; }

void FillUserKeys(SwitchReader& r, ToolControls& c) {
  int u = r.Num('U', 0);
  // Each box is one bit, so /u5 checks 529 and 531.
  c.Check(529, (u & 1) != 0);
  c.Check(530, (u & 2) != 0);
  c.Check(531, (u & 4) != 0);
}
void BuildUserKeys(SwitchBuilder& b, const ToolControls& c) {
  b.NumberIfSet(" /u", (c.Checked(529) ? 1 : 0) + (c.Checked(530) ? 2 : 0) + (c.Checked(531) ? 4 : 0));
}

void FillVexoPlay(SwitchReader& r, ToolControls& c) {
  FillBoxWithEdit(r, c, 'L', 500, 501);
  FillBoxWithEdit(r, c, 'F', 502, 503);
  FillFlags(r, c, {{'S', 504}, {'Q', 505}, {'N', 506}, {'J', 507}, {'P', 514}, {'K', 515}, {'G', 517}, {'R', 508},
                   {'C', 523}, {'Z', 513}});
  int style = r.Num('I', 0);
  c.Check(576, style / 100 != 0);
  int w = style % 100;
  // An unknown style falls back to the first button, so one of the three is always checked. For
  // example, 102 checks 576 and 528.
  CheckOneOf(c, {526, 527, 528}, w >= 0 && w < 3 ? w : 0);
  FillTexts(r, c, {{'X', 519}, {'Y', 520}, {'W', 521}});
  int a = r.Num('A', 0);
  int planes = 0;
  // Thousands and hundreds become bits 2 and 1 of the combo index: 1103 gives planes 3 and leaves
  // 3 for combo 537. The thousands must come off first, or the hundreds test would also take them.
  if (a >= 1000) {
    planes = 2;
    a %= 1000;
  }
  if (a >= 100) {
    planes += 1;
    a %= 100;
  }
  c.SetCombo(524, planes);
  c.SetCombo(537, ComboIndex(a, 8));
  FillTexts(r, c, {{'H', 522}, {'E', 516}, {'M', 518}, {'T', 512}});
  FillUserKeys(r, c);
  int d = r.Num('D', 0);
  // The last two digits choose 509 and the hundreds 510: 305 gives 5 and 3.
  c.SetCombo(509, ComboIndex(d % 100, 14));
  c.SetCombo(510, ComboIndex(d / 100, 7));
  // The second combo counts only beside a nonzero first one; BuildVexoPlay writes no /d when 509
  // is 0, whatever 510 holds.
  c.Enable(510, c.Combo(509) != 0);
  c.SetCombo(511, ComboIndex(r.Num('B', 0), 11));
}

void BuildVexoPlay(SwitchBuilder& b, const ToolControls& c) {
  BuildBoxWithEdit(b, c, " /l", 500, 501);
  BuildBoxWithEdit(b, c, " /f", 502, 503);
  BuildFlags(b, c, {{0, 504, " /s"}, {0, 505, " /q"}, {0, 506, " /n"}, {0, 507, " /j"}, {0, 514, " /p"},
                    {0, 515, " /k"}, {0, 517, " /g"}, {0, 508, " /r"}, {0, 523, " /c"}, {0, 513, " /z"}});
  int style = c.Checked(527) ? 1 : c.Checked(528) ? 2 : 0;
  b.NumberIfSet(" /i", style + (c.Checked(576) ? 100 : 0));
  BuildTexts(b, c, {{0, 519, " /x"}, {0, 520, " /y"}, {0, 521, " /w"}});
  int planes = c.Combo(524);
  b.NumberIfSet(" /a", c.Combo(537) + ((planes & 1) ? 100 : 0) + ((planes & 2) ? 1000 : 0));
  BuildTexts(b, c, {{0, 522, " /h"}, {0, 516, " /e"}, {0, 518, " /m"}, {0, 512, " /t"}});
  BuildUserKeys(b, c);
  if (c.Combo(509) != 0) b.Add(" /d" + Int(c.Combo(509) + 100 * c.Combo(510)));
  b.NumberIfSet(" /b", c.Combo(511));
}

void FillPlenkPlay(SwitchReader& r, ToolControls& c) {
  FillBoxWithEdit(r, c, 'L', 500, 501);
  FillBoxWithEdit(r, c, 'F', 502, 503);
  FillFlags(r, c, {{'S', 504}, {'Q', 505}, {'N', 506}, {'J', 507}, {'Z', 513}, {'O', 535}, {'P', 514},
                   {'G', 517}});
  // Thousands, hundreds and the remainder are three settings: 1104 checks 523, 576 and 528.
  int style = r.Num('I', 0);
  c.Check(523, style / 1000 != 0);
  style %= 1000;
  c.Check(576, style / 100 != 0);
  int w = style % 100;
  // This button takes each value the other three do not, so the group is never left empty;
  // building writes it as 0.
  c.Check(526, w != 4 && w != 2 && w != 3);
  c.Check(527, w == 3);
  c.Check(534, w == 2);
  c.Check(528, w == 4);
  FillTexts(r, c, {{'X', 519}, {'Y', 520}, {'W', 521}, {'H', 522}, {'E', 516}, {'M', 518}, {'T', 512}});
  FillUserKeys(r, c);
  c.SetCombo(509, ComboIndex(r.Num('D', 0), 5));
  c.SetCombo(532, ComboIndex(r.Num('R', 0), 3));
  c.SetCombo(537, ComboIndex(r.Num('A', 0), 4));
  int v = r.Num('V', 0);
  // Both bits of 0x180 together mean the box 510, while one alone is an index for combo 533. For
  // example, 259 is 256 + 3, so 533 gets 2 and 511 gets 3.
  bool noAcceleration = (v & 0x180) == 0x180;
  c.SetCombo(511, ComboIndex(v & 0x7F, 5));
  c.Check(510, noAcceleration);
  c.SetCombo(533, noAcceleration ? 0 : (v & 0x180) / 128);
}

void BuildPlenkPlay(SwitchBuilder& b, const ToolControls& c) {
  BuildBoxWithEdit(b, c, " /l", 500, 501);
  BuildBoxWithEdit(b, c, " /f", 502, 503);
  BuildFlags(b, c, {{0, 504, " /s"}, {0, 505, " /q"}, {0, 506, " /n"}, {0, 507, " /j"}, {0, 513, " /z"},
                    {0, 535, " /o"}, {0, 514, " /p"}, {0, 517, " /g"}});
  int style = c.Checked(527) ? 3 : c.Checked(534) ? 2 : c.Checked(528) ? 4 : 0;
  b.NumberIfSet(" /i", style + (c.Checked(576) ? 100 : 0) + (c.Checked(523) ? 1000 : 0));
  BuildTexts(b, c, {{0, 519, " /x"}, {0, 520, " /y"}, {0, 521, " /w"}, {0, 522, " /h"}, {0, 516, " /e"},
                    {0, 518, " /m"}, {0, 512, " /t"}});
  BuildUserKeys(b, c);
  b.NumberIfSet(" /d", c.Combo(509));
  b.NumberIfSet(" /r", c.Combo(532));
  b.NumberIfSet(" /a", c.Combo(537));
  // The OR sets both high bits when 510 is checked, so the box overrides whatever combo 533 holds.
  b.NumberIfSet(" /v", c.Combo(511) | (c.Combo(533) << 7) | (c.Checked(510) ? 0x180 : 0));
}

const ControlGroup kVexoPlayRadioGroups[] = {{526, 527, 528}};
const ControlGroup kPlenkPlayRadioGroups[] = {{526, 527, 534, 528}};

}  // namespace

constinit const ToolDialogSwitches kVexoPlaySwitches = {
    FillVexoPlay, BuildVexoPlay, "", {}, kVexoPlayRadioGroups};
constinit const ToolDialogSwitches kPlenkPlaySwitches = {
    FillPlenkPlay, BuildPlenkPlay, "", {}, kPlenkPlayRadioGroups};
