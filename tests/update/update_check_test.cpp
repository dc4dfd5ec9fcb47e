// The rules of the periodic new-version suggestion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "update/build_settings.h"
#include "update/update_check.h"

namespace {

std::string Text(const CivilDate& d) {
  char out[16];
  FormatCheckDate(d, out);
  return out;
}

TEST(PlayerUpdateDates, FormatsWithZeroPadding) {
  EXPECT_EQ(Text({2006, 9, 5}), "2006-09-05");
  EXPECT_EQ(Text({2010, 12, 31}), "2010-12-31");
}

TEST(PlayerUpdateDates, TwoMonthsBeforeKeepsTheDayAndCrossesTheYear) {
  const struct {
    CivilDate today;
    const char* expected;
  } cases[] = {
      {{2006, 9, 21}, "2006-07-21"},
      {{2007, 3, 31}, "2007-01-31"},
      {{2007, 1, 31}, "2006-11-31"},  // the day stays even where the date does not exist
      {{2007, 2, 10}, "2006-12-10"},
      {{2007, 4, 30}, "2007-02-30"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(TwoMonthsBefore(c.today)), c.expected) << Text(c.today);
}

TEST(PlayerUpdateDates, SevenDaysBeforeCountsEveryMonthAsThirty) {
  const struct {
    CivilDate today;
    const char* expected;
  } cases[] = {
      {{2006, 9, 22}, "2006-09-15"},
      {{2006, 9, 8}, "2006-09-01"},
      {{2007, 3, 5}, "2007-02-28"},  // day + 23 in the previous month
      {{2007, 3, 7}, "2007-02-30"},
      {{2007, 1, 3}, "2006-12-26"},  // January: December of the year before
      {{2007, 1, 1}, "2006-12-24"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(SevenDaysBefore(c.today)), c.expected) << Text(c.today);
}

TEST(PlayerUpdateDue, AsksOnlyTwoMonthsAfterTheBuildAndOnceAWeek) {
  const struct {
    CivilDate today;
    const char* last;  // null: never checked
    bool due;
  } cases[] = {
      {{2006, 9, 21}, nullptr, false},       // two months earlier is the build date itself
      {{2006, 9, 21}, "2000-01-01", false},
      {{2006, 9, 22}, nullptr, true},        // the default is the build date
      {{2006, 9, 22}, "2006-07-21", true},
      {{2006, 9, 22}, "2006-09-14", true},
      {{2006, 9, 22}, "2006-09-15", false},  // not earlier than seven days before
      {{2006, 9, 22}, "2006-09-22", false},
      {{2007, 1, 5}, "2006-12-28", false},
      {{2007, 1, 5}, "2006-12-27", true},
      {{2007, 2, 3}, "", true},              // an empty setting is earlier than any date
      {{2006, 8, 30}, nullptr, false},
      {{2005, 12, 1}, nullptr, false},       // a clock set before the build never asks
  };
  for (const auto& c : cases)
    EXPECT_EQ(UpdateCheckDue(c.today, c.last), c.due) << Text(c.today) << " last " << (c.last ? c.last : "(none)");
}

TEST(PlayerUpdateAddress, VersionCheckPageNamesTheBuild) {
  char out[256];
  FormatVersionCheckAddress(out, sizeof out, false);
  EXPECT_EQ(std::string(out), std::string(WebSiteBase) + "/scripts/vexover.asp?ver=" + ProgramVersionText);
  FormatVersionCheckAddress(out, sizeof out, true);
  EXPECT_EQ(std::string(out), std::string(WebSiteBase) + "/scripts/vexover.asp?win64&ver=" + ProgramVersionText);
  FormatMakerPageAddress(out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(WebSiteBase) + "?from=vexoplay&ver=" + ProgramVersionText);
  EXPECT_EQ(std::string(WebSiteBase).back() == '/', false);
}

TEST(PlayerUpdateAddress, SmallBuffersAreCutAndTerminated) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  FormatVersionCheckAddress(out, sizeof out, true);
  EXPECT_EQ(std::string(out), std::string(WebSiteBase).substr(0, 7));
  FormatMakerPageAddress(out, 1);
  EXPECT_EQ(out[0], 0);
  FormatMakerPageAddress(nullptr, 0);  // nothing to write into
}

}  // namespace
