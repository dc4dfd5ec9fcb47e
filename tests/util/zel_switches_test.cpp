// Command-line switches: what each call returns and what it leaves of the
// line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/zel_switches.h"
#include "util/zel_text.h"

namespace {

// Holds a writable, zero-filled copy of one line, because the switch functions cut text out in
// place and the case tables point at string literals. The text must stay under 1024 bytes so that
// a zero is left after it.
struct LineBuffer {
  explicit LineBuffer(const std::string& text) {
    memset(data, 0, sizeof(data));
    memcpy(data, text.data(), text.size());
  }
  char data[1024];
};

// A match ignores case and takes out the slash and the letter only. A letter or digit straight
// after the switch letter prevents the match, so "/#12" stays whole while "/# 12" becomes " 12".
TEST(SwitchesFlag, Cases) {
  struct Case {
    const char* line;
    char letter;
    bool found;
    const char* left;
  } cases[] = {
      {"/q/s", 'S', true, "/q"},
      {"/sx", 'S', false, "/sx"},
      {"name /S", 'S', true, "name "},
      {"/s.avi", 'S', true, ".avi"},  // punctuation ends a switch
      {"/sé", 'S', false, "/sé"},     // an accented letter does not
      {"/X /x", 'X', true, " /x"},    // the first from the left
      {"/#12", '#', false, "/#12"},
      {"/# 12", '#', true, " 12"},
      {"", 'S', false, ""},
      {"/", 'S', false, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LineBuffer line(c.line);
    EXPECT_EQ(GetSwitch(line.data, c.letter) != 0, c.found);
    EXPECT_STREQ(line.data, c.left);
  }
}

// Without digits the fallback comes back and the line keeps its switch. Digits are read up to the
// first other character, so "/L2.5" gives 2 and leaves ".5". Values out of range are clamped, yet
// all their digits are still removed.
TEST(SwitchesNumber, Cases) {
  struct Case {
    const char* line;
    char letter;
    int32_t fallback;
    int32_t value;
    const char* left;
  } cases[] = {
      {"/L", 'L', 1, 1, "/L"},
      {"/L0", 'L', 1, 0, ""},
      {"/l3 a", 'L', 1, 3, " a"},
      {"/D-3x", 'D', 0, -3, "x"},
      {"/L2.5", 'L', 1, 2, ".5"},
      {"/L /L7", 'L', 1, 7, "/L "},  // a later one with digits is found
      {"/L-", 'L', 9, 9, "/L-"},
      {"/L99999999999999999999", 'L', 1, 2147483647, ""},
      {"/L-99999999999999999999 b", 'L', 1, INT32_MIN, " b"},
      {"a.avi", 'L', 4, 4, "a.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LineBuffer line(c.line);
    EXPECT_EQ(GetSwitchNum(line.data, c.letter, c.fallback), c.value);
    EXPECT_STREQ(line.data, c.left);
    // A second copy is needed because GetSwitchNum has already cut the switch out of the first
    // one.
    LineBuffer again(c.line);
    EXPECT_EQ(GetSwitchNumPtr(again.data, c.letter, c.fallback), c.value);
  }
}

// An unquoted value ends at a space or a slash, a quoted one at the closing quote or the end of
// the line. An empty quoted value still counts as found, which keeps it apart from the fallback
// case.
TEST(SwitchesString, Cases) {
  struct Case {
    const char* line;
    char letter;
    bool found;
    const char* value;
    const char* left;
  } cases[] = {
      {"/T\"a b\" c", 'T', true, "a b", " c"},
      {"/Tabc/X d", 'T', true, "abc", "/X d"},
      {"/T/abc d", 'T', true, "/abc", " d"},  // the first character is always taken
      {"/T d", 'T', false, "def", "/T d"},
      {"/T\"open end", 'T', true, "open end", ""},
      {"/Tvidéo.avi x", 'T', true, "vidéo.avi", " x"},
      {"/Tévé", 'T', true, "évé", ""},
      {"x /t\"\" y", 'T', true, "", "x  y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LineBuffer line(c.line);
    char value[kZelTextSize];
    // The filler leaves no zero in the buffer, so the comparison below holds only if the call
    // writes its own terminator.
    memset(value, '#', sizeof(value));
    EXPECT_EQ(GetSwitchStr(line.data, c.letter, value, "def") != 0, c.found);
    EXPECT_STREQ(value, c.value);
    EXPECT_STREQ(line.data, c.left);
  }
}

// Depends on kZelTextSize being no larger than 600. An oversized value still counts as found and
// still leaves the line.
TEST(SwitchesString, LongValuesNeverOverrunTheBuffer) {
  std::string longName(600, 'n');
  for (const std::string& text : {"/O" + longName + " rest", "/O\"" + longName + "\" rest"}) {
    SCOPED_TRACE(text.substr(0, 4));
    LineBuffer line(text);
    char value[kZelTextSize + 16];
    memset(value, '#', sizeof(value));
    EXPECT_EQ(GetSwitchStr(line.data, 'O', value, "x"), 1);
    // Too long to hold: given as empty, never as a shortened name.
    EXPECT_STREQ(value, "");
    // The 16 bytes past the size passed as usable are a guard: a write beyond kZelTextSize would
    // change a '#'.
    for (size_t i = kZelTextSize; i < sizeof(value); ++i) EXPECT_EQ(value[i], '#');
    EXPECT_STREQ(line.data, " rest");
  }
  // The longest value that fits is given whole.
  std::string fits(kZelTextSize - 1, 'f');
  LineBuffer line("/O" + fits);
  char value[kZelTextSize];
  EXPECT_EQ(GetSwitchStr(line.data, 'O', value, nullptr), 1);
  EXPECT_EQ(std::string(value), fits);
  // A fallback too long is not copied either.
  LineBuffer none("x");
  // The buffer still holds the earlier full-length value, so reading "" shows that the call
  // cleared it.
  EXPECT_EQ(GetSwitchStr(none.data, 'O', value, longName.c_str()), 0);
  EXPECT_STREQ(value, "");
}

// Both forms end up as a reduced fraction. "30;1.001" is 30 divided by 1001/1000, thus 30000/1001,
// and "12.5;2" is 25/2 divided by 2, thus 25/4. A zero after the semicolon is consumed but
// ignored.
TEST(SwitchesFraction, FrameRatesInBothForms) {
  struct Case {
    const char* line;
    int32_t numerator;
    uint32_t divisor;
    const char* left;
  } cases[] = {
      {"/F29.97 a", 2997, 100, " a"},
      {"/F30;1.001 a", 30000, 1001, " a"},
      {"/f25", 25, 1, ""},
      {"/F25;0", 25, 1, ""},
      {"/F-12.50x", -25, 2, "x"},
      {"/F12.5;2", 25, 4, ""},
      {"/F30;", 30, 1, ";"},
      {"/F", 15, 1, "/F"},  // absent: the defaults
      {"/F29.970000000000000000", 2997, 100, ""},
      {"/F99999999999", 2147483647, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LineBuffer line(c.line);
    // No row expects a zero in either result, so a row passes only when the call stores both.
    int32_t n = 0;
    uint32_t d = 0;
    GetSwitchFractional(line.data, 'F', &n, &d, 15, 1);
    EXPECT_EQ(n, c.numerator);
    EXPECT_EQ(d, c.divisor);
    EXPECT_STREQ(line.data, c.left);
  }
}

TEST(SwitchesFraction, AtofrAndHelpers) {
  struct Case {
    const char* text;
    int32_t numerator;
    uint32_t divisor;
    size_t read;
  } cases[] = {
      {"-12.50", -25, 2, 6}, {"29.97", 2997, 100, 5}, {"30;1.001", 30000, 1001, 8},
      {"25;0", 25, 1, 4},    {"0", 0, 1, 1},          {"7x", 7, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t n = 0;
    uint32_t d = 0;
    // The returned pointer marks the first unread character, so its distance from the start is the
    // length consumed: 8 for "30;1.001", 1 for "7x".
    const char* end = atofr(c.text, &n, &d);
    EXPECT_EQ(n, c.numerator);
    EXPECT_EQ(d, c.divisor);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.read);
  }
  uint32_t n = 30000, d = 1000;
  GCDNums(&n, &d);
  EXPECT_EQ(n, 30u);
  EXPECT_EQ(d, 1u);
  // A zero numerator leaves the divisor at 10 instead of reducing it to 1.
  n = 0, d = 10;
  GCDNums(&n, &d);
  EXPECT_EQ(d, 10u);
  EXPECT_EQ(GCD(12, 18), 6u);
  EXPECT_EQ(GCD(7, 0), 7u);
  // Positive rates divide 100000, so 30 gives 3333, with 5 as the result for 100000. Negative
  // rates give the period by magnitude: -2000 gives 2000, but -1500 and -20 are multiplied by 100.
  // INT32_MIN has no positive counterpart and ends at INT32_MAX.
  struct Rate {
    int32_t rate;
    int32_t period;
  } rates[] = {{30, 3333}, {-2000, 2000}, {-20, 2000}, {100000, 5}, {0, 0}, {-1500, 150000}, {INT32_MIN, INT32_MAX}};
  for (const Rate& r : rates) EXPECT_EQ(MakeFrameRate(r.rate), r.period) << r.rate;
}

// A cancelling switch removes itself and the earlier switches of its letter, in either case,
// together with their numbers or quoted values. It goes away even when nothing matches, as "/-B"
// does after "/A1".
TEST(SwitchesMinus, CancellingSwitches) {
  struct Case {
    const char* line;
    const char* left;
  } cases[] = {
      {"/L3 /Pfile /-L", " /Pfile "},
      {"/Lx /-", "/Lx "},
      {"/l1 /L2 a /-L b", "  a  b"},
      {"/T\"a /b\" c /-t", " c "},
      {"/-L /L3", " /L3"},  // only earlier switches are cancelled
      {"/A1 /-B", "/A1 "},
      {"/T\"open /-T", ""},  // an open quote stops at the cancelling switch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LineBuffer line(c.line);
    RemoveMinusSwitches(line.data);
    EXPECT_STREQ(line.data, c.left);
  }
}

}  // namespace
