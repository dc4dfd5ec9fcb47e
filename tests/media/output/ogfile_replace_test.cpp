// How the output files take their targets' place: at every moment the old
// target or the new one is there whole (stopped just before or just after
// the move, or with a move that fails), a series of stills changes all its
// members or none, and what a stopped write left behind is removed by the
// next write of the same output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "media/output/ogfile.h"
#include "media/output/ogfile_compress.h"
#include "media/output/ogfile_compress_test_seams.h"
#include "platform/zel_platform.h"
#include "platform/zel_platform_test_seams.h"
#include "tests/media/output/ogfile_fixtures.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/scoped_seam.h"

namespace {

using namespace ogfile_test;

constexpr uint32_t kPalettised = 1;
constexpr uint32_t kTrueColour = 0;

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// What the files held at each step of each move.
struct Moment {
  PlatReplaceStep step;
  std::string from, to;
  bool fromThere;
  std::vector<uint8_t> fromBytes, toBytes;
};
std::vector<Moment>& Moments() {
  static std::vector<Moment> moments;
  return moments;
}
// Moves whose source ends with this fail (empty: none).
std::string& FailingSource() {
  static std::string source;
  return source;
}
bool Watch(PlatReplaceStep step, const char* from, const char* to) {
  Moments().push_back({step, from, to, FileExists(from), ReadWholeFile(from), ReadWholeFile(to)});
  return FailingSource().empty() || !EndsWith(from, FailingSource());
}

class OGFileReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages().clear();
    Moments().clear();
    FailingSource().clear();
  }
  void TearDown() override { FailingSource().clear(); }
  OGFileHandle* Create(const std::string& name, uint32_t frames, uint32_t paletteMode) {
    return OGFileCreate(nullptr, name.c_str(), frames, 15, 1, 13, 7, 16, &Record, OGFileFlags::Overwrite,
                        paletteMode);
  }
  // Writes frames and closes; the close's answer.
  uint64_t Write(const std::string& name, uint32_t frames, uint32_t paletteMode, uint32_t put) {
    OGFileHandle* h = Create(scratch_.Path(name), frames, paletteMode);
    EXPECT_NE(h, nullptr) << name;
    if (!h) return 0;
    for (uint32_t f = 0; f < put; ++f) {
      const Frame8 frame8 = MakeFrame8(13, 7, 16, f);
      const Frame32 frame32 = MakeFrame32(13, 7, 16, f);
      if (paletteMode) OGFilePut(h, frame8.pixels.data(), frame8.palette.data());
      else OGFilePut(h, frame32.pixels.data(), nullptr);
    }
    return OGFileClose(h);
  }
  std::vector<uint8_t> Plant(const std::string& name, uint8_t fill) {
    const std::vector<uint8_t> bytes(100 + fill, fill);
    WriteWholeFile(scratch_.Path(name), bytes);
    return bytes;
  }
  ScratchFolder scratch_;
  ScopedSeam<OGFileChooseRoutine> chooser_{OGFileSetChooserForTest, &StoreFrames};
};

struct OutputCase {
  const char* name;
  uint32_t paletteMode;
};
// All nine kinds of output.
const OutputCase kOutputs[] = {
    {"anim.flc", kPalettised}, {"clip.avi", kTrueColour}, {"shot.bmp", kPalettised},
    {"shot.jpg", kTrueColour}, {"shot.tga", kTrueColour}, {"shot.tif", kPalettised},
    {"shot.pcx", kPalettised}, {"shot.gif", kPalettised}, {"shot.png", kTrueColour},
};

TEST_F(OGFileReplace, EveryKindHasTheOldOrTheNewTargetWholeAtEveryMoment) {
  const ScopedSeam watch(PlatSetReplaceWatchForTest, &Watch);
  for (const OutputCase& c : kOutputs) {
    SCOPED_TRACE(c.name);
    Moments().clear();
    const std::vector<uint8_t> old = Plant(c.name, 0x41);
    const uint64_t bytes = Write(c.name, 1, c.paletteMode, 1);
    ASSERT_GT(bytes, 0u);
    const std::vector<uint8_t> written = ReadWholeFile(scratch_.Path(c.name));
    EXPECT_EQ(written.size(), bytes);
    ASSERT_EQ(Moments().size(), 2u);
    // Just before the move: the old target, and the new file whole beside it.
    const Moment& before = Moments()[0];
    EXPECT_EQ(before.step, PlatReplaceStep::Before);
    EXPECT_EQ(before.to, scratch_.Path(c.name));
    EXPECT_EQ(before.from, scratch_.Path(c.name) + ".tmp");
    EXPECT_EQ(before.toBytes, old);
    EXPECT_EQ(before.fromBytes, written);
    // Just after: the new target, nothing beside it.
    const Moment& after = Moments()[1];
    EXPECT_EQ(after.step, PlatReplaceStep::After);
    EXPECT_EQ(after.toBytes, written);
    EXPECT_FALSE(after.fromThere);
    EXPECT_EQ(Listing(FolderOf(scratch_)), std::set<std::string>{c.name});
    std::filesystem::remove(scratch_.Path(c.name));
  }
}

TEST_F(OGFileReplace, AMoveThatFailsLeavesTheOldTargetAndNoTemporaryFile) {
  const ScopedSeam watch(PlatSetReplaceWatchForTest, &Watch);
  FailingSource() = ".tmp";
  for (const OutputCase& c : kOutputs) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> old = Plant(c.name, 0x42);
    EXPECT_EQ(Write(c.name, 1, c.paletteMode, 1), 0u);
    EXPECT_EQ(ReadWholeFile(scratch_.Path(c.name)), old);
    EXPECT_EQ(Listing(FolderOf(scratch_)), std::set<std::string>{c.name});
    std::filesystem::remove(scratch_.Path(c.name));
  }
}

// A target without write permission is kept as it was (on POSIX also
// when the process runs as root), with nothing left beside it.
TEST_F(OGFileReplace, AWriteProtectedTargetKeepsItsOldFile) {
  namespace fs = std::filesystem;
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  for (const OutputCase& c : kOutputs) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> old = Plant(c.name, 0x44);
    fs::permissions(scratch_.Path(c.name), write, fs::perm_options::remove);
    EXPECT_EQ(Write(c.name, 1, c.paletteMode, 1), 0u);
    EXPECT_EQ(ReadWholeFile(scratch_.Path(c.name)), old);
    EXPECT_EQ(Listing(FolderOf(scratch_)), std::set<std::string>{c.name});
    fs::permissions(scratch_.Path(c.name), write, fs::perm_options::add);
    fs::remove(scratch_.Path(c.name));
  }
  // A series with a write-protected member changes no member.
  std::vector<std::vector<uint8_t>> old;
  for (const char* member : {"out0.bmp", "out1.bmp", "out2.bmp"}) old.push_back(Plant(member, 0x45));
  fs::permissions(scratch_.Path("out1.bmp"), write, fs::perm_options::remove);
  EXPECT_EQ(Write("out.bmp", 3, kPalettised, 3), 0u);
  EXPECT_EQ(ReadWholeFile(scratch_.Path("out0.bmp")), old[0]);
  EXPECT_EQ(ReadWholeFile(scratch_.Path("out1.bmp")), old[1]);
  EXPECT_EQ(ReadWholeFile(scratch_.Path("out2.bmp")), old[2]);
  EXPECT_EQ(Listing(FolderOf(scratch_)), (std::set<std::string>{"out0.bmp", "out1.bmp", "out2.bmp"}));
  fs::permissions(scratch_.Path("out1.bmp"), write, fs::perm_options::add);
}

#if !defined(_WIN32)
// The process really ends at the step: what it leaves on disk is all
// that is left. Then the next write of the same output tidies up.
TEST_F(OGFileReplace, AProcessEndedAtTheMoveLeavesTheOldOrTheNewTarget) {
  struct Stop {
    static bool At(PlatReplaceStep step, const char*, const char*) {
      if ((step == PlatReplaceStep::Before) == (std::getenv("ZEL_TEST_STOP_BEFORE") != nullptr)) _exit(7);
      return true;
    }
  };
  for (const bool stopBefore : {true, false}) {
    for (const OutputCase& c : {kOutputs[0], kOutputs[1], kOutputs[2]}) {
      SCOPED_TRACE(std::string(c.name) + (stopBefore ? " before" : " after"));
      const std::vector<uint8_t> old = Plant(c.name, 0x43);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (stopBefore) setenv("ZEL_TEST_STOP_BEFORE", "1", 1);
        PlatSetReplaceWatchForTest(&Stop::At);
        Write(c.name, 1, c.paletteMode, 1);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 7) << "the child did not reach the move";
      const std::vector<uint8_t> left = ReadWholeFile(scratch_.Path(c.name));
      if (stopBefore) {
        EXPECT_EQ(left, old);
        EXPECT_TRUE(FileExists(scratch_.Path(c.name) + ".tmp"));
      } else {
        EXPECT_NE(left, old);
        EXPECT_GT(left.size(), 0u);
        EXPECT_FALSE(FileExists(scratch_.Path(c.name) + ".tmp"));
      }
      // The next write removes the temporary file the stop left.
      EXPECT_GT(Write(c.name, 1, c.paletteMode, 1), 0u);
      EXPECT_EQ(Listing(FolderOf(scratch_)), std::set<std::string>{c.name});
      std::filesystem::remove(scratch_.Path(c.name));
    }
  }
}
#endif

// ---------------------------------------------------------------- series

// A series of three members over older files, one of which cannot be put
// in place: each member is given as o (an old file is there), - (none is),
// d (a folder is in the target's way) or t (a folder is in the way of its
// temporary file, so the member cannot be written). Whatever fails, no
// member changes and nothing is left beside them.
TEST_F(OGFileReplace, ASeriesThatCannotBeCompletedChangesNoMember) {
  struct Case {
    const char* what;
    const char* members;
    int failingMove;  // the member whose move over its target fails; -1 none
  };
  const Case cases[] = {
      {"folder at the first member", "doo", -1},
      {"folder at the middle member", "odo", -1},
      {"folder at the last member", "ood", -1},
      {"folder at the middle member, no old last member", "od-", -1},
      {"middle member cannot be written", "oto", -1},
      {"first move fails", "ooo", 0},
      {"middle move fails", "o-o", 1},
      {"last move fails", "ooo", 2},
      {"last move fails after a member that was not there", "o-o", 2},
  };
  const ScopedSeam watch(PlatSetReplaceWatchForTest, &Watch);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Moments().clear();
    std::vector<std::vector<uint8_t>> old(3);
    std::set<std::string> expected;
    for (int i = 0; i < 3; ++i) {
      const std::string member = "out" + std::to_string(i) + ".bmp";
      if (c.members[i] != '-') expected.insert(member);
      if (c.members[i] == 'd') std::filesystem::create_directory(scratch_.Path(member));
      if (c.members[i] == 'o' || c.members[i] == 't') old[i] = Plant(member, uint8_t(0x50 + i));
      if (c.members[i] == 't') {
        std::filesystem::create_directory(scratch_.Path(member + ".tmp"));
        expected.insert(member + ".tmp");
      }
    }
    FailingSource() = c.failingMove < 0 ? "" : "out" + std::to_string(c.failingMove) + ".bmp.tmp";
    EXPECT_EQ(Write("out.bmp", 3, kPalettised, 3), 0u);
    for (int i = 0; i < 3; ++i) {
      const std::string member = scratch_.Path("out" + std::to_string(i) + ".bmp");
      SCOPED_TRACE(member);
      switch (c.members[i]) {
        case '-': EXPECT_FALSE(std::filesystem::exists(member)); break;
        case 'd': EXPECT_TRUE(std::filesystem::is_directory(member)); break;
        default: EXPECT_EQ(ReadWholeFile(member), old[i]); break;
      }
    }
    EXPECT_EQ(Listing(FolderOf(scratch_)), expected);
    // Every member had its old file or its new one whole at every move.
    for (const Moment& m : Moments()) {
      SCOPED_TRACE(m.to);
      if (m.step == PlatReplaceStep::Before) {
        EXPECT_TRUE(m.fromThere);
      } else {
        EXPECT_FALSE(m.toBytes.empty());
      }
    }
    for (const std::string& name : Listing(FolderOf(scratch_))) std::filesystem::remove_all(scratch_.Path(name));
  }

  // With nothing in the way the whole series is new, and nothing is left
  // beside it.
  FailingSource().clear();
  Plant("out0.bmp", 0x60);
  Plant("out2.bmp", 0x62);
  EXPECT_GT(Write("out.bmp", 3, kPalettised, 3), 0u);
  for (const char* name : {"out0.bmp", "out1.bmp", "out2.bmp"}) {
    const std::vector<uint8_t> now = ReadWholeFile(scratch_.Path(name));
    ASSERT_GE(now.size(), 2u) << name;
    EXPECT_EQ(std::string(now.begin(), now.begin() + 2), "BM") << name;
  }
  EXPECT_EQ(Listing(FolderOf(scratch_)), (std::set<std::string>{"out0.bmp", "out1.bmp", "out2.bmp"}));
}

// ---------------------------------------------------------------- leftovers

TEST_F(OGFileReplace, LeftoversOfAStoppedWriteAreRemovedByTheNextWrite) {
  struct Case {
    const char* name;
    uint32_t paletteMode, frames, put;
    std::vector<std::string> leftovers;
    std::set<std::string> after;
  };
  const Case cases[] = {
      {"anim.flc", kPalettised, 2, 2, {"anim.flc.tmp"}, {"anim.flc"}},
      {"anim", kPalettised, 2, 2, {"anim.flc.tmp"}, {"anim.flc"}},
      {"clip.avi", kTrueColour, 2, 2, {"clip.avi.tmp", "clip.avi.opt.tmp"}, {"clip.avi"}},
      // Fewer frames than planned: the members never written are tidied
      // too; names of other writes stay.
      {"out.bmp", kPalettised, 12, 2,
       {"out00.bmp.tmp", "out01.bmp.tmp", "out05.bmp.tmp", "out11.bmp.tmp", "out03.bmp.old.tmp", "out.bmp.tmp",
        "out7.bmp.tmp", "outer00.bmp.tmp", "out02.png.tmp"},
       {"out00.bmp", "out01.bmp", "out.bmp.tmp", "out7.bmp.tmp", "outer00.bmp.tmp", "out02.png.tmp"}},
      // However many frames a series plans.
      {"big.bmp", kPalettised, 0xFFFFFFF0u, 1, {"big00003.bmp.tmp", "big123456789.bmp.old.tmp"}, {"big00000.bmp"}},
      {"one.png", kTrueColour, 1, 1, {"one.png.tmp", "one.png.old.tmp"}, {"one.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& leftover : c.leftovers) Plant(leftover, 0x70);
    EXPECT_GT(Write(c.name, c.frames, c.paletteMode, c.put), 0u);
    EXPECT_EQ(Listing(FolderOf(scratch_)), c.after);
    for (const std::string& name : Listing(FolderOf(scratch_))) std::filesystem::remove(scratch_.Path(name));
  }
  // Also when the write ends before it made anything: the user agreed to
  // replace the output, and its leftovers go with it.
  struct Cancel {
    static OGFileChoice Choose(void*, const uint8_t*, uint32_t, uint32_t, uint32_t, const char*,
                               OGFileVideoCoder**) {
      return OGFileChoice::Cancelled;
    }
  };
  const ScopedSeam chooser(OGFileSetChooserForTest, &Cancel::Choose);
  Plant("clip.avi.tmp", 0x71);
  EXPECT_EQ(Create(scratch_.Path("clip.avi"), 2, kTrueColour), nullptr);
  EXPECT_EQ(Listing(FolderOf(scratch_)), std::set<std::string>{});
}

}  // namespace
