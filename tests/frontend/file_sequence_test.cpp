// Numbered-series detection over a fake set of files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frontend/file_sequence.h"
#include "frontend/selection_list.h"

namespace {

// A folder of files and a count of the existence tests asked.
struct FakeDisk {
  std::set<std::string> files;
  // Mutable because the const Test() hands out a callback that increments it. It counts calls, so
  // asking twice about one name adds two.
  mutable int probes = 0;
  // Adds the names for from..to, both ends included. The format must take exactly one int.
  void AddRange(const char* format, int from, int to) {
    for (int i = from; i <= to; ++i) {
      char name[64];
      snprintf(name, sizeof name, format, i);
      files.insert(name);
    }
  }
  // The callback holds a pointer to this disk, so the disk must outlive it and stay in place.
  FileExistsTest Test() const {
    return [this](const char* name) {
      ++probes;
      return files.count(name) != 0;
    };
  }
};

// Digits fill the question marks from right to left, and the leftmost mark takes whatever is left:
// 12345 in "a?b?c" puts 5 in the last mark and 1234 in the first. Missing digits become zeros, and
// a pattern without marks is copied unchanged.
TEST(FrontSequence, FillDigitsFromTheRight) {
  const struct {
    const char* pattern;
    uint64_t number;
    const char* result;
  } cases[] = {
      {"f??.bmp", 123, "f123.bmp"}, {"f??.bmp", 7, "f07.bmp"},        {"t?_??.tga", 205, "t2_05.tga"},
      {"f?.bmp", 10, "f10.bmp"},    {"a?b?c", 12345, "a1234b5c"},     {"none", 5, "none"},
  };
  for (const auto& c : cases) {
    char out[64];
    ASSERT_TRUE(SequenceFillDigits64(c.pattern, out, sizeof out, c.number));
    EXPECT_STREQ(out, c.result) << c.pattern << " " << c.number;
  }
  // The filled name "f01.bmp" needs 8 bytes with its terminator, so 4 must be refused.
  char small[4];
  EXPECT_FALSE(SequenceFillDigits64("f??.bmp", small, sizeof small, 1));
}

// The range after the star counts the value of the wildcard digits, not the whole number in the
// name: files 10 to 19 become "img001?.bmp*0-9", with the 1 fixed in the pattern. One mark can
// also cover longer numbers, as in "f?.bmp*8-12".
TEST(FrontSequence, DetectsTheSeriesAroundAName) {
  const struct {
    const char* name;
    const char* format;
    int from, to;
    const char* format2;  // a second range, or null
    int from2, to2;
    const char* series;
    int first, last;
  } cases[] = {
      {"img0012.bmp", "img%04i.bmp", 10, 19, nullptr, 0, 0, "img001?.bmp*0-9", 0, 9},
      {"img0007.bmp", "img%04i.bmp", 1, 120, nullptr, 0, 0, "img0???.bmp*1-120", 1, 120},
      {"t2_05.tga", "t2_%02i.tga", 1, 30, nullptr, 0, 0, "t2_??.tga*1-30", 1, 30},
      {"clip5v2.bmp", "clip%iv2.bmp", 4, 6, nullptr, 0, 0, "clip?v2.bmp*4-6", 4, 6},
      {"f9.bmp", "f%i.bmp", 8, 12, nullptr, 0, 0, "f?.bmp*8-12", 8, 12},
      {"img0000.bmp", "img%04i.bmp", 0, 1, nullptr, 0, 0, "img000?.bmp*0-1", 0, 1},
      // A gap ends the series: the unbroken run around the chosen file.
      {"s05.png", "s%02i.png", 3, 7, "s%02i.png", 9, 12, "s0?.png*3-7", 3, 7},
  };
  for (const auto& c : cases) {
    FakeDisk disk;
    disk.AddRange(c.format, c.from, c.to);
    if (c.format2 != nullptr) disk.AddRange(c.format2, c.from2, c.to2);
    char out[128];
    // Starting at -1 shows that a first value of 0 was really written.
    int32_t first = -1, last = -1;
    ASSERT_TRUE(DetectFileSequence(out, sizeof out, &first, &last, c.name, disk.Test())) << c.name;
    EXPECT_STREQ(out, c.series) << c.name;
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
  }
}

TEST(FrontSequence, NoSeriesWithoutDigitsOrNeighbours) {
  FakeDisk disk;
  disk.files = {"clip.bmp", "img0042.bmp", "img0044.bmp"};
  char out[64];
  EXPECT_FALSE(DetectFileSequence(out, sizeof out, nullptr, nullptr, "clip.bmp", disk.Test()));
  // A name without digits is turned down before the disk is asked anything, which also leaves the
  // count at 0 for the next call.
  EXPECT_EQ(disk.probes, 0);
  // Four digits with no neighbour: two probes for each digit count tried,
  // one where the leading digits read 0 (nothing lies below 0).
  EXPECT_FALSE(DetectFileSequence(out, sizeof out, nullptr, nullptr, "img0042.bmp", disk.Test()));
  EXPECT_EQ(disk.probes, 2 + 2 + 1 + 1);
}

TEST(FrontSequence, ProbesAboutOncePerMember) {
  FakeDisk disk;
  disk.AddRange("frame%03i.tga", 1, 50);
  char out[64];
  ASSERT_TRUE(DetectFileSequence(out, sizeof out, nullptr, nullptr, "frame020.tga", disk.Test()));
  // The chosen file itself isn't probed: 49 other members plus the misses at 0 and 51 make 51.
  EXPECT_EQ(disk.probes, 50 + 1);  // every other member once, and one miss at each end (0 exists not)
  EXPECT_STREQ(out, "frame0??.tga*1-50");
}

// Here all four digits become wildcards, so the range 9-11 holds the full file numbers. Listed
// members get a 0xFF byte just after their opening quote.
TEST(FrontSequence, ListVariantPadsAndMarksWholeEntries) {
  FakeDisk disk;
  disk.AddRange("frame_%04i.png", 9, 11);
  char list[kSelectionListSize] = "\"frame_0009.png\" \"xframe_0011.png\" \"frame_0011.png\" ";
  char out[64];
  int32_t first = 0, last = 0;
  ASSERT_TRUE(DetectFileSequenceInList("frame_0010.png", out, sizeof out, &first, &last, list, sizeof list,
                                       disk.Test()));
  EXPECT_STREQ(out, "frame_????.png*9-11");
  EXPECT_EQ(first, 9);
  EXPECT_EQ(last, 11);
  // The entry that only ends in a member's name is left alone.
  EXPECT_STREQ(list, "\"\xFF" "frame_0009.png\" \"xframe_0011.png\" \"\xFF" "frame_0011.png\" ");
}

TEST(FrontSequence, ListVariantStopsMarkingWhenTheBufferIsFull) {
  FakeDisk disk;
  disk.AddRange("a%02i.bmp", 1, 3);
  // Each mark lengthens the text by one byte. The 19 characters and the terminator already fill
  // all 20, yet detection still succeeds and the list stays as it was.
  char list[20] = "\"a02.bmp\" \"a03.bmp\"";  // 19 characters: room for no mark
  char out[64];
  ASSERT_TRUE(DetectFileSequenceInList("a01.bmp", out, sizeof out, nullptr, nullptr, list, sizeof list,
                                       disk.Test()));
  EXPECT_STREQ(list, "\"a02.bmp\" \"a03.bmp\"");
  char roomy[21] = "\"a02.bmp\" \"a03.bmp\"";  // room for one mark
  ASSERT_TRUE(DetectFileSequenceInList("a01.bmp", out, sizeof out, nullptr, nullptr, roomy, sizeof roomy,
                                       disk.Test()));
  // The literal is split after \xFF because a hex escape would otherwise take the following "a02"
  // as more digits.
  EXPECT_STREQ(roomy, "\"\xFF" "a02.bmp\" \"a03.bmp\"");
}

TEST(FrontSequence, YesBlanksTheMarkedEntries) {
  FakeDisk disk;
  disk.AddRange("a%02i.bmp", 1, 3);
  char list[kSelectionListSize] = "\"a02.bmp\" \"a03.bmp\" ";
  char out[64];
  ASSERT_TRUE(DetectFileSequenceInList("a01.bmp", out, sizeof out, nullptr, nullptr, list, sizeof list,
                                       disk.Test()));
  EXPECT_STREQ(out, "a??.bmp*1-3");
  // Blanking puts spaces over the marked entries, so a list whose names were all marked ends up
  // holding nothing but spaces.
  BlankMarkedEntries(list);
  EXPECT_EQ(std::string(list).find_first_not_of(' '), std::string::npos) << list;
  EXPECT_EQ(CountSelectionNames(list), 0u);

  // An unmarked name between two marked ones must survive, and reading must skip the blanks left
  // in front of it.
  char mixed[kSelectionListSize] = "\"\xFFm1.bmp\" \"keep.bmp\" \"\xFFm2.bmp\"";
  BlankMarkedEntries(mixed);
  char name[kFrontNameSize];
  NextSelectionName(mixed, name, sizeof name);
  EXPECT_STREQ(name, "keep.bmp");
  // The count is still 1 after the name was read, so reading doesn't remove it from the list.
  EXPECT_EQ(CountSelectionNames(mixed), 1u);
}

// Pins the exact wording, including the quotes around the name, the range in brackets and the line
// break before the question.
TEST(FrontSequence, QuestionText) {
  char text[512];
  FormatTreatAsSequenceQuestion(text, sizeof text, "a01.bmp", 1, 3);
  EXPECT_STREQ(text,
               "File, \"a01.bmp\", appears to be part of a sequence of files (1 to 3).\nDo you want to treat the "
               "sequence as a single animation?");
}

}  // namespace
