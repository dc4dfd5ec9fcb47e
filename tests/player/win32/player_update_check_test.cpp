// zel-test: programs
// The new-version suggestion of the player under Wine: the box, the stored
// date and the page it opens, with the shell's "open" recorded.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "player/win32/saver_win32.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/win32/deliverable_dll.h"
#include "tests/support/win32/dialog_box_watcher.h"
#include "update/build_settings.h"
#include "update/update_check.h"
#include "update/win32/update_win32.h"
#include "update/win32/update_win32_test_seams.h"
#include "util/zel_text.h"

namespace {

constexpr char kKey[] = "LastVersionCheckDate";
constexpr char kQuestion[] =
    "It's been a while since you checked for a more recent Vexo version.\n\nWould you like to check for a newer "
    "version of Vexo on the Internet?\n\nIf you choose to check for a new version, Vexo will close to allow the "
    "update to install.";

// Longer than a correct box ever takes to come; the watch ends with the box.
constexpr DWORD kBoxWaitMs = 60000;

std::vector<std::string> gOpened;
void RecordOpen(const char* address) { gOpened.push_back(address ? address : "(null)"); }

std::string TodayText() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  char out[16];
  FormatCheckDate(CivilDate{now.wYear, now.wMonth, now.wDay}, out);
  return out;
}

std::string StoredDate() {
  char out[64] = {};
  GetProfileStringA(kToolsSection, kKey, "(none)", out, sizeof out);
  return out;
}

// Whether the first message box of this process shows the question icon:
// watched from a thread of its own before the BoxWatcher answers it.
class IconWatcher {
 public:
  IconWatcher() {
    thread_ = std::thread([this] {
      // By the clock: a loaded Wine may take seconds to show the box.
      for (const DWORD start = GetTickCount(); GetTickCount() - start < kBoxWaitMs && !stop_ && !seen_;) {
        HWND box = nullptr;
        EnumWindows(FindOwnBox, reinterpret_cast<LPARAM>(&box));
        if (box) {
          for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
            HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
            if (icon) {
              question_ = icon == LoadIconA(nullptr, IDI_QUESTION);
              seen_ = true;
            }
          }
        }
        Sleep(1);
      }
    });
  }
  ~IconWatcher() {
    stop_ = true;
    thread_.join();
  }
  bool Seen() const { return seen_; }
  bool Question() const { return question_; }

 private:
  std::atomic<bool> stop_{false}, seen_{false}, question_{false};
  std::thread thread_;
};

class PlayerUpdateCheck : public testing::Test {
 protected:
  void SetUp() override {
    char saved[64] = {};
    hadDate_ = GetProfileStringA(kToolsSection, kKey, "\x01", saved, sizeof saved) > 0 && saved[0] != '\x01';
    savedDate_ = saved;
    frontEnd_ = TestProgramFolder() + "zelvideo.exe";
    ownFrontEnd_ = GetFileAttributesA(frontEnd_.c_str()) == INVALID_FILE_ATTRIBUTES;
    gOpened.clear();
    shellOpen_.emplace(PlayerSetShellOpenForTest, &RecordOpen);
  }
  void TearDown() override {
    shellOpen_.reset();
    RemoveFrontEnd();
    WriteProfileStringA(kToolsSection, kKey, hadDate_ ? savedDate_.c_str() : nullptr);
  }

  // The check only runs where the front end lies beside the program: an
  // empty stand-in beside the test program serves.
  void PlaceFrontEnd() {
    if (!ownFrontEnd_) return;
    HANDLE file = CreateFileA(frontEnd_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  void RemoveFrontEnd() {
    if (ownFrontEnd_) DeleteFileA(frontEnd_.c_str());
  }

  static HWND MakeOwner() {
    return CreateWindowExA(0, "STATIC", "player stand-in", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  }

  bool hadDate_ = false;
  std::string savedDate_;
  std::string frontEnd_;
  bool ownFrontEnd_ = false;
  std::optional<ScopedSeam<PlayerShellOpenFn>> shellOpen_;
};

TEST_F(PlayerUpdateCheck, FrontEndBesideTheProgramEnablesTheCheck) {  // zel-test: both-builds
  if (!ownFrontEnd_) GTEST_SKIP() << "a zelvideo.exe already lies beside the test program";
  EXPECT_FALSE(FrontEndIsPresent());
  PlaceFrontEnd();
  EXPECT_TRUE(FrontEndIsPresent());
}

TEST_F(PlayerUpdateCheck, WithoutTheFrontEndNothingIsAsked) {  // zel-test: both-builds
  if (!ownFrontEnd_) GTEST_SKIP() << "a zelvideo.exe already lies beside the test program";
  WriteProfileStringA(kToolsSection, kKey, BuildDate);
  BoxWatcher watcher({IDYES});
  EXPECT_FALSE(CheckForUpdate(nullptr));
  Sleep(200);
  EXPECT_EQ(watcher.Count(), 0u);
  EXPECT_EQ(StoredDate(), BuildDate);
  EXPECT_TRUE(gOpened.empty());
}

TEST_F(PlayerUpdateCheck, NoKeepsPlayingAndStoresTheDate) {  // zel-test: both-builds
  PlaceFrontEnd();
  WriteProfileStringA(kToolsSection, kKey, BuildDate);
  IconWatcher icon;
  BoxWatcher watcher({IDNO});
  EXPECT_FALSE(CheckForUpdate(nullptr));
  const auto seen = watcher.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, "New version check...");
  EXPECT_EQ(seen[0].text, kQuestion);
  EXPECT_TRUE(seen[0].yes);
  EXPECT_TRUE(seen[0].no);
  EXPECT_FALSE(seen[0].ok);
  EXPECT_TRUE(icon.Seen());
  EXPECT_TRUE(icon.Question());
  EXPECT_EQ(StoredDate(), TodayText());
  EXPECT_TRUE(gOpened.empty());
}

TEST_F(PlayerUpdateCheck, YesOpensTheVersionPageAndEndsThePlayer) {  // zel-test: both-builds
  PlaceFrontEnd();
  WriteProfileStringA(kToolsSection, kKey, "2006-09-01");
  HWND owner = MakeOwner();
  ASSERT_NE(owner, nullptr);
  BoxWatcher watcher({IDYES});
  EXPECT_TRUE(CheckForUpdate(owner));
  const auto seen = watcher.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].owner, owner);
  char expected[256];
  FormatVersionCheckAddress(expected, sizeof expected, is_64bit() != 0);
  ASSERT_EQ(gOpened.size(), 1u);
  EXPECT_EQ(gOpened[0], expected);
  // Under 64-bit Windows (always for the x86_64 build) the page is asked
  // for the 64-bit player.
  EXPECT_NE(gOpened[0].find(is_64bit() ? "/scripts/vexover.asp?win64&ver=" : "/scripts/vexover.asp?ver="),
            std::string::npos);
  EXPECT_FALSE(IsWindow(owner));  // the player window is gone
  EXPECT_EQ(StoredDate(), TodayText());
}

TEST_F(PlayerUpdateCheck, CheckedTodayAsksNothing) {  // zel-test: both-builds
  PlaceFrontEnd();
  WriteProfileStringA(kToolsSection, kKey, TodayText().c_str());
  BoxWatcher watcher({IDYES});
  EXPECT_FALSE(CheckForUpdate(nullptr));
  Sleep(200);
  EXPECT_EQ(watcher.Count(), 0u);
  EXPECT_TRUE(gOpened.empty());
}

TEST_F(PlayerUpdateCheck, MakerPageFromTheLogo) {  // zel-test: both-builds
  OpenMakerPage();
  ASSERT_EQ(gOpened.size(), 1u);
  EXPECT_EQ(gOpened[0], std::string(WebSiteBase) + "?from=vexoplay&ver=" + ProgramVersionText);
}

TEST(PlayerSaverWin32, TestProgramIsNoSaverAndNeedsNoPassword) {
  EXPECT_FALSE(IsScreenSaverName());
  // Not Windows 9x: the saver may always stop, and keeps answering so.
  EXPECT_TRUE(ScreenSaverCheckPassword(nullptr));
  EXPECT_TRUE(ScreenSaverCheckPassword(nullptr));
}

}  // namespace
