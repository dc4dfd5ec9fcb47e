#include "frontend/tool_switches.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "frontend/selection_list.h"
#include "util/zel_switches.h"

namespace {

std::string Trimmed(const std::string& s) {
  size_t from = 0, to = s.size();
  while (from < to && IsNameBlank(s[from])) ++from;
  while (to > from && IsNameBlank(s[to - 1])) --to;
  return s.substr(from, to - from);
}

std::string Int(long long value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// One decimal, whatever the locale of the process says.
std::string OneDecimal(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  if (result.ec != std::errc()) return "0.0";
  return std::string(buffer, result.ptr);
}

// The saved string, read switch by switch; every read removes what it
// found, as the switch routines do.
class SwitchReader {
 public:
  explicit SwitchReader(const char* saved) {
    size_t length = saved ? strnlen(saved, kToolSwitchChars) : 0;
    line_.assign(saved ? saved : "", saved ? saved + length : nullptr);
    line_.push_back(0);
  }
  bool Flag(int letter) { return GetSwitch(line_.data(), letter) != 0; }
  int Num(int letter, int fallback) { return GetSwitchNum(line_.data(), letter, fallback); }
  // The value's text, or fallback when the switch is absent or bare.
  std::string Text(int letter, const char* fallback = "") {
    char value[kZelTextSize];
    GetSwitchStr(line_.data(), letter, value, fallback);
    return value;
  }
  // Text and whether the switch was there at all, bare ones included.
  bool TextOrBare(int letter, std::string& value) {
    char buffer[kZelTextSize];
    if (GetSwitchStr(line_.data(), letter, buffer, "") != 0) {
      value = buffer;
      return true;
    }
    value.clear();
    return Flag(letter);
  }
  void Fraction(int letter, int32_t& num, uint32_t& den, int32_t fallbackNum, uint32_t fallbackDen) {
    GetSwitchFractional(line_.data(), letter, &num, &den, fallbackNum, fallbackDen);
  }

 private:
  std::vector<char> line_;
};

// The switch string from "", item by item; an item that would carry it
// past its size is dropped whole.
class SwitchBuilder {
 public:
  void Add(const std::string& item) {
    if (out_.size() + item.size() <= kToolSwitchChars) out_ += item;
  }
  void Flag(bool on, const char* literal) {
    if (on) Add(literal);
  }
  // A text item: the trimmed edit, only when not empty.
  void Text(const char* prefix, const std::string& text) {
    std::string t = Trimmed(text.substr(0, kToolSwitchChars));
    if (!t.empty()) Add(prefix + t);
  }
  void Always(const char* prefix, const std::string& text) { Add(prefix + Trimmed(text.substr(0, kToolSwitchChars))); }
  void NumberIfSet(const char* prefix, long long value) {
    if (value != 0) Add(prefix + Int(value));
  }
  const std::string& Result() const { return out_; }

 private:
  std::string out_;
};

struct TextItem {
  int letter;
  int id;
  const char* prefix = "";
};

void FillTexts(SwitchReader& r, ToolControls& c, std::initializer_list<TextItem> items) {
  for (const TextItem& item : items) c.SetText(item.id, r.Text(item.letter));
}
void BuildTexts(SwitchBuilder& b, const ToolControls& c, std::initializer_list<TextItem> items) {
  for (const TextItem& item : items) b.Text(item.prefix, c.Text(item.id));
}

struct FlagItem {
  int letter;
  int id;
  const char* literal = "";
};
void FillFlags(SwitchReader& r, ToolControls& c, std::initializer_list<FlagItem> items) {
  for (const FlagItem& item : items) c.Check(item.id, r.Flag(item.letter));
}
void BuildFlags(SwitchBuilder& b, const ToolControls& c, std::initializer_list<FlagItem> items) {
  for (const FlagItem& item : items) b.Flag(c.Checked(item.id), item.literal);
}

// Exactly one of ids checked: the one at index, or none when out of range.
void CheckOneOf(ToolControls& c, std::initializer_list<int> ids, int index) {
  int i = 0;
  for (int id : ids) c.Check(id, i++ == index);
}
// Index of the first checked of ids, or -1.
int FirstChecked(const ToolControls& c, std::initializer_list<int> ids) {
  int i = 0;
  for (int id : ids) {
    if (c.Checked(id)) return i;
    ++i;
  }
  return -1;
}

// A choice between two edits by two option buttons (data rate or share of
// the original, multiple or specific rate).
void ChooseEdit(ToolControls& c, bool first, int firstButton, int secondButton, int firstEdit, int secondEdit,
                const std::string& value) {
  c.Check(firstButton, first);
  c.Check(secondButton, !first);
  c.SetText(first ? firstEdit : secondEdit, value);
  c.SetText(first ? secondEdit : firstEdit, "");
  c.Enable(firstEdit, first);
  c.Enable(secondEdit, !first);
}

// The peak-rate multiple: up to 10 a multiple of the overall rate with
// one decimal, above that a rate in bytes.
void FillMultiple(SwitchReader& r, ToolControls& c) {
  int32_t num = 3;
  uint32_t den = 1;
  r.Fraction('M', num, den, 3, 1);
  double value = den != 0 ? static_cast<double>(num) / den : num;
  if (value <= 10) {
    ChooseEdit(c, true, 523, 524, 525, 526, OneDecimal(value));
  } else {
    long long whole = den != 0 ? static_cast<long long>(num) / static_cast<long long>(den) : num;
    ChooseEdit(c, false, 523, 524, 525, 526, Int(whole));
  }
}
void BuildMultiple(SwitchBuilder& b, const ToolControls& c) {
  b.Always(" /m", c.Text(c.Checked(523) ? 525 : 526));
}

// Line handling: even (1) or odd (2) lines, + 8 blended.
void FillLines(SwitchReader& r, ToolControls& c, int even, int odd, int blended) {
  int v = r.Num(';', 0);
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

// The compressors' sound formats: any number of the four may be checked.
void FillCompressorFormats(SwitchReader& r, ToolControls& c) {
  int bits = r.Num('B', 0), channels = r.Num('C', 0);
  int index = -1;
  if (bits != 0) {
    index = (channels == 2 ? 1 : 0) + ((bits / 8) & ~1);
  } else if (channels != 0) {
    index = channels == 2 ? 1 : 0;
  }
  CheckOneOf(c, {561, 562, 563, 564}, index);
}
void BuildCompressorFormats(SwitchBuilder& b, const ToolControls& c) {
  for (int i = 0; i < 4; ++i) b.Flag(c.Checked(561 + i), kSoundFormats[i]);
}

// The mixers' and converter's sound formats: one of four, from first.
void FillOneFormat(SwitchReader& r, ToolControls& c, int first) {
  int bits = r.Num('B', 0), channels = r.Num('C', 0);
  int k = (bits == 8 ? 1 : bits == 16 ? 3 : 0) + channels / 2;
  CheckOneOf(c, {first, first + 1, first + 2, first + 3}, k - 1);
}
void BuildOneFormat(SwitchBuilder& b, const ToolControls& c, int first) {
  int i = FirstChecked(c, {first, first + 1, first + 2, first + 3});
  if (i >= 0) b.Add(kSoundFormats[i]);
}

// A Plenker audio level: the level and whether Vexo audio coding is used
// (the hundreds). A level of 200 and up keeps its hundreds.
void FillPlenkLevel(int level, ToolControls& c, int levelEdit) {
  c.Check(576, level / 100 != 0);
  c.audioHundreds = level >= 200 ? level / 100 : 0;
  c.SetText(levelEdit, Int((level >= 200 ? level - 100 : level) % 100));
}
void BuildPlenkLevel(SwitchBuilder& b, const ToolControls& c, int levelEdit) {
  std::string t = Trimmed(c.Text(levelEdit));
  long level = t.empty() ? 4 : strtol(t.c_str(), nullptr, 10);
  if (c.Checked(576)) level += 100 * (c.audioHundreds >= 2 ? c.audioHundreds : 1);
  b.Add(" /l" + Int(level));
}

// The palette's scaling and palette choice: 100 bi-linear, 200 low quality.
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

void FillVexoComp(SwitchReader& r, ToolControls& c) {
  int rate = r.Num('D', 650000);
  ChooseEdit(c, rate > 200, 503, 504, 506, 507, Int(rate));
  FillMultiple(r, c);
  c.Check(502, r.Flag('O'));
  int level = r.Num('L', 4);
  c.Check(529, level != -1);
  c.SetText(511, level != -1 ? Int(level) : "");
  c.SetText(508, r.Text('P', "8"));
  FillTexts(r, c, {{'{', 583}, {'}', 587}, {'[', 593}, {']', 595}, {':', 585}});
  c.Check(599, r.Num('~', 0) != 0);
  FillLines(r, c, 589, 590, 591);
  FillTexts(r, c, {{'F', 509}, {'A', 522}, {'J', 570}, {'K', 510}});
  int z = r.Num('Z', 0);
  c.Check(572, z / 1000 != 0);
  int rest = z % 1000;
  c.scalingType = rest < 100 ? 0 : rest < 200 ? 1 : 2;
  int scaling = r.Num('I', 0);
  c.Check(571, scaling > 99);
  int index = scaling % 100;
  c.SetCombo(513, index > 5 || index < 0 ? 0 : index);
  FillTexts(r, c, {{'X', 517}, {'Y', 518}, {'W', 519}, {'H', 520}, {'(', 578}, {')', 580}, {'S', 515}, {'E', 516},
                   {'R', 559}});
  FillCompressorFormats(r, c);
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
  c.Check(587, level != -1);
  if (level != -1) {
    FillPlenkLevel(level, c, 511);
  } else {
    c.SetText(511, "");
  }
  c.SetText(508, r.Text('V', "8"));
  FillTexts(r, c, {{'F', 509}, {'A', 522}, {'J', 570}, {'K', 510}});
  int pixels = r.Num('P', 0);
  c.Check(513, pixels == 1);
  c.Check(514, pixels == 2);
  FillTexts(r, c, {{'X', 517}, {'Y', 518}, {'W', 519}, {'H', 520}, {'(', 578}, {')', 580}, {'{', 589}, {'}', 595},
                   {'[', 596}, {']', 594}, {':', 593}});
  c.Check(699, r.Num('~', 0) != 0);
  FillLines(r, c, 597, 598, 599);
  FillTexts(r, c, {{'S', 515}, {'E', 516}, {'R', 559}});
  FillCompressorFormats(r, c);
  FillTexts(r, c, {{'Q', 528}, {'I', 530}, {'$', 532}, {'U', 534}});
  std::string palette = Trimmed(r.Text('&'));
  c.SetText(585, palette);
  c.Check(583, palette.empty());
  c.Check(584, !palette.empty());
  CheckOneOf(c, {536, 537, 538}, r.Num('D', 0));
  CheckOneOf(c, {540, 541, 542}, r.Num('T', 0));
  int rest = SplitScaling(r.Num('Z', 0), c);
  CheckOneOf(c, {544, 545, 546}, rest <= 1 ? 0 : rest - 1);
  PlenkCompEnableAudio(c);
}

void BuildPlenkComp(SwitchBuilder& b, const ToolControls& c) {
  if (c.Checked(503)) {
    b.Always(" /n", c.Text(506));
  } else if (c.Checked(505)) {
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

void FillMixer(SwitchReader& r, ToolControls& c, bool plenk) {
  c.Check(504, r.Flag('O'));
  c.Check(509, r.Flag('P'));
  if (plenk) {
    FillPlenkLevel(r.Num('L', 0), c, 505);
  } else {
    c.SetText(505, r.Text('L', "4"));
  }
  FillTexts(r, c, {{'T', 506}, {'F', 508}, {'N', 507}, {'R', 514}});
  FillOneFormat(r, c, 516);
  FillTexts(r, c, {{'D', 520}, {'S', 511}, {'E', 512}, {'I', 510}, {'K', 513}});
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
  b.Add(prefix + t);
}

// A combo index from a number; out of the list's range gives the first.
int ComboIndex(int value, int items) { return value >= 0 && value < items ? value : 0; }

void FillUserKeys(SwitchReader& r, ToolControls& c) {
  int u = r.Num('U', 0);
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
  CheckOneOf(c, {526, 527, 528}, w >= 0 && w < 3 ? w : 0);
  FillTexts(r, c, {{'X', 519}, {'Y', 520}, {'W', 521}});
  int a = r.Num('A', 0);
  int planes = 0;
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
  c.SetCombo(509, ComboIndex(d % 100, 14));
  c.SetCombo(510, ComboIndex(d / 100, 7));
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
  int style = r.Num('I', 0);
  c.Check(523, style / 1000 != 0);
  style %= 1000;
  c.Check(576, style / 100 != 0);
  int w = style % 100;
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
  b.NumberIfSet(" /v", c.Combo(511) | (c.Combo(533) << 7) | (c.Checked(510) ? 0x180 : 0));
}

void FillVexoConv(SwitchReader& r, ToolControls& c) {
  c.Check(503, r.Flag('O'));
  FillTexts(r, c, {{'F', 507}, {'A', 509}, {'S', 512}, {'E', 514}, {'X', 517}, {'Y', 519}, {'W', 521}, {'H', 523},
                   {'(', 577}, {')', 579}, {'{', 583}, {'}', 587}, {'[', 593}, {']', 595}, {':', 585}});
  c.Check(599, r.Num('~', 0) != 0);
  FillLines(r, c, 589, 590, 591);
  c.Check(504, !r.Flag('V'));
  FillTexts(r, c, {{'J', 556}, {'K', 558}, {'M', 560}, {'R', 563}});
  FillOneFormat(r, c, 564);
  c.SetText(570, r.Text('G'));
  CheckOneOf(c, {571, 572, 573, 574}, r.Num('L', 0) - 1);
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

struct OptionGroup {
  ToolDialog dialog;
  std::initializer_list<int> ids;
};

const OptionGroup kOptionGroups[] = {
    {ToolDialog::kVexoComp, {561, 562, 563, 564}},      {ToolDialog::kVexoComp, {589, 590}},
    {ToolDialog::kPlenkComp, {561, 562, 563, 564}},     {ToolDialog::kPlenkComp, {597, 598}},
    {ToolDialog::kPlenkComp, {513, 514}},               {ToolDialog::kVexoMix, {516, 517, 518, 519}},
    {ToolDialog::kVexoMix, {522, 523, 524, 525, 526}},  {ToolDialog::kPlenkMix, {516, 517, 518, 519}},
    {ToolDialog::kPlenkMix, {522, 523, 524, 525, 526}}, {ToolDialog::kVexoConv, {564, 565, 566, 567}},
    {ToolDialog::kVexoConv, {571, 572, 573, 574}},      {ToolDialog::kVexoConv, {589, 590}},
};

const OptionGroup kRadioGroups[] = {
    {ToolDialog::kVexoComp, {503, 504}},       {ToolDialog::kVexoComp, {523, 524}},
    {ToolDialog::kPlenkComp, {503, 504, 505}}, {ToolDialog::kPlenkComp, {523, 524}},
    {ToolDialog::kPlenkComp, {583, 584}},      {ToolDialog::kPlenkComp, {536, 537, 538}},
    {ToolDialog::kPlenkComp, {540, 541, 542}}, {ToolDialog::kPlenkComp, {544, 545, 546}},
    {ToolDialog::kVexoConv, {526, 527}},       {ToolDialog::kVexoConv, {540, 541, 542}},
    {ToolDialog::kVexoConv, {544, 545, 546}},  {ToolDialog::kVexoConv, {548, 549, 550}},
    {ToolDialog::kVexoPlay, {526, 527, 528}},  {ToolDialog::kPlenkPlay, {526, 527, 534, 528}},
};

const OptionGroup* FindGroup(const OptionGroup* begin, const OptionGroup* end, ToolDialog dialog, int id) {
  for (const OptionGroup* group = begin; group != end; ++group) {
    if (group->dialog != dialog) continue;
    for (int member : group->ids) {
      if (member == id) return group;
    }
  }
  return nullptr;
}

void EnableRange(ToolControls& c, int from, int to, bool on) {
  for (int id = from; id <= to; ++id) c.Enable(id, on);
}

}  // namespace

std::string ToolControls::Text(int id) const {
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

const char* ToolDefaultSwitches(ToolDialog dialog) {
  return dialog == ToolDialog::kPlenkComp || dialog == ToolDialog::kPlenkMix ? "/l104" : "";
}

void FillToolControls(ToolDialog dialog, const char* saved, ToolControls& controls) {
  controls = ToolControls();
  SwitchReader reader(saved);
  switch (dialog) {
    case ToolDialog::kVexoComp: FillVexoComp(reader, controls); break;
    case ToolDialog::kPlenkComp: FillPlenkComp(reader, controls); break;
    case ToolDialog::kVexoMix: FillMixer(reader, controls, false); break;
    case ToolDialog::kPlenkMix: FillMixer(reader, controls, true); break;
    case ToolDialog::kVexoPlay: FillVexoPlay(reader, controls); break;
    case ToolDialog::kPlenkPlay: FillPlenkPlay(reader, controls); break;
    case ToolDialog::kVexoConv: FillVexoConv(reader, controls); break;
  }
}

std::string BuildToolSwitches(ToolDialog dialog, const ToolControls& controls) {
  SwitchBuilder builder;
  switch (dialog) {
    case ToolDialog::kVexoComp: BuildVexoComp(builder, controls); break;
    case ToolDialog::kPlenkComp: BuildPlenkComp(builder, controls); break;
    case ToolDialog::kVexoMix: BuildMixer(builder, controls, false); break;
    case ToolDialog::kPlenkMix: BuildMixer(builder, controls, true); break;
    case ToolDialog::kVexoPlay: BuildVexoPlay(builder, controls); break;
    case ToolDialog::kPlenkPlay: BuildPlenkPlay(builder, controls); break;
    case ToolDialog::kVexoConv: BuildVexoConv(builder, controls); break;
  }
  return builder.Result();
}

bool ClickOptionGroup(ToolDialog dialog, ToolControls& controls, int id) {
  const OptionGroup* group = FindGroup(std::begin(kOptionGroups), std::end(kOptionGroups), dialog, id);
  if (group == nullptr) return false;
  bool was = controls.Checked(id);
  for (int other : group->ids) controls.Check(other, false);
  controls.Check(id, !was);
  return true;
}

bool ClickRadioGroup(ToolDialog dialog, ToolControls& controls, int id) {
  const OptionGroup* group = FindGroup(std::begin(kRadioGroups), std::end(kRadioGroups), dialog, id);
  if (group == nullptr) return false;
  for (int other : group->ids) controls.Check(other, other == id);
  return true;
}

void VexoCompEnableAudio(ToolControls& c) {
  bool on = c.Checked(529);
  for (int id : {511, 559, 561, 562, 563, 564, 528, 581, 540}) c.Enable(id, on);
}

void PlenkCompEnableAudio(ToolControls& c) {
  bool on = c.Checked(587);
  for (int id : {511, 559, 561, 562, 563, 564, 590, 591, 592}) c.Enable(id, on);
}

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
  EnableRange(c, 505, 524, video);
  EnableRange(c, 575, 599, video);
  EnableRange(c, 525, 550, palette);
  c.Enable(528, paletteFile);
  c.Enable(529, paletteFile);
  EnableRange(c, 552, 574, audio);
}

int VexoConvOutputKind(const ToolControls& c, int type) {
  if (type != 0) return type + 2;
  return !c.Checked(551) || c.Checked(504) ? 3 : 4;
}

bool VexoConvProposeOutput(char* name, size_t size, const char* input, int kind) {
  char work[kFrontNameSize];
  if (strlen(name) >= sizeof work) return false;
  strcpy(work, name);
  // "New_" is the mark of a name that would equal its input: it is looked
  // for at the start of the file-name part, not of the whole text.
  char* base = work;
  for (char* p = work; *p != 0; ++p) {
    if (IsFolderMark(*p)) base = p + 1;
  }
  if (strlen(base) >= 4 && FoldNameChar(base[0]) == 'N' && FoldNameChar(base[1]) == 'E' &&
      FoldNameChar(base[2]) == 'W' && base[3] == '_') {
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

const char* PlayerStubName(int target, bool vexo) {
  if (vexo) return target == 1 ? "VexoPl64" : "VexoPlay";
  return target == 1 ? "PlenkPw6" : target == 2 ? "PlenkPly" : "PlenkPlw";
}

bool Zel2ExeBatchOutput(char* out, size_t size, const char* folder, const char* input) {
  char name[kFrontNameSize];
  if (strlen(input) >= sizeof name) return false;
  // The offset names where the video sits inside its EXE; the output is
  // named after the file alone, so it never comes out as its own input.
  StripCharAndDigits(input, '|', name);
  char work[kFrontNameSize];
  size_t folderLength = strlen(folder);
  bool needsMark = folderLength != 0 && !IsFolderMark(folder[folderLength - 1]);
  int length = snprintf(work, sizeof work, "%s%s%s", folder, needsMark ? "\\" : "", name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof work) return false;
  if (!DeriveOutputName(work, sizeof work, 13)) return false;
  if (strlen(work) >= size) return false;
  strcpy(out, work);
  return true;
}

std::string Zel2ExeQuotedSwitches(const std::string& switches) {
  std::string t = switches.substr(0, 254);
  while (!t.empty() && IsNameBlank(t.back())) t.pop_back();
  return "\"" + t + "\"";
}
