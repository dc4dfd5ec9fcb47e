/*
 * Holds the conversions shared by the tool dialogs, mostly in pairs: a Fill function reads
 * switches into controls and its Build counterpart writes them back. Both halves must agree on the
 * encoding, or saved settings change on a round trip. The scaling type and the higher hundreds of
 * a level are kept in fields of ToolControls between the two.
 */
#include "frontend/tool_switches_items.h"

#include <charconv>
#include <cstdlib>

#include "frontend/selection_list.h"

namespace tool_switches {

std::string Trimmed(const std::string& s) {
  size_t from = 0, to = s.size();
  while (from < to && IsNameBlank(s[from])) ++from;
  while (to > from && IsNameBlank(s[to - 1])) --to;
  // A string of blanks only ends with from equal to to, which gives an empty result.
  return s.substr(from, to - from);
}

std::string Int(long long value) {
  char buffer[32];
  // Every long long fits in 32 characters, so the result needs no error check.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string OneDecimal(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  // A huge value such as 1e100 needs more than 64 characters in fixed notation and ends up here.
  if (result.ec != std::errc()) return "0.0";
  return std::string(buffer, result.ptr);
}

void FillTexts(SwitchReader& r, ToolControls& c, std::initializer_list<TextItem> items) {
  // An absent or bare switch yields "", so the edit also loses any earlier text.
  for (const TextItem& item : items) c.SetText(item.id, r.Text(item.letter));
}
void BuildTexts(SwitchBuilder& b, const ToolControls& c, std::initializer_list<TextItem> items) {
  for (const TextItem& item : items) b.Text(item.prefix, c.Text(item.id));
}

void FillFlags(SwitchReader& r, ToolControls& c, std::initializer_list<FlagItem> items) {
  for (const FlagItem& item : items) c.Check(item.id, r.Flag(item.letter));
}
void BuildFlags(SwitchBuilder& b, const ToolControls& c, std::initializer_list<FlagItem> items) {
  for (const FlagItem& item : items) b.Flag(c.Checked(item.id), item.literal);
}

void CheckOneOf(ToolControls& c, std::initializer_list<int> ids, int index) {
  int i = 0;
  // Each id is written, checked or not, so index -1 clears the whole group.
  for (int id : ids) c.Check(id, i++ == index);
}
int FirstChecked(const ToolControls& c, std::initializer_list<int> ids) {
  int i = 0;
  for (int id : ids) {
    if (c.Checked(id)) return i;
    ++i;
  }
  return -1;
}


void EnableRange(ToolControls& c, int from, int to, bool on) {
  for (int id = from; id <= to; ++id) c.Enable(id, on);
}

void ChooseEdit(ToolControls& c, bool first, int firstButton, int secondButton, int firstEdit, int secondEdit,
                const std::string& value) {
  c.Check(firstButton, first);
  c.Check(secondButton, !first);
  c.SetText(first ? firstEdit : secondEdit, value);
  c.SetText(first ? secondEdit : firstEdit, "");
  c.Enable(firstEdit, first);
  c.Enable(secondEdit, !first);
}


void FillLines(SwitchReader& r, ToolControls& c, int even, int odd, int blended) {
  int v = r.Num(';', 0);
  // The low three bits hold the choice and 8 is a separate bit: 10 checks odd and blended.
  c.Check(even, (v & 7) == 1);
  c.Check(odd, (v & 7) == 2);
  c.Check(blended, (v & 8) != 0);
}
void BuildLines(SwitchBuilder& b, const ToolControls& c, int even, int odd, int blended) {
  int v = c.Checked(odd) ? 2 : c.Checked(even) ? 1 : 0;
  if (c.Checked(blended)) v += 8;
  b.NumberIfSet(" /;", v);
}

const char* const kSoundFormats[4] = {" /b8 /c1", " /b8 /c2", " /b16 /c1", " /b16 /c2"};

void FillOneFormat(SwitchReader& r, ToolControls& c, int first) {
  int bits = r.Num('B', 0), channels = r.Num('C', 0);
  // 8 bits count 1, 16 bits count 3, and two channels add 1: 16 bits with 2 channels give 4, so
  // index 3, the place of that pair in kSoundFormats.
  int k = (bits == 8 ? 1 : bits == 16 ? 3 : 0) + channels / 2;
  CheckOneOf(c, {first, first + 1, first + 2, first + 3}, k - 1);
}
void BuildOneFormat(SwitchBuilder& b, const ToolControls& c, int first) {
  int i = FirstChecked(c, {first, first + 1, first + 2, first + 3});
  if (i >= 0) b.Add(kSoundFormats[i]);
}

void FillPlenkLevel(int level, ToolControls& c, int levelEdit) {
  c.Check(576, level / 100 != 0);
  // 304 keeps 3 here and shows 4 in the edit; 104 keeps 0, since the checked 576 alone stands for
  // one hundred.
  c.audioHundreds = level >= 200 ? level / 100 : 0;
  c.SetText(levelEdit, Int((level >= 200 ? level - 100 : level) % 100));
}
void BuildPlenkLevel(SwitchBuilder& b, const ToolControls& c, int levelEdit) {
  std::string t = Trimmed(c.Text(levelEdit));
  // An empty edit counts as 4, while text with no leading number gives 0 from strtol.
  long level = t.empty() ? 4 : strtol(t.c_str(), nullptr, 10);
  if (c.Checked(576)) level += 100 * (c.audioHundreds >= 2 ? c.audioHundreds : 1);
  b.Add(" /l" + Int(level));
}

int SplitScaling(int z, ToolControls& c) {
  if (z >= 200) {
    c.scalingType = 2;
    return z % 200;
  }
  if (z >= 100) {
    c.scalingType = 1;
    return z - 100;
  }
  c.scalingType = 0;
  return z;
}

}  // namespace tool_switches
