// The tool settings dialogs in a process of their own: the dialog is
// driven from a thread timer while it runs modally, as a user would press
// its buttons, and the switches it leaves behind are checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "frontend/core/selection_list.h"
#include "frontend/win32/front_shell.h"
#include "frontend/win32/tool_dialogs.h"

// The main program's browse filter; no browse opens here.
const char* kFrontMainFilterList = "All files (*.*)\0*.*\0";

namespace {

std::function<void(HWND)> gDrive;
bool gDriven = false;
std::string gCaption;

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
  char cls[16];
  if (IsWindowVisible(window) && GetClassNameA(window, cls, sizeof cls) > 0 && strcmp(cls, "#32770") == 0) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK DriveTimer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
  if (dialog == nullptr || gDriven) return;
  gDriven = true;
  KillTimer(nullptr, id);
  char caption[512];
  GetWindowTextA(dialog, caption, sizeof caption);
  gCaption = caption;
  gDrive(dialog);
}

// A click as the dialog sees it: an automatic box toggles, then the
// dialog hears of it.
void Click(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if ((GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
    LRESULT state = SendMessageA(control, BM_GETCHECK, 0, 0);
    SendMessageA(control, BM_SETCHECK, state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
  }
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

std::string TextOf(HWND dialog, int id) {
  char text[256] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// Runs the tool's dialog over saved switches; drive presses its buttons.
bool RunDialog(ToolSwitchIndex tool, const char* saved, const char* selection, std::function<void(HWND)> drive) {
  gFront.instance = GetModuleHandleA(nullptr);
  gFront.mainFrame = nullptr;
  snprintf(gFront.settings.switches[tool], kFrontNameSize, "%s", saved);
  gDrive = std::move(drive);
  gDriven = false;
  SetTimer(nullptr, 0, 50, DriveTimer);
  ToolDialogRun run;
  const char* rest = NextSelectionName(selection, run.input, sizeof run.input);
  if (rest != nullptr) NextSelectionName(rest, run.sound, sizeof run.sound);
  int button = ShowToolSettingsDialog(tool, run);
  return button == IDOK || button == kToolBatchButton;
}

TEST(ToolDialogsUi, OkRebuildsTheSwitchesFromTheControls) {
  EXPECT_TRUE(RunDialog(kVexoComp, "", "d.avi", [](HWND d) { Click(d, IDOK); }));
  EXPECT_STREQ(gFront.settings.switches[kVexoComp], " /d650000 /m3.0 /l4 /p8");
  EXPECT_EQ(gCaption, "Vexo Compressor - d.avi ...");

  EXPECT_TRUE(RunDialog(kPlenkComp, "/l204", "d.avi", [](HWND d) { Click(d, IDOK); }));
  EXPECT_STREQ(gFront.settings.switches[kPlenkComp], " /n250000 /m3.0 /l204 /v8");
}

TEST(ToolDialogsUi, CancelKeepsWhatWasChanged) {
  bool levelDisabled = false;
  EXPECT_FALSE(RunDialog(kVexoComp, "", "d.avi", [&](HWND d) {
    Click(d, 529);
    levelDisabled = !IsWindowEnabled(GetDlgItem(d, 511));
    Click(d, 561);
    Click(d, IDCANCEL);
  }));
  EXPECT_TRUE(levelDisabled);
  EXPECT_STREQ(gFront.settings.switches[kVexoComp], " /d650000 /m3.0 /l-1 /p8 /b8 /c1");
}

TEST(ToolDialogsUi, DefaultsResetTheSwitches) {
  EXPECT_TRUE(RunDialog(kPlenkMix, " /o /l6", "\"c.plk\" \"s.wav\" ", [](HWND d) {
    char sound[64];
    GetDlgItemTextA(d, 500, sound, sizeof sound);
    EXPECT_STREQ(sound, "s.wav");
    Click(d, 600);
    Click(d, 620);
  }));
  EXPECT_STREQ(gFront.settings.switches[kPlenkMix], " /l104");
}

TEST(ToolDialogsUi, ConverterOutputFollowsTheAudioBox) {
  std::string output;
  EXPECT_TRUE(RunDialog(kVexoConv, "/z", "clip.avi", [&](HWND d) {
    Click(d, 504);
    char name[256];
    GetDlgItemTextA(d, 500, name, sizeof name);
    output = name;
    Click(d, IDOK);
  }));
  EXPECT_EQ(output, "clip.wav");
  EXPECT_STREQ(gFront.settings.switches[kVexoConv], " /v");
}

// The player dialogs stay open after Play; Cancel keeps the options.
TEST(ToolDialogsUi, PlayerDialogsKeepTheirOptionsOnCancel) {
  struct Case {
    ToolSwitchIndex tool;
    const char* caption;
  };
  for (const Case& c : {Case{kVexoPlay, "Vexo Player - \"a.vxo\" ..."}, Case{kPlenkPlay, "Plenker Player - \"c.plk\" ..."}}) {
    SCOPED_TRACE(c.caption);
    gFront.instance = GetModuleHandleA(nullptr);
    gFront.mainFrame = nullptr;
    snprintf(gFront.settings.switches[c.tool], kFrontNameSize, "%s", "/i1");
    gDriven = false;
    bool loopEnabled = false;
    gDrive = [&](HWND d) {
      Click(d, 500);
      loopEnabled = IsWindowEnabled(GetDlgItem(d, 501)) != 0;
      SetDlgItemTextA(d, 501, "3");
      Click(d, 600);  // Defaults: the window style goes back to the first
      Click(d, 500);
      SetDlgItemTextA(d, 501, "3");
      Click(d, IDCANCEL);
    };
    SetTimer(nullptr, 0, 50, DriveTimer);
    if (c.tool == kVexoPlay) {
      RunVexoPlayDialog(nullptr, "\"a.vxo\"", gFront.instance);
    } else {
      RunPlenkPlayDialog(nullptr, "\"c.plk\"", gFront.instance);
    }
    EXPECT_TRUE(gDriven);
    EXPECT_TRUE(loopEnabled);
    EXPECT_EQ(gCaption, c.caption);
    EXPECT_STREQ(gFront.settings.switches[c.tool], " /l3");
  }
}

// The EXE maker: only Plenker programs run under MS-DOS, only Vexo ones
// may be screen savers, whose output follows the box; a Vexo run after a
// Plenker one that chose MS-DOS opens with Win32.
TEST(ToolDialogsUi, TheExeMakerFollowsTheCodecAndTheScreenSaverBox) {
  gFront.instance = GetModuleHandleA(nullptr);
  bool plenkSaver = true, plenkDos = false;
  gDriven = false;
  gDrive = [&](HWND d) {
    plenkSaver = IsWindowEnabled(GetDlgItem(d, 510)) != 0;
    plenkDos = IsWindowEnabled(GetDlgItem(d, 509)) != 0;
    CheckRadioButton(d, 507, 509, 509);
    Click(d, IDCANCEL);
  };
  SetTimer(nullptr, 0, 50, DriveTimer);
  RunZel2Exe(nullptr, gFront.instance, "\"c.plk\"", "", false);
  EXPECT_TRUE(gDriven);
  EXPECT_FALSE(plenkSaver);
  EXPECT_TRUE(plenkDos);

  bool dos = true, win32 = false;
  std::string proposed, saver, switches;
  gDriven = false;
  gDrive = [&](HWND d) {
    dos = IsWindowEnabled(GetDlgItem(d, 509)) != 0;
    win32 = IsDlgButtonChecked(d, 507) == BST_CHECKED;
    switches = TextOf(d, 505);
    proposed = TextOf(d, 502);
    Click(d, 510);
    saver = TextOf(d, 502);
    Click(d, IDCANCEL);
  };
  SetTimer(nullptr, 0, 50, DriveTimer);
  RunZel2Exe(nullptr, gFront.instance, "\"a.vxo\"", " /l2 ", true);
  EXPECT_TRUE(gDriven);
  EXPECT_FALSE(dos);
  EXPECT_TRUE(win32);
  EXPECT_EQ(switches, "/l2");
  EXPECT_EQ(proposed, "a.exe");
  EXPECT_EQ(saver, "a.scr");
}

}  // namespace
