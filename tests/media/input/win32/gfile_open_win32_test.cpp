// The graphics open's Windows readers: AVI through avifil32 (the DirectShow
// slot is made to decline, so an AVI is kind 32), truncated AVIs in a child process,
// self-playing programs holding a Vexo or a Plenker clip, the 2 GB warning,
// and a reader that crashes inside the guard.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/input/avi_input.h"
#include "media/input/gfile.h"
#include "media/input/gfile_reader.h"
#include "media/input/gfile_test_seams.h"
#include "media/input/program_input.h"
#include "tests/media/input/gfile_fixtures.h"
#include "tests/support/avi_test_writer.h"
#include "tests/support/player/win32/player_driver.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/win32/deliverable_dll.h"
#include "tests/support/win32/self_play_maker.h"

using namespace gfile_test;

namespace {

class GFileWin : public ::testing::Test {
 protected:
  // These cases are about the AVI reader: DirectShow, which comes first,
  // stands aside (its own tests are elsewhere).
  void SetUp() override { Messages().clear(); }
  const ScopedSeam<GFileProbeSlot> declining_{GFileSetDirectShowSlotForTest,
                                              [](GFileProbe&) { return GFileProbeResult::Declined; }};
  std::string WriteAvi(const std::string& name, const avitest::Clip& clip) {
    const std::string path = folder_.Path(name);
    WriteWholeFile(path, avitest::Make(clip));
    return path;
  }
  ScratchFolder folder_;
};

TEST_F(GFileWin, AvisOpenThroughVideoForWindows) {
  struct Case {
    const char* label;
    avitest::Clip clip;
    uint32_t rateNum, rateDen, sound, soundBytes;
  };
  avitest::Clip c24;
  avitest::Clip c8;
  c8.bits = 8;
  c8.width = 40;
  c8.height = 30;
  c8.frames = 9;
  c8.rate = 30000;
  c8.scale = 1001;
  avitest::Clip c32;
  c32.bits = 32;
  c32.frames = 3;
  c32.rate = 25;
  avitest::Clip sound = c24;
  sound.soundChannels = 2;  // 22050 Hz, 16 bits: 1470 sample frames a frame
  avitest::Clip sound18 = sound;
  sound18.soundFormatBytes = 18;  // counted only for the 16-byte format
  const Case cases[] = {
      {"24-bit", c24, 15, 1, 0, 0},
      {"8-bit", c8, 30000, 1001, 0, 0},
      {"32-bit", c32, 25, 1, 0, 0},
      {"with sound", sound, 15, 1, 1, 1470 * 4},
      {"with an 18-byte sound format", sound18, 15, 1, 1, 0},
  };
  for (const Case& c : cases) {
    const std::string path = WriteAvi(std::string(c.label) + ".avi", c.clip);
    GFileHandle* h = OpenPlain(path);
    ASSERT_NE(h, nullptr) << c.label;
    EXPECT_EQ(h->kind, kGFileAvi) << c.label;
    EXPECT_STREQ(h->kindText, "AVI") << c.label;
    EXPECT_EQ(h->sourceWidth, c.clip.width) << c.label;
    EXPECT_EQ(h->sourceHeight, c.clip.height) << c.label;
    EXPECT_EQ(h->sourceDepth, c.clip.bits) << c.label;
    EXPECT_EQ(h->totalFrames, c.clip.frames) << c.label;
    EXPECT_EQ(h->outputFrameCount, c.clip.frames) << c.label;
    EXPECT_EQ(h->sourceRateNum, c.rateNum) << c.label;
    EXPECT_EQ(h->sourceRateDen, c.rateDen) << c.label;
    EXPECT_EQ(h->hasSound, c.sound) << c.label;
    const AviInput* avi = GFileStateOf<AviInput>(h);
    EXPECT_EQ(avi->soundBytesPerFrame, c.soundBytes) << c.label;
    EXPECT_NE(avi->stream, nullptr) << c.label;
    EXPECT_NE(avi->frames, nullptr) << c.label;
    EXPECT_EQ(std::string(h->name), path) << c.label;
    EXPECT_EQ(h->fileSize, ReadWholeFile(path).size()) << c.label;
    GFileClose(h);
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(GFileWin, BareNameFindsTheAvi) {
  const std::string path = WriteAvi("only.avi", avitest::Clip{});
  GFileHandle* h = OpenPlain(folder_.Path("only"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kGFileAvi);
  EXPECT_EQ(std::string(h->name), path);
  GFileClose(h);
}

TEST_F(GFileWin, AviWithoutFramesFails) {
  avitest::Clip empty;
  empty.frames = 0;
  const std::string path = WriteAvi("empty.avi", empty);
  EXPECT_EQ(OpenPlain(path), nullptr);
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().back().text, "Error opening: " + path);
}

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Truncated AVIs run in a child process: avifil32 may end the whole
// process on them. Whatever it does, the child must end, and an open that
// comes back must say what happened.
TEST_F(GFileWin, TruncatedAvisInAChildProcess) {
  avitest::Clip clip;
  clip.soundChannels = 1;
  const std::vector<uint8_t> whole = avitest::Make(clip);
  const std::string child = TestProgramFolder() + "gfile_open_child.exe";
  ASSERT_NE(GetFileAttributesA(child.c_str()), INVALID_FILE_ATTRIBUTES) << child;
  for (size_t keep : {size_t(12), size_t(200), whole.size() / 2, whole.size() - 20}) {
    const std::string path = folder_.Path("cut" + std::to_string(keep) + ".avi");
    WriteWholeFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(keep)));
    std::string line = "\"" + child + "\" \"" + path + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (waited != WAIT_OBJECT_0 && UnderWine()) {
      // Wine's DirectShow hands the file to GStreamer, whose parser now and
      // then waits for ever on a file this short; that is Wine's, not ours.
      std::printf("truncated AVI of %zu bytes: Wine's system reader did not end\n", keep);
      continue;
    }
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the open of " << keep << " bytes did not end";
    // 0 opened, 1 refused; anything else is the system reader ending it.
    std::printf("truncated AVI of %zu bytes: exit code %lu\n", keep, static_cast<unsigned long>(code));
    if (keep <= 200) {
      EXPECT_EQ(code, 1u) << keep << " bytes hold no stream";
    }
  }
}

// A reader that crashes inside the guard counts as a refusal: the chain
// goes on and the AVI reader takes the file.
TEST_F(GFileWin, ACrashingReaderIsAFailedProbe) {
  const ScopedSeam crashing(GFileSetDirectShowSlotForTest, [](GFileProbe&) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return GFileProbeResult::Accepted;
  });
  const std::string path = WriteAvi("clip.avi", avitest::Clip{});
  GFileHandle* h = OpenPlain(path);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kGFileAvi);
  GFileClose(h);
  // A file no other reader knows fails as any other.
  WriteWholeFile(folder_.Path("junk.bin"), std::vector<uint8_t>(64, 3));
  EXPECT_EQ(OpenPlain(folder_.Path("junk.bin")), nullptr);
  EXPECT_EQ(Messages().back().text, "Error opening: " + folder_.Path("junk.bin"));
}

TEST_F(GFileWin, LargeAviWarnsAndOpens) {
  const std::string path = WriteAvi("large.avi", avitest::Clip{});
  // Sparse: the bytes past the AVI are never read.
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD ret = 0;
  DeviceIoControl(f, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ret, nullptr);
  LARGE_INTEGER size;
  size.QuadPart = (1ll << 31) + 16;
  ASSERT_TRUE(SetFilePointerEx(f, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(f));
  CloseHandle(f);
  GFileHandle* h = OpenPlain(path);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kGFileAvi);
  EXPECT_EQ(h->fileSize, uint64_t(size.QuadPart));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].kind, GFileMessage::Warning);
  EXPECT_EQ(Messages()[0].text.rfind("This AVI file is larger than 2 GB.\n\nYou need to install DirectShow", 0), 0u);
  EXPECT_NE(Messages()[0].text.find("unless you cancel the operation..."), std::string::npos);
  GFileClose(h);
  DeleteFileA(path.c_str());
}

TEST_F(GFileWin, SelfPlayingProgramsOpenTheirVideo) {
  const std::string vexo = folder_.Path("clip.vxo");
  const std::string plenker = folder_.Path("clip.plk");
  ASSERT_TRUE(MakeVexo(vexo, {48, 32, 4, 20, 1, 0, 0}));
  ASSERT_TRUE(MakePlenker(plenker, 32, 16, 5));
  struct Case {
    const char* program;
    std::string clip;
    uint32_t kind, width, height, frames;
  };
  const Case cases[] = {
      {"vexo.exe", vexo, kGFileVexo, 48, 32, 4},
      {"plenker.SCR", plenker, kGFilePlenker, 32, 16, 5},
  };
  for (const Case& c : cases) {
    const std::string program = folder_.Path(c.program);
    ASSERT_TRUE(MakeSelfPlayingCopy(PlayerProgramPath(), c.clip, program, "/L2")) << c.program;
    GFileHandle* h = OpenPlain(program);
    ASSERT_NE(h, nullptr) << c.program;
    EXPECT_EQ(h->kind, c.kind) << c.program;
    EXPECT_EQ(h->sourceWidth, c.width) << c.program;
    EXPECT_EQ(h->sourceHeight, c.height) << c.program;
    EXPECT_EQ(h->totalFrames, c.frames) << c.program;
    EXPECT_EQ(std::string(h->name), program) << c.program;
    const ProgramInput* input = GFileStateOf<ProgramInput>(h);
    EXPECT_NE(input->file, nullptr) << c.program;
    EXPECT_EQ(input->videoOffset, ReadWholeFile(PlayerProgramPath()).size()) << c.program;
    GFileClose(h);
  }
  // The player itself holds no video: its record has no offset.
  const std::string bare = folder_.Path("bare.exe");
  WriteWholeFile(bare, ReadWholeFile(PlayerProgramPath()));
  EXPECT_EQ(OpenPlain(bare), nullptr);
  EXPECT_EQ(Messages().back().text, "Error opening: " + bare);
}

}  // namespace
