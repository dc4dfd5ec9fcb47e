// The front end driven from outside under Wine: zelvideo.exe runs from a
// program folder of its own (once with blanks in its name) beside
// recorders under the tool names, a fake batch editor and a recorder that
// the shell's "open" and "play" are sent to. The tests type into the Open
// dialog, press its buttons, answer its boxes, and read back the recorded
// command lines, the clipboard and win.ini.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deliverable_dll.h"
#include "dialog_box_watcher.h"
#include "player/build_settings.h"
#include "player_driver.h"

namespace {

constexpr char kMainTitle[] = "ZEL Video Tools";
constexpr int kFileNameBox = 0x47C;  // cmb13, the File name box of the Open dialog
constexpr DWORD kLongWaitMs = 15000;

std::string BuildFolder() { return TestProgramFolder() + "..\\"; }

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void SetClassCommand(const std::string& key, const std::string& command) {
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>(command.size() + 1));
  RegCloseKey(handle);
}

std::string ClipboardText() {
  std::string text;
  for (int i = 0; i < 100 && !OpenClipboard(nullptr); ++i) Sleep(10);
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* at = static_cast<const char*>(GlobalLock(data))) {
      text = at;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

std::string ProfileValue(const char* key) {
  char text[512] = {};
  GetProfileStringA("ZEL Video Tools", key, "(none)", text, sizeof text);
  return text;
}

// The tool settings dialogs' captions start with the tool's title and
// name the first input; the tests press their buttons themselves.
constexpr const char* kToolDialogTitles[] = {"Vexo Compressor - ", "Plenker Compressor - ", "Vexo Audio Mixer - ",
                                             "Plenker Audio Mixer - ", "Vexo Converter - "};

// The switches the Vexo compressor's dialog builds from its defaults.
constexpr char kVexoCompDefaults[] = " /d650000 /m3.0 /l4 /p8";

// A message box is any dialog window of the front end but its main window,
// the list-file editor and the tool settings dialogs.
bool IsMessageBox(HWND window) {
  char caption[256] = {};
  GetWindowTextA(window, caption, sizeof caption);
  std::string text = caption;
  for (const char* title : kToolDialogTitles) {
    if (text.rfind(title, 0) == 0) return false;
  }
  return text != kMainTitle && text.rfind("List file editor", 0) != 0;
}

struct ChildSearch {
  int id;
  HWND found;
};

BOOL CALLBACK FindChildById(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<ChildSearch*>(param);
  if (GetDlgCtrlID(window) == s->id) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindControl(HWND top, int id) {
  ChildSearch search{id, nullptr};
  EnumChildWindows(top, FindChildById, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string TextOfWindow(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The entries of the list-file editor, read as the other process keeps them.
std::vector<std::string> ListEntries(HWND list) {
  std::vector<std::string> entries;
  LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    char narrow[512] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    entries.emplace_back(narrow);
  }
  return entries;
}

class FrontEndUi : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    program_ = TestProgramFolder() + GetParam() + "\\";
    media_ = TestProgramFolder() + "fe media\\";
    CreateDirectoryA(program_.c_str(), nullptr);
    CreateDirectoryA(media_.c_str(), nullptr);
    DeleteFileA((program_ + "launches.log").c_str());
    DeleteFileA((program_ + "batch.log").c_str());
    DeleteFileA((program_ + "batch.delay").c_str());
    ASSERT_TRUE(CopyFileA((BuildFolder() + "zelvideo.exe").c_str(), (program_ + "zelvideo.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((BuildFolder() + "zelutil.dll").c_str(), (program_ + "zelutil.dll").c_str(), FALSE));
    const std::string recorder = TestProgramFolder() + "tool_recorder.exe";
    for (const char* tool : {"Vexo.EXE", "Plenk.EXE", "VexoMix.EXE", "PlenkMix.EXE", "VexoConv.EXE", "VexoPlay.exe",
                             "VexoPl64.exe", "PlenkPlw.exe", "ZELAna.EXE", "ZELInfo.EXE", "ZELSIw.EXE",
                             "ShellRecorder.exe"}) {
      ASSERT_TRUE(CopyFileA(recorder.c_str(), (program_ + tool).c_str(), FALSE)) << tool;
    }
    ASSERT_TRUE(CopyFileA((TestProgramFolder() + "fake_batch_editor.exe").c_str(),
                          (program_ + "ZELBatch.EXE").c_str(), FALSE));
    // The shell's "open" of web pages and "play" of AVI files reach the recorder.
    const std::string shell = "\"" + program_ + "ShellRecorder.exe\" ";
    SetClassCommand("http\\shell\\open\\command", shell + "open \"%1\"");
    SetClassCommand(".avi", "zeltest.avifile");
    SetClassCommand("zeltest.avifile\\shell\\play\\command", shell + "play \"%1\"");

    WriteFile(media_ + "a.vxo", "VXOi and the rest");
    WriteFile(media_ + "b b.vxo", "VXOh and the rest");
    WriteFile(media_ + "c.plk", "PLK4 and the rest");
    WriteFile(media_ + "d.avi", "RIFF and the rest");
    WriteFile(media_ + "old.vxo", "VXOe and the rest");

    // A fresh section: the first run, opening in the media folder.
    WriteProfileStringA("ZEL Video Tools", nullptr, nullptr);
    WriteProfileStringA("ZEL Video Tools", "Path", Folder(media_).c_str());
    QuietUpdateCheck();
  }

  static std::string Folder(const std::string& withSlash) { return withSlash.substr(0, withSlash.size() - 1); }

  // Starts the front end and waits for its main window.
  void Start(const std::string& arguments = "", std::vector<int> answers = {}) {
    process_ = std::make_unique<PlayerProcess>(program_ + "zelvideo.exe", arguments, std::move(answers),
                                               IsMessageBox);
    ASSERT_TRUE(process_->Started());
    frame_ = process_->WaitForWindow("#32770", kLongWaitMs, kMainTitle);
    ASSERT_NE(frame_, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return TextOfWindow(GetDlgItem(frame_, IDOK)) == "&Play"; }));
  }

  void Select(const std::string& text) {
    HWND box = FindControl(frame_, kFileNameBox);
    ASSERT_NE(box, nullptr);
    SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }

  void Press(int id) {
    // The frame's own buttons are its direct children; the panel's lie deeper.
    HWND button = GetDlgItem(frame_, id);
    if (button == nullptr) button = FindControl(frame_, id);
    ASSERT_NE(button, nullptr) << id;
    PostMessageA(button, BM_CLICK, 0, 0);
  }

  // Waits for the tool settings dialog with this caption; null if none shows.
  HWND WaitForToolDialog(const std::string& caption) {
    return process_->WaitForWindow("#32770", kLongWaitMs, caption.c_str());
  }

  static void PressOk(HWND dialog) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  }

  // OK in the tool settings dialog with this caption, once it shows.
  void PressOkInToolDialog(const std::string& caption) {
    HWND dialog = WaitForToolDialog(caption);
    ASSERT_NE(dialog, nullptr) << caption;
    PressOk(dialog);
  }

  void Close() {
    PostMessageA(frame_, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(process_->Wait(kLongWaitMs));
  }

  // Waits until the recorders have logged `count` starts; the lines so far.
  std::vector<std::string> Launches(size_t count) {
    for (int i = 0; i < 300; ++i) {
      if (Lines(ReadFile(program_ + "launches.log")).size() >= count) break;
      Sleep(20);
    }
    return Lines(ReadFile(program_ + "launches.log"));
  }

  std::vector<std::string> BatchLog(size_t count) {
    for (int i = 0; i < 600; ++i) {
      if (Lines(ReadFile(program_ + "batch.log")).size() >= count) break;
      Sleep(20);
    }
    return Lines(ReadFile(program_ + "batch.log"));
  }

  std::string Owner() const { return std::to_string(reinterpret_cast<intptr_t>(frame_)); }

  void TearDown() override {
    if (HWND editor = FindWindowA(nullptr, "ZEL Batch Editor")) {
      DWORD pid = 0;
      GetWindowThreadProcessId(editor, &pid);
      PostMessageA(editor, WM_CLOSE, 0, 0);
    }
    process_.reset();
  }

  std::string program_, media_;
  std::unique_ptr<PlayerProcess> process_;
  HWND frame_ = nullptr;
};

TEST_P(FrontEndUi, FirstRunShowsDefaultsAndWritesTheSettingsBackInOrder) {
  Start();
  EXPECT_EQ(TextOfWindow(GetDlgItem(frame_, IDCANCEL)), "Close");
  RECT r = WindowRectOf(frame_);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);
  Close();
  EXPECT_EQ(ProfileValue("PlenkComp"), "/l104");
  EXPECT_EQ(ProfileValue("PlenkMix"), "/l104");
  EXPECT_EQ(ProfileValue("VexoConv"), "/z");
  EXPECT_EQ(ProfileValue("VexoComp"), "");
  EXPECT_EQ(ProfileValue("Path"), Folder(media_));
  EXPECT_EQ(ProfileValue("X"), "100");
  EXPECT_NE(ProfileValue("W"), "0");
  // The keys stand in win.ini in the order they are written.
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  std::string ini = ReadFile(std::string(windows) + "\\win.ini");
  size_t section = ini.find("[ZEL Video Tools]");
  ASSERT_NE(section, std::string::npos);
  size_t at = section;
  for (const char* key : {"Path=", "VexoComp=", "VexoMix=", "PlenkComp=", "PlenkMix=", "VexoPlay=", "PlenkPlay=",
                          "VexoConv=", "X=", "Y=", "W=", "H="}) {
    size_t found = ini.find(std::string("\n") + key, section);
    ASSERT_NE(found, std::string::npos) << key;
    EXPECT_GT(found, at) << key;
    at = found;
  }
}

TEST_P(FrontEndUi, ComesBackAtItsPlaceAndFollowsTheFolderShown) {
  WriteProfileStringA("ZEL Video Tools", "X", "150");
  WriteProfileStringA("ZEL Video Tools", "Y", "120");
  WriteProfileStringA("ZEL Video Tools", "W", "700");
  WriteProfileStringA("ZEL Video Tools", "H", "500");
  CreateDirectoryA((media_ + "sub dir").c_str(), nullptr);
  Start();
  RECT r = WindowRectOf(frame_);
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 120);
  EXPECT_EQ(r.right - r.left, 700);
  EXPECT_EQ(r.bottom - r.top, 500);
  // Typing a folder and pressing Play opens the folder.
  Select("sub dir");
  Press(IDOK);
  Sleep(1500);
  Close();
  EXPECT_EQ(ProfileValue("Path"), media_ + "sub dir");
  EXPECT_EQ(ProfileValue("W"), "700");
}

TEST_P(FrontEndUi, ListFilesSortsTheSelectionAndTakesANumberedSeriesAsOneEntry) {
  for (const char* name : {"a01.bmp", "a02.bmp", "a03.bmp", "z.bmp"}) WriteFile(media_ + name, "BM");
  Start("", {IDYES, IDNO});
  Select("\"z.bmp\" \"a02.bmp\" \"a01.bmp\" \"a03.bmp\"");
  Press(156);
  HWND editor = process_->WaitForWindow("#32770", kLongWaitMs, "List file editor - Untitled.lst");
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(process_->WaitForBoxes(1, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[0].caption, "Treat as sequence?");
  EXPECT_EQ(process_->Boxes()[0].text,
            "File, \"a01.bmp\", appears to be part of a sequence of files (1 to 3).\nDo you want to treat the "
            "sequence as a single animation?");
  EXPECT_TRUE(WaitUntil([&] { return ListEntries(GetDlgItem(editor, 300)).size() == 2; }));
  EXPECT_EQ(ListEntries(GetDlgItem(editor, 300)), (std::vector<std::string>{"a??.bmp*1-3", "z.bmp"}));
  // A new list is changed until saved: Close asks, No leaves without saving.
  PostMessageA(editor, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(process_->WaitForBoxes(2, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[1].caption, "Save?");
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(editor); }));
  Close();
}

TEST_P(FrontEndUi, PlayStartsOnePlayerForTheVexoFilesAndHandsTheRestToTheShell) {
  Start();
  Select("\"a.vxo\" \"b b.vxo\" \"d.avi\"");
  Press(IDOK);
  std::vector<std::string> launches = Launches(2);
  for (const PlayerBox& b : process_->Boxes()) ADD_FAILURE() << "unexpected box " << b.caption << ": " << b.text;
  ASSERT_EQ(launches.size(), 2u);
  std::string player, shell;
  for (const std::string& l : launches) (l.rfind("VexoPlay.exe|", 0) == 0 ? player : shell) = l;
  EXPECT_EQ(player, "VexoPlay.exe|\"" + program_ + "VexoPlay.exe\"  \"a.vxo\" \"b b.vxo\" /! /#" + Owner() + " ");
  EXPECT_NE(shell.find("ShellRecorder.exe|"), std::string::npos) << shell;
  EXPECT_NE(shell.find("play"), std::string::npos) << shell;
  EXPECT_NE(shell.find("d.avi"), std::string::npos) << shell;
  // "Play" never closes the window.
  EXPECT_TRUE(process_->Running());
  EXPECT_TRUE(IsWindowVisible(frame_));
  Close();
}

TEST_P(FrontEndUi, ShiftShowsTheCommandAndCopiesItInsteadOfStarting) {
  Start();
  Select("d.avi");
  Press(149);
  HWND dialog = WaitForToolDialog("Vexo Compressor - d.avi ...");
  ASSERT_NE(dialog, nullptr);
  // Keys reach the system through the window in front; a change of focus
  // takes the key state from the display again, so it must be over first.
  SetForegroundWindow(dialog);
  WaitUntil([&] { return GetForegroundWindow() == dialog; });
  Sleep(1000);
  INPUT shift = {};
  shift.type = INPUT_KEYBOARD;
  shift.ki.wVk = VK_SHIFT;
  SendInput(1, &shift, sizeof shift);
  ASSERT_TRUE(WaitUntil([] { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }));
  // The dialog's closing moves the focus back to the main window, which
  // forgets the key again: it is pressed anew until the command shows.
  std::atomic<bool> shown{false};
  std::vector<std::thread> holders;
  for (int i = 0; i < 3; ++i) {
    holders.emplace_back([&] {
      while (!shown) SendInput(1, &shift, sizeof shift);
    });
  }
  PressOk(dialog);
  bool boxShown = process_->WaitForBoxes(1, kLongWaitMs);
  shown = true;
  for (std::thread& holder : holders) holder.join();
  shift.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &shift, sizeof shift);
  ASSERT_TRUE(boxShown) << "launches: " << ReadFile(program_ + "launches.log");
  PlayerBox box = process_->Boxes()[0];
  EXPECT_EQ(box.caption, "Vexo Compressor command:");
  const std::string expected = "\"" + program_ + "Vexo.EXE\" d.avi d.vxo " + kVexoCompDefaults;
  EXPECT_EQ(box.text.rfind(expected, 0), 0u) << box.text;
  EXPECT_EQ(box.text.find("/#"), std::string::npos) << box.text;
  EXPECT_TRUE(WaitUntil([&] {
    Sleep(50);  // leave the clipboard free most of the time
    return ClipboardText() == box.text;
  })) << ClipboardText();
  Sleep(300);
  EXPECT_TRUE(Lines(ReadFile(program_ + "launches.log")).empty());
  Close();
}

TEST_P(FrontEndUi, ToolsStartWithTheirCommandLinesAndMissingOnesAreReported) {
  Start();
  Select("d.avi");
  Press(149);
  PressOkInToolDialog("Vexo Compressor - d.avi ...");
  std::vector<std::string> launches = Launches(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0],
            "Vexo.EXE|\"" + program_ + "Vexo.EXE\" d.avi d.vxo " + kVexoCompDefaults + "  /#" + Owner());
  Press(158);
  launches = Launches(2);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1], "ZELSIw.EXE|\"" + program_ + "ZELSIw.EXE\" /#" + Owner());
  Select("a.vxo");
  Press(160);
  launches = Launches(3);
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_EQ(launches[2], "ZELAna.EXE|\"" + program_ + "ZELAna.EXE\" \"a.vxo|0\"");

  ASSERT_TRUE(DeleteFileA((program_ + "Plenk.EXE").c_str()));
  Select("d.avi");
  Press(150);
  PressOkInToolDialog("Plenker Compressor - d.avi ...");
  ASSERT_TRUE(process_->WaitForBoxes(1, kLongWaitMs));
  PlayerBox box = process_->Boxes()[0];
  EXPECT_EQ(box.caption, "Notice...");
  EXPECT_EQ(box.text, "Error loading the Plenker Compressor.");
  Close();
}

TEST_P(FrontEndUi, OldVexoFilesAndMixedKindsAreRefused) {
  Start();
  Select("old.vxo");
  Press(160);
  ASSERT_TRUE(process_->WaitForBoxes(1, kLongWaitMs));
  Select("\"a.vxo\" \"c.plk\"");
  Press(159);
  ASSERT_TRUE(process_->WaitForBoxes(2, kLongWaitMs));
  std::vector<PlayerBox> boxes = process_->Boxes();
  EXPECT_EQ(boxes[0].text,
            "This Vexo file uses an old or beta Vexo file format - please re-Vexo the original video file.");
  EXPECT_EQ(boxes[1].text, "To play multiple files at once, highlight all Vexo files or all Plenker files.");
  Sleep(300);
  EXPECT_TRUE(Lines(ReadFile(program_ + "launches.log")).empty());
  Close();
}

TEST_P(FrontEndUi, BatchHandsTheLinesToOneSlowEditorStartedOnce) {
  // The editor shows its window only after the front end's first second of looking.
  WriteFile(program_ + "batch.delay", "2500");
  Start("", {IDYES});
  Select("\"d.avi\" \"b b.vxo\"");
  Press(149);
  PressOkInToolDialog("Vexo Compressor - d.avi ...");
  std::vector<std::string> log = BatchLog(4);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "start|\"" + program_ + "ZELBatch.EXE\" \"" + program_ + "Default.zlst\" /#" + Owner() + " /D");
  EXPECT_EQ(log[1], "1|sender|cd " + Folder(media_));
  EXPECT_EQ(log[2], std::string("1|sender|Vexo d.avi d.vxo ") + kVexoCompDefaults);
  EXPECT_EQ(log[3], std::string("1|sender|Vexo \"b b.vxo\" \"New_b b.vxo\" ") + kVexoCompDefaults);
  ASSERT_TRUE(process_->WaitForBoxes(1, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[0].caption, "Batch process?");
  Close();
}

TEST_P(FrontEndUi, ACommandLineListOpensTheEditorAndAResaveKeepsItsNotes) {
  const std::string longName = std::string(300, 'n') + ".bmp";
  const std::string list = media_ + "my list.lst";
  WriteFile(list, "# holiday\r\n\r\n" + media_ + "a.vxo\r\nD:\\x\\" + longName + "\r\n");
  Start("\"" + list + "\"", {IDYES});
  HWND editor = process_->WaitForWindow("#32770", kLongWaitMs, ("List file editor - " + list).c_str());
  ASSERT_NE(editor, nullptr);
  HWND entries = GetDlgItem(editor, 300);
  ASSERT_EQ(SendMessageA(entries, LB_GETCOUNT, 0, 0), 4);
  // Give the entry a loop count, then close: "Save?" Yes writes the list back.
  SendMessageA(entries, LB_SETCURSEL, 2, 0);
  SendMessageA(GetDlgItem(editor, 502), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("2"));
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<std::string> shown = ListEntries(entries);
    return shown.size() == 4 && shown[2] == "a.vxo /L2";
  }));
  PostMessageA(editor, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(process_->WaitForBoxes(1, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[0].caption, "Save?");
  // Read only once the editor has gone: the list is written with no one else
  // allowed to open it meanwhile.
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(editor); }));
  Sleep(300);
  EXPECT_EQ(ReadFile(list), "# holiday\r\n\r\n" + media_ + "a.vxo /L2\r\nD:\\x\\" + longName + "\r\n");
  Close();
}

TEST_P(FrontEndUi, ACommandLineVideoGivenWithItsFullPathPlaysThroughTheAdvancedPlayer) {
  Start("\"" + media_ + "a.vxo\"");
  std::vector<std::string> launches = Launches(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0],
            "VexoPl64.exe|\"" + program_ + "VexoPl64.exe\"  \"" + media_ + "a.vxo\"   /#" + Owner() + " ");
  Close();
}

TEST_P(FrontEndUi, HelpOpensItsPageAndANewVersionCheckEndsTheProgramWithItsSettings) {
  Start("", {IDYES});
  Press(151);
  std::vector<std::string> launches = Launches(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_NE(launches[0].find(std::string(WebSiteBase) + "/vexohlp2.htm#START"), std::string::npos) << launches[0];
  SetLastVersionCheckDate("2001-01-01");
  Press(161);
  EXPECT_TRUE(process_->Wait(kLongWaitMs));
  launches = Launches(2);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_NE(launches[1].find(std::string(WebSiteBase) + "/scripts/vexover.asp?win64&ver=" + ProgramVersionText),
            std::string::npos)
      << launches[1];
  EXPECT_EQ(LastVersionCheckDate(), TodayDateText());
  EXPECT_EQ(ProfileValue("VexoConv"), "/z");
  EXPECT_EQ(ProfileValue("Path"), Folder(media_));
}

INSTANTIATE_TEST_SUITE_P(ProgramFolders, FrontEndUi, testing::Values("fe_program", "fe program with blanks"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "Plain" : "WithBlanks");
                         });

}  // namespace
