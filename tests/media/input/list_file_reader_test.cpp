// List files and numbered sequences: the names, frame ranges and answers
// the reader yields for sequence names and list files (comments, empty
// lines, repeats, long lines, the end marker and the start over), the
// digit filler, where a line's switches may start, and list and sequence
// inputs opened and played through GFileOpen and GFileGet: entries of
// mixed kinds and sizes, the play and output rates over a series, and
// folders named like switches.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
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
#include "tests/media/formats/image_kit/image_kit_test_images.h"
#include "tests/media/input/gfile_fixtures.h"
#include "tests/support/wave_test_file.h"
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
    h->list.walk.listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
    ASSERT_NE(h->list.walk.listFile, nullptr);
    EXPECT_EQ(Read(h.get(), c.yields.size()), c.yields) << c.label;
    ZELFileClose(h->list.walk.listFile);
  }
}

TEST_F(ListFile, OverlongLineIsReportedAndNotSplit) {
  const std::string huge(3000, 'w');
  const std::string path = Write("long.lst", huge + "\nnext.raw\n");
  auto h = std::make_unique<SeriesHandle>();
  h->in.callback = &Record;
  h->list.walk.listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
  ASSERT_NE(h->list.walk.listFile, nullptr);
  const std::vector<Yield> got = Read(h.get(), 3);
  EXPECT_EQ(got[0].name.size(), kGFileLineBytes - 1);
  EXPECT_EQ(got[1].name, "next.raw");
  EXPECT_EQ(got[2].name, "");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].kind, GFileMessage::Error);
  ZELFileClose(h->list.walk.listFile);
}

// The sound input's reader of the same names.
std::vector<Yield> ReadSound(SFileHandle* h, size_t count) {
  std::vector<Yield> out;
  for (size_t i = 0; i < count; ++i) {
    char name[kGFileLineBytes];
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

// The same list files through both readers: the same names, sequence
// members and repeats in the same order, the same end, and the same
// messages. Only what /S and /E mean differs (the next test).
TEST_F(ListFile, BothReadersTakeAListFileAlike) {
  const std::string longLine(kGFileLineBytes + 80, 'n');
  const std::string longName = std::string(118, 'm') + "?.raw";
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::pair<std::string, bool>> names;  // with the readers' answer; then the end marker
    size_t errors;                                    // messages each reader sends
  } const cases[] = {
      {"comments and blank lines",
       "# head /Q9\n\n  a.raw  \n\t\n# mid /L5\nb.raw\n",
       {{"a.raw", false}, {"b.raw", false}},
       0},
      {"/S and /E on plain lines",
       "a.raw /S10 /E20\nb.raw /E5\n/S3 c.raw\n",
       {{"a.raw", false}, {"b.raw", false}, {"c.raw", false}},
       0},
      {"/L repeats",
       "a.raw /L3\nb.raw /L1\nc.raw /L0\n",
       {{"a.raw", false}, {"a.raw", true}, {"a.raw", true}, {"b.raw", false}, {"c.raw", false}},
       0},
      {"sequences up and down",
       "s??.raw*3-5\nt?.raw*9-7 /L2\n",
       {{"s03.raw", true}, {"s04.raw", true}, {"s05.raw", true}, {"t9.raw", true}, {"t8.raw", true}, {"t7.raw", true}},
       0},
      {"a sequence's /S and /E", "s??.raw*1-9 /S2 /E3\n", {{"s02.raw", true}, {"s03.raw", true}}, 0},
      {"a sequence's /S0 and /E0 are none",
       "s??.raw*5-7 /E0\nx?.raw*5-6 /S0\n",
       {{"s05.raw", true}, {"s06.raw", true}, {"s07.raw", true}, {"x5.raw", true}, {"x6.raw", true}},
       0},
      {"a line too long is one name",
       longLine + "\nz.raw\n",
       {{std::string(kGFileLineBytes - 1, 'n'), false}, {"z.raw", false}},
       1},
      {"member names too long to open",
       longName + "*999999-1000000\n",
       {{std::string(118, 'm') + "999999.raw", true}, {std::string(118, 'm') + "1000000.raw", true}},
       0},
      {"an unknown switch ends the series", "a.raw\nb.raw /Q5\nc.raw\n", {{"a.raw", false}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Yield> want;
    for (const auto& [name, answer] : c.names) want.push_back({name, 0, 0, answer});
    want.push_back({"", 0, 0, false});
    const std::string path = Write("alike.lst", c.text);

    Messages().clear();
    auto pictures = std::make_unique<SeriesHandle>();
    pictures->in.callback = &Record;
    pictures->list.walk.listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
    ASSERT_NE(pictures->list.walk.listFile, nullptr);
    std::vector<Yield> got = Read(pictures.get(), want.size());
    ZELFileClose(pictures->list.walk.listFile);
    const std::vector<Message> picturesSaid = Messages();

    Messages().clear();
    auto sound = std::make_unique<SFileHandle>();
    sound->callback = &Record;
    sound->walk.listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
    ASSERT_NE(sound->walk.listFile, nullptr);
    std::vector<Yield> heard = ReadSound(sound.get(), want.size());
    ZELFileClose(sound->walk.listFile);

    // The names alike; the ranges are each reader's own.
    for (auto* yields : {&got, &heard})
      for (Yield& y : *yields) y.first = y.last = 0;
    EXPECT_EQ(got, want) << "pictures";
    EXPECT_EQ(heard, want) << "sound";
    EXPECT_EQ(picturesSaid.size(), c.errors);
    ASSERT_EQ(Messages().size(), picturesSaid.size());
    for (size_t i = 0; i < picturesSaid.size(); ++i) {
      EXPECT_EQ(Messages()[i].kind, GFileMessage::Error);
      EXPECT_EQ(Messages()[i].text, picturesSaid[i].text);
    }
  }
}

// What the readers take /S and /E for: frames for the pictures (0, 0 the
// whole input), times for the sound (a frame number with a minus sign, a
// negative value as milliseconds), kept for a line's repeats.
TEST_F(ListFile, EachReaderTakesTheRangeAsItsOwn) {
  const std::string path = Write("ranges.lst", "a.raw /S10 /E20\nb.raw /E5 /L2\nc.raw /S-250\nd.raw /S1\n");
  auto pictures = std::make_unique<SeriesHandle>();
  pictures->list.walk.listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
  ASSERT_NE(pictures->list.walk.listFile, nullptr);
  EXPECT_EQ(Read(pictures.get(), 6), (std::vector<Yield>{{"a.raw", 10, 20, false},
                                                         {"b.raw", 1, 5, false},
                                                         {"b.raw", 1, 5, true},
                                                         {"c.raw", uint32_t(-250), 0x3FFFFFFF, false},
                                                         {"d.raw", 0, 0, false},
                                                         {"", 0, 0, false}}));
  ZELFileClose(pictures->list.walk.listFile);
  auto sound = std::make_unique<SFileHandle>();
  sound->walk.listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
  ASSERT_NE(sound->walk.listFile, nullptr);
  EXPECT_EQ(ReadSound(sound.get(), 6), (std::vector<Yield>{{"a.raw", uint32_t(-10), uint32_t(-20), false},
                                                           {"b.raw", 0, uint32_t(-5), false},
                                                           {"b.raw", 0, uint32_t(-5), true},
                                                           {"c.raw", 250, 0, false},
                                                           {"d.raw", uint32_t(-1), 0, false},
                                                           {"", 0, 0, false}}));
  ZELFileClose(sound->walk.listFile);
}

// /S, /E and /L start only where a switch can: at the start of the line or
// after a blank, or glued to the switch before them. A '/' inside a name is
// a path separator, so folders named like switches ("s01", "e5", "l2") stay
// in the names, in both readers.
TEST_F(ListFile, SwitchesStartOnlyWhereASwitchCan) {
  struct Case {
    const char* line;
    std::vector<Yield> yields;  // of the picture reader; the sound reader gives the same names
  } sequences[] = {
      {"/data/s01/pic??.bmp*1-2", {{"/data/s01/pic01.bmp", 0, 0, true}, {"/data/s01/pic02.bmp", 0, 0, true}}},
      {"/data/e5/pic??.bmp*1-2", {{"/data/e5/pic01.bmp", 0, 0, true}, {"/data/e5/pic02.bmp", 0, 0, true}}},
      {"/data/shots/pic??.bmp*1-2", {{"/data/shots/pic01.bmp", 0, 0, true}, {"/data/shots/pic02.bmp", 0, 0, true}}},
      {"s01/pic??.bmp*1-2", {{"s01/pic01.bmp", 0, 0, true}, {"s01/pic02.bmp", 0, 0, true}}},
      {"/l3/e7/pic??.bmp*1-2", {{"/l3/e7/pic01.bmp", 0, 0, true}, {"/l3/e7/pic02.bmp", 0, 0, true}}},
      {"C:/clips/s01/pic??.bmp*1-2", {{"C:/clips/s01/pic01.bmp", 0, 0, true}, {"C:/clips/s01/pic02.bmp", 0, 0, true}}},
      {"/data/s01/pic??.bmp*1-4 /S2 /E3", {{"/data/s01/pic02.bmp", 0, 0, true}, {"/data/s01/pic03.bmp", 0, 0, true}}},
      {"/data/s01/pic??.bmp*1-4 /S2/E3", {{"/data/s01/pic02.bmp", 0, 0, true}, {"/data/s01/pic03.bmp", 0, 0, true}}},
      {"/data/e5/pic??.bmp*1-4\t/e3 /s2", {{"/data/e5/pic02.bmp", 0, 0, true}, {"/data/e5/pic03.bmp", 0, 0, true}}},
  };
  for (const Case& c : sequences) {
    SCOPED_TRACE(c.line);
    auto pictures = std::make_unique<SeriesHandle>();
    auto sound = std::make_unique<SFileHandle>();
    std::snprintf(pictures->name, sizeof pictures->name, "%s", c.line);
    std::snprintf(sound->name, sizeof sound->name, "%s", c.line);
    std::vector<Yield> want = c.yields;
    want.push_back({"", 0, 0, false});
    EXPECT_EQ(Read(pictures.get(), want.size()), want);
    EXPECT_EQ(ReadSound(sound.get(), want.size()), want);
  }

  // Lines of a list file as people write them, and names with such folders.
  const std::string text =
      "clip.flc /S10 /E20\n"
      "clip.flc /S10/E20\n"
      "/S10 /E20 clip.flc\n"
      "/data/s01/clip.flc /E20\n"
      "/data/l2/clip.flc /L2\n"
      "/data/e5/s01/clip.flc\n"
      "/data/s01/pic??.bmp*1-2\n";
  const std::vector<Yield> want = {
      {"clip.flc", 10, 20, false},
      {"clip.flc", 10, 20, false},
      {"clip.flc", 10, 20, false},
      {"/data/s01/clip.flc", 1, 20, false},
      {"/data/l2/clip.flc", 0, 0, false},
      {"/data/l2/clip.flc", 0, 0, true},
      {"/data/e5/s01/clip.flc", 0, 0, false},
      {"/data/s01/pic01.bmp", 0, 0, true},
      {"/data/s01/pic02.bmp", 0, 0, true},
      {"", 0, 0, false},
  };
  const std::string path = Write("folders.lst", text);
  auto pictures = std::make_unique<SeriesHandle>();
  pictures->list.walk.listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
  ASSERT_NE(pictures->list.walk.listFile, nullptr);
  EXPECT_EQ(Read(pictures.get(), want.size()), want);
  ZELFileClose(pictures->list.walk.listFile);
  auto sound = std::make_unique<SFileHandle>();
  sound->walk.listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
  ASSERT_NE(sound->walk.listFile, nullptr);
  std::vector<std::string> names, wantNames;
  for (const Yield& y : ReadSound(sound.get(), want.size())) names.push_back(y.name);
  for (const Yield& y : want) wantNames.push_back(y.name);
  EXPECT_EQ(names, wantNames);
  ZELFileClose(sound->walk.listFile);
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

// A 4x4 8-bit still whose every pixel is value, over a grey palette.
void WriteStill(const std::string& path, uint8_t value) {
  kit_test::OwnedImage image(4, 4, 8);
  for (uint32_t i = 0; i < 256; ++i) image.d.palette[i] = ImagePaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  image.d.colourCount = 256;
  for (uint32_t y = 0; y < 4; ++y) std::memset(image.Px(0, y), value, 4);
  ASSERT_EQ(ImageBmpSave(path.c_str(), &image.d, 0), kImageOk) << path;
}

// Opens with 8-bit output in the input's own palette, so the output
// pixels are the inputs' values.
GFileHandle* OpenAtRates(const std::string& name, uint32_t playNum, uint32_t playDen, uint32_t outNum, uint32_t outDen,
                         uint32_t firstFrame = 0) {
  return GFileOpen(name.c_str(), 1, playNum, playDen, outNum, outDen, 0, 0, 0, 0, 0, 0, firstFrame, 0, 0, 0, 256, 0, 0,
                   2, nullptr, nullptr, &Record);
}

// The values shown: each of count values from first, times times over.
std::vector<int> Each(int first, int count, int times) {
  std::vector<int> v;
  for (int k = 0; k < count; ++k) v.insert(v.end(), size_t(times), first + k);
  return v;
}

// /F and /A mean for a sequence or a list what they mean for one file: the
// entries' frames at the play rate are stepped to the output rate once,
// over the whole series, so stills are left out at a lower output rate
// as the frames of one file are.
TEST_F(ListFile, PlayAndOutputRatesCountOnceOverSeries) {
  for (int k = 1; k <= 12; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "pic%02d.bmp", k);
    WriteStill(folder_.Path(name), uint8_t(10 + k));
  }
  // Frame f of the FLC shows f at its first pixel; 2 frames at 25 frames/s.
  ASSERT_TRUE(MakeFlc(folder_.Path("clip.flc"), 4, 4, 2, -4000));
  const std::string two = folder_.Path("pic??.bmp*1-2"), twelve = folder_.Path("pic??.bmp*1-12");
  const std::string twoList = Write("two.lst", folder_.Path("pic01.bmp") + "\n" + folder_.Path("pic02.bmp") + "\n");
  const std::string clipList = Write("clip.lst", folder_.Path("clip.flc") + "\n");
  // An FLC at 25 frames/s and two stills at 15 frames/s.
  const std::string mixedList = Write("mixed.lst", folder_.Path("clip.flc") + "\n" + folder_.Path("pic01.bmp") + "\n" +
                                                       folder_.Path("pic02.bmp") + "\n");
  const std::string still = folder_.Path("pic01.bmp"), clip = folder_.Path("clip.flc");
  struct Case {
    const char* label;
    std::string input;
    uint32_t playNum, playDen, outNum, outDen;  // /F and /A, 0 when not given
    uint32_t firstFrame;
    uint32_t frames, rateNum, rateDen;
    double seconds;
    std::vector<int> shown;
  } cases[] = {
      {"two stills /F1 /A2", two, 1, 1, 2, 1, 0, 4, 2, 1, 2.0, {11, 11, 12, 12}},
      {"a list of two stills /F1 /A2", twoList, 1, 1, 2, 1, 0, 4, 2, 1, 2.0, {11, 11, 12, 12}},
      {"two stills /F2 /A4", two, 2, 1, 4, 1, 0, 4, 4, 1, 1.0, {11, 11, 12, 12}},
      {"a list of two stills /F2 /A4", twoList, 2, 1, 4, 1, 0, 4, 4, 1, 1.0, {11, 11, 12, 12}},
      {"two stills /A30", two, 0, 0, 30, 1, 0, 4, 30, 1, 4 / 30.0, {11, 11, 12, 12}},
      {"two stills /F1", two, 1, 1, 0, 0, 0, 2, 1, 1, 2.0, {11, 12}},
      {"two stills", two, 0, 0, 0, 0, 0, 2, 15, 1, 2 / 15.0, {11, 12}},
      {"twelve stills /F1 /A25", twelve, 1, 1, 25, 1, 0, 300, 25, 1, 12.0, Each(11, 12, 25)},
      {"twelve stills /F25 /A12.5", twelve, 25, 1, 25, 2, 0, 6, 25, 2, 0.48, {11, 13, 15, 17, 19, 21}},
      {"one still /F1 /A2", still, 1, 1, 2, 1, 0, 2, 2, 1, 1.0, {11, 11}},
      {"an FLC /F1 /A2", clip, 1, 1, 2, 1, 0, 4, 2, 1, 2.0, {0, 0, 1, 1}},
      {"a list of the FLC /F1 /A2", clipList, 1, 1, 2, 1, 0, 4, 2, 1, 2.0, {0, 0, 1, 1}},
      {"an FLC /F50 /A25", clip, 50, 1, 25, 1, 0, 1, 25, 1, 0.04, {0}},
      {"a list of the FLC /F50 /A25", clipList, 50, 1, 25, 1, 0, 1, 25, 1, 0.04, {0}},
      // Entries of different rates each keep their own time: the FLC's 2
      // frames last 2/25 s, each still 1/15 s.
      {"a list of an FLC and two stills /A75", mixedList, 0, 0, 75, 1, 0, 16, 75, 1, 16 / 75.0,
       {0, 0, 0, 1, 1, 1, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12}},
      {"a list of an FLC and two stills /F5 /A10", mixedList, 5, 1, 10, 1, 0, 8, 10, 1, 0.8,
       {0, 0, 1, 1, 11, 11, 12, 12}},
      {"a list of an FLC and two stills", mixedList, 0, 0, 0, 0, 0, 4, 25, 1, 0.16, {0, 1, 11, 12}},
      // The range counts the input's frames, before the output rate.
      {"two stills /F1 /A2 from frame 2", two, 1, 1, 2, 1, 2, 2, 2, 1, 1.0, {12, 12}},
      {"an FLC /F1 /A2 from frame 2", clip, 1, 1, 2, 1, 2, 2, 2, 1, 1.0, {1, 1}},
      {"a list of the FLC /F1 /A2 from frame 2", clipList, 1, 1, 2, 1, 2, 2, 2, 1, 1.0, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GFileHandle* h = OpenAtRates(c.input, c.playNum, c.playDen, c.outNum, c.outDen, c.firstFrame);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->outputFrameCount, c.frames);
    EXPECT_EQ(h->outRateNum, c.rateNum);
    EXPECT_EQ(h->outRateDen, c.rateDen);
    EXPECT_NEAR(double(h->outputFrameCount) * -h->framePeriod / 100000.0, c.seconds, 0.001);
    std::vector<int> shown;
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
      shown.push_back(At(h, 0, 0));
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(h->internals->done, 1u) << "the last frame is the last one counted";
    GFileClose(h);
  }
}

// The folders of the names above on disk: a sequence of stills and one of
// WAVE files in each, opened by name (absolute, with '/' as the separator
// in both builds, and relative) and through a list file holding them all.
TEST_F(ListFile, FoldersNamedLikeSwitchesOpen) {
  namespace fs = std::filesystem;
  const std::string data = folder_.Root() + "/data";
  const char* folders[] = {"s01", "e5", "shots"};
  uint8_t value = 10;
  for (const char* f : folders) {
    fs::create_directories(fs::path(folder_.Root()) / "data" / f);
    for (int k = 1; k <= 2; ++k) {
      WriteStill(data + "/" + f + "/pic0" + std::to_string(k) + ".bmp", value++);
      wavetest::Wave w;
      w.samples.assign(size_t(200 * k), uint8_t(value));
      WriteWholeFile(data + "/" + f + "/snd0" + std::to_string(k) + ".wav", wavetest::Make(w));
    }
  }
  // Each folder's sound: 200 + 400 bytes.
  const uint64_t folderSound = 600;
  struct Case {
    std::string pictures, sound;
    std::vector<int> shown;
    uint64_t soundBytes;
  } cases[] = {
      {data + "/s01/pic??.bmp*1-2", data + "/s01/snd??.wav*1-2", {10, 11}, folderSound},
      {data + "/e5/pic??.bmp*1-2", data + "/e5/snd??.wav*1-2", {12, 13}, folderSound},
      {data + "/shots/pic??.bmp*1-2", data + "/shots/snd??.wav*1-2", {14, 15}, folderSound},
      {"s01/pic??.bmp*1-2", "s01/snd??.wav*1-2", {10, 11}, folderSound},
      {data + "/s01/pic??.bmp*1-2 /S2", data + "/e5/snd??.wav*1-2 /E1", {11}, 200},
      {Write("pictures.lst", data + "/s01/pic??.bmp*1-2\n" + data + "/e5/pic??.bmp*1-2\n" + data +
                                 "/shots/pic??.bmp*1-2\ns01/pic??.bmp*1-2 /E1\n"),
       Write("sound.lst", data + "/s01/snd??.wav*1-2\n" + data + "/e5/snd??.wav*1-2\n" + data +
                              "/shots/snd??.wav*1-2\ns01/snd??.wav*1-2 /E1\n"),
       {10, 11, 12, 13, 14, 15, 10},
       3 * folderSound + 200},
  };
  // Relative names are taken in the current folder.
  struct InFolder {
    fs::path saved = fs::current_path();
    explicit InFolder(const fs::path& p) { fs::current_path(p); }
    ~InFolder() { fs::current_path(saved); }
  } inData(fs::path(folder_.Root()) / "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pictures);
    Messages().clear();
    GFileHandle* h = OpenAtRates(c.pictures, 0, 0, 0, 0);
    for (const Message& m : Messages()) EXPECT_NE(m.kind, GFileMessage::Error) << m.text;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->outputFrameCount, c.shown.size());
    std::vector<int> shown;
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
      shown.push_back(At(h, 0, 0));
    }
    EXPECT_EQ(shown, c.shown);
    GFileClose(h);

    SFileHandle* sound = SFileOpen(c.sound.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, &Record);
    ASSERT_NE(sound, nullptr) << c.sound;
    EXPECT_EQ(sound->total, c.soundBytes);
    SFileClose(sound);
  }
}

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
