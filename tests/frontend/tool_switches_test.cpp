/*
 * Saved switch strings are turned into dialog controls and back into strings, without opening a
 * window. FillToolControls reads a string into a ToolControls, clicks or direct edits change it,
 * and BuildToolSwitches writes the string in a fixed order. Most checks compare that string;
 * others look at single controls by their dialog number, which means different things in different
 * dialogs. The later tests cover the click helpers, the converter's output type and names, and the
 * self-playing EXE names. Controls must be filled before they are changed or built.
 */
#include "frontend/tool_switches.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Fresh controls are used for each call, so nothing from an earlier string can reach the result.
std::string Rebuild(ToolDialog dialog, const char* saved) {
  ToolControls controls;
  FillToolControls(dialog, saved, controls);
  return BuildToolSwitches(dialog, controls);
}

// One row of the table below. The rows also show what a dialog does with odd input: /m3;2 is a
// fraction and comes back as /m1.5, while a value the dialog cannot show, such as /i9 in the
// compressor, is left out.
struct RoundTrip {
  ToolDialog dialog;
  const char* saved;
  // Null means that the saved string is already canonical and must come back as it is.
  const char* built;
};

// A saved string and the string the dialog rebuilds from it untouched; the
// rebuilt one is canonical, so it must come back unchanged in turn.
const RoundTrip kRoundTrips[] = {
    {ToolDialog::kVexoComp, "", " /d650000 /m3.0 /l4 /p8"},
    {ToolDialog::kVexoComp, "/d75", " /d75 /m3.0 /l4 /p8"},
    {ToolDialog::kVexoComp, "/m2.5", " /d650000 /m2.5 /l4 /p8"},
    {ToolDialog::kVexoComp, "/m500", " /d650000 /m500 /l4 /p8"},
    {ToolDialog::kVexoComp, "/m3;2", " /d650000 /m1.5 /l4 /p8"},
    {ToolDialog::kVexoComp, "/l-1", " /d650000 /m3.0 /l-1 /p8"},
    {ToolDialog::kVexoComp, "/z1100", " /d650000 /m3.0 /l4 /p8 /z1100"},
    {ToolDialog::kVexoComp, "/i103", " /d650000 /m3.0 /l4 /p8 /i103"},
    {ToolDialog::kVexoComp, "/i9", " /d650000 /m3.0 /l4 /p8"},
    {ToolDialog::kVexoComp, "/l204", " /d650000 /m3.0 /l204 /p8"},
    {ToolDialog::kVexoComp, "/b8", " /d650000 /m3.0 /l4 /p8 /b8 /c1"},
    {ToolDialog::kVexoComp, "/c2", " /d650000 /m3.0 /l4 /p8 /b8 /c2"},
    {ToolDialog::kVexoComp,
     " /d650000 /m3.0 /o /l4 /p8 /{10 /}5 /[3 /]2 /:1 /~1 /;10 /f15 /a1 /j20 /k30 /z1200 /i102 /x1 /y2 /w3 /h4 /(5 "
     "/)6 /s7 /e8 /r22050 /b16 /c2",
     nullptr},
    {ToolDialog::kPlenkComp, "/l104", " /n250000 /m3.0 /l104 /v8"},
    {ToolDialog::kPlenkComp, "/n0 /l104", " /n0 /m3.0 /l104 /v8"},
    {ToolDialog::kPlenkComp, "/n75 /l-1", " /n75 /m3.0 /l-1 /v8"},
    {ToolDialog::kPlenkComp, "/l204", " /n250000 /m3.0 /l204 /v8"},
    {ToolDialog::kPlenkComp, "/l6", " /n250000 /m3.0 /l6 /v8"},
    {ToolDialog::kPlenkComp, "/l104 /z203", " /n250000 /m3.0 /l104 /v8 /z203"},
    {ToolDialog::kPlenkComp, "/l104 /p3", " /n250000 /m3.0 /l104 /v8"},
    {ToolDialog::kPlenkComp,
     " /n0 /m12 /o /l104 /v8 /f15 /a1 /j20 /k30 /p1 /x1 /y2 /w3 /h4 /(5 /)6 /{1 /}2 /[3 /]4 /:5 /~1 /;9 /s1 /e2 "
     "/r11025 /b8 /c1 /q200 /i10 /$5 /u30 /&pal.bmp /d2 /t1 /z102",
     nullptr},
    {ToolDialog::kVexoMix, "", " /l4"},
    {ToolDialog::kVexoMix, " /o /p /l6 /t2 /f15 /n-500 /r22050 /b8 /c2 /d11025 /s100 /e200 /i1 /k44 /y5", nullptr},
    {ToolDialog::kPlenkMix, "/l104", " /l104"},
    {ToolDialog::kPlenkMix, "/l204", " /l204"},
    {ToolDialog::kPlenkMix, "", " /l0"},
    {ToolDialog::kPlenkMix, " /o /l106 /t7 /b16 /c2 /y1", nullptr},
    {ToolDialog::kVexoPlay, "", ""},
    {ToolDialog::kVexoPlay, "/l", " /l"},
    {ToolDialog::kVexoPlay, "/i7", ""},
    {ToolDialog::kVexoPlay, "/d99", ""},
    {ToolDialog::kVexoPlay,
     " /l3 /f /s /q /n /j /p /k /g /r /c /z /i102 /x1 /y2 /w3 /a1102 /h4 /e65536 /m100 /t1 /u7 /d208 /b2", nullptr},
    {ToolDialog::kPlenkPlay, "", ""},
    {ToolDialog::kPlenkPlay, "/v387", " /v387"},
    {ToolDialog::kPlenkPlay,
     " /l /f25 /s /q /n /j /z /o /p /g /i1103 /x1 /y2 /w3 /h4 /e100 /m5 /t3 /u5 /d4 /r2 /a3 /v258", nullptr},
    {ToolDialog::kVexoConv, "/z", ""},
    {ToolDialog::kVexoConv, "/n-1", " /n-1"},
    {ToolDialog::kVexoConv, "/v", " /v"},
    {ToolDialog::kVexoConv, "/z100", " /z100"},
    {ToolDialog::kVexoConv, "/z102", " /z102"},
    {ToolDialog::kVexoConv,
     " /o /f15 /a1 /s1 /e9 /x1 /y2 /w3 /h4 /(5 /)6 /{1 /}2 /[3 /]4 /:5 /~1 /;2 /v /j10 /k20 /m30 /r22050 /b16 /c1 "
     "/g11025 /l4 /n2 /q100 /i1 /$2 /u3 /&pal.bmp /d1 /t2 /z203",
     nullptr},
};

TEST(ToolSwitches, SavedStringsRebuildToTheirCanonicalForm) {
  for (const RoundTrip& c : kRoundTrips) {
    std::string expected = c.built ? c.built : c.saved;
    SCOPED_TRACE(c.saved);
    EXPECT_EQ(Rebuild(c.dialog, c.saved), expected);
    // The second pass starts from the expected text. A string that changed again here would drift
    // each time the user opened and closed the dialog.
    EXPECT_EQ(Rebuild(c.dialog, expected.c_str()), expected);
  }
}

TEST(ToolSwitches, EveryDialogRebuildsItsDefaults) {
  for (ToolDialog d : {ToolDialog::kVexoComp, ToolDialog::kPlenkComp, ToolDialog::kVexoMix, ToolDialog::kPlenkMix,
                       ToolDialog::kVexoPlay, ToolDialog::kPlenkPlay, ToolDialog::kVexoConv}) {
    // A default string need not be canonical itself, so it is rebuilt once first and the
    // comparison is made on the second pass.
    std::string built = Rebuild(d, ToolDefaultSwitches(d));
    EXPECT_EQ(Rebuild(d, built.c_str()), built);
  }
}

// The controls a saved string shows.
TEST(ToolSwitches, FillShowsTheSavedValuesInTheirControls) {
  // The same controls are filled again and again, so each fill must also reset what the one before
  // left checked, disabled or typed.
  ToolControls c;
  // An empty string still shows values: they are the defaults that the first row of the table
  // writes out as /d650000 /m3.0 /l4 /p8.
  FillToolControls(ToolDialog::kVexoComp, "", c);
  EXPECT_TRUE(c.Checked(503));
  EXPECT_EQ(c.Text(506), "650000");
  EXPECT_FALSE(c.Enabled(507));
  EXPECT_TRUE(c.Checked(523));
  EXPECT_EQ(c.Text(525), "3.0");
  EXPECT_TRUE(c.Checked(529));
  EXPECT_EQ(c.Text(511), "4");
  EXPECT_EQ(c.Text(508), "8");

  // Small and large values go to different fields: 75 lands in 507 and disables 506, the field
  // that held 650000. /l-1 turns the audio off, which also disables its level 511 and the sound
  // format 561. /z1100 splits into 1000 for box 572 and 100 for scaling type 1; /i103 into 100 for
  // box 571 and list index 3.
  FillToolControls(ToolDialog::kVexoComp, "/d75 /m500 /l-1 /z1100 /i103", c);
  EXPECT_TRUE(c.Checked(504));
  EXPECT_EQ(c.Text(507), "75");
  EXPECT_FALSE(c.Enabled(506));
  EXPECT_TRUE(c.Checked(524));
  EXPECT_EQ(c.Text(526), "500");
  EXPECT_FALSE(c.Checked(529));
  EXPECT_FALSE(c.Enabled(511));
  EXPECT_FALSE(c.Enabled(561));
  EXPECT_TRUE(c.Checked(572));
  EXPECT_EQ(c.scalingType, 1);
  EXPECT_TRUE(c.Checked(571));
  EXPECT_EQ(c.Combo(513), 3);

  // /n0 selects 505, where neither rate field applies, so both are disabled. Of 204 the level
  // field shows just the 4; the 200 must be kept for building.
  FillToolControls(ToolDialog::kPlenkComp, "/n0 /l204", c);
  EXPECT_TRUE(c.Checked(505));
  EXPECT_FALSE(c.Enabled(506));
  EXPECT_FALSE(c.Enabled(507));
  EXPECT_EQ(c.Text(511), "4");
  EXPECT_TRUE(c.Checked(576));

  // 1102 splits into 1100 for index 3 of list 524 and 2 for list 537. 208 splits into 2 hundreds
  // for list 510 and 8 for list 509.
  FillToolControls(ToolDialog::kVexoPlay, "/a1102 /d208", c);
  EXPECT_EQ(c.Combo(524), 3);
  EXPECT_EQ(c.Combo(537), 2);
  EXPECT_EQ(c.Combo(509), 8);
  EXPECT_EQ(c.Combo(510), 2);
  EXPECT_TRUE(c.Enabled(510));
  // With no size chosen in 509 the depth list 510 is disabled again, and with looping off so is
  // the count 501.
  FillToolControls(ToolDialog::kVexoPlay, "", c);
  EXPECT_FALSE(c.Enabled(510));
  EXPECT_FALSE(c.Enabled(501));
  EXPECT_TRUE(c.Checked(526));

  FillToolControls(ToolDialog::kPlenkPlay, "/v387", c);
  EXPECT_TRUE(c.Checked(510));
  EXPECT_EQ(c.Combo(511), 3);
  EXPECT_EQ(c.Combo(533), 0);

  // /v switches the video part off and /n-1 the audio part; the fields that belong to each are
  // disabled with it, and the level text is left empty.
  FillToolControls(ToolDialog::kVexoConv, "/v /n-1", c);
  EXPECT_FALSE(c.Checked(504));
  EXPECT_FALSE(c.Enabled(505));
  EXPECT_FALSE(c.Enabled(590));
  EXPECT_FALSE(c.Checked(551));
  EXPECT_EQ(c.Text(554), "");
  EXPECT_FALSE(c.Enabled(560));

  FillToolControls(ToolDialog::kVexoMix, "/b16 /c1 /y4", c);
  EXPECT_TRUE(c.Checked(518));
  EXPECT_TRUE(c.Checked(525));
}

// One dialog opened with a saved string, changed and built again.
struct Edit {
  // Printed by SCOPED_TRACE when the row fails, since the rows share one loop.
  const char* what;
  ToolDialog dialog;
  const char* saved;
  // Works on the controls directly, so it must also undo what a click would undo, such as the
  // button checked before.
  std::function<void(ToolControls&)> change;
  const char* built;
};

// Changes made in a dialog and the switch string they give.
TEST(ToolSwitches, ChangedControlsBuildTheirSwitches) {
  // The level rows show how 511 and the kept hundreds combine: with /l104 saved, 6 gives 106 and a
  // blank field falls back to 4, giving 104. With /l204 saved, 7 gives 207, and unchecking 576
  // drops the hundreds and leaves /l4.
  const Edit edits[] = {
      {"plenker level 6 with vexo audio", ToolDialog::kPlenkComp, "/l104",
       [](ToolControls& c) { c.SetText(511, "6"); }, " /n250000 /m3.0 /l106 /v8"},
      {"plenker empty level", ToolDialog::kPlenkComp, "/l104", [](ToolControls& c) { c.SetText(511, " "); },
       " /n250000 /m3.0 /l104 /v8"},
      {"kept hundreds follow a new level", ToolDialog::kPlenkComp, "/l204",
       [](ToolControls& c) { c.SetText(511, "7"); }, " /n250000 /m3.0 /l207 /v8"},
      {"plenker audio coding off", ToolDialog::kPlenkComp, "/l204", [](ToolControls& c) { c.Check(576, false); },
       " /n250000 /m3.0 /l4 /v8"},
      {"lossless", ToolDialog::kPlenkComp, "/l104",
       [](ToolControls& c) {
         // Both buttons are set by hand, as ClickRadioGroup is not used here. With 505 checked the
         // rate goes out as /n0, whatever the fields still hold.
         c.Check(503, false);
         c.Check(505, true);
       },
       " /n0 /m3.0 /l104 /v8"},
      {"new on changes, low quality", ToolDialog::kPlenkComp, "/l104",
       [](ToolControls& c) {
         // Button 546 gives 3 and scaling type 2 gives 200, together /z203.
         c.Check(544, false);
         c.Check(546, true);
         c.scalingType = 2;
       },
       " /n250000 /m3.0 /l104 /v8 /z203"},
      {"vexo audio unchecked", ToolDialog::kVexoComp, "", [](ToolControls& c) { c.Check(529, false); },
       " /d650000 /m3.0 /l-1 /p8"},
      {"empty data rate still sent", ToolDialog::kVexoComp, "", [](ToolControls& c) { c.SetText(506, ""); },
       " /d /m3.0 /l4 /p8"},
      {"alpha bi-linear", ToolDialog::kVexoComp, "",
       [](ToolControls& c) {
         // Box 572 adds 1000 to the 100 of scaling type 1.
         c.Check(572, true);
         c.scalingType = 1;
       },
       " /d650000 /m3.0 /l4 /p8 /z1100"},
      {"grayscale index 3", ToolDialog::kVexoComp, "",
       [](ToolControls& c) {
         // The list index alone is not enough: box 571 has to be checked too, and 100 + 3 makes
         // /i103.
         c.Check(571, true);
         c.SetCombo(513, 3);
       },
       " /d650000 /m3.0 /l4 /p8 /i103"},
      {"two sound formats", ToolDialog::kVexoComp, "",
       [](ToolControls& c) {
         // The builder writes each checked format and does not pick one: 561 gives /b8 /c1 and 564
         // gives /b16 /c2. Holding the group to one is the work of ClickOptionGroup.
         c.Check(561, true);
         c.Check(564, true);
       },
       " /d650000 /m3.0 /l4 /p8 /b8 /c1 /b16 /c2"},
      {"trimmed text items", ToolDialog::kVexoComp, "", [](ToolControls& c) { c.SetText(515, "  12 "); },
       " /d650000 /m3.0 /l4 /p8 /s12"},
      {"mixer formats", ToolDialog::kVexoMix, "",
       [](ToolControls& c) {
         c.Check(518, true);
         c.Check(525, true);
       },
       " /l4 /b16 /c1 /y4"},
      {"plenker mixer empty level", ToolDialog::kPlenkMix, "/l104", [](ToolControls& c) { c.SetText(505, ""); },
       " /l104"},
      {"endless loop", ToolDialog::kVexoPlay, "", [](ToolControls& c) { c.Check(500, true); }, " /l"},
      {"loop three", ToolDialog::kVexoPlay, "",
       [](ToolControls& c) {
         // The count matters only while 500 is checked; the row above has no count and gives a
         // bare /l.
         c.Check(500, true);
         c.SetText(501, "3");
       },
       " /l3"},
      {"alpha plane only, scaling 2", ToolDialog::kVexoPlay, "",
       [](ToolControls& c) {
         // Index 3 stands for 1100 and the scaling adds 2, the reverse of the split in the fill
         // test.
         c.SetCombo(524, 3);
         c.SetCombo(537, 2);
       },
       " /a1102"},
      {"640x480 at 32 bits", ToolDialog::kVexoPlay, "",
       [](ToolControls& c) {
         // 2 * 100 + 8 gives 208. The next row sets the depth without a size in 509, and then no
         // switch is written.
         c.SetCombo(509, 8);
         c.SetCombo(510, 2);
       },
       " /d208"},
      {"depth without full screen", ToolDialog::kVexoPlay, "", [](ToolControls& c) { c.SetCombo(510, 2); }, ""},
      {"thin border, cursor hidden", ToolDialog::kPlenkPlay, "",
       [](ToolControls& c) {
         // Style 534 gives 2 and box 523 adds 1000, hence /i1002.
         c.Check(526, false);
         c.Check(534, true);
         c.Check(523, true);
       },
       " /i1002"},
      {"no blit acceleration", ToolDialog::kPlenkPlay, "",
       [](ToolControls& c) {
         c.Check(510, true);
         c.SetCombo(511, 3);
       },
       " /v387"},
      {"converter audio off", ToolDialog::kVexoConv, "/z", [](ToolControls& c) { c.Check(551, false); }, " /n-1"},
      {"converter video off", ToolDialog::kVexoConv, "/z", [](ToolControls& c) { c.Check(504, false); }, " /v"},
      {"256 colours, create new, bi-linear", ToolDialog::kVexoConv, "/z",
       [](ToolControls& c) {
         // 549 counts as 2 and scaling type 1 adds 100. The row after this one has neither box
         // checked, so the 100 stands alone.
         c.Check(524, true);
         c.Check(548, false);
         c.Check(549, true);
         c.scalingType = 1;
       },
       " /z102"},
      {"true colour, bi-linear", ToolDialog::kVexoConv, "/z", [](ToolControls& c) { c.scalingType = 1; }, " /z100"},
      {"halftoning only with 256 colours", ToolDialog::kVexoConv, "/z",
       [](ToolControls& c) {
         // Box 524 is left unchecked, so the choice of 546 is ignored and nothing is written,
         // unlike in the plenker dialog, where 546 gives the 3 of /z203.
         c.Check(544, false);
         c.Check(546, true);
       },
       ""},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    ToolControls c;
    // The controls are new for each row, so a change cannot leak into the next one.
    FillToolControls(e.dialog, e.saved, c);
    e.change(c);
    EXPECT_EQ(BuildToolSwitches(e.dialog, c), e.built);
  }
}

TEST(ToolSwitches, DefaultsLeaveOnlyTheFirstWindowStyle) {
  ToolControls c;
  // Another style is checked first, so that the fill with the defaults has something to clear. If
  // 534 stayed checked, two styles would be on at once and the builder could write the wrong one.
  FillToolControls(ToolDialog::kPlenkPlay, " /i2", c);
  EXPECT_TRUE(c.Checked(534));
  FillToolControls(ToolDialog::kPlenkPlay, ToolDefaultSwitches(ToolDialog::kPlenkPlay), c);
  EXPECT_TRUE(c.Checked(526));
  for (int id : {527, 528, 534}) EXPECT_FALSE(c.Checked(id)) << id;
  // Style 526 is the default and needs no switch, so the string is empty.
  EXPECT_EQ(BuildToolSwitches(ToolDialog::kPlenkPlay, c), "");
}

TEST(ToolSwitches, LongTextsAreBoundedAtWholeItems) {
  ToolControls c;
  FillToolControls(ToolDialog::kVexoComp, "", c);
  // Ten fields of 60 digits ask for more room than the string has. An item that does not fit has
  // to be left out whole, since a number cut short would read back as a different value.
  for (int id : {583, 587, 593, 595, 585, 509, 522, 570, 510, 517}) c.SetText(id, std::string(60, '7'));
  std::string built = BuildToolSwitches(ToolDialog::kVexoComp, c);
  EXPECT_LE(built.size(), kToolSwitchChars);
  // rfind from position 0 can match at the start only, so this checks the prefix: the four short
  // items and the first of the long ones are there.
  EXPECT_EQ(built.rfind(" /d650000 /m3.0 /l4 /p8 /{", 0), 0u);
  // Every item is whole: the string reads back to itself.
  EXPECT_EQ(Rebuild(ToolDialog::kVexoComp, built.c_str()), built);
  // A later short item still fits after a long one was dropped.
  c.SetText(516, "9");
  // Running out of room for one item must not stop the builder: " /e9" needs just four characters
  // and still goes in.
  EXPECT_NE(BuildToolSwitches(ToolDialog::kVexoComp, c).find(" /e9"), std::string::npos);
}

// Under a locale whose decimal mark is a comma. Linux needs the locale
// made (scripts/setup.sh makes de_DE.UTF-8); the Windows runtime has its
// own, under Wine too, by its Windows name.
TEST(ToolSwitches, DecimalsIgnoreTheProcessLocale) {
  // With a null name setlocale only reports the setting. The text is copied at once, because a
  // later setlocale call may overwrite it.
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
#ifdef _WIN32
  const char* const commaLocales[] = {"German_Germany.1252", "de-DE"};
#else
  const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
#endif
  const char* chosen = nullptr;
  // A failed setlocale returns null and changes nothing, so the names can be tried one after
  // another until one exists.
  for (const char* name : commaLocales) {
    if (setlocale(LC_NUMERIC, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma here (scripts/setup.sh makes de_DE.UTF-8)";
  }
  // The mark is read while the locale is on, because localeconv reports the current one.
  const std::string mark = localeconv()->decimal_point;
  // Reading by the locale would stop at the point and give 2, and writing by it would give "2,5";
  // the switch needs 2.5 both ways.
  const std::string built = Rebuild(ToolDialog::kVexoComp, "/m2.5");
  // The locale is put back before the checks, since a failed ASSERT returns at once and would
  // leave the comma on for the tests that follow.
  setlocale(LC_NUMERIC, saved.c_str());
  // Without a comma as the mark, the check below would pass without proving anything.
  ASSERT_EQ(mark, ",") << chosen;
  EXPECT_EQ(built, " /d650000 /m2.5 /l4 /p8") << chosen;
}

TEST(ToolSwitches, HandMadeOptionGroupsHoldAtMostOne) {
  ToolControls c;
  FillToolControls(ToolDialog::kVexoComp, "/b8", c);
  // /b8 has checked 561, so the click on 563 must uncheck it as well as check its own box.
  ASSERT_TRUE(ClickOptionGroup(ToolDialog::kVexoComp, c, 563));
  EXPECT_FALSE(c.Checked(561));
  EXPECT_TRUE(c.Checked(563));
  // A second click on the checked box clears it. That leaves the group empty, which option buttons
  // do not allow.
  ClickOptionGroup(ToolDialog::kVexoComp, c, 563);
  EXPECT_FALSE(c.Checked(563));
  // False means that the number belongs to no such group in this dialog. The same number can
  // differ by dialog: 514 is in a group of the plenker dialog and in none of the vexo one.
  EXPECT_FALSE(ClickOptionGroup(ToolDialog::kVexoComp, c, 502));
  EXPECT_TRUE(ClickOptionGroup(ToolDialog::kPlenkComp, c, 514));
  EXPECT_FALSE(ClickOptionGroup(ToolDialog::kVexoComp, c, 514));
}

TEST(ToolSwitches, OptionButtonsCheckOneOfTheirChoice) {
  ToolControls c;
  FillToolControls(ToolDialog::kPlenkComp, "/l104", c);
  // 505 takes the check from 503 of the same choice, while 523 belongs to another choice and keeps
  // its own.
  ASSERT_TRUE(ClickRadioGroup(ToolDialog::kPlenkComp, c, 505));
  EXPECT_FALSE(c.Checked(503));
  EXPECT_TRUE(c.Checked(505));
  // The other choice of the dialog stays as it was.
  EXPECT_TRUE(c.Checked(523));
  EXPECT_FALSE(ClickRadioGroup(ToolDialog::kVexoComp, c, 505));
}

TEST(ToolSwitches, ConverterOutputTypeSetsTheGroupsAndTheName) {
  ToolControls c;
  FillToolControls(ToolDialog::kVexoConv, "/z", c);
  // Type 0 follows the controls: with video on, the kind is 3, an AVI file. After /v at the end of
  // the test the same type gives 4, a sound file.
  EXPECT_EQ(VexoConvOutputKind(c, 0), 3);
  char name[256] = "clip.avi";
  // An AVI made from an AVI would have the name of its input, so it gets the mark.
  ASSERT_TRUE(VexoConvProposeOutput(name, sizeof name, "clip.avi", 3));
  EXPECT_STREQ(name, "New_clip.avi");

  // Type 2 turns the video part off and keeps the audio, which gives kind 4.
  VexoConvChooseOutputType(c, 2);
  EXPECT_FALSE(c.Checked(504));
  EXPECT_TRUE(c.Checked(551));
  EXPECT_EQ(VexoConvOutputKind(c, 2), 4);
  // The buffer still holds New_clip.avi from the step before. The extension changes to .wav and no
  // longer matches the input, so the mark is taken off again.
  ASSERT_TRUE(VexoConvProposeOutput(name, sizeof name, "clip.avi", 4));
  EXPECT_STREQ(name, "clip.wav");

  // Type 5 has to undo type 2: video comes back on, now with 256 colours, and audio goes off along
  // with its fields. 549 is enabled because it depends on 256 colours.
  VexoConvChooseOutputType(c, 5);
  EXPECT_TRUE(c.Checked(504));
  EXPECT_TRUE(c.Checked(524));
  EXPECT_FALSE(c.Checked(551));
  EXPECT_TRUE(c.Enabled(549));
  EXPECT_FALSE(c.Enabled(560));
  EXPECT_EQ(VexoConvOutputKind(c, 5), 7);
  ASSERT_TRUE(VexoConvProposeOutput(name, sizeof name, "clip.avi", 7));
  EXPECT_STREQ(name, "clip.gif");

  // Type Default with audio only gives a sound file.
  FillToolControls(ToolDialog::kVexoConv, "/v", c);
  EXPECT_EQ(VexoConvOutputKind(c, 0), 4);
}

// "New_" is removed, in either case of its letters, once the name no longer meets the input. A
// folder called New_s must stay, or the output would go elsewhere. In the last row the mark stays:
// C:\out\clip.avi without it would be the input itself.
TEST(ToolSwitches, NewMarkIsLookedForOnTheFileNameOnly) {
  struct Case {
    const char* name;
    const char* input;
    int kind;
    const char* proposed;
  } cases[] = {
      {"C:\\out\\New_clip.avi", "C:\\in\\clip.avi", 4, "C:\\out\\clip.wav"},
      {"new_clip.avi", "clip.avi", 4, "clip.wav"},
      {"New_s\\clip.avi", "clip.avi", 4, "New_s\\clip.wav"},
      {"C:\\out\\New_clip.avi", "C:\\out\\clip.avi", 3, "C:\\out\\New_clip.avi"},
  };
  for (const Case& k : cases) {
    char name[256];
    // The name is read and replaced in the same buffer, so each row copies its own text in first.
    strcpy(name, k.name);
    ASSERT_TRUE(VexoConvProposeOutput(name, sizeof name, k.input, k.kind)) << k.name;
    EXPECT_STREQ(name, k.proposed) << k.name;
  }
}

TEST(ToolSwitches, SelfPlayingExeStubsAndOutputs) {
  // The flag picks the Vexo or Plenk family and the number picks the player within it.
  EXPECT_STREQ(PlayerStubName(0, true), "VexoPlay");
  EXPECT_STREQ(PlayerStubName(1, true), "VexoPl64");
  EXPECT_STREQ(PlayerStubName(0, false), "PlenkPlw");
  EXPECT_STREQ(PlayerStubName(1, false), "PlenkPw6");
  EXPECT_STREQ(PlayerStubName(2, false), "PlenkPly");

  char out[256];
  // The folder has no last backslash here and gets one; the folder further down has one and gets
  // no second.
  ASSERT_TRUE(Zel2ExeBatchOutput(out, sizeof out, "C:\\exe", "clip.vxo"));
  EXPECT_STREQ(out, "C:\\exe\\clip.exe");
  // A video inside an EXE: without its offset the name would be taken for
  // a different one and the run would write over its own input.
  ASSERT_TRUE(Zel2ExeBatchOutput(out, sizeof out, "C:\\exe\\", "show.exe|40960"));
  EXPECT_STREQ(out, "C:\\exe\\New_show.exe");
  // 250 letters, a backslash and clip.exe make 259 characters, too many for 256 bytes.
  EXPECT_FALSE(Zel2ExeBatchOutput(out, sizeof out, std::string(250, 'd').c_str(), "clip.vxo"));

  // Even empty switches give a pair of quotes, so the argument keeps its place on the command
  // line. The leading blank is kept and the trailing ones are dropped.
  EXPECT_EQ(Zel2ExeQuotedSwitches(""), "\"\"");
  EXPECT_EQ(Zel2ExeQuotedSwitches(" /l3  "), "\" /l3\"");
}

}  // namespace
