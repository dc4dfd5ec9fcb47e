// The self-playing EXE maker's dialog: the videos of an advanced player
// dialog, the output, the player switches and the target, turned into the
// compiler's command line or the batch editor's lines.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/selection_list.h"
#include "frontend/tool_commands.h"
#include "frontend/tool_switches.h"
#include "frontend/win32/dialog_controls.h"
#include "frontend/win32/front_shell.h"
#include "frontend/win32/tool_dialogs.h"
#include "util/zel_text.h"

namespace {

// Includes the terminator; RunZel2Exe turns down a list whose length reaches this size.
constexpr size_t kInputsSize = 4096;
constexpr int kExeKind = 13;
constexpr int kSaverKind = 14;
constexpr char kLineTooLong[] = "The selected names do not fit in one command line. Please select fewer files.";

// Kept for the life of the program: overwrite and target last; the rest
// is taken anew at every run.
struct Zel2ExeState {
  char inputs[kInputsSize] = {};
  char output[kFrontNameSize] = {};
  std::string switches;  // as sent, in double quotes
  bool overwrite = false;
  int target = 0;  // 0 Win32, 1 Windows 3.1 (Vexo: 64-bit Windows), 2 MS-DOS
  bool vexo = true;
  bool batch = false;
  HWND owner = nullptr;
};
// The dialog procedure gets no pointer of its own and works on this one state, so only one such
// dialog can be open at a time.
Zel2ExeState gZel2Exe;

// Read from the buttons rather than from the state, so it is right while the dialog is still open.
// With neither 508 nor 509 checked the target is 0.
int TargetFromButtons(HWND dialog) {
  if (IsDlgButtonChecked(dialog, 508) == BST_CHECKED) return 1;
  if (IsDlgButtonChecked(dialog, 509) == BST_CHECKED) return 2;
  return 0;
}

void Zel2ExeFill(HWND dialog) {
  Zel2ExeState& z = gZel2Exe;
  SetDlgItemTextA(dialog, 500, z.inputs);
  if (z.batch) {
    SetDlgItemTextA(dialog, 1502, " &Output directory info: ");
    // In batch mode this field holds a folder instead of a file name, and OK is greyed because one
    // command cannot make several EXE files.
    SetDlgItemTextA(dialog, 502, gFront.settings.path);
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  } else {
    char first[kFrontNameSize];
    // Only the first input gives the suggested output name, even when several go into one EXE.
    NextSelectionName(z.inputs, first, sizeof first);
    DeriveOutputName(first, sizeof first, kExeKind);
    SetDlgItemTextA(dialog, 502, first);
  }
  // The state keeps the switches in quotes, the field shows them without: "/a /b" has 7
  // characters, and the 5 from position 1 are shown. Zel2ExeRead puts the quotes back.
  std::string shown = z.switches.size() >= 2 ? z.switches.substr(1, z.switches.size() - 2) : z.switches;
  SetDlgItemTextA(dialog, 505, shown.c_str());
  CheckDlgButton(dialog, 504, z.overwrite ? BST_CHECKED : BST_UNCHECKED);
  // The three buttons are numbered in target order, so target 1 checks 508.
  CheckRadioButton(dialog, 507, 509, 507 + z.target);
}

// The dialog into the state; false when the output or the inputs are empty.
bool Zel2ExeRead(HWND dialog) {
  Zel2ExeState& z = gZel2Exe;
  ReadTrimmedText(dialog, 502, z.output, sizeof z.output);
  // Left out in batch mode, where the text is a folder and must not get an extension.
  if (!z.batch && z.output[0] != 0 && HasExtension(z.output) == nullptr) {
    ChangeExtension(z.output, sizeof z.output, "exe");
  }
  ReadTrimmedText(dialog, 500, z.inputs, sizeof z.inputs);
  char switches[255] = {};
  GetDlgItemTextA(dialog, 505, switches, sizeof switches);
  z.switches = Zel2ExeQuotedSwitches(switches);
  z.overwrite = IsDlgButtonChecked(dialog, 504) == BST_CHECKED;
  z.target = TargetFromButtons(dialog);
  // Checked last, so the fields are already in the state even when the result is false. Cancel
  // relies on this to keep the overwrite box and the target.
  return z.output[0] != 0 && z.inputs[0] != 0;
}

// The output's extension follows the screen-saver box.
void Zel2ExeUpdateExtension(HWND dialog) {
  char name[kFrontNameSize];
  GetDlgItemTextA(dialog, 502, name, sizeof name);
  // The old extension is dropped first, so the derived name is built from the bare name each time
  // the box changes.
  ChangeExtension(name, sizeof name, "");
  DeriveOutputName(name, sizeof name, IsDlgButtonChecked(dialog, 510) == BST_CHECKED ? kSaverKind : kExeKind);
  SetDlgItemTextA(dialog, 502, name);
}

void Zel2ExeBrowseOutput(HWND dialog) {
  char name[kFrontNameSize];
  GetDlgItemTextA(dialog, 502, name, sizeof name);
  if (gZel2Exe.batch) {
    if (BrowseFolder(name, sizeof name, "Choose the output directory...", dialog)) SetDlgItemTextA(dialog, 502, name);
    return;
  }
  ChangeExtension(name, sizeof name, "");
  size_t length = strlen(name);
  // Dropping the extension may leave the dot behind: clip. becomes clip before the file dialog
  // shows it.
  if (length > 0 && name[length - 1] == '.') name[length - 1] = 0;
  int kind = IsDlgButtonChecked(dialog, 510) == BST_CHECKED ? kSaverKind : kExeKind;
  // The field is written only when a file was chosen; otherwise the earlier name stays.
  if (BrowseOutputFile(name, kind, "Choose the output EXE filename...", dialog)) SetDlgItemTextA(dialog, 502, name);
}

void Zel2ExeBrowseInput(HWND dialog) {
  // As large as the state's input buffer, so a list that fits here also fits when the field is
  // read back.
  std::vector<char> names(kInputsSize, 0);
  DWORD filter = (gZel2Exe.vexo ? 4u : 5u) | 0x80000000u;
  if (BrowseInputFiles(filter, names.data(), names.size(), "Choose the input video files...", dialog)) {
    SetDlgItemTextA(dialog, 500, names.data());
  }
}

// "List..." asks the chosen player stub for its list of options.
void ListPlayerOptions(HWND dialog) {
  char command[kToolLineSize];
  // The owner here is this dialog and not the main frame, as it is the window in front while the
  // options are listed.
  if (!FormatBounded(command, sizeof command, "\"%s%s.exe\" /? /#%i", gFront.programFolder,
                     PlayerStubName(TargetFromButtons(dialog), gZel2Exe.vexo), OwnerNumber(dialog))) {
    return;
  }
  if (WinExec(command, SW_SHOW) <= 32) PostShowError("Error loading the player.");
}

void SetIcon(HWND dialog, int id, const char* name) {
  HICON icon = LoadIconA(gFront.instance, name);
  if (icon != nullptr) SendDlgItemMessageA(dialog, id, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

INT_PTR CALLBACK Zel2ExeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  Zel2ExeState& z = gZel2Exe;
  if (message == WM_INITDIALOG) {
    if (z.vexo) {
      // For Vexo the third target is greyed and the second means something else, so a target kept
      // from a Plenker run must not carry over. This has to happen before the fill, which checks
      // the button.
      z.target = 0;
      SetDlgItemTextA(dialog, 508, "Win 64 only");
      EnableWindow(GetDlgItem(dialog, 509), FALSE);
    } else {
      EnableWindow(GetDlgItem(dialog, 510), FALSE);
    }
    Zel2ExeFill(dialog);
    SetIcon(dialog, 100, "ZELVID");
    SetIcon(dialog, 101, "PLKVID");
    // Both icons are in the template; the one for the other format is hidden.
    ShowWindow(GetDlgItem(dialog, z.vexo ? 101 : 100), SW_HIDE);
    CentreOver(dialog, z.owner);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
    case kToolBatchButton:
      // Incomplete input keeps the dialog open, so neither button can end it without inputs and an
      // output.
      if (!Zel2ExeRead(dialog)) {
        MessageBoxA(dialog, "No input video filename and/or output EXE filename chosen.", "Notice...",
                    MB_ICONERROR | MB_OK);
        return TRUE;
      }
      EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    case IDCANCEL:
      // Read for its effect on the state only; the result does not matter because nothing is run.
      Zel2ExeRead(dialog);
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case 501: Zel2ExeBrowseInput(dialog); return TRUE;
    case 503: Zel2ExeBrowseOutput(dialog); return TRUE;
    case 510: Zel2ExeUpdateExtension(dialog); return TRUE;
    case 506: ListPlayerOptions(dialog); return TRUE;
    case 601: OpenHelpPage("2ex"); return TRUE;
    case 602: OpenVexoFaqPage(); return TRUE;
    default: return FALSE;
  }
}

std::string StubPath() {
  // Depends on the target chosen in the dialog, so it is only right after the dialog has closed.
  std::string stub = std::string(gFront.programFolder) + PlayerStubName(gZel2Exe.target, gZel2Exe.vexo) + ".exe";
  char quoted[kFrontNameSize + 2];
  return QuoteIfBlank(quoted, sizeof quoted, stub.c_str()) < 0 ? stub : std::string(quoted);
}

void Compile() {
  Zel2ExeState& z = gZel2Exe;
  SetCurrentDirectoryA(gFront.settings.path);
  // Room for an ordinary line plus the longest input list; the bounded format still checks the
  // final length.
  std::vector<char> command(kToolLineSize + kInputsSize);
  if (!FormatBounded(command.data(), command.size(), "\"%sZEL2EXE.EXE\" \"%s%s.exe\" \"%s\" %s %s /#%i %s",
                     gFront.programFolder, gFront.programFolder, PlayerStubName(z.target, z.vexo), z.output,
                     z.switches.c_str(), z.overwrite ? "/o" : "", OwnerNumber(z.owner), z.inputs)) {
    PostShowError(kLineTooLong);
    return;
  }
  // Goes through the common start, so holding Shift or Ctrl shows and copies this command too.
  RunToolCommand(command.data(), "ZEL Video Compiler");
}

// A single EXE uses the inputs as left in the dialog. Separate EXE files are made from the
// original list instead, which still carries the offsets that were stripped from the dialog's
// text.
void SendBatchLines(const char* list) {
  Zel2ExeState& z = gZel2Exe;
  BatchHandOver handOver;
  std::vector<char> line(kToolLineSize + kInputsSize);
  if (!FormatBatchFolderLine(line.data(), line.size(), gFront.settings.path)) return;
  SendToBatchEditor(handOver, line.data());
  const std::string stub = StubPath();
  // The blank belongs to the switch, so leaving the switch out leaves no double blank before the
  // input names.
  const char* overwrite = z.overwrite ? "/o " : "";
  if (!z.batch) {
    char output[kFrontNameSize + 2];
    if (QuoteIfBlank(output, sizeof output, z.output) < 0 ||
        !FormatBounded(line.data(), line.size(), "Zel2Exe %s %s %s %s%s", stub.c_str(), output, z.switches.c_str(),
                       overwrite, z.inputs)) {
      PostShowError(kLineTooLong);
      return;
    }
    Trim(line.data());
    SendToBatchEditor(handOver, line.data());
    return;
  }
  std::vector<char> names(list, list + strlen(list) + 1);
  for (const char* at = names.data(); at != nullptr;) {
    char name[kFrontNameSize];
    at = NextSelectionName(at, name, sizeof name);
    if (name[0] == 0) continue;
    // Each video keeps where it starts inside its EXE; its output is named
    // after the file alone.
    char output[kFrontNameSize];
    char quotedName[kFrontNameSize + 2], quotedOutput[kFrontNameSize + 2];
    // A name for which no output can be formed is passed over and the rest go on, whereas a line
    // that does not fit stops the loop.
    if (!Zel2ExeBatchOutput(output, sizeof output, z.output, name)) continue;
    MakeNameRelative(output, sizeof output, output, gFront.settings.path);
    if (QuoteIfBlank(quotedName, sizeof quotedName, name) < 0 ||
        QuoteIfBlank(quotedOutput, sizeof quotedOutput, output) < 0 ||
        !FormatBounded(line.data(), line.size(), "Zel2Exe %s %s %s %s%s", stub.c_str(), quotedOutput,
                       z.switches.c_str(), overwrite, quotedName)) {
      PostShowError(kLineTooLong);
      return;
    }
    Trim(line.data());
    SendToBatchEditor(handOver, line.data());
  }
}

}  // namespace

void RunZel2Exe(HWND owner, HINSTANCE instance, const char* list, const char* switches, bool vexo) {
  Zel2ExeState& z = gZel2Exe;
  z.batch = false;
  z.owner = owner;
  // Yes makes one EXE per video through the batch editor, No puts all of them into one, and Cancel
  // leaves before the dialog opens.
  if (CountSelectionNames(list) > 1) {
    int answer = MessageBoxA(owner,
                             "You have selected multiple files, do you want to convert in them into separate EXE "
                             "files (if no, then we will convert them into one big EXE file)?",
                             "Batch process?", MB_ICONQUESTION | MB_YESNOCANCEL);
    if (answer == IDCANCEL) return;
    z.batch = answer == IDYES;
  }
  // Guards the copy below: stripping can only shorten the text, so a list shorter than the buffer
  // fits with its terminator.
  if (strlen(list) >= sizeof z.inputs) {
    MessageBoxA(owner, kLineTooLong, "Notice...", MB_ICONERROR);
    return;
  }
  // An entry such as movie.exe|204800 is shown as movie.exe.
  StripCharAndDigits(list, '|', z.inputs);
  Trim(z.inputs);
  if (z.inputs[0] == 0) {
    MessageBoxA(owner, "You haven't highlighted a file.", "Notice...", MB_ICONERROR);
    return;
  }
  z.vexo = vexo;
  char trimmed[kFrontNameSize] = {};
  // Trim works in place, so it gets a copy of the caller's switches; text longer than the copy is
  // cut.
  snprintf(trimmed, sizeof trimmed, "%s", switches);
  Trim(trimmed);
  z.switches = Zel2ExeQuotedSwitches(trimmed);
  // Returns only when the dialog has closed, with the number of the button that ended it. Cancel
  // or a dialog that could not be opened matches neither branch, and nothing is run.
  INT_PTR button = DialogBoxParamA(instance, "ZEL2EXE", owner, Zel2ExeDialogProc, 0);
  if (button == IDOK) {
    Compile();
  } else if (button == kToolBatchButton) {
    SendBatchLines(list);
  }
}
