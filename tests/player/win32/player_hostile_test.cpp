// zel-test: programs
// vexoplay.exe on damaged files with sound, run the way a user runs it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/player/win32/player_driver.h"
#include "tests/support/vexo_test_writer.h"

namespace {

class PlayerHostile : public ::testing::Test {
 protected:
  void SetUp() override { QuietUpdateCheck(); }
  ScratchFolder folder_;
};

// Frame 1's first sound packet: its size word, then its decoded-bytes word.
uint64_t FirstPacketOffset(const WrittenVexo& v) { return v.index[0] & ~1u; }

TEST_F(PlayerHostile, AnAbsurdDecodedBytesWordInTheFirstPacketPlaysWithoutACrash) {
  const std::string made = folder_.Path("tone.vxo");
  ASSERT_TRUE(MakeToneClip(made, 1));
  const WrittenVexo v = ReadWrittenVexo(made);
  ASSERT_TRUE(v.valid);
  ASSERT_EQ(v.tracks, 1u);
  const uint64_t packet = FirstPacketOffset(v);
  ASSERT_GT(v.Word(packet), 4u) << "frame 1 carries no sound";
  std::vector<uint8_t> bytes = v.bytes;
  const uint32_t huge = 0xFFFFFFFFu;
  std::memcpy(bytes.data() + packet + 4, &huge, 4);
  const std::string hostile = folder_.Path("huge.vxo");
  WriteWholeFile(hostile, bytes);
  for (const char* output : {"", "/Z"}) {
    // The fault showed only now and then: play it several times.
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(std::string("output ") + (*output ? output : "DirectSound") + ", run " + std::to_string(run));
      const PlayerResult r = RunPlayer("/T1 " + Quoted(hostile) + " /B2 " + output);
      ASSERT_TRUE(r.Ended());
      EXPECT_EQ(r.exitCode, 0u);
      EXPECT_TRUE(r.boxes.empty());
    }
  }
}

// A clip whose frames cannot all be read: "past the end" moves every
// frame's index entry beyond the bytes the file holds (its header saying it
// is that much longer), "cut short" ends the file two thirds of the way
// through its frames. The player shows the frames it can read, then the
// read error in the error box, and ends with 1, never as a normal end.
TEST_F(PlayerHostile, FramesThatCannotBeReadEndInTheErrorBox) {
  const std::string made = folder_.Path("tone.vxo");
  ASSERT_TRUE(MakeToneClip(made, 0));
  const WrittenVexo v = ReadWrittenVexo(made);
  ASSERT_TRUE(v.valid);
  const uint64_t indexAt = 44 + 12 * uint64_t{v.tracks};

  std::vector<uint8_t> pastEnd = v.bytes;
  const uint32_t shift = 1u << 20;
  for (uint32_t k = 0; k <= v.framesWritten; ++k)
    VexoTestPut32(pastEnd, indexAt + 4 * k, v.index[k] + shift);
  VexoTestPut32(pastEnd, 4, v.sizeLess8 + shift);

  std::vector<uint8_t> cutShort = v.bytes;
  const uint32_t firstFrame = v.index[0] & ~1u;
  const uint32_t cutAt = (firstFrame + 2 * (uint32_t(v.bytes.size()) - firstFrame) / 3) & ~3u;
  ASSERT_GE(cutAt, firstFrame + v.largestFrame);
  cutShort.resize(cutAt);

  const struct {
    const char* name;
    const std::vector<uint8_t>& bytes;
  } cases[] = {{"past the end", pastEnd}, {"cut short", cutShort}};
  for (const auto& c : cases) {
    for (const char* output : {"", "/Z"}) {
      SCOPED_TRACE(std::string(c.name) + ", output " + (*output ? output : "DirectSound"));
      const std::string path = folder_.Path("unreadable.vxo");
      WriteWholeFile(path, c.bytes);
      const PlayerResult r = RunPlayer(Quoted(path) + " /B2 /S " + output);
      ASSERT_TRUE(r.Ended());
      EXPECT_EQ(r.exitCode, 1u);
      ASSERT_EQ(r.boxes.size(), 1u);
      EXPECT_EQ(r.boxes[0].caption, "Vexo Error");
      EXPECT_EQ(r.boxes[0].text, "Error reading Vexo file.");
    }
  }
}

}  // namespace
