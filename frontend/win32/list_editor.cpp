// The list-file editor (LISTFILE): opens on a selection or a list file,
// adds, sorts, edits, moves and saves entries.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/list_file.h"
#include "frontend/selection_list.h"
#include "frontend/win32/dialog_controls.h"
#include "frontend/win32/front_ids.h"
#include "frontend/win32/front_shell.h"
#include "util/zel_file.h"
#include "util/zel_text.h"

namespace {

// The state of one open editor. It lives on the stack of RunListFileEditor, and the dialog's
// functions reach it through gEditor.
struct ListEditor {
  // Empty while the list is untitled; closing with a save then asks for a name first.
  char listName[kZelTextSize] = {};
  // Handed to ListEntryFromLine when a list is loaded and to ListFileText when it is saved.
  char listFolder[kZelTextSize] = {};
  bool changed = false;
  // Above zero while the code itself fills the controls. Setting an edit's text sends EN_CHANGE
  // just as typing does, and OnCommand ignores it then. A counter, not a flag, so that such
  // stretches can nest.
  int updating = 0;
  std::string text;  // what the editor was opened on
};
// Set only while the dialog runs; the functions below use it without a null test.
ListEditor* gEditor = nullptr;

constexpr size_t kLinePiece = 1024;

HWND ListBox(HWND dialog) { return GetDlgItem(dialog, IDC_LIST_ENTRIES); }

std::string ItemText(HWND list, int index) {
  LRESULT length = SendMessageA(list, LB_GETTEXTLEN, index, 0);
  // A bad index, such as -1 for no selection, answers LB_ERR and gives an empty string. The length
  // leaves out the terminator, hence the + 1 below.
  if (length < 0) return "";
  std::vector<char> text(static_cast<size_t>(length) + 1, 0);
  SendMessageA(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  return text.data();
}

// Doesn't set `changed`: loading a file also comes through here and is no edit, so callers set it
// themselves.
void AddEntry(HWND dialog, const std::string& entry) {
  SendMessageA(ListBox(dialog), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
}

void SetTitle(HWND dialog) {
  std::string title = "List file editor - ";
  title += gEditor->listName[0] != 0 ? gEditor->listName : "Untitled.lst";
  SetWindowTextA(dialog, title.c_str());
}

// One whole line of the file: pieces that fill the reader's buffer belong
// to the same line, so a long entry stays one entry.
std::string ReadWholeLine(ZELFileHandle* file) {
  // A piece of exactly kLinePiece characters means that the line may go on. An entry of 1500
  // characters arrives as 1024 and then 476, and the shorter piece ends the loop.
  std::string line;
  char piece[kLinePiece + 1];
  do {
    ZELFileGetLine(file, piece, sizeof piece);
    line += piece;
  } while (strlen(piece) == kLinePiece && !ZELFileAtEnd(file));
  return line;
}

void LoadListFile(HWND dialog, const char* name) {
  strcpy(gEditor->listName, name);
  ExpandFileName(gEditor->listName);
  // The folder is worked out from the expanded name, so ExpandFileName has to run first.
  strcpy(gEditor->listFolder, gEditor->listName);
  GetFilePieces(gEditor->listFolder, 1, 1, 0, 0);
  AddBackslash(gEditor->listFolder);
  ZELFileHandle* file = ZELFileOpen(1024, gEditor->listName, kZELFileOpenRead);
  if (file == nullptr) {
    // A list that can't be opened leaves an empty, untitled editor.
    gEditor->listName[0] = 0;
    SetTitle(dialog);
    return;
  }
  while (!ZELFileAtEnd(file)) AddEntry(dialog, ListEntryFromLine(ReadWholeLine(file), gEditor->listFolder));
  ZELFileClose(file);
  SetTitle(dialog);
}

void NewListFromSelection(HWND dialog, std::vector<char>& text) {
  DWORD n = GetCurrentDirectoryA(255, gEditor->listFolder);
  // When the buffer is too small the call returns the size it needs, so a large result counts as a
  // failure just like 0.
  if (n == 0 || n >= 255) gEditor->listFolder[0] = 0;
  AddBackslash(gEditor->listFolder);
  gEditor->listName[0] = 0;
  char name[kFrontNameSize];
  const char* at = NextSelectionName(text.data(), name, sizeof name);
  // The rest of the text is examined (and marked) in place.
  size_t restOffset = at != nullptr ? static_cast<size_t>(at - text.data()) : strlen(text.data());
  // The names after the first move into a buffer of their own, with spare room up to
  // kSelectionListSize for the marks. After a lone name it is an empty string, and the loop below
  // adds nothing.
  std::vector<char> rest(text.begin() + static_cast<std::ptrdiff_t>(restOffset), text.end());
  rest.resize(kSelectionListSize, 0);
  if (name[0] != 0) {
    AskTreatAsSequenceInList(rest.data(), rest.size(), name, sizeof name);
    AddEntry(dialog, name);
  }
  for (const char* next = rest.data(); next != nullptr;) {
    next = NextSelectionName(next, name, sizeof name);
    if (name[0] == 0) continue;
    // An earlier question has already dealt with this name, so it is added without its mark and
    // not asked about again.
    if (name[0] == kSequenceMemberMark) {
      AddEntry(dialog, name + 1);
      continue;
    }
    // Later entries of the list may be marked by this question.
    size_t offset = next != nullptr ? static_cast<size_t>(next - rest.data()) : strlen(rest.data());
    // Only the text after the current name is passed on, with the capacity left there, so names
    // already handled are not touched.
    AskTreatAsSequenceInList(rest.data() + offset, rest.size() - offset, name, sizeof name);
    AddEntry(dialog, name);
  }
  // This list is in no file yet, so closing must offer to save it.
  gEditor->changed = true;
  SetTitle(dialog);
}

// Fills the list from the text the editor was opened on: a list file is read, while any other
// selection becomes a new untitled list.
void ListFileLoad(HWND dialog) {
  ++gEditor->updating;
  std::vector<char> text(gEditor->text.begin(), gEditor->text.end());
  text.push_back(0);
  // Padded because the sorting and the sequence marks work in place.
  text.resize(std::max(text.size(), kSelectionListSize), 0);
  if (text[0] != 0) {
    SortSelectionList(text.data(), text.size(), text.data(), 3);
    char first[kFrontNameSize];
    // Only the first name after sorting is tested; when it is a list file, that file alone is
    // loaded.
    NextSelectionName(text.data(), first, sizeof first);
    if (ExtensionIs(first, ".LST") || ExtensionIs(first, ".LIST")) {
      LoadListFile(dialog, first);
    } else {
      NewListFromSelection(dialog, text);
    }
  } else {
    SetTitle(dialog);
  }
  --gEditor->updating;
}

// False when the file could not be created or not be written whole; the
// list then stays changed and the title as it was.
bool ListFileSave(HWND dialog) {
  ZELFileHandle* file = ZELFileCreate(1024, gEditor->listName);
  if (file == nullptr) return false;
  HWND list = ListBox(dialog);
  std::vector<std::string> entries;
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) entries.push_back(ItemText(list, i));
  std::string text = ListFileText(entries, gEditor->listFolder);
  ZELFilePut(file, text.data(), static_cast<uint32_t>(text.size()));
  // The result of closing decides whether the save succeeded, so the title and `changed` are
  // updated only after it.
  if (ZELFileClose(file) == 0) return false;
  SetTitle(dialog);
  gEditor->changed = false;
  return true;
}

// Saves the list under its name. A list that cannot be saved is reported
// and keeps its edits and the name it had before (the one its title shows).
bool SaveOrReport(HWND dialog, const std::string& previousName) {
  if (ListFileSave(dialog)) return true;
  // Built before the old name is put back, so that the message names the file that failed.
  std::string text = std::string("Error saving the list file ") + gEditor->listName + ".";
  snprintf(gEditor->listName, sizeof gEditor->listName, "%s", previousName.c_str());
  MessageBoxA(dialog, text.c_str(), "Notice...", MB_ICONERROR);
  return false;
}

// Only sets listName and writes nothing. Callers copy the old name beforehand so that SaveOrReport
// can restore it.
bool ListFileChooseName(HWND owner) {
  char name[kFrontNameSize];
  std::string proposed = gEditor->listName[0] != 0 ? gEditor->listName : UntitledListName(gFront.settings.path);
  strncpy(name, proposed.c_str(), sizeof name - 1);
  // strncpy leaves no terminator when the name fills the buffer.
  name[sizeof name - 1] = 0;
  if (!BrowseOutputFile(name, 2, "Choose the output list filename...", owner)) return false;
  strcpy(gEditor->listName, name);
  return true;
}

std::string EditText(HWND dialog, int id) {
  char text[32] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// Puts the selected entry's switches into the three edits. Without a selection `values` keeps its
// defaults.
void ListFileShowEntrySwitches(HWND dialog) {
  ++gEditor->updating;
  HWND list = ListBox(dialog);
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  EntrySwitches values;
  if (selected >= 0) values = ReadEntrySwitches(ItemText(list, static_cast<int>(selected)));
  SetDlgItemTextA(dialog, IDC_LIST_START, values.start.c_str());
  SetDlgItemTextA(dialog, IDC_LIST_END, values.end.c_str());
  SetDlgItemTextA(dialog, IDC_LIST_LOOP, values.loop.c_str());
  --gEditor->updating;
}

// A list box can't change an item's text in place, so the item is deleted and inserted again at
// the same index. Deleting loses the selection, which is therefore set again; setting it by
// message sends no LBN_SELCHANGE.
void ReplaceEntry(HWND list, int index, const std::string& entry) {
  SendMessageA(list, LB_DELETESTRING, index, 0);
  SendMessageA(list, LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(entry.c_str()));
  SendMessageA(list, LB_SETCURSEL, index, 0);
}

// The way back from the edits to the entry. False without a selection, so that typing then doesn't
// mark the list as changed.
bool ListFileStoreEntrySwitches(HWND dialog) {
  HWND list = ListBox(dialog);
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected < 0) return false;
  EntrySwitches values{EditText(dialog, IDC_LIST_START), EditText(dialog, IDC_LIST_END),
                       EditText(dialog, IDC_LIST_LOOP)};
  ++gEditor->updating;
  ReplaceEntry(list, static_cast<int>(selected),
               StoreEntrySwitches(ItemText(list, static_cast<int>(selected)), values));
  --gEditor->updating;
  return true;
}

void ListFileAdd(HWND dialog) {
  std::vector<char> chosen(8192, 0);
  if (!BrowseInputFiles(0x80000001u, chosen.data(), chosen.size(), "Choose the files to add...", dialog)) return;
  SortSelectionList(chosen.data(), chosen.size(), chosen.data(), 3);
  for (const char* at = chosen.data(); at != nullptr;) {
    char name[kFrontNameSize];
    at = NextSelectionName(at, name, sizeof name);
    if (name[0] == 0) continue;
    // Each name is asked about by itself here; later names are not marked as they are in
    // NewListFromSelection.
    AskTreatAsSequence(name, sizeof name);
    AddEntry(dialog, name);
  }
  gEditor->changed = true;
}

// Swaps the entries at a and b, keeping `selected` selected.
void SwapEntries(HWND list, int a, int b, int selected) {
  // Both texts are read before anything moves. Each deletion is followed by an insertion at the
  // same index, so the other index stays right: A, B becomes B, then B, B, then B, then B, A.
  std::string first = ItemText(list, a), second = ItemText(list, b);
  SendMessageA(list, LB_DELETESTRING, a, 0);
  SendMessageA(list, LB_INSERTSTRING, a, reinterpret_cast<LPARAM>(second.c_str()));
  SendMessageA(list, LB_DELETESTRING, b, 0);
  SendMessageA(list, LB_INSERTSTRING, b, reinterpret_cast<LPARAM>(first.c_str()));
  SendMessageA(list, LB_SETCURSEL, selected, 0);
}

// "&Close": asks to save a changed list; false keeps the dialog open.
bool MayClose(HWND dialog) {
  if (!gEditor->changed) return true;
  int answer = MessageBoxA(dialog, "You have changed this list file, would you like to save it?", "Save?",
                           MB_ICONQUESTION | MB_YESNOCANCEL);
  if (answer == IDNO) return true;
  if (answer == IDCANCEL) return false;
  // Copied before ListFileChooseName can replace it, for SaveOrReport to restore if the save
  // fails.
  const std::string previousName = gEditor->listName;
  // Cancelling the name dialog also cancels the close, so no edits are lost.
  if (gEditor->listName[0] == 0 && !ListFileChooseName(dialog)) return false;
  return SaveOrReport(dialog, previousName);
}

void OnCommand(HWND dialog, int id, int code) {
  HWND list = ListBox(dialog);
  // Both values are from before the command acts; `selected` is -1 when nothing is selected.
  int selected = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
  int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  // Tested ahead of the ids because it comes from the edits, which have no case in the switch
  // below.
  if (code == EN_CHANGE) {
    if (gEditor->updating == 0 && ListFileStoreEntrySwitches(dialog)) gEditor->changed = true;
    return;
  }
  if (id == IDC_LIST_ENTRIES) {
    if (code == LBN_SELCHANGE) ListFileShowEntrySwitches(dialog);
    return;
  }
  switch (id) {
    case IDOK:
    case IDCANCEL:
      if (MayClose(dialog)) EndDialog(dialog, id);
      break;
    case IDC_LIST_SAVE_AS: {
      const std::string previousName = gEditor->listName;
      if (ListFileChooseName(dialog)) SaveOrReport(dialog, previousName);
      break;
    }
    case IDC_LIST_HELP:
      OpenHelpPage("mal");
      break;
    case IDC_LIST_ADD:
      ListFileAdd(dialog);
      break;
    case IDC_LIST_REMOVE:
      if (selected < 0) break;
      SendMessageA(list, LB_DELETESTRING, selected, 0);
      // `count` still includes the removed entry. Removing the last of three (index 2) selects 3 -
      // 2 = 1; removing the only entry gives -1, which clears the selection.
      if (selected >= count - 1) selected = count - 2;
      SendMessageA(list, LB_SETCURSEL, selected, 0);
      ListFileShowEntrySwitches(dialog);
      gEditor->changed = true;
      break;
    case IDC_LIST_DUPLICATE:
      if (selected < 0) break;
      // The copy goes in at the original's index and pushes the original down one, so selected + 1
      // is the original. Its switches are the same, and the edits need no refresh.
      SendMessageA(list, LB_INSERTSTRING, selected, reinterpret_cast<LPARAM>(ItemText(list, selected).c_str()));
      SendMessageA(list, LB_SETCURSEL, selected + 1, 0);
      gEditor->changed = true;
      break;
    case IDC_LIST_UP:
      if (selected <= 0) break;
      SwapEntries(list, selected - 1, selected, selected - 1);
      gEditor->changed = true;
      break;
    case IDC_LIST_DOWN:
      if (selected < 0 || selected >= count - 1) break;
      SwapEntries(list, selected, selected + 1, selected + 1);
      gEditor->changed = true;
      break;
    default:
      break;
  }
}

INT_PTR CALLBACK ListFileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The list must be filled before its first entry can be selected, and selected before its
      // switches can be shown.
      ListFileLoad(dialog);
      SendMessageA(ListBox(dialog), LB_SETCURSEL, 0, 0);
      ListFileShowEntrySwitches(dialog);
      CentreOver(dialog, GetWindow(dialog, GW_OWNER));
      return TRUE;
    case WM_COMMAND:
      OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void RunListFileEditor(HWND owner, HINSTANCE instance, const char* text) {
  ListEditor editor;
  editor.text = text != nullptr ? text : "";
  // The former pointer is kept and put back, so an editor opened while another runs doesn't take
  // away the outer one's state. DialogBoxParamA returns only after the dialog has closed, so
  // `editor` outlives its use.
  ListEditor* previous = gEditor;
  gEditor = &editor;
  DialogBoxParamA(instance, "LISTFILE", owner, ListFileDialogProc, 0);
  gEditor = previous;
}
