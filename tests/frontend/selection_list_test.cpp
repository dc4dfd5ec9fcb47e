// The front end's name helpers: selections, extensions, relative names,
// quoting, proposed output names and the probe's decisions from bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/selection_list.h"
#include "frontend/video_probe.h"

namespace {

// The loop runs its body before testing, so an empty list still gives one empty name. A null
// return from NextSelectionName means the name just stored was the last.
std::vector<std::string> NamesOf(const char* list) {
  std::vector<std::string> names;
  char name[kFrontNameSize];
  const char* at = list;
  do {
    at = NextSelectionName(at, name, sizeof name);
    names.emplace_back(name);
  } while (at != nullptr);
  return names;
}

// Without an opening quote the whole text is one name, inner blanks included; with one, the name
// ends at the closing quote or at the end of the text. The literals are split after \xC4 because
// the hex escape would otherwise take in the letter a that follows.
TEST(FrontNames, NextSelectionNameSplitsTheSelection) {
  const struct {
    const char* list;
    std::vector<std::string> names;
  } cases[] = {
      {"my clip.vxo", {"my clip.vxo"}},
      {"\"a.vxo\" \"b b.vxo\"", {"a.vxo", "b b.vxo"}},
      {"\"\"", {""}},
      {"  \"open.vxo", {"open.vxo"}},
      {"", {""}},
      // Letters from 0x80 up are no blanks: the accented first and last letters stay.
      {"\xC4rger.vx\xE9", {"\xC4rger.vx\xE9"}},
      {"\"\xC4" "a.vxo\" \"b.vxo\xE9\"", {"\xC4" "a.vxo", "b.vxo\xE9"}},
      {"clip.vxo   ", {"clip.vxo"}},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesOf(c.list), c.names) << c.list;
  // The buffer starts as "x" so that the test sees it emptied on a null list.
  char name[8] = "x";
  EXPECT_EQ(NextSelectionName(nullptr, name, sizeof name), nullptr);
  EXPECT_STREQ(name, "");
}

TEST(FrontNames, TooLongNameIsEmptyAndTheRestFollows) {
  // A name too long for the buffer is given as empty, never cut.
  char name[8];
  // Eleven letters cannot fit in 8 bytes. The returned pointer still skips the long name and the
  // blank, and stands on the opening quote of "b", so a caller can go on.
  const char* rest = NextSelectionName("\"abcdefghijk\" \"b\"", name, sizeof name);
  EXPECT_STREQ(name, "");
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(rest, "\"b\"");
  EXPECT_EQ(CountSelectionNames("\"a\" \"b\"  \"c\" "), 3u);
  EXPECT_EQ(CountSelectionNames("one name.vxo"), 1u);
  // Blanks alone count as no names, so a count of 0 tells an empty selection from one name.
  EXPECT_EQ(CountSelectionNames("   "), 0u);
}

TEST(FrontNames, ExtensionsOfTheLastPathPart) {
  // The dot in the folder a.b must not count, and a drive colon ends the folder part just as a
  // backslash does.
  EXPECT_STREQ(FindExtension("C:\\a.b\\clip"), "");
  EXPECT_STREQ(FindExtension("C:\\a\\clip.tar.vxo"), ".vxo");
  EXPECT_STREQ(FindExtension("D:clip"), "");
  // A closing quote and trailing blanks are passed over before the comparison, which ignores case.
  EXPECT_TRUE(ExtensionIs("\"C:\\v\\my list.LsT\"", ".lst"));
  EXPECT_TRUE(ExtensionIs("a.list\" ", ".LIST"));
  EXPECT_FALSE(ExtensionIs("a.lstx", ".LST"));
  const struct {
    const char* name;
    const char* ext;
    const char* result;
  } cases[] = {
      {"C:\\v\\clip.avi", "vxo", "C:\\v\\clip.vxo"},
      {"C:\\v.d\\clip", "vxo", "C:\\v.d\\clip.vxo"},
      {"clip.avi", "", "clip."},
  };
  for (const auto& c : cases) {
    char name[kFrontNameSize];
    strcpy(name, c.name);
    ASSERT_TRUE(ChangeExtension(name, sizeof name, c.ext));
    EXPECT_STREQ(name, c.result);
  }
  // "abc.longer" has 10 characters and needs 11 bytes with its null. The refusal must leave the
  // old name untouched.
  char small[10] = "abc.avi";
  EXPECT_FALSE(ChangeExtension(small, sizeof small, "longer"));
  EXPECT_STREQ(small, "abc.avi");
}

TEST(FrontNames, RelativeNamesAndQuoting) {
  const struct {
    const char* path;
    const char* folder;
    const char* result;
  } cases[] = {
      {"C:\\v\\a.vxo", "c:\\V\\", "a.vxo"},
      {"C:\\v\\a.vxo", "C:\\v", "a.vxo"},
      {"C:\\v\\a.vxo", "C:\\w", "C:\\v\\a.vxo"},
      {"C:a.vxo", "C:", "a.vxo"},
      {"a.vxo", "C:\\v", "a.vxo"},
      {"C:\\v\\sub\\a.vxo /S10", "C:\\v\\", "C:\\v\\sub\\a.vxo /S10"},
  };
  // The folder matches without regard to case and with or without its last backslash. A file in a
  // subfolder keeps its full path, since just the files directly in the folder are shortened.
  for (const auto& c : cases) {
    char dst[kFrontNameSize];
    char* end = MakeNameRelative(dst, sizeof dst, c.path, c.folder);
    EXPECT_STREQ(dst, c.result) << c.path << " in " << c.folder;
    // The returned pointer stands on the terminating null, so a caller can append there.
    EXPECT_EQ(end, dst + strlen(dst));
  }
  char quoted[kFrontNameSize];
  // The result is the length without the null: 7 characters and 2 quotes make 9. In the 8-byte
  // buffer below the same name gives -1 and an empty string.
  EXPECT_EQ(QuoteIfBlank(quoted, sizeof quoted, "a b.vxo"), 9);
  EXPECT_STREQ(quoted, "\"a b.vxo\"");
  EXPECT_EQ(QuoteIfBlank(quoted, sizeof quoted, "ab.vxo"), 6);
  char tiny[8];
  EXPECT_EQ(QuoteIfBlank(tiny, sizeof tiny, "a b.vxo"), -1);
  EXPECT_STREQ(tiny, "");
  char text[] = "\"a.exe|115712\" \"b|7\" c|";
  // Source and target are the same buffer, which works because the text can only shrink. The last
  // bar goes too, although no digits follow it.
  StripCharAndDigits(text, '|', text);
  EXPECT_STREQ(text, "\"a.exe\" \"b\" c");
  EXPECT_TRUE(IsFullPath("C:\\v\\a.vxo"));
  EXPECT_TRUE(IsFullPath("\\\\host\\share\\a.vxo"));
  EXPECT_FALSE(IsFullPath("v\\a.vxo"));
}

TEST(FrontNames, ProposedOutputNames) {
  const struct {
    const char* input;
    int kind;
    const char* output;
  } cases[] = {
      {"C:\\v\\clip.vxo", 0, "C:\\v\\New_clip.vxo"},
      {"C:\\v\\clip.avi", 0, "C:\\v\\clip.vxo"},
      {"C:\\s\\f??.bmp*1-20", 0, "C:\\s\\f.vxo"},
      {"clip.PLK", 1, "New_clip.PLK"},
      {"C:\\v\\clip.vxo", 3, "C:\\v\\clip.avi"},
  };
  for (const auto& c : cases) {
    char name[kFrontNameSize];
    strcpy(name, c.input);
    ASSERT_TRUE(DeriveOutputName(name, sizeof name, c.kind));
    EXPECT_STREQ(name, c.output) << c.input;
  }
  EXPECT_STREQ(OutputKindExtension(14), "scr");
  const char* filter = OutputKindFilter(2);
  EXPECT_STREQ(filter, "List files (*.lst)");
  // The filter holds a description and its patterns as two strings in a row, so the second starts
  // one past the null of the first.
  EXPECT_STREQ(filter + strlen(filter) + 1, "*.lst;*.list");
}

TEST(FrontNames, MultiSelectAndSorting) {
  // The folder comes first, then the names, each with its own null; the literal's implied null
  // adds the empty string that ends the list.
  const char result[] = "C:\\v\0b.vxo\0a b.vxo\0";
  char out[kFrontNameSize];
  ASSERT_TRUE(SelectionFromMultiSelect(out, sizeof out, result, "c:\\V"));
  EXPECT_STREQ(out, "\"b.vxo\" \"a b.vxo\" ");
  ASSERT_TRUE(SelectionFromMultiSelect(out, sizeof out, result, "C:\\w"));
  EXPECT_STREQ(out, "\"C:\\v\\b.vxo\" \"C:\\v\\a b.vxo\" ");
  char small[12];
  EXPECT_FALSE(SelectionFromMultiSelect(small, sizeof small, result, "C:\\w"));
  EXPECT_STREQ(small, "");

  char list[kFrontNameSize] = "\"c.bmp\" \"a.bmp\" \"B.bmp\"";
  // The list is sorted in place, ignoring case. With 3 as the last argument three names are
  // sorted, while the two below stay as they are, without even a trailing blank added.
  ASSERT_TRUE(SortSelectionList(list, sizeof list, list, 3));
  EXPECT_STREQ(list, "\"a.bmp\" \"B.bmp\" \"c.bmp\" ");
  char two[kFrontNameSize] = "\"c.bmp\" \"a.bmp\"";
  ASSERT_TRUE(SortSelectionList(two, sizeof two, two, 3));
  EXPECT_STREQ(two, "\"c.bmp\" \"a.bmp\"");
  EXPECT_EQ(CompareNamesNoCase("abc", "ABC"), 0);
  // Case is folded upwards: '_' is 0x5F, above 'A' at 0x41 but below 'a' at 0x61, so folding
  // downwards would turn the order round.
  EXPECT_GT(CompareNamesNoCase("_", "A"), 0);  // '_' sorts after the upper-case letters
}

TEST(FrontProbe, MagicAndEmbeddedRecord) {
  const struct {
    const char* magic;
    int kind;
  } cases[] = {{"VXOf", 1}, {"VXOi", 1}, {"VXOe", 16}, {"VXOj", 16}, {"PLK2", 2}, {"PLK4", 2}, {"PLK3", 0},
               {"RIFF", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyVideoMagic(reinterpret_cast<const uint8_t*>(c.magic)), c.kind) << c.magic;
  }
  uint32_t offset = 1;
  char switches[256];
  // The digits after the colon are the offset, the tildes at the end are fill and are dropped, and
  // the blank before /L stays with the switches.
  ParseEmbeddedRecord(":115712 /L /F~~~~", &offset, switches, sizeof switches);
  EXPECT_EQ(offset, 115712u);
  EXPECT_STREQ(switches, " /L /F");
  // Without a leading colon the offset must go back to 0, not keep the 115712 of the call before.
  ParseEmbeddedRecord("/L3", &offset, switches, sizeof switches);
  EXPECT_EQ(offset, 0u);
  EXPECT_STREQ(switches, "/L3");
  // The unit 0x4100 has a zero low byte. It is skipped and does not end the text; the tildes stay
  // for ParseEmbeddedRecord to remove.
  const uint16_t units[] = {':', '1', '2', 0x4100, ' ', '/', 'S', '~', '~'};
  char text[64];
  RecordTextFromStringUnits(units, sizeof units / sizeof units[0], text, sizeof text);
  EXPECT_STREQ(text, ":12 /S~~");
  std::string longRecord = ":5 " + std::string(400, 'x');
  // The 400 letters are cut to fit: 255 characters and the null fill the 256 bytes.
  ParseEmbeddedRecord(longRecord.c_str(), &offset, switches, sizeof switches);
  EXPECT_EQ(strlen(switches), 255u);
}

}  // namespace
