/*
 * Translates the converter dialog between its saved switch string and its controls, and keeps
 * those controls consistent as they change. FillVexoConv and BuildVexoConv are reached through
 * kVexoConvSwitches and mirror each other, so a switch changed in one needs the same change in the
 * other. Filling and choosing an output type both end in VexoConvUpdateControls, because what is
 * enabled depends on the boxes just set. VexoConvOutputKind yields an output kind, and
 * VexoConvProposeOutput uses one to derive a file name.
 */
#include <cstring>

#include "base/int_helpers.h"
#include "frontend/selection_list.h"
#include "frontend/tool_switches_dialogs.h"
#include "frontend/tool_switches_items.h"

using namespace tool_switches;

namespace {

void FillVexoConv(SwitchReader& r, ToolControls& c) {
  c.Check(503, r.Flag('O'));
  FillTexts(r, c, {{'F', 507}, {'A', 509}, {'S', 512}, {'E', 514}, {'X', 517}, {'Y', 519}, {'W', 521}, {'H', 523},
                   {'(', 577}, {')', 579}, {'{', 583}, {'}', 587}, {'[', 593}, {']', 595}, {':', 585}});
  c.Check(599, r.Num('~', 0) != 0);
  FillLines(r, c, 589, 590, 591);
  // The switch is stored inverted: /v clears 504, so a string without it leaves the box checked.
  c.Check(504, !r.Flag('V'));
  FillTexts(r, c, {{'J', 556}, {'K', 558}, {'M', 560}, {'R', 563}});
  FillOneFormat(r, c, 564);
  c.SetText(570, r.Text('G'));
  CheckOneOf(c, {571, 572, 573, 574}, r.Num('L', 0) - 1);
  // An absent switch gives 0, which checks 551 with an empty edit; only -1 clears the box. A track
  // of 3 puts "3" in the edit.
  int track = r.Num('N', 0);
  c.Check(551, track != -1);
  c.SetText(554, track > 0 ? Int(track) : "");
  FillTexts(r, c, {{'Q', 534}, {'I', 536}, {'$', 538}, {'U', 531}});
  std::string palette = Trimmed(r.Text('&'));
  c.SetText(528, palette);
  c.Check(526, palette.empty());
  c.Check(527, !palette.empty());
  CheckOneOf(c, {540, 541, 542}, r.Num('D', 0));
  CheckOneOf(c, {544, 545, 546}, r.Num('T', 0));
  // The hundreds go to scalingType and only the remainder drives the buttons: /z102 gives type 1
  // and rest 2, so 524 and 549 are checked.
  int rest = SplitScaling(r.Num('Z', 0), c);
  c.Check(524, rest != 0);
  CheckOneOf(c, {548, 549, 550}, rest <= 1 ? 0 : rest - 1);
  VexoConvUpdateControls(c);
}

void BuildVexoConv(SwitchBuilder& b, const ToolControls& c) {
  b.Flag(c.Checked(503), " /o");
  BuildTexts(b, c, {{0, 507, " /f"}, {0, 509, " /a"}, {0, 512, " /s"}, {0, 514, " /e"}, {0, 517, " /x"},
                    {0, 519, " /y"}, {0, 521, " /w"}, {0, 523, " /h"}, {0, 577, " /("}, {0, 579, " /)"},
                    {0, 583, " /{"}, {0, 587, " /}"}, {0, 593, " /["}, {0, 595, " /]"}, {0, 585, " /:"}});
  b.Flag(c.Checked(599), " /~1");
  BuildLines(b, c, 589, 590, 591);
  b.Flag(!c.Checked(504), " /v");
  BuildTexts(b, c, {{0, 556, " /j"}, {0, 558, " /k"}, {0, 560, " /m"}, {0, 563, " /r"}});
  BuildOneFormat(b, c, 564);
  b.Text(" /g", c.Text(570));
  int as = FirstChecked(c, {571, 572, 573, 574});
  if (as >= 0) b.Add(" /l" + Int(as + 1));
  if (c.Checked(551)) {
    b.Text(" /n", c.Text(554));
  } else {
    b.Add(" /n-1");
  }
  BuildTexts(b, c, {{0, 534, " /q"}, {0, 536, " /i"}, {0, 538, " /$"}, {0, 531, " /u"}});
  if (c.Checked(527)) b.Text(" /&", c.Text(528));
  if (c.Checked(541)) {
    b.Add(" /d1");
  } else if (c.Checked(542)) {
    b.Add(" /d2");
  }
  // With 524 clear z stays 0, yet the scaling type is still written: type 1 gives /z100, which
  // reads back as rest 0.
  int z = 0;
  if (c.Checked(524)) {
    if (c.Checked(545)) {
      b.Add(" /t1");
    } else if (c.Checked(546)) {
      b.Add(" /t2");
    }
    z = c.Checked(549) ? 2 : c.Checked(550) ? 3 : 1;
  }
  b.NumberIfSet(" /z", z + 100 * c.scalingType);
}

const ControlGroup kVexoConvOptionGroups[] = {{564, 565, 566, 567}, {571, 572, 573, 574}, {589, 590}};
const ControlGroup kVexoConvRadioGroups[] = {{526, 527}, {540, 541, 542}, {544, 545, 546}, {548, 549, 550}};

}  // namespace

constinit const ToolDialogSwitches kVexoConvSwitches = {
    FillVexoConv, BuildVexoConv, "", kVexoConvOptionGroups, kVexoConvRadioGroups};

// Type 0 changes no box and only refreshes what is enabled; an out-of-range type does nothing at
// all.
void VexoConvChooseOutputType(ToolControls& c, int type) {
  if (type < 0 || type >= kVexoConvOutputTypes) return;
  if (type == 1 || type > 2) c.Check(504, true);
  if (type >= 3) c.Check(551, false);
  if (type == 2) {
    c.Check(504, false);
    c.Check(551, true);
  }
  if (type == 3 || type == 5) c.Check(524, true);
  VexoConvUpdateControls(c);
}

void VexoConvUpdateControls(ToolControls& c) {
  bool video = c.Checked(504);
  bool palette = c.Checked(524) && video;
  bool audio = c.Checked(551);
  bool paletteFile = c.Checked(527) && palette;
  // The ranges go before the single enables, since 525 to 550 contains 528 and 529. Boxes 504 and
  // 551 lie in no range, so this function never disables them.
  EnableRange(c, 505, 524, video);
  EnableRange(c, 575, 599, video);
  EnableRange(c, 525, 550, palette);
  c.Enable(528, paletteFile);
  c.Enable(529, paletteFile);
  EnableRange(c, 552, 574, audio);
}

int VexoConvOutputKind(const ToolControls& c, int type) {
  if (type != 0) return type + 2;
  // Type 0 gives 4 only when 551 is checked without 504; both boxes clear still gives 3.
  return !c.Checked(551) || c.Checked(504) ? 3 : 4;
}

bool VexoConvProposeOutput(char* name, size_t size, const char* input, int kind) {
  // The name is both input and result; editing a copy leaves it unchanged on every failure.
  char work[kFrontNameSize];
  if (strlen(name) >= sizeof work) return false;
  strcpy(work, name);
  // "New_" is the mark of a name that would equal its input: it is looked
  // for at the start of the file-name part, not of the whole text.
  char* base = work;
  for (char* p = work; *p != 0; ++p) {
    if (IsFolderMark(*p)) base = p + 1;
  }
  if (strlen(base) >= 4 && AsciiUpper(base[0]) == 'N' && AsciiUpper(base[1]) == 'E' && AsciiUpper(base[2]) == 'W' &&
      base[3] == '_') {
    // Source and destination overlap, hence memmove; the extra byte carries the terminator.
    // "New_clip" becomes "clip".
    memmove(base, base + 4, strlen(base + 4) + 1);
  }
  const char* dot = FindExtension(input);
  const char* ext = *dot == '.' ? dot + 1 : "";
  if (!ChangeExtension(work, sizeof work, ext)) return false;
  if (!DeriveOutputName(work, sizeof work, kind)) return false;
  if (strlen(work) >= size) return false;
  strcpy(name, work);
  return true;
}
