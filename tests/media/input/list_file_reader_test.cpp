// List files and numbered sequences: the names, frame ranges and answers
// the reader yields for sequence names and list files (comments, empty
// lines, repeats, long lines, the end marker and the start over), the
// digit filler, and list and sequence inputs opened and played through
// GFileOpen and GFileGet with entries of mixed kinds and sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "include/zelutil/csfile.h"
#include "media/input/gfile.h"
#include "media/input/gfile_fetch.h"
#include "media/input/gfile_reader.h"
#include "media/input/gfile_test_seams.h"
#include "media/input/list_file_reader.h"
#include "media/sound/sfile.h"
#include "tests/media/input/gfile_fixtures.h"
#include "util/zel_file.h"

using namespace gfile_test;

namespace {

struct Yield {
  std::string name;
  uint32_t first, last;
  bool member;  // the reader's answer
  bool operator==(const Yield& o) const {
    return name == o.name && first == o.first && last == o.last && member == o.member;
  }
};
std::ostream& operator<<(std::ostream& os, const Yield& y) {
  return os << "{" << y.name << " " << y.first << "-" << y.last << (y.member ? " member}" : "}");
}

// A handle as the list input leaves it for the series reader, without an
// open: its internals and the list's state.
struct SeriesHandle : GFileHandle {
  GFileInternals in{};
  ListInput list{};
  SeriesHandle() : GFileHandle{} {
    internals = &in;
    GFileUseReader(this, kGFileListReader, &list);
  }
};

std::vector<Yield> Read(GFileHandle* h, size_t count) {
  std::vector<Yield> out;
  for (size_t i = 0; i < count; ++i) {
    char name[kGFileLineBytes];
    uint32_t first = 7, last = 7;
    const bool member = ListFileNextName(name, h, &first, &last);
    out.push_back({name, first, last, member});
  }
  return out;
}

class ListFile : public ::testing::Test {
 protected:
  void SetUp() override { Messages().clear(); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_.Path(name);
    WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
  }
  std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_.Path(name);
    WriteWholeFile(path, bytes);
    return path;
  }
  ScratchFolder folder_;
};

TEST(SequenceFillDigits, DigitsIntoTheTemplate) {
  struct Case {
    const char* pattern;
    uint32_t value;
    const char* expected;
  } cases[] = {
      {"pic??.bmp", 123, "pic123.bmp"}, {"pic??.bmp", 7, "pic07.bmp"}, {"a?b?c", 42, "a4b2c"},
      {"a?b?c", 1234, "a123b4c"},       {"x????", 0, "x0000"},         {"img?.tga", 4294967295u, "img4294967295.tga"},
  };
  for (const Case& c : cases) {
    char out[kGFileLineBytes];
    ASSERT_TRUE(SequenceFillDigits(c.value, out, c.pattern)) << c.pattern;
    EXPECT_STREQ(out, c.expected) << c.pattern << " " << c.value;
  }
  // Names that would grow past the buffer are refused, not cut.
  const std::string wide = std::string(kGFileLineBytes - 4, 'n') + "?";
  char out[kGFileLineBytes];
  EXPECT_TRUE(SequenceFillDigits(123, out, wide.c_str()));
  EXPECT_FALSE(SequenceFillDigits(12345, out, wide.c_str()));
  EXPECT_STREQ(out, "");
}

TEST_F(ListFile, SequenceNames) {
  struct Case {
    const char* name;
    std::vector<Yield> yields;
  } cases[] = {
      {"img????.tga*5-8",
       {{"img0005.tga", 0, 0, true}, {"img0006.tga", 0, 0, true}, {"img0007.tga", 0, 0, true},
        {"img0008.tga", 0, 0, true}, {"", 0, 0, false}, {"img0005.tga", 0, 0, true}}},
      {"img????.tga*8-5",
       {{"img0008.tga", 0, 0, true}, {"img0007.tga", 0, 0, true}, {"img0006.tga", 0, 0, true},
        {"img0005.tga", 0, 0, true}, {"", 0, 0, false}}},
      {"img????.tga*5-8 /S2 /E3", {{"img0006.tga", 0, 0, true}, {"img0007.tga", 0, 0, true}, {"", 0, 0, false}}},
      {"img??.tga*98-101",
       {{"img98.tga", 0, 0, true}, {"img99.tga", 0, 0, true}, {"img100.tga", 0, 0, true},
        {"img101.tga", 0, 0, true}, {"", 0, 0, false}}},
      // The last member 0 ends the series too.
      {"img?.bmp*0-0", {{"img0.bmp", 0, 0, true}, {"", 0, 0, false}, {"img0.bmp", 0, 0, true}}},
      {"a?.bmp /S3 /E5", {{"a3.bmp", 0, 0, true}, {"a4.bmp", 0, 0, true}, {"a5.bmp", 0, 0, true}, {"", 0, 0, false}}},
      {"plain.bmp", {{"plain.bmp", 0, 0, false}}},
  };
  for (const Case& c : cases) {
    auto h = std::make_unique<SeriesHandle>();
    std::snprintf(h->name, sizeof h->name, "%s", c.name);
    EXPECT_EQ(Read(h.get(), c.yields.size()), c.yields) << c.name;
  }
}

TEST_F(ListFile, ListFiles) {
  const std::string longName(600, 'q');
  struct Case {
    const char* label;
    std::string text;
    std::vector<Yield> yields;
  } cases[] = {
      {"comments, empty lines and ranges",
       "a.raw\n# a comment /L4\n\n  b.raw /S10 /E20  \n",
       {{"a.raw", 0, 0, false}, {"b.raw", 10, 20, false}, {"", 0, 0, false}, {"a.raw", 0, 0, false}}},
      {"/L3 repeats a line three times",
       "clip.raw /L3\r\nnext.raw\r\n",
       {{"clip.raw", 0, 0, false}, {"clip.raw", 0, 0, true}, {"clip.raw", 0, 0, true}, {"next.raw", 0, 0, false},
        {"", 0, 0, false}}},
      {"/L1 and /L0 play once", "one.raw /L1\ntwo.raw /L0",
       {{"one.raw", 0, 0, false}, {"two.raw", 0, 0, false}, {"", 0, 0, false}}},
      {"a sequence line between plain ones", "s??.raw*1-2 /S2\nend.raw /E5\n",
       {{"s02.raw", 0, 0, true}, {"end.raw", 1, 5, false}, {"", 0, 0, false}, {"s02.raw", 0, 0, true}}},
      {"only comments", "#x\n\n#y\n", {{"", 0, 0, false}, {"", 0, 0, false}}},
      {"a line longer than 127 characters stays one name", longName + "\nz.raw\n",
       {{longName, 0, 0, false}, {"z.raw", 0, 0, false}, {"", 0, 0, false}}},
  };
  for (const Case& c : cases) {
    const std::string path = Write("list.lst", c.text);
    auto h = std::make_unique<SeriesHandle>();
    h->list.listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
    ASSERT_NE(h->list.listFile, nullptr);
    EXPECT_EQ(Read(h.get(), c.yields.size()), c.yields) << c.label;
    ZELFileClose(h->list.listFile);
  }
}

TEST_F(ListFile, OverlongLineIsReportedAndNotSplit) {
  const std::string huge(3000, 'w');
  const std::string path = Write("long.lst", huge + "\nnext.raw\n");
  auto h = std::make_unique<SeriesHandle>();
  h->in.callback = &Record;
  h->list.listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
  ASSERT_NE(h->list.listFile, nullptr);
  const std::vector<Yield> got = Read(h.get(), 3);
  EXPECT_EQ(got[0].name.size(), kGFileLineBytes - 1);
  EXPECT_EQ(got[1].name, "next.raw");
  EXPECT_EQ(got[2].name, "");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].kind, GFileMessage::Error);
  ZELFileClose(h->list.listFile);
}

// The sound input's reader of the same names.
std::vector<Yield> ReadSound(SFileHandle* h, size_t count) {
  std::vector<Yield> out;
  for (size_t i = 0; i < count; ++i) {
    char name[kSFileLineBytes];
    int32_t start = 7, end = 7;
    const bool member = SFileListNextName(h, name, &start, &end);
    out.push_back({name, uint32_t(start), uint32_t(end), member});
  }
  return out;
}

// Sequence names give the same members in both readers, whatever numbers
// they carry, and every series ends.
TEST_F(ListFile, BothReadersWalkASequenceAlike) {
  struct Case {
    const char* name;
    std::vector<std::string> members;  // then the end marker
  } cases[] = {
      {"img????.tga*5-8", {"img0005.tga", "img0006.tga", "img0007.tga", "img0008.tga"}},
      {"img????.tga*8-5", {"img0008.tga", "img0007.tga", "img0006.tga", "img0005.tga"}},
      {"img??.tga*98-101", {"img98.tga", "img99.tga", "img100.tga", "img101.tga"}},
      {"x?.wav*0-0", {"x0.wav"}},
      {"x?.wav*0", {"x0.wav", "x1.wav", "x2.wav"}},  // counts on: the first three only
      {"x?.wav*4294967295-4294967295", {"x4294967295.wav"}},
      {"x?.wav*99999999999999999999", {"x4294967295.wav"}},
      {"x?.wav*4294967296", {"x4294967295.wav"}},
      {"x??.wav*4294967290 /S3 /E4", {"x4294967292.wav", "x4294967293.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pictures = std::make_unique<SeriesHandle>();
    auto sound = std::make_unique<SFileHandle>();
    std::snprintf(pictures->name, sizeof pictures->name, "%s", c.name);
    std::snprintf(sound->name, sizeof sound->name, "%s", c.name);
    const bool open = c.members.size() < 3;  // the open-ended case is only read in part
    std::vector<Yield> want;
    for (const std::string& m : c.members) want.push_back({m, 0, 0, true});
    if (open) want.push_back({"", 0, 0, false});
    EXPECT_EQ(Read(pictures.get(), want.size()), want);
    EXPECT_EQ(ReadSound(sound.get(), want.size()), want);
    if (open) {
      // After the end marker both start over.
      EXPECT_EQ(Read(pictures.get(), 1)[0].name, c.members[0]);
      EXPECT_EQ(ReadSound(sound.get(), 1)[0].name, c.members[0]);
    }
  }
}

// Such names with no member on disk fail at once in every open.
TEST_F(ListFile, SequencesOfMissingMembersFailPromptly) {
  for (const char* tail : {"x?.wav*0-0", "x?.wav*4294967295-4294967295", "x?.wav*99999999999999999999"}) {
    const std::string name = folder_.Path(tail);
    SCOPED_TRACE(name);
    Messages().clear();
    EXPECT_EQ(SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, &Record), nullptr);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().text, "No files in the list file.");
    EXPECT_EQ(CSFileOpen(name.c_str(), 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &Record), nullptr);
    EXPECT_EQ(OpenPlain(name), nullptr);
  }
}

// A RAWB file whose every pixel of frame f is value + f.
std::vector<uint8_t> Filled(uint32_t frames, uint32_t width, uint32_t height, uint8_t value) {
  std::vector<uint8_t> b = MakeRawb(frames, width, height, 4000, false);
  for (uint32_t f = 0; f < frames; ++f) {
    if (f == 0) {
      PutLittle32(b, 0);
      for (int i = 0; i < 768; ++i) b.push_back(uint8_t(i / 3));
    }
    PutLittle32(b, 1);
    b.insert(b.end(), size_t(width) * height, uint8_t(value + f));
  }
  return b;
}

uint8_t At(const GFileHandle* h, uint32_t x, uint32_t y) { return h->outputBuffer[size_t(y) * h->outputPitch + x]; }

TEST_F(ListFile, ListInputOfMixedKindsAndSizes) {
  const uint64_t live = MemGetStats().liveBlocks;
  const std::string flc = folder_.Path("wide.flc");
  ASSERT_TRUE(MakeFlc(flc, 16, 8, 2, -4000));
  VexoClip clip;
  clip.width = 8;
  clip.height = 8;
  clip.frames = 2;
  clip.rateNum = 25;
  const std::string vxo = folder_.Path("clip.vxo");
  ASSERT_TRUE(MakeVexo(vxo, clip));
  WriteBytes("small.raw", Filled(2, 4, 4, 100));
  const std::string list = Write("mixed.lst", flc + "\n" + folder_.Path("small.raw") + "\n" + vxo + "\n");
  GFileHandle* h = GFileOpen(list.c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 2, nullptr,
                             nullptr, &Record);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, uint32_t(kGFileList));
  EXPECT_STREQ(h->kindText, "List");
  EXPECT_EQ(h->sourceWidth, 16u);
  EXPECT_EQ(h->sourceHeight, 8u);
  EXPECT_EQ(h->sourceDepth, 32u) << "the deepest entry";
  EXPECT_EQ(h->frameCount, 6u);
  EXPECT_EQ(h->sourceRateNum, 25u);
  size_t opening = 0;
  for (const Message& m : Messages()) opening += m.text.rfind("Opening ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(opening, 4u) << "each entry and the end of the series";

  // The FLC's pixel i of frame f is i + f; the RAWB's every pixel is 100 + f.
  ASSERT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
  EXPECT_EQ(At(h, 15, 7), uint8_t(7 * 16 + 15));
  ASSERT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
  EXPECT_EQ(At(h, 15, 7), uint8_t(7 * 16 + 15 + 1));
  ASSERT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
  EXPECT_EQ(At(h, 0, 0), 100);
  EXPECT_EQ(At(h, 3, 3), 100);
  EXPECT_EQ(At(h, 15, 7), 0) << "the larger entry before leaves nothing outside the smaller one";
  EXPECT_EQ(At(h, 4, 0), 0);
  ASSERT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
  EXPECT_EQ(At(h, 0, 0), 101);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
  EXPECT_EQ(h->internals->done, 1u);

  // Reset plays the series from its first entry again.
  GFileReset(h);
  ASSERT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
  EXPECT_EQ(At(h, 15, 7), uint8_t(7 * 16 + 15));
  GFileClose(h);

  // A range that starts inside the second entry skips the first whole.
  h = GFileOpen(list.c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 256, 0, 0, 2, nullptr, nullptr, &Record);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->frameCount, 3u);
  ASSERT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
  EXPECT_EQ(At(h, 0, 0), 101);
  GFileClose(h);
  EXPECT_EQ(MemGetStats().liveBlocks, live);
}

TEST_F(ListFile, SequenceInputAndItsFailures) {
  for (uint8_t k = 1; k <= 3; ++k) WriteBytes("seq000" + std::to_string(k) + ".raw", Filled(1, 4, 4, uint8_t(10 * k)));
  WriteBytes("z0.raw", Filled(1, 4, 4, 9));
  struct Case {
    std::string name;
    std::vector<int> shown;
  } cases[] = {
      {folder_.Path("seq????.raw*1-3"), {10, 20, 30, 30}},
      {folder_.Path("seq????.raw*3-1"), {30, 20, 10}},
      {folder_.Path("z?.raw*0-0"), {9, 9}},
  };
  for (const Case& c : cases) {
    GFileHandle* h = GFileOpen(c.name.c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 2, nullptr,
                               nullptr, &Record);
    ASSERT_NE(h, nullptr) << c.name;
    std::vector<int> shown;
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
      shown.push_back(At(h, 0, 0));
    }
    EXPECT_EQ(shown, c.shown) << c.name;
    GFileClose(h);
  }

  // Failures: a list of only comments, and an entry that doesn't open.
  const std::string empty = Write("empty.lst", "# nothing\n\n");
  Messages().clear();
  EXPECT_EQ(OpenPlain(empty), nullptr);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages().back().text, "No files in the list file.");
  EXPECT_EQ(Messages().back().kind, GFileMessage::Error);

  const std::string missing = folder_.Path("missing.raw");
  const std::string broken = Write("broken.lst", folder_.Path("seq0001.raw") + "\n" + missing + "\n");
  Messages().clear();
  EXPECT_EQ(OpenPlain(broken), nullptr);
  EXPECT_EQ(Messages().back().text, "Error opening: " + missing);
}

// /L values that do not fit, or would make an open take as long as the
// list plays: the plays are counted, so an open reads each line once.
TEST_F(ListFile, RepeatCountsAreCountedNotOpened) {
  WriteBytes("one.raw", Filled(1, 4, 4, 50));
  WriteBytes("two.raw", Filled(2, 4, 4, 60));
  static int opens = 0;
  GFileSetProbeTraceForTest([](const char* step) { opens += std::strcmp(step, "RAWB") == 0 ? 1 : 0; });
  const std::string one = folder_.Path("one.raw"), two = folder_.Path("two.raw");
  struct Case {
    const char* label;
    std::string text;
    uint32_t frames;      // of the whole list, held to 0xFFFFFFFE
    uint32_t firstFrame;  // the range asked for
    std::vector<int> shown;
  } cases[] = {
      {"a negative /L plays once", one + " /L-2147483648\n" + two + "\n", 3, 0, {50, 60, 61}},
      {"/L2147483647", one + " /L2147483647\n", 2147483647u, 0, {50, 50}},
      {"two billion plays of two frames", two + " /L2000000000\n", 4000000000u, 0, {60, 61, 60}},
      {"past what the counters hold", two + " /L2147483647\n", 0xFFFFFFFEu, 0, {60, 61}},
      {"a range that starts deep in the repeats", two + " /L1000000\n", 2000000, 2000, {61, 60, 61}},
      {"a range that starts in the line after", one + " /L1000000\n" + two + "\n", 1000002, 1000001, {60, 61}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string list = Write("loops.lst", c.text);
    opens = 0;
    GFileHandle* h = GFileOpen(list.c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.firstFrame, 0, 0, 0, 256, 0, 0, 2,
                               nullptr, nullptr, &Record);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->totalFrames, c.frames);
    std::vector<int> shown;
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
      shown.push_back(At(h, 0, 0));
    }
    EXPECT_EQ(shown, c.shown);
    GFileClose(h);
    EXPECT_LT(opens, 20) << "an open per line and per frame, not per repeat";
  }
  GFileSetProbeTraceForTest(nullptr);
}

// A switch no reader knows makes the list line an error, as on a tool's
// command line; a '/' inside a name is no switch.
TEST_F(ListFile, UnknownSwitchesAreRefusedWithTheirLine) {
  WriteBytes("one.raw", Filled(1, 4, 4, 50));
  const std::string one = folder_.Path("one.raw");
  const std::string line = one + " /Q5";
  auto errors = [] {
    std::vector<std::string> texts;
    for (const Message& m : Messages())
      if (m.kind == GFileMessage::Error) texts.push_back(m.text);
    return texts;
  };
  Messages().clear();
  EXPECT_EQ(OpenPlain(Write("q.lst", one + "\n" + line + "\n")), nullptr);
  EXPECT_EQ(errors(), std::vector<std::string>{"Unknown switch /Q5 in the list file line \"" + line +
                                               "\" (a line takes only /S, /E and /L)."});
  // A switch whose value is not a number is not taken either.
  Messages().clear();
  EXPECT_EQ(OpenPlain(Write("s.lst", one + " /Sx\n")), nullptr);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].rfind("Unknown switch /Sx ", 0), 0u);
  // Comments may say anything.
  Messages().clear();
  GFileHandle* h = OpenPlain(Write("c.lst", "# /Q5\n" + one + " /S1 /E1 /L2\n"));
  for (const Message& m : Messages()) EXPECT_NE(m.kind, GFileMessage::Error) << m.text;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->totalFrames, 2u);
  GFileClose(h);
}

}  // namespace
