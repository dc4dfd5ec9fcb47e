// The front end driven from outside under Wine: zelvideo.exe runs from a
// program folder of its own (once with blanks in its name) beside
// recorders under the tool names, a fake batch editor and a recorder that
// the shell's "open" and "play" are sent to. The tests type into the Open
// dialog, press its buttons, answer its boxes, and read back the recorded
// command lines, the clipboard and win.ini.
// zel-test: programs
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/player/win32/player_driver.h"
#include "tests/support/win32/deliverable_dll.h"
#include "tests/support/win32/dialog_box_watcher.h"
#include "tests/support/win32/wait_until.h"
#include "update/build_settings.h"
#include "util/zel_text.h"

namespace {

constexpr char kMainTitle[] = "ZEL Video Tools";
constexpr int kFileNameBox = 0x47C;  // cmb13, the File name box of the Open dialog
// Waits that a correct front end always meets, made generous for a loaded
// machine where Wine runs several tests side by side and may take seconds
// for what takes milliseconds alone (waiting longer costs nothing when
// things work). The main window comes after a whole program start, which
// gets kPlayerStartMs.
constexpr DWORD kLongWaitMs = 60000;
// How long a test watches for something that must not happen, once the
// state it would happen in has been reached.
constexpr DWORD kQuietMs = 300;

// WaitUntil with the long deadline; a step of 20 ms keeps the polling
// (files read, messages sent to the front end) light on a busy machine.
template <typename F>
bool Eventually(F done) {
  return WaitUntil(done, kLongWaitMs, 20);
}

std::string BuildFolder() { return TestProgramFolder() + "..\\"; }

// The front end starts the 64-bit player under 64-bit Windows, whichever
// build it is itself.
std::string VexoPlayerProgram() { return is_64bit() ? "VexoPl64.exe" : "VexoPlay.exe"; }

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
constexpr const char* kToolDialogTitles[] = {"Vexo Compressor - ",     "Plenker Compressor - ",
                                             "Vexo Audio Mixer - ",    "Plenker Audio Mixer - ",
                                             "Vexo Converter - ",      "Vexo Player - ",
                                             "Plenker Player - ",      "ZEL Video to EXE Compiler..."};

// The switches the Vexo compressor's dialog builds from its defaults.
constexpr char kVexoCompDefaults[] = " /d650000 /m3.0 /l4 /p8";

// A message box is any dialog window of the front end but its main window,
// the list-file editor, the tool settings dialogs and the file dialogs
// they open ("Choose the ...", with a file name box; a question such a
// dialog asks has its caption too).
bool IsMessageBox(HWND window) {
  char caption[256] = {};
  GetWindowTextA(window, caption, sizeof caption);
  std::string text = caption;
  for (const char* title : kToolDialogTitles) {
    if (text.rfind(title, 0) == 0) return false;
  }
  if (text.rfind("Choose the ", 0) == 0 && GetDlgItem(window, kFileNameBox) != nullptr) return false;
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

struct ClassSearch {
  const char* cls;
  HWND found;
};

BOOL CALLBACK FindChildByClass(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<ClassSearch*>(param);
  char cls[64] = {};
  GetClassNameA(window, cls, sizeof cls);
  if (strcmp(cls, s->cls) == 0 && IsWindowVisible(window)) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

// The number of entries the Open dialog's file list shows; -1 while it
// has no list (a new folder's list replaces the old one).
int ListedEntryCount(HWND openDialog) {
  ClassSearch search{"SysListView32", nullptr};
  EnumChildWindows(openDialog, FindChildByClass, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return -1;
  DWORD_PTR count = 0;
  if (!SendMessageTimeoutA(search.found, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, kLongWaitMs, &count)) return -1;
  return static_cast<int>(count);
}

// The text as the control holds it: edits keep theirs to themselves, so
// the control is asked (GetWindowText gives only the system's copy for a
// window of another process). A front end busy for seconds on a loaded
// machine counts as hung to SMTO_ABORTIFHUNG, so the call simply waits.
std::string TextOfWindow(HWND window) {
  char text[1024] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, kLongWaitMs, &got);
  return text;
}

struct EditorSearch {
  std::string program;
  std::vector<DWORD> pids;
};

// The batch editors started from this test's program folder, by process.
BOOL CALLBACK FindOurEditors(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<EditorSearch*>(param);
  char title[64] = {};
  GetWindowTextA(window, title, sizeof title);
  if (strcmp(title, "ZEL Batch Editor") != 0) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return TRUE;
  char image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (QueryFullProcessImageNameA(process, 0, image, &size) && lstrcmpiA(image, search->program.c_str()) == 0) {
    search->pids.push_back(pid);
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  CloseHandle(process);
  return TRUE;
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

// With ZEL_SHOT_DIR naming a folder of the host, the screen as the user
// sees it is saved there as <name>.png by ImageMagick's import, started
// through Wine's "start /unix"; without it nothing happens.
void SaveScreenshot(const std::string& name) {
  const char* folder = std::getenv("ZEL_SHOT_DIR");
  if (folder == nullptr || folder[0] == 0) return;
  Sleep(500);  // the windows paint first
  const std::string file = std::string(folder) + "/" + name + ".png";
  std::string windowsName = "Z:" + file;
  for (char& c : windowsName) c = c == '/' ? '\\' : c;
  DeleteFileA(windowsName.c_str());
  std::string command = "start.exe /unix /usr/bin/import -window root " + file;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return;
  WaitForSingleObject(info.hProcess, 10000);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // The Unix program runs on by itself: wait until its picture is written.
  LONGLONG last = -1;
  for (int i = 0; i < 100; ++i) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (GetFileAttributesExA(windowsName.c_str(), GetFileExInfoStandard, &data)) {
      LONGLONG size = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      if (size > 0 && size == last) return;
      last = size;
    }
    Sleep(100);
  }
}

// The work area of the monitor a window is on.
RECT WorkAreaOf(HWND window) {
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

std::string RectText(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The program file of the process that owns a window.
std::string ProgramOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  std::string image;
  if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    char path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (QueryFullProcessImageNameA(process, 0, path, &size)) image = path;
    CloseHandle(process);
  }
  return image;
}

struct PlayerWindowSearch {
  std::string folder;
  HWND found;
};

// A player window started from the given program folder.
BOOL CALLBACK FindPlayerWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<PlayerWindowSearch*>(param);
  char cls[32] = {};
  GetClassNameA(window, cls, sizeof cls);
  if (strcmp(cls, "VexoWin") != 0 || !IsWindowVisible(window)) return TRUE;
  const std::string image = ProgramOf(window);
  if (image.size() < search->folder.size() || lstrcmpiA(image.substr(0, search->folder.size()).c_str(),
                                                        search->folder.c_str()) != 0) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

// Ends every process whose program file lies in the folder.
void EndProgramsStartedFrom(const std::string& folder) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                 entry.th32ProcessID);
    if (process == nullptr) continue;
    char path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (QueryFullProcessImageNameA(process, 0, path, &size) &&
        lstrcmpiA(std::string(path).substr(0, folder.size()).c_str(), folder.c_str()) == 0) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

class FrontEndUi : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Test entries run side by side, each in a Wine prefix of its own:
    // the program and media folders lie in the prefix's temporary folder,
    // so no two processes share a program folder or its logs.
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "zel_front_end_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(root.c_str(), nullptr);
    program_ = root + GetParam() + "\\";
    media_ = root + "fe media\\";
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
                             "ZEL2EXE.EXE", "ShellRecorder.exe"}) {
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
    WriteFile(media_ + "s.wav", "RIFF and the rest");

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
    frame_ = process_->WaitForWindow("#32770", kPlayerStartMs, kMainTitle);
    ASSERT_NE(frame_, nullptr);
    ASSERT_TRUE(Eventually([&] { return TextOfWindow(GetDlgItem(frame_, IDOK)) == "&Play"; }));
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
  // Each start is a program start under Wine, seconds on a busy machine.
  std::vector<std::string> Launches(size_t count) { return LogLines("launches.log", count); }

  // Waits until the batch editor has logged `count` lines; the lines so far.
  std::vector<std::string> BatchLog(size_t count) { return LogLines("batch.log", count); }

  std::vector<std::string> LogLines(const char* log, size_t count) {
    const std::string name = program_ + log;
    Eventually([&] { return Lines(ReadFile(name)).size() >= count; });
    return Lines(ReadFile(name));
  }

  std::string Owner() const { return std::to_string(reinterpret_cast<intptr_t>(frame_)); }

  // A tool's dialog opened from the panel over the selection.
  HWND OpenDialog(const std::string& selection, int panelButton, const std::string& caption) {
    Select(selection);
    Press(panelButton);
    return WaitForToolDialog(caption);
  }

  // A click on a button of a dialog of the front end, as the user makes it.
  static void Click(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

  // Ends a dialog and waits until it has gone.
  static bool End(HWND dialog, int button) {
    Click(dialog, button);
    return Eventually([&] { return !IsWindowVisible(dialog); });
  }

  // A line as the tests write it: {P} the program folder, {O} the main
  // window, {M} the media folder, {V} the Vexo player the front end starts
  // on this system (the 64-bit one under 64-bit Windows).
  std::string Expand(std::string line) const {
    for (auto [mark, value] : {std::pair<std::string, std::string>{"{P}", program_}, {"{O}", Owner()},
                               {"{M}", Folder(media_)}, {"{V}", VexoPlayerProgram()}}) {
      for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at + value.size())) {
        line.replace(at, mark.size(), value);
      }
    }
    return line;
  }

  void TearDown() override {
    // The editor started for this test ends before the next one copies
    // its program over it.
    EditorSearch search{program_ + "ZELBatch.EXE", {}};
    EnumWindows(FindOurEditors, reinterpret_cast<LPARAM>(&search));
    for (DWORD pid : search.pids) {
      if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
        WaitForSingleObject(process, kLongWaitMs);
        CloseHandle(process);
      }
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
  // Typing a folder and pressing Play opens the folder: the dialog then
  // lists the empty folder instead of the media.
  ASSERT_TRUE(Eventually([&] { return ListedEntryCount(frame_) > 0; }));
  Select("sub dir");
  Press(IDOK);
  EXPECT_TRUE(Eventually([&] { return ListedEntryCount(frame_) == 0; }))
      << ListedEntryCount(frame_) << " entries listed";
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
  EXPECT_TRUE(Eventually([&] { return ListEntries(GetDlgItem(editor, 300)).size() == 2; }));
  EXPECT_EQ(ListEntries(GetDlgItem(editor, 300)), (std::vector<std::string>{"a??.bmp*1-3", "z.bmp"}));
  // A new list is changed until saved: Close asks, No leaves without saving.
  PostMessageA(editor, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(process_->WaitForBoxes(2, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[1].caption, "Save?");
  EXPECT_TRUE(Eventually([&] { return !IsWindowVisible(editor); }));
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
  const std::string launchLog = program_ + "launches.log";
  // The key is pressed from this process, not on the display, and the
  // display has the last word: a change of focus takes the key state from
  // it again (Shift up there). On a busy machine the presses below can
  // still lose that race against the dialog's closing, and the tool then
  // starts as without Shift. That is the test's key, not the front end:
  // the attempt is made again, and a front end that ignores Shift fails
  // every one.
  constexpr int kTries = 3;
  std::string lostTries;
  bool boxShown = false;
  for (int attempt = 1; attempt <= kTries && !boxShown; ++attempt) {
    Select("d.avi");
    Press(149);
    HWND dialog = WaitForToolDialog("Vexo Compressor - d.avi ...");
    ASSERT_NE(dialog, nullptr);
    // Keys reach the system through the window in front, so the change of
    // focus to the dialog must be over first. The display's word comes
    // late on a busy machine, seconds after the window came to the front:
    // Shift is pressed again whenever it was let go, until it has stayed
    // down a while.
    SetForegroundWindow(dialog);
    Eventually([&] { return GetForegroundWindow() == dialog; });
    INPUT shift = {};
    shift.type = INPUT_KEYBOARD;
    shift.ki.wVk = VK_SHIFT;
    constexpr DWORD kShiftSettledMs = 1500;
    DWORD downSince = GetTickCount();
    SendInput(1, &shift, sizeof shift);
    ASSERT_TRUE(Eventually([&] {
      if ((GetAsyncKeyState(VK_SHIFT) & 0x8000) == 0) {
        SendInput(1, &shift, sizeof shift);
        downSince = GetTickCount();
        return false;
      }
      return GetTickCount() - downSince >= kShiftSettledMs;
    }));
    // The dialog's closing moves the focus back to the main window, which
    // forgets the key again: it is pressed anew until the command shows
    // (or the tool started).
    std::atomic<bool> settled{false};
    std::vector<std::thread> holders;
    for (int i = 0; i < 3; ++i) {
      holders.emplace_back([&] {
        while (!settled) SendInput(1, &shift, sizeof shift);
      });
    }
    PressOk(dialog);
    Eventually([&] { return !process_->Boxes().empty() || !Lines(ReadFile(launchLog)).empty(); });
    boxShown = !process_->Boxes().empty();
    settled = true;
    for (std::thread& holder : holders) holder.join();
    shift.ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(1, &shift, sizeof shift);
    if (!boxShown) {
      lostTries += "try " + std::to_string(attempt) + " started: " + ReadFile(launchLog) + "\n";
      DeleteFileA(launchLog.c_str());
    }
  }
  ASSERT_TRUE(boxShown) << lostTries;
  PlayerBox box = process_->Boxes()[0];
  EXPECT_EQ(box.caption, "Vexo Compressor command:");
  const std::string expected = "\"" + program_ + "Vexo.EXE\" d.avi d.vxo " + kVexoCompDefaults;
  EXPECT_EQ(box.text.rfind(expected, 0), 0u) << box.text;
  EXPECT_EQ(box.text.find("/#"), std::string::npos) << box.text;
  EXPECT_TRUE(Eventually([&] {
    Sleep(50);  // leave the clipboard free most of the time
    return ClipboardText() == box.text;
  })) << ClipboardText();
  Sleep(kQuietMs);
  EXPECT_TRUE(Lines(ReadFile(launchLog)).empty());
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
  Sleep(kQuietMs);
  EXPECT_TRUE(Lines(ReadFile(program_ + "launches.log")).empty());
  Close();
}

TEST_P(FrontEndUi, BatchHandsTheLinesToOneSlowEditorStartedOnce) {
  // The editor shows its window only after 9 s: longer than the front end
  // looks for a new editor's window, counted from the start of the search
  // (the start itself waits for the editor to settle).
  WriteFile(program_ + "batch.delay", "9000");
  Start("", {IDYES});
  Select("\"d.avi\" \"b b.vxo\"");
  Press(149);
  HWND dialog = WaitForToolDialog("Vexo Compressor - d.avi ...");
  ASSERT_NE(dialog, nullptr);
  // One output per input: the dialog asks for their folder, and only Batch runs.
  EXPECT_EQ(TextOfWindow(GetDlgItem(dialog, 500)), Folder(media_));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
  Click(dialog, 620);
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
  EXPECT_TRUE(Eventually([&] {
    std::vector<std::string> shown = ListEntries(entries);
    return shown.size() == 4 && shown[2] == "a.vxo /L2";
  }));
  PostMessageA(editor, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(process_->WaitForBoxes(1, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[0].caption, "Save?");
  // Read only once the editor has gone: the list is written with no one else
  // allowed to open it meanwhile.
  EXPECT_TRUE(Eventually([&] { return !IsWindowVisible(editor); }));
  const std::string resaved = "# holiday\r\n\r\n" + media_ + "a.vxo /L2\r\nD:\\x\\" + longName + "\r\n";
  Eventually([&] { return ReadFile(list) == resaved; });
  EXPECT_EQ(ReadFile(list), resaved);
  Close();
}

TEST_P(FrontEndUi, ACommandLineVideoGivenWithItsFullPathOpensTheAdvancedPlayer) {  // zel-test: both-builds
  Start("\"" + media_ + "a.vxo\"");
  HWND dialog = WaitForToolDialog("Vexo Player - \"" + media_ + "a.vxo\" ...");
  ASSERT_NE(dialog, nullptr);
  Click(dialog, IDOK);
  std::vector<std::string> launches = Launches(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], Expand("{V}|\"{P}{V}\"  \"") + media_ + "a.vxo\"   /#" + Owner() + " ");
  ASSERT_TRUE(End(dialog, IDCANCEL));
  Close();
}

TEST_P(FrontEndUi, HelpOpensItsPageAndANewVersionCheckEndsTheProgramWithItsSettings) {  // zel-test: both-builds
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
  EXPECT_NE(launches[1].find(std::string(WebSiteBase) + "/scripts/vexover.asp?" + (is_64bit() ? "win64&" : "") +
                             "ver=" + ProgramVersionText),
            std::string::npos)
      << launches[1];
  EXPECT_EQ(LastVersionCheckDate(), TodayDateText());
  EXPECT_EQ(ProfileValue("VexoConv"), "/z");
  EXPECT_EQ(ProfileValue("Path"), Folder(media_));
}

// The compressor's hint travels in a temporary file named by "/@"; it
// stays for the next run until "&Defaults" empties it.
TEST_P(FrontEndUi, TheCompressorsHintReachesItInAFileNamedOnTheCommandLine) {
  Start();
  HWND dialog = OpenDialog("d.avi", 149, "Vexo Compressor - d.avi ...");
  ASSERT_NE(dialog, nullptr);
  SendMessageA(GetDlgItem(dialog, 521), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("  fade in, then out "));
  ASSERT_TRUE(End(dialog, IDOK));
  std::vector<std::string> launches = Launches(1);
  ASSERT_EQ(launches.size(), 1u);
  const std::string& line = launches[0];
  const std::string start = " /@\"*", end = "\" /#" + Owner();
  size_t at = line.find(start);
  ASSERT_NE(at, std::string::npos) << line;
  ASSERT_GE(line.size(), at + start.size() + end.size());
  EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
  const std::string hintFile = line.substr(at + start.size(), line.size() - end.size() - at - start.size());
  EXPECT_EQ(ReadFile(hintFile), "fade in, then out");
  DeleteFileA(hintFile.c_str());

  dialog = OpenDialog("d.avi", 149, "Vexo Compressor - d.avi ...");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(TextOfWindow(GetDlgItem(dialog, 521)), "fade in, then out");
  Click(dialog, 600);
  ASSERT_TRUE(Eventually([&] { return TextOfWindow(GetDlgItem(dialog, 521)).empty(); }));
  ASSERT_TRUE(End(dialog, IDOK));
  launches = Launches(2);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1].find("/@"), std::string::npos) << launches[1];
  Close();
}

// The compressors, mixers and converter: each dialog opened from its panel
// button over the selection, with its saved switches the first run gives.
struct ToolDialogCase {
  const char* name;
  const char* selection;
  int panelButton;
  const char* caption;
  const char* started;    // the recorder's line after OK
  const char* batchLine;  // the batch editor's line after Batch
};

const ToolDialogCase kToolDialogCases[] = {
    {"VexoComp", "d.avi", 149, "Vexo Compressor - d.avi ...",
     "Vexo.EXE|\"{P}Vexo.EXE\" d.avi d.vxo  /d650000 /m3.0 /l4 /p8  /#{O}", "Vexo d.avi d.vxo  /d650000 /m3.0 /l4 /p8"},
    {"PlenkComp", "d.avi", 150, "Plenker Compressor - d.avi ...",
     "Plenk.EXE|\"{P}Plenk.EXE\" d.avi d.plk  /n250000 /m3.0 /l104 /v8  /#{O}",
     "Plenk d.avi d.plk  /n250000 /m3.0 /l104 /v8"},
    {"VexoMix", "\"a.vxo\" \"s.wav\"", 157, "Vexo Audio Mixer - a.vxo ...",
     "VexoMix.EXE|\"{P}VexoMix.EXE\" \"a.vxo\" \"s.wav\" \"New_a.vxo\"  /l4 /#{O}", "VexoMix a.vxo s.wav New_a.vxo  /l4"},
    // The sound chosen first: the names change places.
    {"PlenkMix", "\"s.wav\" \"c.plk\"", 157, "Plenker Audio Mixer - c.plk ...",
     "PlenkMix.EXE|\"{P}PlenkMix.EXE\" \"c.plk\" \"s.wav\" \"New_c.plk\"  /l104 /#{O}",
     "PlenkMix c.plk s.wav New_c.plk  /l104"},
    {"VexoConv", "d.avi", 155, "Vexo Converter - d.avi ...",
     "VexoConv.EXE|\"{P}VexoConv.EXE\" \"d.avi\" \"New_d.avi\"  /#{O}", "VexoConv d.avi New_d.avi"},
};

TEST_P(FrontEndUi, OkStartsEachToolWithTheNamesAndSwitchesOfItsDialog) {
  Start();
  size_t count = 0;
  for (const ToolDialogCase& c : kToolDialogCases) {
    SCOPED_TRACE(c.name);
    HWND dialog = OpenDialog(c.selection, c.panelButton, c.caption);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(End(dialog, IDOK));
    std::vector<std::string> launches = Launches(++count);
    ASSERT_EQ(launches.size(), count);
    EXPECT_EQ(launches.back(), Expand(c.started));
  }
  for (const PlayerBox& b : process_->Boxes()) ADD_FAILURE() << "unexpected box " << b.caption << ": " << b.text;
  Close();
}

TEST_P(FrontEndUi, BatchHandsEachDialogsLineToTheEditorAfterItsFolder) {
  Start();
  std::vector<std::string> expected;
  for (const ToolDialogCase& c : kToolDialogCases) {
    SCOPED_TRACE(c.name);
    HWND dialog = OpenDialog(c.selection, c.panelButton, c.caption);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(End(dialog, 620));
    expected.push_back(Expand("1|sender|cd {M}"));
    expected.push_back(Expand(std::string("1|sender|") + c.batchLine));
    std::vector<std::string> log = BatchLog(expected.size() + 1);
    ASSERT_EQ(log.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), expected);
  }
  EXPECT_TRUE(Lines(ReadFile(program_ + "launches.log")).empty());
  Close();
}

// Cancel keeps what was changed, "&Defaults" resets it; both reach win.ini
// when the program ends.
TEST_P(FrontEndUi, CancelKeepsTheChangedSettingsAndDefaultsResetThem) {
  struct Case {
    const char* key;
    const char* selection;
    int panelButton;
    const char* caption;
    int box;              // a box to tick before Cancel
    // win.ini gives values back without their leading blanks.
    const char* changed;  // the key after Cancel
    const char* reset;    // the key after Defaults and Cancel
  };
  const Case cases[] = {
      {"VexoComp", "d.avi", 149, "Vexo Compressor - d.avi ...", 502, "/d650000 /m3.0 /o /l4 /p8",
       "/d650000 /m3.0 /l4 /p8"},
      {"PlenkComp", "d.avi", 150, "Plenker Compressor - d.avi ...", 502, "/n250000 /m3.0 /o /l104 /v8",
       "/n250000 /m3.0 /l104 /v8"},
      {"VexoMix", "\"a.vxo\" \"s.wav\"", 157, "Vexo Audio Mixer - a.vxo ...", 504, "/o /l4", "/l4"},
      {"PlenkMix", "\"c.plk\" \"s.wav\"", 157, "Plenker Audio Mixer - c.plk ...", 504, "/o /l104", "/l104"},
      {"VexoConv", "d.avi", 155, "Vexo Converter - d.avi ...", 503, "/o", ""},
      {"VexoPlay", "a.vxo", 159, "Vexo Player - \"a.vxo\" ...", 504, "/s", ""},
      {"PlenkPlay", "c.plk", 159, "Plenker Player - \"c.plk\" ...", 504, "/s", ""},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    HWND dialog = OpenDialog(c.selection, c.panelButton, c.caption);
    ASSERT_NE(dialog, nullptr);
    Click(dialog, c.box);
    ASSERT_TRUE(Eventually([&] { return IsDlgButtonChecked(dialog, c.box) == BST_CHECKED; }));
    ASSERT_TRUE(End(dialog, IDCANCEL));
  }
  Close();
  for (const Case& c : cases) EXPECT_EQ(ProfileValue(c.key), c.changed) << c.key;
  EXPECT_TRUE(Lines(ReadFile(program_ + "launches.log")).empty());

  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    HWND dialog = OpenDialog(c.selection, c.panelButton, c.caption);
    ASSERT_NE(dialog, nullptr);
    // Opened again, the dialog shows what Cancel kept.
    EXPECT_EQ(IsDlgButtonChecked(dialog, c.box), static_cast<UINT>(BST_CHECKED));
    Click(dialog, 600);
    ASSERT_TRUE(Eventually([&] { return IsDlgButtonChecked(dialog, c.box) == BST_UNCHECKED; }));
    ASSERT_TRUE(End(dialog, IDCANCEL));
  }
  Close();
  for (const Case& c : cases) EXPECT_EQ(ProfileValue(c.key), c.reset) << c.key;
}

// A name the tool needs left empty: the tool's box, and the dialog stays.
TEST_P(FrontEndUi, EmptyNamesAreReportedAndTheDialogStaysOpen) {
  struct Case {
    const char* selection;
    int panelButton;
    const char* caption;
    int emptied;
    const char* text;
  };
  const Case cases[] = {
      {"d.avi", 149, "Vexo Compressor - d.avi ...", 500, "No output name chosen."},
      {"d.avi", 150, "Plenker Compressor - d.avi ...", 500, "No output name chosen."},
      {"\"a.vxo\" \"s.wav\"", 157, "Vexo Audio Mixer - a.vxo ...", 500,
       "No input sound filename and/or output Vexo filename chosen."},
      {"\"c.plk\" \"s.wav\"", 157, "Plenker Audio Mixer - c.plk ...", 502,
       "No input sound filename and/or output Plenker filename chosen."},
      {"d.avi", 155, "Vexo Converter - d.avi ...", 500, "No output filename chosen."},
  };
  Start();
  size_t boxes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    HWND dialog = OpenDialog(c.selection, c.panelButton, c.caption);
    ASSERT_NE(dialog, nullptr);
    SendMessageA(GetDlgItem(dialog, c.emptied), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("  "));
    Click(dialog, IDOK);
    ASSERT_TRUE(process_->WaitForBoxes(++boxes, kLongWaitMs));
    EXPECT_EQ(process_->Boxes().back().caption, "Notice...");
    EXPECT_EQ(process_->Boxes().back().text, c.text);
    EXPECT_TRUE(IsWindowVisible(dialog));
    ASSERT_TRUE(End(dialog, IDCANCEL));
  }
  EXPECT_TRUE(Lines(ReadFile(program_ + "launches.log")).empty());
  Close();
}

// The advanced players stay open after Play; "Set as Quick" writes the
// quick-play switches at once.
TEST_P(FrontEndUi, AdvancedPlayersPlayAgainAndSetTheQuickSwitches) {  // zel-test: both-builds
  struct Case {
    const char* selection;
    const char* caption;
    const char* started;
    const char* quickKey;
  };
  const Case cases[] = {
      {"a.vxo", "Vexo Player - \"a.vxo\" ...", "{V}|\"{P}{V}\"  \"a.vxo\"   /l3 /#{O} ",
       "VexoQuickPlay"},
      {"c.plk", "Plenker Player - \"c.plk\" ...", "PlenkPlw.exe|\"{P}PlenkPlw.exe\"  \"c.plk\"   /l3 /#{O} ",
       "PlenkQuickPlay"},
  };
  Start("", {IDYES, IDYES});
  size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    HWND dialog = OpenDialog(c.selection, 159, c.caption);
    ASSERT_NE(dialog, nullptr);
    Click(dialog, 500);
    ASSERT_TRUE(Eventually([&] { return IsWindowEnabled(GetDlgItem(dialog, 501)); }));
    SendMessageA(GetDlgItem(dialog, 501), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("3"));
    for (int play = 0; play < 2; ++play) {
      Click(dialog, IDOK);
      std::vector<std::string> launches = Launches(++count);
      ASSERT_EQ(launches.size(), count);
      EXPECT_EQ(launches.back(), Expand(c.started));
      EXPECT_TRUE(IsWindowVisible(dialog));
    }
    Click(dialog, 604);
    ASSERT_TRUE(Eventually([&] { return ProfileValue(c.quickKey) == "/l3"; })) << ProfileValue(c.quickKey);
    EXPECT_EQ(process_->Boxes().back().caption, "Set the quick options...");
    ASSERT_TRUE(End(dialog, IDCANCEL));
  }
  Close();
  EXPECT_EQ(ProfileValue("VexoPlay"), "/l3");
  EXPECT_EQ(ProfileValue("PlenkPlay"), "/l3");
}

// The player reads the quick-play switches the dialog set when "/!" asks
// for them: here the playback summary.
TEST_P(FrontEndUi, ThePlayerPicksUpTheQuickSwitchesSetInTheDialog) {
  const std::string clip = media_ + "quick clip.vxo";
  ASSERT_TRUE(MakeClip(clip, 80, 60, 10, 50, [](uint32_t frame, uint32_t, uint32_t) { return frame * 0x0A0A0Au; }));
  PlayerResult before = RunPlayer("\"" + clip + "\" /B2 /!");
  ASSERT_TRUE(before.finished);
  EXPECT_EQ(FindBox(before.boxes, "Vexo Playback Summary"), nullptr);

  Start("", {IDYES});
  HWND dialog = OpenDialog("a.vxo", 159, "Vexo Player - \"a.vxo\" ...");
  ASSERT_NE(dialog, nullptr);
  Click(dialog, 504);
  ASSERT_TRUE(Eventually([&] { return IsDlgButtonChecked(dialog, 504) == BST_CHECKED; }));
  Click(dialog, 604);
  ASSERT_TRUE(Eventually([&] { return ProfileValue("VexoQuickPlay") == "/s"; })) << ProfileValue("VexoQuickPlay");
  ASSERT_TRUE(End(dialog, IDCANCEL));
  Close();

  PlayerResult after = RunPlayer("\"" + clip + "\" /B2 /!");
  ASSERT_TRUE(after.finished);
  const PlayerBox* summary = FindBox(after.boxes, "Vexo Playback Summary");
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(SummaryFramesPlayed(summary->text), 10);
}

// "Make EXE": one program of both videos, or with Yes to the batch
// question one line per video, each with its own output.
TEST_P(FrontEndUi, MakeExeCompilesTheListOrHandsOneLinePerVideo) {
  Start("", {IDNO, IDYES});
  HWND player = OpenDialog("\"a.vxo\" \"b b.vxo\"", 159, "Vexo Player - \"a.vxo\" \"b b.vxo\" ...");
  ASSERT_NE(player, nullptr);
  const std::string playerOwner = std::to_string(reinterpret_cast<intptr_t>(player));
  Click(player, 601);
  HWND maker = WaitForToolDialog("ZEL Video to EXE Compiler...");
  ASSERT_NE(maker, nullptr);
  ASSERT_TRUE(process_->WaitForBoxes(1, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[0].caption, "Batch process?");
  EXPECT_EQ(TextOfWindow(GetDlgItem(maker, 500)), "\"a.vxo\" \"b b.vxo\"");
  EXPECT_EQ(TextOfWindow(GetDlgItem(maker, 502)), "a.exe");
  // Vexo programs are made for Win32 or Win64 only.
  EXPECT_EQ(TextOfWindow(GetDlgItem(maker, 508)), "Win 64 only");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(maker, 509)));
  ASSERT_TRUE(End(maker, IDOK));
  std::vector<std::string> launches = Launches(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], Expand("ZEL2EXE.EXE|\"{P}ZEL2EXE.EXE\" \"{P}VexoPlay.exe\" \"a.exe\" \"\"  /#") + playerOwner +
                             " \"a.vxo\" \"b b.vxo\"");

  // Empty output: the maker's box, and it stays.
  Click(player, 601);
  ASSERT_TRUE(process_->WaitForBoxes(2, kLongWaitMs));
  maker = WaitForToolDialog("ZEL Video to EXE Compiler...");
  ASSERT_NE(maker, nullptr);
  EXPECT_EQ(TextOfWindow(GetDlgItem(maker, 502)), Folder(media_));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(maker, IDOK)));
  SendMessageA(GetDlgItem(maker, 502), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  Click(maker, 620);
  ASSERT_TRUE(process_->WaitForBoxes(3, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[2].text, "No input video filename and/or output EXE filename chosen.");
  SendMessageA(GetDlgItem(maker, 502), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Folder(media_).c_str()));
  SendMessageA(GetDlgItem(maker, 505), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("/l2 "));
  ASSERT_TRUE(End(maker, 620));
  char quotedStub[MAX_PATH + 2];
  const std::string stub = program_ + "VexoPlay.exe";
  snprintf(quotedStub, sizeof quotedStub, stub.find(' ') == std::string::npos ? "%s" : "\"%s\"", stub.c_str());
  std::vector<std::string> log = BatchLog(4);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], Expand("1|sender|cd {M}"));
  EXPECT_EQ(log[2], std::string("1|sender|Zel2Exe ") + quotedStub + " a.exe \"/l2\" a.vxo");
  EXPECT_EQ(log[3], std::string("1|sender|Zel2Exe ") + quotedStub + " \"b b.exe\" \"/l2\" \"b b.vxo\"");
  ASSERT_TRUE(End(player, IDCANCEL));
  Close();
}

// What a desktop user meets, tried once, from a program folder with blanks
// in its name: the real player, boxes over dialogs, a list that cannot be
// saved, where the dialogs open.
class FrontEndDesktop : public FrontEndUi {
 protected:
  void TearDown() override {
    // A real player that is still starting or playing holds its program
    // file, which the next test copies anew.
    EndProgramsStartedFrom(program_);
    FrontEndUi::TearDown();
  }
};

// "&Play" in the Vexo player dialog with the players the build makes,
// laid out as in the build folder: the player built for 64-bit Windows
// under 64-bit Windows; where the folder has only the Win32 player (an
// i686 installation), that one, which runs there as well.
TEST_P(FrontEndDesktop, PlayInThePlayerDialogStartsTheRealPlayer) {  // zel-test: both-builds
  const std::string clip = media_ + "real clip.vxo";
  ASSERT_TRUE(MakeClip(clip, 80, 60, 60, 15, [](uint32_t frame, uint32_t, uint32_t) { return frame * 0x040404u; }));
  const bool x64Build = sizeof(void*) == 8;
  const std::string built64 = BuildFolder() + "VexoPl64.exe";
  // The x86_64 build ships the player under the name the front end asks for.
  EXPECT_EQ(GetFileAttributesA(built64.c_str()) != INVALID_FILE_ATTRIBUTES, x64Build) << built64;
  ASSERT_TRUE(CopyFileA(PlayerProgramPath().c_str(), (program_ + "VexoPlay.exe").c_str(), FALSE));
  DeleteFileA((program_ + "VexoPl64.exe").c_str());
  if (x64Build) {
    ASSERT_TRUE(CopyFileA(built64.c_str(), (program_ + "VexoPl64.exe").c_str(), FALSE));
  }
  struct Case {
    const char* layout;
    bool drop64;           // the folder holds no 64-bit player
    const char* expected;  // the program that plays
  };
  const char* const native = is_64bit() && x64Build ? "VexoPl64.exe" : "VexoPlay.exe";
  const Case cases[] = {{"as built", false, native}, {"Win32 player only", true, "VexoPlay.exe"}};
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    if (c.drop64) {
      // Only the x86_64 build put a 64-bit player there.
      DeleteFileA((program_ + "VexoPl64.exe").c_str());
      ASSERT_EQ(GetFileAttributesA((program_ + "VexoPl64.exe").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    HWND dialog = OpenDialog("real clip.vxo", 159, "Vexo Player - \"real clip.vxo\" ...");
    ASSERT_NE(dialog, nullptr);
    Click(dialog, IDOK);
    // Wine takes some seconds to start a player, more on a busy machine.
    PlayerWindowSearch search{program_, nullptr};
    WaitUntil(
        [&] {
          EnumWindows(FindPlayerWindow, reinterpret_cast<LPARAM>(&search));
          return search.found != nullptr;
        },
        kPlayerStartMs, 20);
    for (const PlayerBox& b : process_->Boxes()) ADD_FAILURE() << "unexpected box " << b.caption << ": " << b.text;
    ASSERT_NE(search.found, nullptr);
    EXPECT_EQ(ProgramOf(search.found), program_ + c.expected);
    // The player's window belongs to the main window.
    EXPECT_EQ(GetWindow(search.found, GW_OWNER), frame_);
    SaveScreenshot(std::string("play-") + (c.drop64 ? "win32-player" : "as-built"));
    // Escape ends the playback; the player has ended before its file is touched again.
    DWORD pid = 0;
    GetWindowThreadProcessId(search.found, &pid);
    HANDLE player = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    PostKeyDown(search.found, VK_ESCAPE);
    if (player != nullptr) {
      EXPECT_EQ(WaitForSingleObject(player, kPlayerEndMs), WAIT_OBJECT_0);
      TerminateProcess(player, 1);
      CloseHandle(player);
    }
    ASSERT_TRUE(End(dialog, IDCANCEL));
  }
  Close();
}

// A box shown while a dialog is open belongs to that dialog: when it
// closes, the main window is still disabled under the dialog. A failed
// Play in the player dialog, "Treat as sequence?" from the list editor's
// "&Add...", and the periodic update question, which waits for the
// dialog a command-line video opened.
TEST_P(FrontEndDesktop, BoxesOverADialogLeaveTheMainWindowDisabled) {
  for (const char* name : {"a01.bmp", "a02.bmp", "a03.bmp"}) WriteFile(media_ + name, "BM");
  const std::string list = media_ + "my list.lst";
  WriteFile(list, media_ + "a.vxo\r\n");
  ASSERT_TRUE(DeleteFileA((program_ + "VexoPl64.exe").c_str()));
  ASSERT_TRUE(DeleteFileA((program_ + "VexoPlay.exe").c_str()));
  Start("", {IDOK, IDNO, IDNO});
  HWND player = OpenDialog("a.vxo", 159, "Vexo Player - \"a.vxo\" ...");
  ASSERT_NE(player, nullptr);
  EXPECT_FALSE(IsWindowEnabled(frame_));
  Click(player, IDOK);
  ASSERT_TRUE(process_->WaitForBoxes(1, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[0].text, "Error loading the Vexo Player.");
  ASSERT_TRUE(Eventually([&] { return process_->FindWindowOf("#32770", "Notice...") == nullptr; }));
  // The box has ended once the dialog under it takes input again; a box
  // given to the wrong owner would have enabled the main window by then.
  Eventually([&] { return IsWindowEnabled(player) != FALSE; });
  Sleep(kQuietMs);
  EXPECT_TRUE(IsWindowVisible(player));
  EXPECT_TRUE(IsWindowEnabled(player));
  EXPECT_FALSE(IsWindowEnabled(frame_));
  ASSERT_TRUE(End(player, IDCANCEL));
  EXPECT_TRUE(Eventually([&] { return IsWindowEnabled(frame_); }));

  HWND editor = OpenDialog("my list.lst", 156, "List file editor - " + list);
  ASSERT_NE(editor, nullptr);
  Click(editor, 602);
  HWND browse = WaitForToolDialog("Choose the files to add...");
  ASSERT_NE(browse, nullptr);
  HWND nameBox = FindControl(browse, kFileNameBox);
  ASSERT_NE(nameBox, nullptr);
  SendMessageA(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("a02.bmp"));
  PostMessageA(GetDlgItem(browse, IDOK), BM_CLICK, 0, 0);
  ASSERT_TRUE(process_->WaitForBoxes(2, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[1].caption, "Treat as sequence?");
  ASSERT_TRUE(Eventually([&] { return process_->FindWindowOf("#32770", "Treat as sequence?") == nullptr; }));
  EXPECT_TRUE(Eventually([&] { return ListEntries(GetDlgItem(editor, 300)).size() == 2; }));
  Eventually([&] { return IsWindowEnabled(editor) != FALSE; });
  Sleep(kQuietMs);
  EXPECT_TRUE(IsWindowVisible(editor));
  EXPECT_TRUE(IsWindowEnabled(editor));
  EXPECT_FALSE(IsWindowEnabled(frame_));
  // The list changed: "Save?" No closes it.
  PostMessageA(editor, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(process_->WaitForBoxes(3, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[2].caption, "Save?");
  EXPECT_TRUE(Eventually([&] { return !IsWindowVisible(editor); }));
  Close();

  SetLastVersionCheckDate("2001-01-01");
  Start("\"" + media_ + "a.vxo\"", {IDNO});
  HWND dialog = WaitForToolDialog("Vexo Player - \"" + media_ + "a.vxo\" ...");
  ASSERT_NE(dialog, nullptr);
  // The question is due as the dialog opens: watch that it does not come over it.
  Sleep(1500);
  EXPECT_FALSE(IsWindowEnabled(frame_));
  EXPECT_TRUE(IsWindowEnabled(dialog));
  ASSERT_TRUE(End(dialog, IDCANCEL));
  ASSERT_TRUE(process_->WaitForBoxes(1, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[0].caption, "New version check...");
  Close();
}

// "Save?" Yes over a list file that cannot be written (here another
// program holds it open, as a read-only file would refuse it): the error
// is shown and the editor stays open with its edits. "Save As..." over
// another such file fails the same way and keeps the name the title
// shows, which the next save writes to.
TEST_P(FrontEndDesktop, AListThatCannotBeWrittenStaysOpenWithItsEdits) {
  const std::string list = media_ + "held list.lst", other = media_ + "other list.lst";
  const std::string text = media_ + "a.vxo\r\n";
  WriteFile(list, text);
  WriteFile(other, text);
  const auto hold = [](const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  Start("\"" + list + "\"", {IDYES, IDOK, IDYES, IDOK, IDYES});
  const std::string title = "List file editor - " + list;
  HWND editor = process_->WaitForWindow("#32770", kLongWaitMs, title.c_str());
  ASSERT_NE(editor, nullptr);
  HANDLE held = hold(list);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  HWND entries = GetDlgItem(editor, 300);
  SendMessageA(entries, LB_SETCURSEL, 0, 0);
  SendMessageA(GetDlgItem(editor, 502), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("2"));
  EXPECT_TRUE(Eventually([&] { return ListEntries(entries) == std::vector<std::string>{"a.vxo /L2"}; }));
  PostMessageA(editor, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(process_->WaitForBoxes(2, kLongWaitMs));
  EXPECT_TRUE(Eventually([&] { return process_->FindWindowOf("#32770", "Notice...") == nullptr; }));
  // The error has been dealt with once the editor takes input again; an
  // editor that closed after it would have gone by then.
  Eventually([&] { return IsWindowEnabled(editor) != FALSE; });
  Sleep(kQuietMs);
  EXPECT_TRUE(IsWindowVisible(editor));
  EXPECT_EQ(TextOfWindow(editor), title);
  EXPECT_EQ(ListEntries(entries), std::vector<std::string>{"a.vxo /L2"});

  HANDLE heldOther = hold(other);
  ASSERT_NE(heldOther, INVALID_HANDLE_VALUE);
  Click(editor, 600);
  HWND saveAs = WaitForToolDialog("Choose the output list filename...");
  ASSERT_NE(saveAs, nullptr);
  SendMessageA(GetDlgItem(saveAs, kFileNameBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(other.c_str()));
  PostMessageA(GetDlgItem(saveAs, IDOK), BM_CLICK, 0, 0);
  // Replace the file? Yes; then the error.
  EXPECT_TRUE(process_->WaitForBoxes(4, kLongWaitMs));
  EXPECT_TRUE(Eventually([&] { return process_->FindWindowOf("#32770", "Notice...") == nullptr; }));
  Eventually([&] { return IsWindowEnabled(editor) != FALSE; });
  Sleep(kQuietMs);
  const bool stayed = IsWindowVisible(editor) != FALSE;
  const std::string shownTitle = TextOfWindow(editor);
  CloseHandle(heldOther);
  CloseHandle(held);
  std::vector<PlayerBox> boxes = process_->Boxes();
  ASSERT_GE(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].caption, "Save?");
  EXPECT_EQ(boxes[1].caption, "Notice...");
  EXPECT_EQ(boxes[1].text, "Error saving the list file " + list + ".");
  EXPECT_EQ(boxes[3].caption, "Notice...");
  EXPECT_EQ(boxes[3].text, "Error saving the list file " + other + ".");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(shownTitle, title);
  EXPECT_EQ(ReadFile(list), text);
  EXPECT_EQ(ReadFile(other), text);

  // Still changed: closing asks again, and Yes now writes the list the title names.
  PostMessageA(editor, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(process_->WaitForBoxes(5, kLongWaitMs));
  EXPECT_EQ(process_->Boxes()[4].caption, "Save?");
  EXPECT_TRUE(Eventually([&] { return !IsWindowVisible(editor); }));
  Eventually([&] { return ReadFile(list) == media_ + "a.vxo /L2\r\n"; });
  EXPECT_EQ(ReadFile(list), media_ + "a.vxo /L2\r\n");
  EXPECT_EQ(ReadFile(other), text);
  Close();
}

// Every dialog of the front end, opened over the main window at the first
// run's place and in two corners of the work area, lies wholly inside the
// work area of its monitor (the tool dialogs are wider than the window).
TEST_P(FrontEndDesktop, EveryDialogOpensInsideTheWorkArea) {
  const std::string list = media_ + "my list.lst";
  WriteFile(list, media_ + "a.vxo\r\n");
  struct Opener {
    const char* name;
    const char* selection;
    int panelButton;
    std::string caption;
  };
  const Opener openers[] = {
      {"vexocomp", "d.avi", 149, "Vexo Compressor - d.avi ..."},
      {"plkcomp", "d.avi", 150, "Plenker Compressor - d.avi ..."},
      {"vexomix", "\"a.vxo\" \"s.wav\"", 157, "Vexo Audio Mixer - a.vxo ..."},
      {"plenkmix", "\"c.plk\" \"s.wav\"", 157, "Plenker Audio Mixer - c.plk ..."},
      {"vexoconv", "d.avi", 155, "Vexo Converter - d.avi ..."},
      {"vexoplay", "a.vxo", 159, "Vexo Player - \"a.vxo\" ..."},
      {"plkplay", "c.plk", 159, "Plenker Player - \"c.plk\" ..."},
      {"listfile", "my list.lst", 156, "List file editor - " + list},
  };
  Start();
  const RECT work = WorkAreaOf(frame_);
  const RECT first = WindowRectOf(frame_);
  EXPECT_EQ(first.left, 100);
  EXPECT_EQ(first.top, 100);
  const int width = first.right - first.left, height = first.bottom - first.top;
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoA(MonitorFromWindow(frame_, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& screen = monitor.rcMonitor;
  const std::string desktop =
      std::to_string(screen.right - screen.left) + "x" + std::to_string(screen.bottom - screen.top);
  // Run inside a virtual desktop of a given size, the screen has that size.
  if (const char* size = std::getenv("ZEL_DESKTOP_SIZE")) {
    EXPECT_EQ(desktop, size);
  }
  struct Place {
    const char* name;
    int x, y;
  };
  const int left = work.left, top = work.top, right = work.right, bottom = work.bottom;
  const Place places[] = {
      {"first-run", 100, 100}, {"top-left", left, top}, {"bottom-right", right - width, bottom - height}};
  const auto expectInside = [&](HWND dialog, const std::string& name) {
    const RECT r = WindowRectOf(dialog);
    EXPECT_TRUE(Inside(r, WorkAreaOf(dialog))) << name << " at " << RectText(r) << ", work area "
                                                << RectText(WorkAreaOf(dialog));
    SaveScreenshot(desktop + "-" + name);
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    SetWindowPos(frame_, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(Eventually([&] { return WindowRectOf(frame_).left == place.x && WindowRectOf(frame_).top == place.y; }));
    for (const Opener& o : openers) {
      SCOPED_TRACE(o.name);
      HWND dialog = OpenDialog(o.selection, o.panelButton, o.caption);
      ASSERT_NE(dialog, nullptr);
      expectInside(dialog, std::string(place.name) + "-" + o.name);
      if (o.panelButton == 159) {
        // The EXE maker opens over the player dialog.
        Click(dialog, 601);
        HWND maker = WaitForToolDialog("ZEL Video to EXE Compiler...");
        ASSERT_NE(maker, nullptr);
        expectInside(maker, std::string(place.name) + "-" + o.name + "-zel2exe");
        ASSERT_TRUE(End(maker, IDCANCEL));
      }
      ASSERT_TRUE(End(dialog, o.panelButton == 156 ? IDOK : IDCANCEL));
    }
  }
  for (const PlayerBox& b : process_->Boxes()) ADD_FAILURE() << "unexpected box " << b.caption << ": " << b.text;
  Close();
}

INSTANTIATE_TEST_SUITE_P(ProgramFolders, FrontEndUi, testing::Values("fe_program", "fe program with blanks"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "Plain" : "WithBlanks");
                         });
INSTANTIATE_TEST_SUITE_P(ProgramFolderWithBlanks, FrontEndDesktop, testing::Values("fe program with blanks"));

}  // namespace
