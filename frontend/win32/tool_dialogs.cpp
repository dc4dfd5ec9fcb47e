#include "frontend/win32/tool_dialogs.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/core/selection_list.h"
#include "frontend/core/tool_switches.h"
#include "frontend/win32/front_shell.h"

namespace {

constexpr int kBatchButton = 620;
constexpr int kDefaultsButton = 600;
constexpr int kHelpButton = 601;
constexpr int kFaqButton = 602;
constexpr int kFirstControl = 500;
constexpr int kLastControl = 699;

struct DialogInfo {
  ToolSwitchIndex tool;
  ToolDialog dialog;
  const char* templateName;
  const char* caption;
  const char* helpPage;
  bool vexo;
  const char* noOutput;
};

const DialogInfo kDialogs[] = {
    {kVexoComp, ToolDialog::kVexoComp, "VEXOCOMP", "Vexo Compressor", "cwv", true, "No output name chosen."},
    {kPlenkComp, ToolDialog::kPlenkComp, "PLKCOMP", "Plenker Compressor", "cwp", false, "No output name chosen."},
    {kVexoMix, ToolDialog::kVexoMix, "VEXOMIX", "Vexo Audio Mixer", "mav", true,
     "No input sound filename and/or output Vexo filename chosen."},
    {kPlenkMix, ToolDialog::kPlenkMix, "PLENKMIX", "Plenker Audio Mixer", "map", false,
     "No input sound filename and/or output Plenker filename chosen."},
    {kVexoConv, ToolDialog::kVexoConv, "VEXOCONV", "Vexo Converter", "con", true, "No output filename chosen."},
};

const char* const kScalingItems[] = {"No scaling",
                                     "2x height doubled",
                                     "2x height interlaced",
                                     "2x width doubled",
                                     "2x width & height doubled",
                                     "2x width & height interlaced"};

struct DialogRun {
  const DialogInfo* info = nullptr;
  char input[kFrontNameSize] = {};
  char sound[kFrontNameSize] = {};
  ToolControls controls;
  int outputType = 0;
};

bool IsClass(HWND control, const char* name) {
  char cls[32];
  return GetClassNameA(control, cls, sizeof cls) > 0 && lstrcmpiA(cls, name) == 0;
}

bool IsCheckable(HWND control) {
  LONG style = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
  return style == BS_CHECKBOX || style == BS_AUTOCHECKBOX || style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON;
}

// The record into the controls.
void ShowControls(HWND dialog, const ToolControls& c) {
  for (int id = kFirstControl; id <= kLastControl; ++id) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) continue;
    if (IsClass(control, "Edit")) {
      // 500 and 502 hold names, which the switches never touch.
      if (id != 500 && id != 502) SetWindowTextA(control, c.Text(id).c_str());
    } else if (IsClass(control, "ComboBox")) {
      SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(c.Combo(id)), 0);
    } else if (IsClass(control, "Button") && IsCheckable(control)) {
      SendMessageA(control, BM_SETCHECK, c.Checked(id) ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    EnableWindow(control, c.Enabled(id) ? TRUE : FALSE);
  }
}

// The controls into the record; what only the record holds stays.
void ReadControls(HWND dialog, ToolControls& c) {
  for (int id = kFirstControl; id <= kLastControl; ++id) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) continue;
    if (IsClass(control, "Edit")) {
      char text[kFrontNameSize];
      GetWindowTextA(control, text, sizeof text);
      c.SetText(id, text);
    } else if (IsClass(control, "ComboBox")) {
      LRESULT index = SendMessageA(control, CB_GETCURSEL, 0, 0);
      c.SetCombo(id, index < 0 ? 0 : static_cast<int>(index));
    } else if (IsClass(control, "Button") && IsCheckable(control)) {
      c.Check(id, SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
    }
  }
}

// The switches made from the dialog become the tool's saved ones.
void StoreSwitches(HWND dialog, DialogRun& run) {
  ReadControls(dialog, run.controls);
  std::string built = BuildToolSwitches(run.info->dialog, run.controls);
  char* saved = gFront.settings.switches[run.info->tool];
  snprintf(saved, kFrontNameSize, "%s", built.c_str());
}

void Fill(HWND dialog, DialogRun& run, const char* switches) {
  std::string hint = run.controls.Text(521);
  FillToolControls(run.info->dialog, switches, run.controls);
  run.controls.SetText(521, hint);
  ShowControls(dialog, run.controls);
}

void CentreOver(HWND dialog, HWND owner) {
  RECT d, o;
  if (owner == nullptr || !GetWindowRect(dialog, &d) || !GetWindowRect(owner, &o)) return;
  int x = o.left + ((o.right - o.left) - (d.right - d.left)) / 2;
  int y = o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

int PopupChoice(HWND dialog, int button, const char* const* items, int count, int current) {
  HMENU menu = CreatePopupMenu();
  for (int i = 0; i < count; ++i) {
    AppendMenuA(menu, MF_STRING | (i == current ? MF_CHECKED : 0), static_cast<UINT_PTR>(i + 1), items[i]);
  }
  RECT r;
  GetWindowRect(GetDlgItem(dialog, button), &r);
  int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, r.left + 16, r.top - 16, 0, dialog, nullptr);
  DestroyMenu(menu);
  return chosen > 0 ? chosen - 1 : current;
}

const char* const kScalingTypes[] = {"Highest quality (bi-cubic)", "Medium quality (bi-linear)",
                                     "Low quality (dupes or drops pixels)"};
const char* const kOutputTypes[] = {"Default",    "AVI file",   "WAV file",   "FLC file",  "BMP files", "GIF files",
                                    "JPEG files", "TGA files",  "TIFF files", "PCX files", "PNG files"};

void UpdateConverterOutput(HWND dialog, DialogRun& run) {
  VexoConvUpdateControls(run.controls);
  char name[kFrontNameSize];
  GetDlgItemTextA(dialog, 500, name, sizeof name);
  int kind = VexoConvOutputKind(run.controls, run.outputType);
  if (VexoConvProposeOutput(name, sizeof name, run.input, kind)) SetDlgItemTextA(dialog, 500, name);
}

INT_PTR CALLBACK ToolDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* run = reinterpret_cast<DialogRun*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    run = reinterpret_cast<DialogRun*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(run));
    char caption[kFrontNameSize + 64];
    snprintf(caption, sizeof caption, "%s - %s ...", run->info->caption, run->input);
    SetWindowTextA(dialog, caption);
    if (run->info->dialog == ToolDialog::kVexoComp) {
      for (const char* item : kScalingItems) SendDlgItemMessageA(dialog, 513, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    char output[kFrontNameSize];
    snprintf(output, sizeof output, "%s", run->input);
    int kind = run->info->dialog == ToolDialog::kVexoComp || run->info->dialog == ToolDialog::kVexoMix ? 0
               : run->info->dialog == ToolDialog::kVexoConv                                            ? 3
                                                                                                       : 1;
    DeriveOutputName(output, sizeof output, kind);
    SetDlgItemTextA(dialog, run->info->dialog == ToolDialog::kVexoMix || run->info->dialog == ToolDialog::kPlenkMix ? 502 : 500,
                    output);
    if (run->info->dialog == ToolDialog::kVexoMix || run->info->dialog == ToolDialog::kPlenkMix) {
      SetDlgItemTextA(dialog, 500, run->sound);
    }
    Fill(dialog, *run, gFront.settings.switches[run->info->tool]);
    CentreOver(dialog, gFront.mainFrame);
    return TRUE;
  }
  if (run == nullptr || message != WM_COMMAND) return FALSE;
  int id = LOWORD(wParam);
  ToolDialog kind = run->info->dialog;
  switch (id) {
    case IDOK:
    case kBatchButton: {
      StoreSwitches(dialog, *run);
      bool mixer = kind == ToolDialog::kVexoMix || kind == ToolDialog::kPlenkMix;
      std::string output = run->controls.Text(mixer ? 502 : 500);
      std::string sound = mixer ? run->controls.Text(500) : "x";
      if (output.find_first_not_of(" \t") == std::string::npos || sound.find_first_not_of(" \t") == std::string::npos) {
        MessageBoxA(dialog, run->info->noOutput, "Notice...", MB_ICONERROR | MB_OK);
        return TRUE;
      }
      EndDialog(dialog, id);
      return TRUE;
    }
    case IDCANCEL:
      StoreSwitches(dialog, *run);
      EndDialog(dialog, id);
      return TRUE;
    case kDefaultsButton:
      run->controls.SetText(521, "");
      Fill(dialog, *run, ToolDefaultSwitches(kind));
      return TRUE;
    case kHelpButton:
      OpenHelpPage(run->info->helpPage);
      return TRUE;
    case kFaqButton:
      if (run->info->vexo) {
        OpenVexoFaqPage();
      } else {
        OpenPlenkFaqPage();
      }
      return TRUE;
    default:
      break;
  }
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  ReadControls(dialog, run->controls);
  ToolControls& c = run->controls;
  if (id == 575 && kind != ToolDialog::kVexoMix && kind != ToolDialog::kPlenkMix) {
    c.scalingType = PopupChoice(dialog, id, kScalingTypes, 3, c.scalingType);
  } else if (kind == ToolDialog::kVexoConv && id == 502) {
    int type = PopupChoice(dialog, id, kOutputTypes, kVexoConvOutputTypes, run->outputType);
    if (type != run->outputType) {
      run->outputType = type;
      VexoConvChooseOutputType(c, type);
    }
    UpdateConverterOutput(dialog, *run);
  } else if (ClickOptionGroup(kind, c, id) || ClickRadioGroup(kind, c, id) || id == 529 || id == 587) {
    // The boxes' states are in the record; the enabling below follows them.
  } else if (kind == ToolDialog::kVexoConv && (id == 504 || id == 524 || id == 551 || id == 526 || id == 527)) {
    if (id == 504 && run->outputType == 1) run->outputType = 0;
    if (id == 524 && (run->outputType == 3 || run->outputType == 5)) run->outputType = 0;
    if (id == 551 && run->outputType > 2) run->outputType = 0;
    UpdateConverterOutput(dialog, *run);
  } else {
    return FALSE;
  }
  // Which edit each choice of two edits leaves open.
  if (kind == ToolDialog::kVexoComp || kind == ToolDialog::kPlenkComp) {
    c.Enable(506, c.Checked(503));
    c.Enable(507, c.Checked(504));
    c.Enable(525, c.Checked(523));
    c.Enable(526, c.Checked(524));
  }
  if (kind == ToolDialog::kVexoComp) VexoCompEnableAudio(c);
  if (kind == ToolDialog::kPlenkComp) PlenkCompEnableAudio(c);
  ShowControls(dialog, c);
  return TRUE;
}

}  // namespace

bool ShowToolSettingsDialog(ToolSwitchIndex tool, const char* selection) {
  DialogRun run;
  for (const DialogInfo& info : kDialogs) {
    if (info.tool == tool) run.info = &info;
  }
  if (run.info == nullptr) return true;
  const char* rest = NextSelectionName(selection ? selection : "", run.input, sizeof run.input);
  if (rest != nullptr) NextSelectionName(rest, run.sound, sizeof run.sound);
  INT_PTR result =
      DialogBoxParamA(gFront.instance, run.info->templateName, gFront.mainFrame, ToolDialogProc, reinterpret_cast<LPARAM>(&run));
  return result == IDOK || result == kBatchButton;
}
