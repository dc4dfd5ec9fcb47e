// The Plenker reader on the Windows file and profile calls: by name and by
// a file handle behind a prefix, the checksums equal the native run's
// (the shared table), and with win.ini [Plenker] Debug=1 the debug texts
// are written.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plenker/plenk_reader.h"
#include "plenker/plenk_reader_test_seams.h"
#include "tests/support/plenker/plenker_checksums.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/scratch_folder.h"

namespace {

// The files of this program's tests, in one scratch folder.
std::string TempPath(const std::string& name) {
  static const ScratchFolder scratch;
  return scratch.Path(name);
}

TEST(PlenkerReaderSmoke, ByNameAndByHandleMatchTheNativeChecksums) {
  for (size_t i = 0; i < plenktest::kReaderChecksumCount; ++i) {
    const auto& c = plenktest::kReaderChecksums[i];
    const std::vector<uint8_t> bytes = plenktest::BuildReaderFile(c.spec);
    const std::string name = TempPath(std::string(c.spec.name) + ".plk");
    WriteWholeFile(name, bytes);
    for (int32_t readAhead : {0, 1 << 20}) {
      Plenk* p = PlenkOpen(name.c_str(), 0, readAhead);
      ASSERT_NE(p, nullptr) << name;
      EXPECT_EQ(plenktest::StepsChecksum(plenktest::PlayReader(p, c.steps)), c.checksum) << c.spec.name;
      PlenkClose(p);
    }

    std::vector<uint8_t> appended(5001 + bytes.size(), 0x4D);
    std::copy(bytes.begin(), bytes.end(), appended.begin() + 5001);
    const std::string exe = TempPath(std::string(c.spec.name) + ".exe");
    WriteWholeFile(exe, appended);
    HANDLE h = CreateFileA(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetFilePointer(h, 5001, nullptr, FILE_BEGIN), 5001u);
    Plenk* p = PlenkOpen(h, kPlenkOpenFileHandle, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(plenktest::StepsChecksum(plenktest::PlayReader(p, c.steps)), c.checksum) << c.spec.name;
    PlenkClose(p);
    // The caller's handle stays open.
    char byte = 0;
    DWORD got = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    EXPECT_TRUE(ReadFile(h, &byte, 1, &got, nullptr));
    EXPECT_EQ(byte, 0x4D);
    CloseHandle(h);
    DeleteFileA(name.c_str());
    DeleteFileA(exe.c_str());
  }
}

std::vector<std::string> gTexts;
void Catch(const char* text) {
  gTexts.push_back(text);
  PlenkSystemDebugText(text);  // and on to OutputDebugString
}

TEST(PlenkerReaderSmoke, DebugTextsWithDebugSetInWinIni) {
  const std::vector<uint8_t> bytes = plenktest::BuildReaderFile(plenktest::kReaderChecksums[0].spec);
  const std::string name = TempPath("debug.plk");
  WriteWholeFile(name, bytes);
  ASSERT_TRUE(WriteProfileStringA("Plenker", "Debug", "1"));
  PlenkRereadDebugSettingForTest();
  const ScopedSeam sink(PlenkSetDebugSinkForTest, Catch);
  gTexts.clear();
  Plenk* p = PlenkOpen(name.c_str(), 0, 0);
  ASSERT_NE(p, nullptr);
  const std::string handle = std::to_string(reinterpret_cast<uintptr_t>(p));
  PlenkClose(p);
  EXPECT_EQ(PlenkOpen(TempPath("missing.plk").c_str(), 0, 0), nullptr);
  const std::vector<std::string> expected = {"PlenkOpen - file: " + name + "\r\n",
                                             "PlenkOpen returned: " + handle + "\r\n", "PlenkClose: " + handle + "\r\n",
                                             "PlenkOpen - file: " + TempPath("missing.plk") + "\r\n",
                                             "Couldn't open the Plenker file\r\n"};
  EXPECT_EQ(gTexts, expected);
  WriteProfileStringA("Plenker", nullptr, nullptr);
  PlenkRereadDebugSettingForTest();
  DeleteFileA(name.c_str());
}

}  // namespace
