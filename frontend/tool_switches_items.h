// What the tool dialogs' switch mappings are made of: the saved string
// read switch by switch, the rebuilt string item by item, and the control
// groups that more than one dialog uses. Only the tool_switches files see it.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/tool_switches.h"
#include "util/zel_switches.h"

namespace tool_switches {

std::string Trimmed(const std::string& s);
std::string Int(long long value);
// One decimal, whatever the locale of the process says.
std::string OneDecimal(double value);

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

void FillTexts(SwitchReader& r, ToolControls& c, std::initializer_list<TextItem> items);
void BuildTexts(SwitchBuilder& b, const ToolControls& c, std::initializer_list<TextItem> items);

struct FlagItem {
  int letter;
  int id;
  const char* literal = "";
};
void FillFlags(SwitchReader& r, ToolControls& c, std::initializer_list<FlagItem> items);
void BuildFlags(SwitchBuilder& b, const ToolControls& c, std::initializer_list<FlagItem> items);

// Exactly one of ids checked: the one at index, or none when out of range.
void CheckOneOf(ToolControls& c, std::initializer_list<int> ids, int index);
// Index of the first checked of ids, or -1.
int FirstChecked(const ToolControls& c, std::initializer_list<int> ids);
void EnableRange(ToolControls& c, int from, int to, bool on);

// A choice between two edits by two option buttons (data rate or share of
// the original, multiple or specific rate).
void ChooseEdit(ToolControls& c, bool first, int firstButton, int secondButton, int firstEdit, int secondEdit,
                const std::string& value);

// Line handling: even (1) or odd (2) lines, + 8 blended.
void FillLines(SwitchReader& r, ToolControls& c, int even, int odd, int blended);
void BuildLines(SwitchBuilder& b, const ToolControls& c, int even, int odd, int blended);

// The four sound formats in the order of their buttons.
extern const char* const kSoundFormats[4];
// The mixers' and converter's sound formats: one of four, from first.
void FillOneFormat(SwitchReader& r, ToolControls& c, int first);
void BuildOneFormat(SwitchBuilder& b, const ToolControls& c, int first);

// A Plenker audio level: the level and whether Vexo audio coding is used
// (the hundreds). A level of 200 and up keeps its hundreds.
void FillPlenkLevel(int level, ToolControls& c, int levelEdit);
void BuildPlenkLevel(SwitchBuilder& b, const ToolControls& c, int levelEdit);

// The palette's scaling and palette choice: 100 bi-linear, 200 low quality.
int SplitScaling(int z, ToolControls& c);

}  // namespace tool_switches
