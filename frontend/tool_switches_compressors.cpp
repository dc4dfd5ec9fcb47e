/*
 * Translates the switch strings of the two compressor dialogs into control states and back. Each
 * Fill function reads switches by letter and each Build function writes them in a fixed order, so
 * a letter and its control id must agree in both or a setting is lost on reopening. Ids and
 * letters are not shared between the dialogs: 587 is an edit field in one and the audio box in the
 * other. The records near the end make the functions reachable by dialog.
 */
#include "frontend/tool_switches_dialogs.h"
#include "frontend/tool_switches_items.h"

using namespace tool_switches;

namespace {

// The peak-rate multiple: up to 10 a multiple of the overall rate with
// one decimal, above that a rate in bytes.
void FillMultiple(SwitchReader& r, ToolControls& c) {
  // Without the switch the multiple is 3. The fraction is kept in two parts, and a zero
  // denominator makes the numerator count alone.
  int32_t num = 3;
  uint32_t den = 1;
  r.Fraction('M', num, den, 3, 1);
  double value = den != 0 ? static_cast<double>(num) / den : num;
  // 5/2 gives 2.5 and goes to 525 as a multiple; 50000/1 is above 10 and goes to 526 as a rate.
  // BuildMultiple picks the same field by button 523.
  if (value <= 10) {
    ChooseEdit(c, true, 523, 524, 525, 526, OneDecimal(value));
  } else {
    // The rate is a whole number, so 25/2 becomes 12.
    long long whole = den != 0 ? static_cast<long long>(num) / static_cast<long long>(den) : num;
    ChooseEdit(c, false, 523, 524, 525, 526, Int(whole));
  }
}
void BuildMultiple(SwitchBuilder& b, const ToolControls& c) {
  b.Always(" /m", c.Text(c.Checked(523) ? 525 : 526));
}

// The compressors' sound formats: any number of the four may be checked.
void FillCompressorFormats(SwitchReader& r, ToolControls& c) {
  int bits = r.Num('B', 0), channels = r.Num('C', 0);
  int index = -1;
  if (bits != 0) {
    // Bit 0 of the index is stereo and the masked part is the sample size: 8 bits give 0 or 1, 16
    // bits give 2 or 3. 16 bits with 2 channels is 1 + 2 = 3, box 564. With neither switch the
    // index stays -1 and points at no box.
    index = (channels == 2 ? 1 : 0) + ((bits / 8) & ~1);
  } else if (channels != 0) {
    index = channels == 2 ? 1 : 0;
  }
  CheckOneOf(c, {561, 562, 563, 564}, index);
}
void BuildCompressorFormats(SwitchBuilder& b, const ToolControls& c) {
  // Relies on ids 561 to 564 being consecutive and in the order of kSoundFormats.
  for (int i = 0; i < 4; ++i) b.Flag(c.Checked(561 + i), kSoundFormats[i]);
}

void FillVexoComp(SwitchReader& r, ToolControls& c) {
  int rate = r.Num('D', 650000);
  // One switch carries two kinds of value, told apart by size: 650000 belongs to button 503 and
  // field 506, 90 to button 504 and field 507.
  ChooseEdit(c, rate > 200, 503, 504, 506, 507, Int(rate));
  FillMultiple(r, c);
  c.Check(502, r.Flag('O'));
  // A level of -1 means no audio. BuildVexoComp has to write it out, because a missing switch
  // reads as level 4 and would turn the audio on again.
  int level = r.Num('L', 4);
  c.Check(529, level != -1);
  c.SetText(511, level != -1 ? Int(level) : "");
  c.SetText(508, r.Text('P', "8"));
  FillTexts(r, c, {{'{', 583}, {'}', 587}, {'[', 593}, {']', 595}, {':', 585}});
  c.Check(599, r.Num('~', 0) != 0);
  FillLines(r, c, 589, 590, 591);
  FillTexts(r, c, {{'F', 509}, {'A', 522}, {'J', 570}, {'K', 510}});
  // The thousands hold box 572 and the hundreds the scaling type: 1200 checks 572 and gives type
  // 2, and the builder returns 100 * 2 + 1000. The last two digits are ignored.
  int z = r.Num('Z', 0);
  c.Check(572, z / 1000 != 0);
  int rest = z % 1000;
  c.scalingType = rest < 100 ? 0 : rest < 200 ? 1 : 2;
  // From 100 up box 571 is checked and the last two digits are the combo index: 103 is checked
  // with index 3. An index outside 0 to 5 becomes 0.
  int scaling = r.Num('I', 0);
  c.Check(571, scaling > 99);
  int index = scaling % 100;
  c.SetCombo(513, index > 5 || index < 0 ? 0 : index);
  FillTexts(r, c, {{'X', 517}, {'Y', 518}, {'W', 519}, {'H', 520}, {'(', 578}, {')', 580}, {'S', 515}, {'E', 516},
                   {'R', 559}});
  FillCompressorFormats(r, c);
  // Must come after box 529 is set, since it greys the audio controls by that box.
  VexoCompEnableAudio(c);
}

void BuildVexoComp(SwitchBuilder& b, const ToolControls& c) {
  b.Always(" /d", c.Text(c.Checked(503) ? 506 : 507));
  BuildMultiple(b, c);
  b.Flag(c.Checked(502), " /o");
  if (c.Checked(529)) {
    b.Text(" /l", c.Text(511));
  } else {
    b.Add(" /l-1");
  }
  BuildTexts(b, c, {{0, 508, " /p"}, {0, 583, " /{"}, {0, 587, " /}"}, {0, 593, " /["}, {0, 595, " /]"},
                    {0, 585, " /:"}});
  b.Flag(c.Checked(599), " /~1");
  BuildLines(b, c, 589, 590, 591);
  BuildTexts(b, c, {{0, 509, " /f"}, {0, 522, " /a"}, {0, 570, " /j"}, {0, 510, " /k"}});
  b.NumberIfSet(" /z", 100 * c.scalingType + (c.Checked(572) ? 1000 : 0));
  b.NumberIfSet(" /i", c.Combo(513) + (c.Checked(571) ? 100 : 0));
  BuildTexts(b, c, {{0, 517, " /x"}, {0, 518, " /y"}, {0, 519, " /w"}, {0, 520, " /h"}, {0, 578, " /("},
                    {0, 580, " /)"}, {0, 515, " /s"}, {0, 516, " /e"}, {0, 559, " /r"}});
  BuildCompressorFormats(b, c);
}

void FillPlenkComp(SwitchReader& r, ToolControls& c) {
  int rate = r.Num('N', 250000);
  // A rate of 0 is a third choice with its own button, 505. Both rate fields are emptied and
  // greyed, as neither applies.
  if (rate == 0) {
    c.Check(503, false);
    c.Check(504, false);
    c.Check(505, true);
    c.SetText(506, "");
    c.SetText(507, "");
    c.Enable(506, false);
    c.Enable(507, false);
  } else {
    c.Check(505, false);
    ChooseEdit(c, rate > 200, 503, 504, 506, 507, Int(rate));
  }
  FillMultiple(r, c);
  c.Check(502, r.Flag('O'));
  int level = r.Num('L', 0);
  // A missing switch reads as level 0, which is not -1, so audio is on by default.
  c.Check(587, level != -1);
  if (level != -1) {
    FillPlenkLevel(level, c, 511);
  } else {
    c.SetText(511, "");
  }
  c.SetText(508, r.Text('V', "8"));
  FillTexts(r, c, {{'F', 509}, {'A', 522}, {'J', 570}, {'K', 510}});
  int pixels = r.Num('P', 0);
  // Any value other than 1 or 2 leaves both boxes clear, and the builder then writes no switch.
  c.Check(513, pixels == 1);
  c.Check(514, pixels == 2);
  FillTexts(r, c, {{'X', 517}, {'Y', 518}, {'W', 519}, {'H', 520}, {'(', 578}, {')', 580}, {'{', 589}, {'}', 595},
                   {'[', 596}, {']', 594}, {':', 593}});
  c.Check(699, r.Num('~', 0) != 0);
  FillLines(r, c, 597, 598, 599);
  FillTexts(r, c, {{'S', 515}, {'E', 516}, {'R', 559}});
  FillCompressorFormats(r, c);
  FillTexts(r, c, {{'Q', 528}, {'I', 530}, {'$', 532}, {'U', 534}});
  // A value of blanks only counts as no palette, so button 583 is chosen rather than 584 with an
  // empty name.
  std::string palette = Trimmed(r.Text('&'));
  c.SetText(585, palette);
  c.Check(583, palette.empty());
  c.Check(584, !palette.empty());
  CheckOneOf(c, {536, 537, 538}, r.Num('D', 0));
  CheckOneOf(c, {540, 541, 542}, r.Num('T', 0));
  int rest = SplitScaling(r.Num('Z', 0), c);
  // Rests 0 and 1 share button 544, 2 is 545 and 3 is 546. The builder writes 0, 2 or 3, so a rest
  // of 1 comes back as 0.
  CheckOneOf(c, {544, 545, 546}, rest <= 1 ? 0 : rest - 1);
  PlenkCompEnableAudio(c);
}

void BuildPlenkComp(SwitchBuilder& b, const ToolControls& c) {
  if (c.Checked(503)) {
    b.Always(" /n", c.Text(506));
  } else if (c.Checked(505)) {
    // The zero has to be written, since a missing switch reads as 250000.
    b.Add(" /n0");
  } else {
    b.Always(" /n", c.Text(507));
  }
  BuildMultiple(b, c);
  b.Flag(c.Checked(502), " /o");
  if (c.Checked(587)) {
    BuildPlenkLevel(b, c, 511);
  } else {
    b.Add(" /l-1");
  }
  BuildTexts(b, c, {{0, 508, " /v"}, {0, 509, " /f"}, {0, 522, " /a"}, {0, 570, " /j"}, {0, 510, " /k"}});
  if (c.Checked(513)) {
    b.Add(" /p1");
  } else if (c.Checked(514)) {
    b.Add(" /p2");
  }
  BuildTexts(b, c, {{0, 517, " /x"}, {0, 518, " /y"}, {0, 519, " /w"}, {0, 520, " /h"}, {0, 578, " /("},
                    {0, 580, " /)"}, {0, 589, " /{"}, {0, 595, " /}"}, {0, 596, " /["}, {0, 594, " /]"},
                    {0, 593, " /:"}});
  b.Flag(c.Checked(699), " /~1");
  BuildLines(b, c, 597, 598, 599);
  BuildTexts(b, c, {{0, 515, " /s"}, {0, 516, " /e"}, {0, 559, " /r"}});
  BuildCompressorFormats(b, c);
  BuildTexts(b, c, {{0, 528, " /q"}, {0, 530, " /i"}, {0, 532, " /$"}, {0, 534, " /u"}});
  if (c.Checked(584)) b.Text(" /&", c.Text(585));
  // Button 536 needs no switch, because a missing one reads as 0; the same holds for 540 below.
  if (c.Checked(537)) {
    b.Add(" /d1");
  } else if (c.Checked(538)) {
    b.Add(" /d2");
  }
  if (c.Checked(541)) {
    b.Add(" /t1");
  } else if (c.Checked(542)) {
    b.Add(" /t2");
  }
  int palette = c.Checked(545) ? 2 : c.Checked(546) ? 3 : 0;
  b.NumberIfSet(" /z", palette + 100 * c.scalingType);
}

// A group in an option table may end up with nothing checked, which suits settings that can be
// absent, such as the sound format. Groups in the radio tables keep one choice.
const ControlGroup kVexoCompOptionGroups[] = {{561, 562, 563, 564}, {589, 590}};
const ControlGroup kVexoCompRadioGroups[] = {{503, 504}, {523, 524}};
const ControlGroup kPlenkCompOptionGroups[] = {{561, 562, 563, 564}, {597, 598}, {513, 514}};
const ControlGroup kPlenkCompRadioGroups[] = {{503, 504, 505}, {523, 524}, {583, 584},
                                              {536, 537, 538}, {540, 541, 542}, {544, 545, 546}};

}  // namespace

// The empty default string leaves every setting to the fallback values in FillVexoComp, such as
// level 4. The other dialog needs "/l104", as its own fallback level is 0. constinit makes the
// records ready before any run-time initialization.
constinit const ToolDialogSwitches kVexoCompSwitches = {
    FillVexoComp, BuildVexoComp, "", kVexoCompOptionGroups, kVexoCompRadioGroups};
constinit const ToolDialogSwitches kPlenkCompSwitches = {
    FillPlenkComp, BuildPlenkComp, "/l104", kPlenkCompOptionGroups, kPlenkCompRadioGroups};

// Call again whenever box 529 changes. Only the greying is touched, so texts and checks are still
// there when audio is switched back on.
void VexoCompEnableAudio(ToolControls& c) {
  bool on = c.Checked(529);
  for (int id : {511, 559, 561, 562, 563, 564, 528, 581, 540}) c.Enable(id, on);
}

// Follows box 587 here, and its list of governed controls differs from the one above after the
// sound formats.
void PlenkCompEnableAudio(ToolControls& c) {
  bool on = c.Checked(587);
  for (int id : {511, 559, 561, 562, 563, 564, 590, 591, 592}) c.Enable(id, on);
}
