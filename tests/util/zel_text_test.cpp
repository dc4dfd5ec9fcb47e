// Text helpers: numbers, tokens, trimming, names and paths.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scoped_seam.h"
#include "tests/support/scratch_folder.h"
#include "util/zel_text.h"
#include "util/zel_text_test_seams.h"

namespace {

namespace fs = std::filesystem;

// Gives each call its own writable, zero-terminated copy. The 64 bytes beyond kZelTextSize leave
// room for a helper that writes slightly past the limit to show up in the result instead of
// damaging the stack.
struct Text {
  explicit Text(const std::string& s) {
    memset(data, 0, sizeof(data));
    memcpy(data, s.data(), s.size());
  }
  char data[kZelTextSize + 64];
};

TEST(TextNumbers, Cases) {
  char out[64];
  struct Comma {
    uint64_t value;
    const char* text;
  } commas[] = {{1234567, "1,234,567"}, {999, "999"}, {0, "0"}, {1000, "1,000"},
                {18446744073709551615ull, "18,446,744,073,709,551,615"}};
  for (const Comma& c : commas) EXPECT_STREQ(CommaNum(out, c.value), c.text);

  // Units are cut off, not rounded: 59999 gives 59 seconds. From one hour on, seconds are dropped
  // and minutes are shown even when zero. The largest input is 4294967 whole seconds, which is
  // 1193 hours and 167 seconds, hence 2 minutes.
  struct Elapsed {
    uint32_t ms;
    const char* text;
  } times[] = {{1, "1 millisecond"},        {0, "0 milliseconds"},     {999, "999 milliseconds"},
               {1000, "1 second"},          {59999, "59 seconds"},      {61000, "1 minute 1 second"},
               {125000, "2 minutes 5 seconds"}, {3660000, "1 hour 1 minute"}, {7260000, "2 hours 1 minute"},
               {3600000, "1 hour 0 minutes"}, {0xFFFFFFFFu, "1193 hours 2 minutes"}};
  for (const Elapsed& t : times) EXPECT_STREQ(GetElapsedTime(out, t.ms), t.text) << t.ms;

  // The value is printed as signed, so all bits set gives "-1". The return value points at the
  // terminator, two characters in, which lets a caller append there.
  EXPECT_EQ(U32toa(out, 0xFFFFFFFFu), out + 2);
  EXPECT_STREQ(out, "-1");
  U32toa(out, 42);
  EXPECT_STREQ(out, "42");
  // Leading blanks are skipped, reading stops at the first non-digit, and values out of range are
  // clamped to the int32_t limits.
  struct Parse {
    const char* text;
    int32_t value;
  } parses[] = {{"42", 42}, {" -17x", -17}, {"", 0}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
  for (const Parse& p : parses) EXPECT_EQ(atoU32(p.text), p.value) << p.text;
}

TEST(TextTrim, Cases) {
  struct Case {
    const char* in;
    const char* trimmed;
    const char* left;
    const char* unquoted;
  } cases[] = {
      {"  ab  ", "ab", "ab  ", "ab"},
      {"\t\r\n", "", "", ""},
      {"\"a b\"", "\"a b\"", "\"a b\"", "a b"},
      {" \"x", "\"x", "\"x", "\"x"},
      {"\"", "\"", "\"", "\""},
      {"Vidéo\xA0", "Vidéo\xA0", "Vidéo\xA0", "Vidéo\xA0"},  // bytes from 0x80 up are kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Text a(c.in);
    char* last = Trim(a.data);
    EXPECT_STREQ(a.data, c.trimmed);
    // Trim returns the address of the last kept character. When nothing is left that is one byte
    // before the buffer, so the addresses are compared as integers and such a result must not be
    // dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(last), reinterpret_cast<uintptr_t>(a.data) + strlen(c.trimmed) - 1);
    Text b(c.in);
    TrimL(b.data);
    EXPECT_STREQ(b.data, c.left);
    Text d(c.in);
    TrimAscii(d.data);
    EXPECT_STREQ(d.data, c.trimmed);
    Text e(c.in);
    // Blanks are trimmed as well, but quotes go only as a pair: an opening quote alone, or a
    // single quote character, stays.
    RemoveQuotes(e.data);
    EXPECT_STREQ(e.data, c.unquoted);
  }
}

// The unquoted splitter gives quotes no meaning and keeps a comma that follows a blank with its
// token, so "a , b" yields "a ,". The quoted splitter also trims inside the quotes, and an
// unclosed quote takes the whole rest with its quote mark.
TEST(TextTokens, Cases) {
  struct Case {
    const char* line;
    bool quoted;
    const char* token;
    const char* left;
  } cases[] = {
      {"a , b", false, "a ,", "b"},
      {"  first second  ", false, "first", "second  "},
      {"", false, "", ""},
      {"\"a b\" c", false, "\"a", "b\" c"},
      {"\"a b\" c", true, "a b", "c"},
      {"\" spaced \"  next ", true, "spaced", "next"},
      {"\"open rest", true, "\"open rest", ""},
      {"plain  rest ", true, "plain", "rest"},
      {"café.avi x", false, "café.avi", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Text line(c.line);
    char token[kZelTextSize];
    memset(token, '#', sizeof(token));
    if (c.quoted) {
      GetAndRemoveFirstQuoted(token, line.data);
    } else {
      GetAndRemoveFirst(token, line.data);
    }
    EXPECT_STREQ(token, c.token);
    EXPECT_STREQ(line.data, c.left);
  }
}

TEST(TextTokens, LongTokensNeverOverrunTheBuffer) {
  std::string longName(700, 'n');
  for (bool quoted : {false, true}) {
    for (const std::string& s : {longName + " b", "\"" + longName + "\" b"}) {
      SCOPED_TRACE(::testing::Message() << quoted << s.substr(0, 2));
      // Sized for the 700-character name plus its quotes and the second token, rather than by
      // kZelTextSize.
      char line[1024];
      memset(line, 0, sizeof(line));
      memcpy(line, s.data(), s.size());
      char token[kZelTextSize + 16];
      memset(token, '#', sizeof(token));
      if (quoted) {
        GetAndRemoveFirstQuoted(token, line);
      } else {
        GetAndRemoveFirst(token, line);
      }
      for (size_t i = kZelTextSize; i < sizeof(token); ++i) ASSERT_EQ(token[i], '#');
      // A token that does not fit is given as empty but still removed, so the next call continues
      // at "b". For the unquoted splitter with a quoted name only the guard bytes are checked.
      if (quoted || s[0] != '"') {
        EXPECT_STREQ(token, "");
        EXPECT_STREQ(line, "b");
      }
    }
  }
}

TEST(TextCompare, Cases) {
  EXPECT_EQ(CompareNoCase("abc", "ABC"), 0);
  EXPECT_EQ(CompareNoCase("abc", "abd"), -1);
  EXPECT_EQ(CompareNoCase("b", "A"), 1);
  EXPECT_EQ(CompareNoCase("ab", "abc"), -1);
  // 0xE9 is 233 as an unsigned byte and sorts after 'e' at 101; as a signed char it would be
  // negative and sort before it.
  EXPECT_EQ(CompareNoCase("\xE9", "e"), 1);  // bytes compare unsigned
  const char* s = "a/b.c";
  EXPECT_EQ(findchar(s, '.'), s + 3);
  EXPECT_EQ(findchar(s, 'z'), nullptr);
}

TEST(TextNames, ExtensionsAndTempNames) {
  // The offset is that of the last dot, and a dot before the final path separator belongs to a
  // directory. A name that starts with its only dot counts as all extension, at offset 0.
  struct Ext {
    const char* path;
    long at;  // -1: none
  } exts[] = {{"a.avi", 1}, {"dir.v2\\file", -1}, {"dir.v2/file", -1}, {"c:x", -1}, {"x.tar.gz", 5}, {"", -1},
              {".rc", 0}};
  for (const Ext& e : exts) {
    const char* got = HasExtension(e.path);
    EXPECT_EQ(got ? got - e.path : -1, e.at) << e.path;
  }
  char out[kZelTextSize];
  // The number is spelled four bits at a time, lowest first, with 'A' for 0: 0x12 gives 'C', then
  // 'B', then padding.
  EXPECT_STREQ(GetTempName(out, "", "", 0x12), "CBAAAAAA.AAA");
  EXPECT_STREQ(GetTempName(out, "tmp\\", "VX", 0), "tmp\\VXAAAAAA.AAA");
  // The prefix has filled all the places, so no letter of the number shows. The dot takes the
  // ninth place and replaces the 'I' of the prefix.
  EXPECT_STREQ(GetTempName(out, "", "LONGPREFIXNAME", 0xFFFFFFFF), "LONGPREF.XNA");
  EXPECT_STREQ(GetTempName(out, "", nullptr, 0xFEDCBA98), "IJKLMNOP.AAA");
  std::string longDir(kZelTextSize, 'd');
  EXPECT_STREQ(GetTempName(out, longDir.c_str(), "", 1), "");
}

// Blanks are trimmed first. "c:" gets no separator, since that would turn the drive's current
// directory into its root, and an empty name stays empty for a similar reason: a lone separator
// would mean the root.
TEST(TextPaths, AddBackslash) {
  const std::string sep(1, kZelPathSeparator);
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {{" dir ", "dir" + sep}, {"", ""}, {"c:", "c:"}, {"a\\", "a\\"}, {"a/", "a/"}};
  for (const Case& c : cases) {
    Text t(c.in);
    AddBackslash(t.data);
    EXPECT_EQ(std::string(t.data), c.out) << c.in;
  }
  std::string full(kZelTextSize - 1, 'p');
  Text t(full);
  AddBackslash(t.data);
  EXPECT_EQ(strlen(t.data), kZelTextSize - 1);  // no room: unchanged
}

// Provides a scratch folder holding sub/clip.avi with five bytes. The tests change the current
// directory, which belongs to the whole process, so it is saved before each test and put back
// after it.
class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.Root();
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "sub" / "clip.avi") << "12345";
    saved_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(saved_);
  }
  std::string P(const fs::path& rel) const { return (dir_ / rel).string(); }
  ScratchFolder scratch_;
  fs::path dir_;
  fs::path saved_;
};

TEST_F(TextFiles, ExpandAndPieces) {
  fs::current_path(dir_);
  const std::string sep(1, kZelPathSeparator);
  // Read back from the system instead of taken from dir_, because the current directory may be
  // reported in another spelling, for example with links resolved.
  std::string base = fs::current_path().string();
  Text t("sub" + sep + "clip.avi");
  ExpandFileName(t.data);
  EXPECT_EQ(std::string(t.data), base + sep + "sub" + sep + "clip.avi");

  struct Case {
    bool drive, dir, name, ext;
    std::string expect;
  } cases[] = {
      {false, false, true, false, "clip"},
      {false, false, true, true, "clip.avi"},
      {false, false, false, true, ".avi"},
      {true, true, true, true, base + sep + "sub" + sep + "clip.avi"},
      {true, true, false, false, base + sep + "sub" + sep},
  };
  for (const Case& c : cases) {
    // The blanks around the relative name check that it is trimmed and expanded before it is taken
    // apart.
    Text p("  sub" + sep + "clip.avi ");
    GetFilePieces(p.data, c.drive, c.dir, c.name, c.ext);
    std::string got = p.data;
#if defined(_WIN32)
    if (c.drive != c.dir) continue;
#endif
    EXPECT_EQ(got, c.expect);
  }
  // A directory keeps only drive and directory, ending in a separator.
  Text d("sub");
  // All four pieces are requested, yet "sub" is not treated as a file name, because it exists as a
  // directory.
  GetFilePieces(d.data, 1, 1, 1, 1);
  EXPECT_EQ(std::string(d.data), base + sep + "sub" + sep);
  // Names that cannot be expanded stay as they were.
  std::string tooLong(300, 'q');
  Text l(tooLong.substr(0, kZelTextSize - 1));
  ExpandFileName(l.data);
  EXPECT_EQ(std::string(l.data), tooLong.substr(0, kZelTextSize - 1));
#if defined(_WIN32)
  Text drive("c:\\x");
  EXPECT_EQ(GetDrive(drive.data), 'C');
  Text pieces("c:\\a\\b.txt");
  GetFilePieces(pieces.data, 1, 0, 1, 0);
  // Without the directory, the drive and the bare name are joined directly. The comparison ignores
  // case, so either case of the drive letter passes.
  EXPECT_EQ(CompareNoCase(pieces.data, "C:b"), 0) << pieces.data;
#endif
}

// A nonzero second argument makes a successful check stay in the directory. With zero, the text
// and the current directory must both be as before, whether the name is a folder, a file or
// missing.
TEST_F(TextFiles, IsDirectoryChangesNothingUnlessAsked) {
  fs::current_path(dir_);
  fs::path here = fs::current_path();
  Text sub("sub");
  EXPECT_EQ(IsDirectory(sub.data, 0), 1);
  EXPECT_STREQ(sub.data, "sub");
  Text file(P("sub/clip.avi"));
  EXPECT_EQ(IsDirectory(file.data, 0), 0);
  Text missing("nothing here");
  EXPECT_EQ(IsDirectory(missing.data, 0), 0);
  EXPECT_EQ(fs::current_path(), here);
  Text stay("sub");
  EXPECT_EQ(IsDirectory(stay.data, 1), 1);
  EXPECT_EQ(fs::current_path(), here / "sub");
}

#if defined(_WIN32)
// Staying in a folder on another drive keeps the directory the old drive
// had: a name relative to that drive still lands there, not at its root.
TEST_F(TextFiles, IsDirectoryOnAnotherDriveKeepsTheOldDrivesDirectory) {
  fs::current_path(dir_ / "sub");
  const std::string here = fs::current_path().string();
  ASSERT_EQ(here[1], ':');
  // Picks a drive other than the current one. The folder named here has to exist, or the assertion
  // below ends the test.
  Text other((here[0] == 'Z' || here[0] == 'z') ? "C:\\windows" : "Z:\\tmp");
  const char otherDrive = other.data[0];
  ASSERT_EQ(IsDirectory(other.data, 1), 1);
  EXPECT_EQ(fs::current_path().string()[0], otherDrive);
  // A drive letter without a slash after the colon is resolved against the directory remembered
  // for that drive, which is what the next call reads.
  const std::string relative = std::string(1, here[0]) + ":clip.avi";
  char full[MAX_PATH];
  ASSERT_GT(GetFullPathNameA(relative.c_str(), sizeof(full), full, nullptr), 0u);
  EXPECT_EQ(CompareNoCase(full, (here + "\\clip.avi").c_str()), 0) << full;
  // A folder that is not there changes nothing.
  Text missing(std::string(1, here[0]) + ":\\no such folder here");
  EXPECT_EQ(IsDirectory(missing.data, 1), 0);
  EXPECT_EQ(fs::current_path().string()[0], otherDrive);
}
#endif

// The replacement box is a plain function with no state of its own, so its answer and what it was
// asked pass through these globals.
int32_t gAnswer = 0;
int32_t gKind = -1;
std::string gAsked;
// Kind 0 is a plain notice and is answered with 1; the other kinds return gAnswer, which a test
// sets before the call.
int32_t FakeBox(const char* text, const char*, int32_t kind) {
  gAsked = text;
  gKind = kind;
  return kind != 0 ? gAnswer : 1;
}

TEST_F(TextFiles, SizesDuplicatesAndOverwrite) {
  const ScopedSeam box(ZelSetMessageBoxForTest, FakeBox);
  std::string clip = P("sub/clip.avi");
  EXPECT_EQ(zelfilesize(clip.c_str()), 5u);
  // A missing file reports 0, so the size alone does not tell it from an empty one.
  EXPECT_EQ(zelfilesize(P("none").c_str()), 0u);

  // From inside this folder the bare "clip.avi" names the same file as the full path, so the check
  // below passes only if the names are compared after expansion.
  fs::current_path(dir_ / "sub");
  gAsked.clear();
  EXPECT_EQ(CheckForDup("clip.avi", clip.c_str()), 0);
  EXPECT_EQ(gAsked, "Output filename must be different than the input filename.");
  gAsked.clear();
  EXPECT_EQ(CheckForDup("clip.avi", "other.avi"), 1);
  EXPECT_EQ(gAsked, "");

  // A file that does not exist yet may be written without a question, so the text cleared above
  // stays empty.
  EXPECT_EQ(overwrite(P("sub/new.avi").c_str(), 0), 1);
  EXPECT_EQ(gAsked, "");
  gAnswer = 1;
  EXPECT_EQ(overwrite(clip.c_str(), 0), 1);
  EXPECT_EQ(gAsked, "File " + clip + " exists, overwrite?");
  EXPECT_EQ(gKind, 1);  // asked through the status window
  gAnswer = 0;
  // The second argument selects how the question is asked, kind 2 here against kind 1 for zero,
  // and an answer of 0 is passed back as a refusal.
  EXPECT_EQ(overwrite(clip.c_str(), 1), 0);
  EXPECT_EQ(gKind, 2);  // asked through the dialog shell
}

// Blocks start on a 32-byte boundary and are given back through utilfree, which accepts null. A
// request for zero bytes yields null, so there null does not mean that memory ran out.
TEST(TextOther, AllocatorAndPlatformAnswers) {
  void* block = utilmalloc(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
  utilfree(block);
  utilfree(nullptr);
  EXPECT_EQ(utilmalloc(0), nullptr);
  // What "runs under 64-bit Windows" means is fixed per build.
#if defined(_WIN64)
  EXPECT_EQ(is_64bit(), 1);
#elif defined(_WIN32)
  SUCCEED();  // decided by IsWow64Process at run time
#else
  EXPECT_EQ(is_64bit(), 0);
#endif
}

}  // namespace
