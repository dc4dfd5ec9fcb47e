// The advanced player dialogs: playback options turned into the players'
// switches (saved as VexoPlay and PlenkPlay). They stay open after Play so
// the same list can be played again with other options, store the options
// as the quick-play switches and hand them to the self-playing EXE maker.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/selection_list.h"
#include "frontend/tool_commands.h"
#include "frontend/tool_switches.h"
#include "frontend/win32/dialog_controls.h"
#include "frontend/win32/front_shell.h"
#include "util/zel_text.h"

namespace {

constexpr int kDefaultsButton = 600;
constexpr int kMakeExeButton = 601;
constexpr int kHelpButton = 602;
constexpr int kFaqButton = 603;
constexpr int kQuickButton = 604;

// The position of a string in items becomes its index in the box, which the code works with
// instead of the text.
struct ComboItems {
  int id;
  std::vector<const char*> items;
};

// One constant record for each player, so both share a single dialog procedure. The vexo flag
// picks what differs in code: the command formatter, the FAQ page, the cut of long captions and
// the handling of the depth box 510.
struct PlayerInfo {
  ToolSwitchIndex tool;
  ToolDialog dialog;
  const char* templateName;
  const char* caption;
  const char* title;
  const char* helpPage;
  const char* quickKey;
  bool vexo;
  std::vector<ComboItems> combos;
  std::vector<int> styleButtons;  // the window styles "&Defaults" unchecks
};

// The first entry of 509 has to stay the one without full screen, because index 0 is what turns
// the depth box 510 off. The texts are added to the boxes in this order.
const PlayerInfo kVexoPlayer = {
    kVexoPlay,
    ToolDialog::kVexoPlay,
    "VEXOPLAY",
    "Vexo Player",
    "Vexo Player",
    "vap",
    "VexoQuickPlay",
    true,
    {{509,
      {"Don't switch to full screen.", "320x200 full screen.", "320x240 full screen.", "320x400 full screen.",
       "400x300 full screen.", "480x360 full screen.", "512x384 full screen.", "640x400 full screen.",
       "640x480 full screen.", "800x600 full screen.", "960x720 full screen.", "1024x768 full screen.",
       "1152x852 full screen.", "1280x1024 full screen."}},
     {510,
      {"at 16-bits", "at 24-bits", "at 32-bits", "at 8-bits", "at least high-color (16, 32, then 24)",
       "try true-color (32, 24, then 16)", "only true-color (32, then 24)"}},
     {511,
      {"Choose blitting style automatically.", "DirectDraw to primary surface (best quality, very fast)",
       "DIB Section (best quality, most compatible)", "DirectDraw YV12 overlay", "DirectDraw YUY2 overlay",
       "DirectDraw UYVY overlay", "DirectDraw YV12 off-screen", "DirectDraw YUY2 off-screen",
       "DirectDraw UYVY off-screen", "DirectDraw RGB video memory off-screen",
       "DirectDraw RGB system memory off-screen"}},
     {537,
      {"As file was compressed", "2x height doubled", "2x height interlaced", "2x width doubled",
       "2x width and height doubled", "2x width and height interlaced", "1x interlaced for slow machines",
       "Force no scaling"}},
     {524, {"use full color if possible", "force grayscale (faster)", "swap alpha for Y plane", "show alpha plane only"}}},
    {527, 528},
};

// This player has no list for 510, so with vexo false the steps that widen or enable that box are
// skipped. Index 0 of 509 has no special effect here.
const PlayerInfo kPlenkPlayer = {
    kPlenkPlay,
    ToolDialog::kPlenkPlay,
    "PLKPLAY",
    "Plenker Player",
    "Plenker Player",
    "pap",
    "PlenkQuickPlay",
    false,
    {{509, {"Current", "640x400", "640x480", "800x600", "1024x768"}},
     {511, {"Choose automatically", "320x240 DispDIB", "320x200 DispDIB", "Standard DIBs", "DIBSection or WinG"}},
     {532, {"Remap if necessary", "Remap to system", "Never remap"}},
     {533, {"Doubled pixels", "Interlaced pixels", "Smoothed pixels"}},
     {537, {"As compressed", "Height interlaced", "Height doubled", "Force no scaling"}}},
    {527, 534, 528},
};

// Lives on the stack of RunPlayerDialog while the modal dialog runs. The pointers are borrowed, so
// the list has to stay valid until the dialog closes.
struct PlayerState {
  const PlayerInfo* info = nullptr;
  HWND owner = nullptr;
  HINSTANCE instance = nullptr;
  const char* list = nullptr;
  ToolControls controls;
};

// Returns the settings buffer itself, not a copy: whatever is written through it is the tool's new
// saved state. Build treats it as kFrontNameSize bytes long.
char* SavedSwitches(const PlayerState& s) { return gFront.settings.switches[s.info->tool]; }

// Goes from the window to the control record and from there to the saved switch string. The record
// has to be read first, or the string would show the state before the last edits. A string too
// long for the buffer is cut and still terminated.
void Build(HWND dialog, PlayerState& s) {
  ReadControls(dialog, s.controls);
  std::string built = BuildToolSwitches(s.info->dialog, s.controls);
  snprintf(SavedSwitches(s), kFrontNameSize, "%s", built.c_str());
}

// The opposite way to Build: switch text goes into the control record, then into the window. It
// runs with the saved switches when the dialog opens and with an empty string for the defaults.
void Fill(HWND dialog, PlayerState& s, const char* switches) {
  // The caption names the list without the offsets of videos inside EXEs.
  std::vector<char> names(strlen(s.list) + 1);
  StripCharAndDigits(s.list, '|', names.data());
  std::string shown(names.data());
  // Only the Vexo caption is limited: 300 characters of names become 255, and the dots are added
  // after the cut.
  if (s.info->vexo && shown.size() > 255) shown.resize(255);
  std::string caption = std::string(s.info->caption) + " - " + shown + " ...";
  SetWindowTextA(dialog, caption.c_str());
  FillToolControls(s.info->dialog, switches, s.controls);
  ShowControls(dialog, s.controls, {});
}

// The boxes get their entries before Fill runs, since an entry can only be selected once it is in
// the list.
void InitDialog(HWND dialog, PlayerState& s) {
  CentreOver(dialog, s.owner);
  for (const ComboItems& combo : s.info->combos) {
    for (const char* item : combo.items) {
      SendDlgItemMessageA(dialog, combo.id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
  }
  if (s.info->vexo) {
    // The depth list is wider than its box.
    RECT r;
    GetWindowRect(GetDlgItem(dialog, 510), &r);
    // Multiplying before dividing keeps the half: a box 121 pixels wide gets a list of 363 / 2 =
    // 181 pixels.
    SendDlgItemMessageA(dialog, 510, CB_SETDROPPEDWIDTH, static_cast<WPARAM>((r.right - r.left) * 3 / 2), 0);
  }
  Fill(dialog, s, SavedSwitches(s));
}

// Under 64-bit Windows the player built for it, when the program folder
// has one; an installation of the Win32 programs has only the Win32
// player, which plays there as well.
bool Use64BitPlayer() {
  if (is_64bit() == 0) return false;
  // Folder and file name are joined with nothing between them, so programFolder has to end in its
  // own separator.
  const std::string name = std::string(gFront.programFolder) + "VexoPl64.exe";
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Uses the saved switches and not the controls, so Build has to run first, as the IDOK case does.
// The formatter's result decides whether the command is run at all; if it does not fit, the user
// is told and nothing starts.
void Play(PlayerState& s) {
  std::vector<char> command(kPlayerListSize + 2 * kFrontNameSize);
  const int32_t owner = OwnerNumber(s.owner);
  bool fits = s.info->vexo ? FormatAdvancedVexoPlayCommand(command.data(), command.size(), gFront.programFolder,
                                                           Use64BitPlayer(), s.list, SavedSwitches(s), owner)
                           : FormatAdvancedPlenkPlayCommand(command.data(), command.size(), gFront.programFolder,
                                                            s.list, SavedSwitches(s), owner);
  if (!fits) {
    PostShowError("The selected names do not fit in one command line. Please select fewer files.");
    return;
  }
  RunToolCommand(command.data(), s.info->title);
}

// The question comes before Build, so answering No leaves both the saved switches and the
// quick-play entry as they were. On Yes the same string goes to both places, the second under the
// player's own quickKey.
void SetAsQuick(HWND dialog, PlayerState& s) {
  if (MessageBoxA(dialog, "Do you want to use the current settings as the quick play (Explorer double-click) settings?",
                  "Set the quick options...", MB_ICONQUESTION | MB_YESNO) != IDYES) {
    return;
  }
  Build(dialog, s);
  WriteProfileStringA("ZEL Video Tools", s.info->quickKey, SavedSwitches(s));
}

// The state pointer arrives with WM_INITDIALOG and is kept in DWLP_USER for later messages.
// Commands are handled in three stages: the fixed buttons, the full-screen box, and then clicks
// that change options.
INT_PTR CALLBACK PlayerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* s = reinterpret_cast<PlayerState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    s = reinterpret_cast<PlayerState*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
    InitDialog(dialog, *s);
    return TRUE;
  }
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, when no state is stored
  // yet.
  if (s == nullptr || message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  ToolControls& c = s->controls;
  switch (id) {
    case IDOK:
      // Play reads what Build has just saved. EndDialog is not called here, which is what keeps
      // the dialog open.
      Build(dialog, *s);
      Play(*s);
      return TRUE;
    case IDCANCEL:
      // Cancel saves the options too, so closing the dialog does not undo changes. Escape arrives
      // as IDCANCEL as well.
      Build(dialog, *s);
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case kDefaultsButton:
      for (int style : s->info->styleButtons) CheckDlgButton(dialog, style, BST_UNCHECKED);
      // The saved string is emptied at once, without waiting for the next Build.
      SavedSwitches(*s)[0] = 0;
      Fill(dialog, *s, "");
      return TRUE;
    case kMakeExeButton: {
      // The EXE maker gets the options as they stand in the window, even if Play was never
      // pressed.
      Build(dialog, *s);
      std::string switches = SavedSwitches(*s);
      RunZel2Exe(dialog, s->instance, s->list, switches.c_str(), s->info->vexo);
      return TRUE;
    }
    case kHelpButton:
      OpenHelpPage(s->info->helpPage);
      return TRUE;
    case kFaqButton:
      if (s->info->vexo) {
        OpenVexoFaqPage();
      } else {
        OpenPlenkFaqPage();
      }
      return TRUE;
    case kQuickButton:
      SetAsQuick(dialog, *s);
      return TRUE;
    default:
      break;
  }
  // A combo box reports through its own codes and would be dropped by the BN_CLICKED test below.
  // Index 0 means no full screen and CB_ERR is -1, so both turn the depth box off.
  if (id == 509 && s->info->vexo && code == CBN_SELENDOK) {
    LRESULT index = SendDlgItemMessageA(dialog, 509, CB_GETCURSEL, 0, 0);
    EnableWindow(GetDlgItem(dialog, 510), index > 0 ? TRUE : FALSE);
    return TRUE;
  }
  if (code != BN_CLICKED) return FALSE;
  // The record is refreshed from the window first, because the steps below change it and
  // ShowControls then writes it back; a stale record would undo what the user had entered.
  ReadControls(dialog, c);
  if (id == 500 || id == 502) {
    // Each of these two boxes governs the control with the next number: 500 enables 501 and 502
    // enables 503.
    c.Enable(id + 1, c.Checked(id));
  } else if (!ClickRadioGroup(s->info->dialog, c, id)) {
    return FALSE;
  }
  // The depth follows the full-screen choice, whatever was clicked.
  if (s->info->vexo) c.Enable(510, c.Combo(509) != 0);
  ShowControls(dialog, c, {});
  return TRUE;
}

// DialogBoxParamA returns only after EndDialog, so the state may be a local variable whose address
// is handed to the procedure.
void RunPlayerDialog(const PlayerInfo& info, HWND owner, const char* list, HINSTANCE instance) {
  PlayerState state;
  state.info = &info;
  state.owner = owner;
  state.instance = instance;
  state.list = list;
  DialogBoxParamA(instance, info.templateName, owner, PlayerDialogProc, reinterpret_cast<LPARAM>(&state));
}

}  // namespace

// Does not return until the user closes the dialog, however often Play was pressed.
void RunVexoPlayDialog(HWND owner, const char* list, HINSTANCE instance) {
  RunPlayerDialog(kVexoPlayer, owner, list, instance);
}

void RunPlenkPlayDialog(HWND owner, const char* list, HINSTANCE instance) {
  RunPlayerDialog(kPlenkPlayer, owner, list, instance);
}
