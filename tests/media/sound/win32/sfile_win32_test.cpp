// The sound input on Windows: AVI files through Video for Windows (every
// sample frame of the sound stream arrives, in order, also from a start
// frame of the video and again after a reset; DirectShow's reader gives
// the same), and the Plenker video appended to a self-playing program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/sound/sfile.h"
#include "media/sound/sfile_test_seams.h"
#include "plenker/plenk_format.h"
#include "tests/support/avi_test_writer.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/media/sfile_test_fixture.h"
#include "tests/support/player/win32/player_driver.h"
#include "tests/support/plenker/plenker_test_writer.h"
#include "tests/support/plenker_sound_file.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/win32/self_play_maker.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The sound the writer puts in: each frame's chunk counts up from the frame number.
Bytes WrittenSound(const avitest::Clip& c) {
  Bytes out;
  const uint32_t perFrame = avitest::SoundPerFrame(c) * avitest::SoundBlock(c);
  for (uint32_t f = 0; f < c.frames; ++f)
    for (uint32_t i = 0; i < perFrame; ++i) out.push_back(uint8_t(i + f));
  return out;
}

// A DirectShow that opens nothing, so that the AVI reader after it takes the file.
const SFileSystemStream kNoDirectShow{[](const char*, uint32_t, SFileStreamInfo*, void**) { return false; }, nullptr,
                                      nullptr, nullptr, nullptr};

// DirectShow comes first and takes AVIs; standing aside, it leaves them to
// Video for Windows. Both readers give the same sound.
TEST(SFileAviWine, EverySampleFrameOfTheSoundStreamArrives) {
  ScratchFolder folder;
  const struct {
    uint32_t rate, channels, bits, frames;
  } cases[] = {{22050, 2, 16, 12}, {11025, 1, 8, 9}, {44100, 2, 16, 30}};
  const struct {
    uint32_t kind;
    const char* kindText;
    const SFileSystemStream* directShow;
  } readers[] = {{kSFileAvi, "AVI", &kNoDirectShow}, {kSFileDirectShow, "DirectShow", nullptr}};
  for (const auto& r : readers) {
    const ScopedSeam standIn(SFileSetStreamForTest, kSFileDirectShow, r.directShow);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << r.kindText << ": " << c.rate << " Hz, " << c.channels << " channels, "
                                      << c.bits << " bits");
      avitest::Clip clip;
      clip.frames = c.frames;
      clip.soundRate = c.rate;
      clip.soundChannels = c.channels;
      clip.soundBits = c.bits;
      const std::string name = folder.Path("sound.avi");
      WriteWholeFile(name, avitest::Make(clip));
      const Bytes expect = WrittenSound(clip);

      SFileHandle* h = SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->kind, r.kind);
      EXPECT_STREQ(h->kindText, r.kindText);
      EXPECT_EQ(h->sourceRate, c.rate);
      EXPECT_EQ(h->total, expect.size());
      const Bytes got = ReadAll(h, 5000);
      EXPECT_EQ(got.size() / avitest::SoundBlock(clip), uint64_t(avitest::SoundPerFrame(clip)) * c.frames);
      EXPECT_TRUE(got == expect);
      SFileReset(h);
      EXPECT_TRUE(ReadAll(h, 1234 - 1234 % avitest::SoundBlock(clip)) == expect);
      SFileClose(h);

      // From the video's third frame (at 15 a second) to its sixth.
      h = SFileOpen(name.c_str(), 0, 0, 0, -3, -6, 0, 0, 0, 0, nullptr);
      ASSERT_NE(h, nullptr);
      const uint64_t perMs = uint64_t(c.rate) * avitest::SoundBlock(clip);
      const uint64_t block = avitest::SoundBlock(clip);
      const uint64_t from = 133 * perMs / 1000 / block * block, to = from + 266 * perMs / 1000 / block * block;
      EXPECT_TRUE(ReadAll(h, 4096) ==
                  Bytes(expect.begin() + std::ptrdiff_t(from), expect.begin() + std::ptrdiff_t(to)));
      SFileClose(h);
    }
  }
}

TEST(SFileProgramWine, TheSoundOfAPlenkerVideoInsideAProgram) {
  ScratchFolder folder;
  plenktest::TestFile file;
  file.width = 16;
  file.height = 16;
  file.frameRate = 40;
  file.frames.resize(8);
  for (auto& f : file.frames) f.runs = {plenktest::VideoRun{plenktest::BlockType(3, 16, 3), 0, {}}};
  const plenktest::BuiltFile built = plenktest::BuildFile(file);
  ASSERT_TRUE(built.ok);
  std::vector<Bytes> sound(8);
  for (uint32_t f = 0; f < 8; ++f)
    for (uint32_t i = 0; i < 640; ++i) sound[f].push_back(uint8_t(i * 3 + f));
  const std::string clip = folder.Path("clip.plk");
  WriteWholeFile(clip, plenksound::AddTrack(built.bytes, 0, 8000 | kPlenkTrack16Bit | kPlenkTrackPresent, sound));
  const std::string program = folder.Path("clip.exe");
  ASSERT_TRUE(MakeSelfPlayingCopy(PlayerProgramPath(), clip, program, ""));
  SFileHandle* h = SFileOpen(program.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kSFilePlenker);
  EXPECT_EQ(std::string(h->name), program);
  Bytes expect;
  for (const Bytes& f : sound) expect.insert(expect.end(), f.begin(), f.end());
  EXPECT_TRUE(ReadAll(h, 1000) == expect);
  // The program's file stays open under the reader: a reset reads it again.
  SFileReset(h);
  EXPECT_TRUE(ReadAll(h, 640) == expect);
  SFileClose(h);
}

}  // namespace
