// The tool settings dialogs in a process of their own: the dialog is
// driven from a thread timer while it runs modally, as a user would press
// its buttons, and the switches it leaves behind are checked.
// zel-test: programs
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/selection_list.h"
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
bool RunDialog(ToolSwitchIndex tool, const char* saved, const char* selection, std::function<void(HWND)> drive,
               bool batch = false) {
  gFront.instance = GetModuleHandleA(nullptr);
  gFront.mainFrame = nullptr;
  snprintf(gFront.settings.switches[tool], kFrontNameSize, "%s", saved);
  gDrive = std::move(drive);
  gDriven = false;
  SetTimer(nullptr, 0, 50, DriveTimer);
  ToolDialogRun run;
  run.batch = batch;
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

// A control of a dialog as the layout checks see it.
struct Placed {
  int id;
  std::string cls, text;
  LONG style;
  RECT r;  // in the dialog's client coordinates
};

enum class ControlKind { kLabel, kPushButton, kCheck, kGroup, kOther };

ControlKind KindOf(const Placed& p) {
  if (p.cls == "Static") {
    LONG type = p.style & SS_TYPEMASK;
    bool text = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE ||
                type == SS_LEFTNOWORDWRAP;
    return text ? ControlKind::kLabel : ControlKind::kOther;
  }
  if (p.cls != "Button") return ControlKind::kOther;
  switch (p.style & BS_TYPEMASK) {
    case BS_GROUPBOX: return ControlKind::kGroup;
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
      return (p.style & (BS_ICON | BS_BITMAP)) != 0 ? ControlKind::kOther : ControlKind::kPushButton;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE: return ControlKind::kCheck;
    default: return ControlKind::kOther;
  }
}

// The text as drawn: "&&" shows one "&", a single "&" underlines the
// next letter and takes no room.
std::string DrawnText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

std::string Describe(const Placed& p) {
  return std::to_string(p.id) + " \"" + p.text + "\" (" + std::to_string(p.r.left) + "," + std::to_string(p.r.top) +
         ")-(" + std::to_string(p.r.right) + "," + std::to_string(p.r.bottom) + ")";
}

bool Holds(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// What is wrong with a dialog's layout as it is on screen, one line per
// fault: a text that does not fit its control (measured in the dialog's
// font), two visible controls that overlap (but for a group box and what
// it holds below its heading), a control outside the client area.
std::vector<std::string> LayoutFaults(HWND dialog) {
  std::vector<Placed> controls;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    Placed p;
    p.id = GetDlgCtrlID(child);
    char buffer[512] = {};
    GetClassNameA(child, buffer, sizeof buffer);
    p.cls = buffer;
    buffer[0] = 0;
    GetWindowTextA(child, buffer, sizeof buffer);
    p.text = buffer;
    p.style = GetWindowLongA(child, GWL_STYLE);
    GetWindowRect(child, &p.r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&p.r), 2);
    controls.push_back(p);
  }
  std::vector<std::string> faults;
  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics = {};
  GetTextMetricsA(dc, &metrics);
  RECT client = {};
  GetClientRect(dialog, &client);
  for (const Placed& p : controls) {
    if (!Holds(client, p.r)) faults.push_back(Describe(p) + " lies outside the client area");
    ControlKind kind = KindOf(p);
    std::string drawn = DrawnText(p.text);
    if (kind == ControlKind::kOther || drawn.empty()) continue;
    SIZE size = {};
    GetTextExtentPoint32A(dc, drawn.c_str(), static_cast<int>(drawn.size()), &size);
    int width = p.r.right - p.r.left, height = p.r.bottom - p.r.top;
    // Room the control leaves its text: a push button its edges, a check
    // box or option button its box and the gap after it, a group box the
    // frame's corners around its heading.
    switch (kind) {
      case ControlKind::kPushButton:
        width -= 8;
        height -= 4;
        break;
      case ControlKind::kCheck: width -= 13 + metrics.tmAveCharWidth; break;
      case ControlKind::kGroup:
        width -= 16;
        height = size.cy;
        break;
      default: break;
    }
    if (size.cx > width || size.cy > height) {
      faults.push_back(Describe(p) + " needs " + std::to_string(size.cx) + "x" + std::to_string(size.cy) +
                       " pixels for its text, has " + std::to_string(width) + "x" + std::to_string(height));
    }
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const Placed& a = controls[i];
      const Placed& b = controls[j];
      RECT common;
      if (!IntersectRect(&common, &a.r, &b.r)) continue;
      // A group box holds a control that lies inside its frame, below its heading.
      bool aHolds = KindOf(a) == ControlKind::kGroup && Holds(a.r, b.r);
      bool bHolds = KindOf(b) == ControlKind::kGroup && Holds(b.r, a.r);
      if (!aHolds && !bHolds) {
        faults.push_back(Describe(a) + " overlaps " + Describe(b));
        continue;
      }
      const Placed& group = aHolds ? a : b;
      const Placed& inner = aHolds ? b : a;
      if (inner.r.top < group.r.top + metrics.tmHeight) {
        faults.push_back(Describe(inner) + " covers the heading of " + Describe(group));
      }
    }
  }
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  return faults;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

INT_PTR CALLBACK PanelProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Every dialog of the front end as it opens: the texts fit their controls,
// no two controls overlap, every control lies inside the dialog.
TEST(ToolDialogsUi, EveryDialogsTextsFitAndItsControlsNeverOverlap) {
  gFront.instance = GetModuleHandleA(nullptr);
  gFront.mainFrame = nullptr;
  struct Case {
    const char* name;
    std::function<void()> open;  // runs the dialog, which the drive checks and cancels
  };
  const Case cases[] = {
      {"VEXOCOMP", [] { RunDialog(kVexoComp, "", "d.avi", gDrive); }},
      {"VEXOCOMP batch", [] { RunDialog(kVexoComp, "", "d.avi", gDrive, true); }},
      {"PLKCOMP", [] { RunDialog(kPlenkComp, "/l104", "d.avi", gDrive); }},
      {"PLKCOMP batch", [] { RunDialog(kPlenkComp, "/l104", "d.avi", gDrive, true); }},
      {"VEXOMIX", [] { RunDialog(kVexoMix, "", "\"a.vxo\" \"s.wav\"", gDrive); }},
      {"PLENKMIX", [] { RunDialog(kPlenkMix, "/l104", "\"c.plk\" \"s.wav\"", gDrive); }},
      {"VEXOCONV", [] { RunDialog(kVexoConv, "/z", "d.avi", gDrive); }},
      {"VEXOCONV batch", [] { RunDialog(kVexoConv, "/z", "d.avi", gDrive, true); }},
      {"VEXOPLAY", [] { RunVexoPlayDialog(nullptr, "\"a.vxo\"", gFront.instance); }},
      {"PLKPLAY", [] { RunPlenkPlayDialog(nullptr, "\"c.plk\"", gFront.instance); }},
      {"ZEL2EXE Vexo", [] { RunZel2Exe(nullptr, gFront.instance, "\"a.vxo\"", "", true); }},
      {"ZEL2EXE Plenker", [] { RunZel2Exe(nullptr, gFront.instance, "\"c.plk\"", "", false); }},
      {"LISTFILE", [] { RunListFileEditor(nullptr, gFront.instance, ""); }},
      {"ABOUT", [] { ShowAbout(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> faults;
    gDriven = false;
    const std::function<void(HWND)> check = [&](HWND d) {
      faults = LayoutFaults(d);
      Click(d, IDCANCEL);
    };
    gDrive = check;
    SetTimer(nullptr, 0, 50, DriveTimer);
    c.open();
    EXPECT_TRUE(gDriven);
    EXPECT_TRUE(faults.empty()) << c.name << ":" << Lines(faults);
  }
  // The tool panel that the main window shows inside the Open dialog.
  HWND host = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 800, 300, nullptr, nullptr, gFront.instance, nullptr);
  HWND panel = CreateDialogParamA(gFront.instance, "ZELVID", host, PanelProc, 0);
  ASSERT_NE(panel, nullptr);
  std::vector<std::string> faults = LayoutFaults(panel);
  EXPECT_TRUE(faults.empty()) << "ZELVID:" << Lines(faults);
  DestroyWindow(host);
}

// The converter's output type lasts for the program's run (it is never
// saved): a second conversion starts from the type chosen last.
TEST(ToolDialogsUi, TheConvertersOutputTypeLastsForTheRun) {
  // The popup of types chosen from the keyboard: the n-th item below the first.
  const auto chooseType = [](HWND d, int steps) {
    for (int i = 0; i <= steps; ++i) PostMessageA(d, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(d, WM_KEYDOWN, VK_RETURN, 0);
    Click(d, 502);
  };
  std::string chosen, reopened;
  EXPECT_TRUE(RunDialog(kVexoConv, "/z", "clip.avi", [&](HWND d) {
    chooseType(d, 4);  // "BMP files"
    chosen = TextOf(d, 500);
    Click(d, IDOK);
  }));
  EXPECT_EQ(chosen, "clip.bmp");
  EXPECT_TRUE(RunDialog(kVexoConv, gFront.settings.switches[kVexoConv], "clip.avi", [&](HWND d) {
    reopened = TextOf(d, 500);
    chooseType(d, 0);  // back to "Default" for the tests after this one
    Click(d, IDCANCEL);
  }) == false);
  EXPECT_EQ(reopened, "clip.bmp");
}
}  // namespace
