// List files as the editor shows, changes and writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/list_file.h"

namespace {

// The folder goes in front of entries without a path, wildcard and frame range included, while an
// entry with its own path passes through. Reading back removes the folder without regard to case
// and keeps switches such as /S10.
TEST(FrontListFile, BareNamesGetTheFolderAndComeBackBare) {
  std::vector<std::string> entries = {"a.bmp", "D:\\x\\b.avi /L2", "f??.bmp*1-20"};
  std::string text = ListFileText(entries, "C:\\v\\");
  EXPECT_EQ(text, "C:\\v\\a.bmp\r\nD:\\x\\b.avi /L2\r\nC:\\v\\f??.bmp*1-20\r\n");
  EXPECT_EQ(ListEntryFromLine("C:\\v\\a.bmp", "C:\\v\\"), "a.bmp");
  EXPECT_EQ(ListEntryFromLine("c:\\V\\a.bmp /S10", "C:\\v\\"), "a.bmp /S10");
  EXPECT_EQ(ListEntryFromLine("D:\\x\\b.avi", "C:\\v\\"), "D:\\x\\b.avi");
}

TEST(FrontListFile, CommentsAndBlankLinesSurviveAResave) {
  const std::vector<std::string> lines = {"# my holiday", "", "   ", "  #indented", "C:\\v\\a.bmp"};
  std::vector<std::string> shown;
  for (const std::string& line : lines) shown.push_back(ListEntryFromLine(line, "C:\\v\\"));
  EXPECT_EQ(shown, (std::vector<std::string>{"# my holiday", "", "   ", "  #indented", "a.bmp"}));
  EXPECT_EQ(ListFileText(shown, "C:\\v\\"), "# my holiday\r\n\r\n   \r\n  #indented\r\nC:\\v\\a.bmp\r\n");
}

TEST(FrontListFile, LongEntriesAreWrittenWhole) {
  std::string name = std::string(300, 'n') + ".bmp";
  EXPECT_EQ(ListFileText({name}, "C:\\v\\"), "C:\\v\\" + name + "\r\n");
}

TEST(FrontListFile, EntrySwitchesReadAndStored) {
  // The switches are read out of order and in lower case; storing puts them in the order S, E, L.
  EntrySwitches values = ReadEntrySwitches("a.bmp /E20 /s10 /L2");
  EXPECT_EQ(values.start, "10");
  EXPECT_EQ(values.end, "20");
  EXPECT_EQ(values.loop, "2");
  EXPECT_EQ(StoreEntrySwitches("a.bmp", {"10", "20", "2"}), "a.bmp /S10 /E20 /L2");
  // Clearing the loop field takes " /L" out; milliseconds keep their minus sign.
  EXPECT_EQ(StoreEntrySwitches("a.bmp /S10 /E20 /L2", {"-500", "20", ""}), "a.bmp /S-500 /E20");
  // A field of blanks counts as cleared, so the old /L4 goes, as do the blanks around the name.
  EXPECT_EQ(StoreEntrySwitches("  a.bmp /L4  ", {"", "", "  "}), "a.bmp");
  EntrySwitches none = ReadEntrySwitches("C:\\v\\a.bmp");
  EXPECT_EQ(none.start + none.end + none.loop, "");
  std::string entry = "a.bmp";
  // The value is cut at 31 characters, so 40 sevens leave 31.
  AppendEntrySwitch('L', std::string(40, '7'), entry);
  EXPECT_EQ(entry, "a.bmp /L" + std::string(31, '7'));
}

TEST(FrontListFile, UntitledName) {
  EXPECT_EQ(UntitledListName("C:\\v"), "C:\\v\\untitled");
  EXPECT_EQ(UntitledListName("C:\\v\\"), "C:\\v\\untitled");
  EXPECT_EQ(UntitledListName(""), "untitled");
}

}  // namespace
