/*
 * Runs one modal settings dialog for five tools, picked from a table, and returns names and output
 * kind through the caller's ToolDialogRun. Opening it turns the saved switch string into a control
 * record and shows that. A click on an option reads the window into the record, applies the rules
 * there and shows it again, so enabling is decided in the record first. Closing goes the other
 * way, and OK or Batch is refused while a needed name is empty. The hint texts and the converter's
 * output type are file-wide and outlast the dialog.
 */
#include "frontend/win32/tool_dialogs.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/selection_list.h"
#include "frontend/tool_switches.h"
#include "frontend/win32/dialog_controls.h"
#include "frontend/win32/front_shell.h"
#include "util/zel_text.h"

namespace {

constexpr int kDefaultsButton = 600;
constexpr int kHelpButton = 601;
constexpr int kFaqButton = 602;
constexpr int kHintEdit = 521;
constexpr char kOutputFolderGroup[] = " &Output directory info: ";
constexpr char kOutputFolderTitle[] = "Choose the output directory...";

// The fixed differences between the tools. What the table cannot express is decided by comparing
// the dialog value, mostly through IsMixer and IsCompressor.
struct DialogInfo {
  ToolSwitchIndex tool;
  ToolDialog dialog;
  const char* templateName;
  const char* caption;
  const char* helpPage;
  bool vexo;
  const char* noOutput;
  int outputEdit;     // the output name (or folder in batch mode)
  int outputKind;     // the kind proposed names and the Save dialog have
  const char* browseTitle;
};

// The mixers keep their output name in edit 502 because their edit 500 holds the sound name; the
// other tools have the output in 500. The rows are searched by tool, so their order does not
// matter.
const DialogInfo kDialogs[] = {
    {kVexoComp, ToolDialog::kVexoComp, "VEXOCOMP", "Vexo Compressor", "cwv", true, "No output name chosen.", 500, 0,
     "Choose the output Vexo filename..."},
    {kPlenkComp, ToolDialog::kPlenkComp, "PLKCOMP", "Plenker Compressor", "cwp", false, "No output name chosen.", 500,
     1, "Choose the output Plenker filename..."},
    {kVexoMix, ToolDialog::kVexoMix, "VEXOMIX", "Vexo Audio Mixer", "mav", true,
     "No input sound filename and/or output Vexo filename chosen.", 502, 0, "Choose the output Vexo filename..."},
    {kPlenkMix, ToolDialog::kPlenkMix, "PLENKMIX", "Plenker Audio Mixer", "map", false,
     "No input sound filename and/or output Plenker filename chosen.", 502, 1,
     "Choose the output Plenker filename..."},
    {kVexoConv, ToolDialog::kVexoConv, "VEXOCONV", "Vexo Converter", "con", true, "No output filename chosen.", 500, 3,
     "Choose the output filename..."},
};

const char* const kScalingItems[] = {"No scaling",
                                     "2x height doubled",
                                     "2x height interlaced",
                                     "2x width doubled",
                                     "2x width & height doubled",
                                     "2x width & height interlaced"};
// The position is the value kept in scalingType, and the popup is told there are 3 entries.
const char* const kScalingTypes[] = {"Highest quality (bi-cubic)", "Medium quality (bi-linear)",
                                     "Low quality (dupes or drops pixels)"};
// The position is the value of gConverterOutputType, and ToolDialogProc tests some by number: 1 is
// AVI, 3 is FLC and 5 is GIF. Moving an entry would break those tests, and the number of entries
// has to agree with kVexoConvOutputTypes.
const char* const kOutputTypes[] = {"Default",    "AVI file",   "WAV file",   "FLC file",  "BMP files", "GIF files",
                                    "JPEG files", "TGA files",  "TIFF files", "PCX files", "PNG files"};

std::string gHintTexts[2];
// The converter's output type: it starts at Default with the program and
// lasts for its run (never saved), so the next conversion starts from it.
int gConverterOutputType = 0;

// Exists for one run of the dialog. The run record belongs to the caller and is written in place.
struct DialogState {
  const DialogInfo* info = nullptr;
  ToolDialogRun* run = nullptr;
  ToolControls controls;
};

bool IsMixer(ToolDialog d) { return d == ToolDialog::kVexoMix || d == ToolDialog::kPlenkMix; }
bool IsCompressor(ToolDialog d) { return d == ToolDialog::kVexoComp || d == ToolDialog::kPlenkComp; }

void Show(HWND dialog, const DialogState& s) { ShowControls(dialog, s.controls, {500, 502, kHintEdit}); }

// Reads the names and rebuilds the tool's saved switches from the
// controls; false when a name the tool needs is empty.
bool Build(HWND dialog, DialogState& s) {
  ReadControls(dialog, s.controls);
  ToolDialogRun& run = *s.run;
  ReadTrimmedText(dialog, s.info->outputEdit, run.output, sizeof run.output);
  bool named = run.output[0] != 0;
  ToolDialog kind = s.info->dialog;
  // A folder in batch mode gets no extension, and neither does an empty name; a name typed with an
  // extension keeps it.
  if (named && !run.batch && HasExtension(run.output) == nullptr) {
    ChangeExtension(run.output, sizeof run.output, OutputKindExtension(kind == ToolDialog::kVexoConv ? 3 : s.info->outputKind));
  }
  if (IsMixer(kind)) {
    ReadTrimmedText(dialog, 500, run.sound, sizeof run.sound);
    // A mixer needs both names, so an empty sound name makes the result false even when the output
    // is filled in.
    named = named && run.sound[0] != 0;
  }
  if (IsCompressor(kind)) {
    char hint[kFrontNameSize];
    ReadTrimmedText(dialog, kHintEdit, hint, sizeof hint);
    CompressorHintText(s.info->tool) = hint;
  }
  // The converter's kind depends on the controls as well as on the chosen type, so it is worked
  // out after ReadControls.
  run.outputKind =
      kind == ToolDialog::kVexoConv ? VexoConvOutputKind(s.controls, gConverterOutputType) : s.info->outputKind;
  std::string built = BuildToolSwitches(kind, s.controls);
  // Saved whether or not the names are complete, so a refused OK still keeps the options.
  snprintf(gFront.settings.switches[s.info->tool], kFrontNameSize, "%s", built.c_str());
  return named;
}

// Which edit each choice of two edits leaves open, and the audio boxes.
void FollowChoices(DialogState& s) {
  ToolControls& c = s.controls;
  ToolDialog kind = s.info->dialog;
  if (IsCompressor(kind)) {
    // Choice 503 opens edit 506 and 504 opens 507; in the second pair 523 opens 525 and 524 opens
    // 526. The edit of the choice not taken is closed in the same pass.
    c.Enable(506, c.Checked(503));
    c.Enable(507, c.Checked(504));
    c.Enable(525, c.Checked(523));
    c.Enable(526, c.Checked(524));
  }
  if (kind == ToolDialog::kVexoComp) VexoCompEnableAudio(c);
  if (kind == ToolDialog::kPlenkComp) PlenkCompEnableAudio(c);
}

// The controls are brought up to date first, because the output kind is derived from them. In
// batch mode edit 500 holds a folder, so no file name is proposed. Otherwise the edit is rewritten
// only when VexoConvProposeOutput reports true.
void UpdateConverterOutput(HWND dialog, DialogState& s) {
  VexoConvUpdateControls(s.controls);
  if (s.run->batch) return;
  char name[kFrontNameSize];
  GetDlgItemTextA(dialog, 500, name, sizeof name);
  int kind = VexoConvOutputKind(s.controls, gConverterOutputType);
  if (VexoConvProposeOutput(name, sizeof name, s.run->input, kind)) SetDlgItemTextA(dialog, 500, name);
}

// The converter's controls are updated before Show so that the window gets the adjusted state, and
// the output name is proposed last.
void Fill(HWND dialog, DialogState& s, const char* switches) {
  FillToolControls(s.info->dialog, switches, s.controls);
  if (s.info->dialog == ToolDialog::kVexoConv) VexoConvUpdateControls(s.controls);
  Show(dialog, s);
  if (s.info->dialog == ToolDialog::kVexoConv) UpdateConverterOutput(dialog, s);
}

// The names go into the edits before Fill, since for the converter Fill reads edit 500 again to
// propose a name from it.
void InitDialog(HWND dialog, DialogState& s) {
  ToolDialogRun& run = *s.run;
  char caption[kFrontNameSize + 64];
  snprintf(caption, sizeof caption, "%s - %s ...", s.info->caption, run.input);
  SetWindowTextA(dialog, caption);
  ToolDialog kind = s.info->dialog;
  if (kind == ToolDialog::kVexoComp) {
    for (const char* item : kScalingItems) SendDlgItemMessageA(dialog, 513, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  }
  if (IsCompressor(kind)) SetDlgItemTextA(dialog, kHintEdit, CompressorHintText(s.info->tool).c_str());
  if (IsMixer(kind)) SetDlgItemTextA(dialog, 500, run.sound);
  if (run.batch) {
    // One output per input: the dialog asks for the folder they go to.
    SetDlgItemTextA(dialog, s.info->outputEdit, gFront.settings.path);
    SetDlgItemTextA(dialog, 1500, kOutputFolderGroup);
    // With OK off, the batch button is the way to confirm; both lead to the same code in
    // ToolDialogProc.
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  } else {
    char output[kFrontNameSize];
    // Works on a copy, because DeriveOutputName rewrites its argument and run.input is still
    // needed for later proposals.
    snprintf(output, sizeof output, "%s", run.input);
    DeriveOutputName(output, sizeof output, s.info->outputKind);
    SetDlgItemTextA(dialog, s.info->outputEdit, output);
  }
  Fill(dialog, s, gFront.settings.switches[s.info->tool]);
  CentreOver(dialog, gFront.mainFrame);
}

// "Browse..." of the output: a folder in batch mode, else a name.
void BrowseOutput(HWND dialog, DialogState& s) {
  char name[kFrontNameSize];
  GetDlgItemTextA(dialog, s.info->outputEdit, name, sizeof name);
  if (s.run->batch) {
    if (BrowseFolder(name, sizeof name, kOutputFolderTitle, dialog)) SetDlgItemTextA(dialog, s.info->outputEdit, name);
    return;
  }
  // The Save dialog is given a name without extension, since the kind is passed separately. A dot
  // left at the end is removed too, so "clip." becomes "clip".
  ChangeExtension(name, sizeof name, "");
  size_t length = strlen(name);
  if (length > 0 && name[length - 1] == '.') name[length - 1] = 0;
  int kind = s.info->dialog == ToolDialog::kVexoConv ? VexoConvOutputKind(s.controls, gConverterOutputType)
                                                      : s.info->outputKind;
  if (BrowseOutputFile(name, kind, s.info->browseTitle, dialog)) SetDlgItemTextA(dialog, s.info->outputEdit, name);
}

// The edit keeps its text unless a file was chosen.
void BrowseInto(HWND dialog, int edit, DWORD filter, const char* title) {
  char name[kFrontNameSize];
  if (BrowseInputFiles(filter, name, sizeof name, title, dialog)) SetDlgItemTextA(dialog, edit, name);
}

// The buttons that only open another dialog or page; true when handled.
bool RunSideButton(HWND dialog, DialogState& s, int id) {
  ToolDialog kind = s.info->dialog;
  if (id == kHelpButton) {
    OpenHelpPage(s.info->helpPage);
  } else if (id == kFaqButton) {
    if (s.info->vexo) {
      OpenVexoFaqPage();
    } else {
      OpenPlenkFaqPage();
    }
  } else if (id == 501 && !IsMixer(kind)) {
    // Button 501 browses for the output except in the mixers, where it browses for the sound and
    // 503 takes over the output.
    BrowseOutput(dialog, s);
  } else if (id == 503 && IsMixer(kind)) {
    BrowseOutput(dialog, s);
  } else if (id == 501) {
    BrowseInto(dialog, 500, 3, "Choose the input sound filename...");
  } else if ((id == 586 && kind == ToolDialog::kPlenkComp) || (id == 529 && kind == ToolDialog::kVexoConv)) {
    // The palette edit is numbered one below its button: 586 fills 585 and 529 fills 528.
    BrowseInto(dialog, id - 1, 2, "Choose the input palette filename...");
  } else {
    return false;
  }
  return true;
}

// As the dialog opens, the state pointer is stored in DWLP_USER; commands before that are ignored.
// Clicks pass through the closing buttons, the side buttons and then the options, and only the
// last group reaches the common ending that adjusts and shows the record.
INT_PTR CALLBACK ToolDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* s = reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    s = reinterpret_cast<DialogState*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
    InitDialog(dialog, *s);
    return TRUE;
  }
  if (s == nullptr || message != WM_COMMAND) return FALSE;
  int id = LOWORD(wParam);
  ToolDialog kind = s->info->dialog;
  switch (id) {
    case IDOK:
    case kToolBatchButton:
      // On a missing name the dialog stays open so that the user can fill it in.
      if (!Build(dialog, *s)) {
        MessageBoxA(dialog, s->info->noOutput, "Notice...", MB_ICONERROR | MB_OK);
        return TRUE;
      }
      EndDialog(dialog, id);
      return TRUE;
    case IDCANCEL:
      // The result is ignored: leaving needs no names, but the options and hint are kept.
      Build(dialog, *s);
      EndDialog(dialog, id);
      return TRUE;
    case kDefaultsButton:
      // The hint is stored apart from the switches, so filling in the default switches would not
      // clear it. Both the stored text and the edit are emptied, otherwise the next Build would
      // bring the old hint back.
      if (IsCompressor(kind)) {
        CompressorHintText(s->info->tool).clear();
        SetDlgItemTextA(dialog, kHintEdit, "");
      }
      Fill(dialog, *s, ToolDefaultSwitches(kind));
      return TRUE;
    default:
      break;
  }
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  // Tried before ReadControls, as these buttons change no option in the record.
  if (RunSideButton(dialog, *s, id)) return TRUE;
  ReadControls(dialog, s->controls);
  ToolControls& c = s->controls;
  if (id == 575 && !IsMixer(kind)) {
    c.scalingType = PopupChoice(dialog, id, kScalingTypes, 3, c.scalingType);
  } else if (kind == ToolDialog::kVexoConv && id == 502) {
    int type = PopupChoice(dialog, id, kOutputTypes, kVexoConvOutputTypes, gConverterOutputType);
    // The controls are adjusted only when the type really changes, so picking the current type
    // again leaves them alone. The output name is checked in either case.
    if (type != gConverterOutputType) {
      gConverterOutputType = type;
      VexoConvChooseOutputType(c, type);
    }
    UpdateConverterOutput(dialog, *s);
  } else if (ClickOptionGroup(kind, c, id) || ClickRadioGroup(kind, c, id) || id == 529 || id == 587) {
    // The boxes' states are in the record; the enabling below follows them.
  } else if (kind == ToolDialog::kVexoConv && (id == 504 || id == 524 || id == 551 || id == 526 || id == 527)) {
    // These clicks can drop the chosen type back to Default. 504 does so for type 1, 524 for 3 and
    // 5, and 551 for everything from 3 up, so types 1 and 2 survive it. The reset comes before
    // UpdateConverterOutput, which derives the kind from the type.
    if (id == 504 && gConverterOutputType == 1) gConverterOutputType = 0;
    if (id == 524 && (gConverterOutputType == 3 || gConverterOutputType == 5)) gConverterOutputType = 0;
    if (id == 551 && gConverterOutputType > 2) gConverterOutputType = 0;
    UpdateConverterOutput(dialog, *s);
  } else {
    return FALSE;
  }
  // Runs after the click has been applied to the record and before Show, so the window never
  // displays a choice with the wrong edit open.
  FollowChoices(*s);
  Show(dialog, *s);
  return TRUE;
}

}  // namespace

// Returns a reference that callers assign through. Every tool other than kPlenkComp gets the first
// slot, so it is meant for the two compressors only.
std::string& CompressorHintText(ToolSwitchIndex tool) { return gHintTexts[tool == kPlenkComp ? 1 : 0]; }

// A tool without a row in the table has no dialog: the result is IDOK and run is left untouched,
// so the caller can go ahead. Otherwise run has to stay valid until the dialog closes. A dialog
// that cannot be created gives -1, which is none of the button numbers.
int ShowToolSettingsDialog(ToolSwitchIndex tool, ToolDialogRun& run) {
  DialogState state;
  for (const DialogInfo& info : kDialogs) {
    if (info.tool == tool) state.info = &info;
  }
  if (state.info == nullptr) return IDOK;
  state.run = &run;
  INT_PTR result = DialogBoxParamA(gFront.instance, state.info->templateName, gFront.mainFrame, ToolDialogProc,
                                   reinterpret_cast<LPARAM>(&state));
  return static_cast<int>(result);
}
