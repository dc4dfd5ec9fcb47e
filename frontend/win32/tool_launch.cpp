// Starting the players and tools, the Shift/Ctrl preview, and the
// hand-over of command lines to the batch editor.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/selection_list.h"
#include "frontend/tool_commands.h"
#include "frontend/video_probe.h"
#include "frontend/win32/front_shell.h"
#include "include/zel_common.h"
#include "util/zel_switches.h"
#include "util/zel_text.h"

namespace {

// Searched for with a null class name, so any top-level window with this title matches; the ping
// below tells the editor from the rest.
constexpr char kBatchEditorTitle[] = "ZEL Batch Editor";
// Values from WM_USER up to 0x7FFF are private to the receiving window's class, so only a window
// written for this ping can be expected to give kBatchEditorAnswer.
constexpr UINT WM_BATCH_EDITOR_PING = WM_USER + 0x4444;
constexpr LRESULT kBatchEditorAnswer = 0x4444;
constexpr DWORD kBatchSearchMs = 1000;
// A batch editor just started needs longer than a running one to show its
// window (several seconds under a loaded system).
constexpr DWORD kBatchStartMs = 8000;
// Longest wait for one message. The loops below check their own limit only between messages, so
// they can overrun it by about this much.
constexpr UINT kSendTimeoutMs = 1000;
constexpr char kLineTooLong[] = "The selected names do not fit in one command line. Please select fewer files.";
constexpr char kNoFile[] = "You haven't highlighted a file.";
constexpr char kSingleFile[] =
    "You must only highlight a single file. If you want to process all of the selected files into one output file, "
    "then create a list file first.";

int Owner() { return OwnerNumber(gFront.mainFrame); }

// The result tells only whether the program was started; how it fares afterwards is not known
// here.
bool StartProgram(const char* command) { return WinExec(command, SW_SHOW) > 32; }

// The high bit means the key is down at this moment. The low bit, which may report an earlier
// press, is masked out, so a key already released does not count.
bool ShiftOrCtrlDown() {
  return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0 || (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
}

// The selection with its first character left free for a double quote,
// wrapped in quotes when it holds one bare name; false when it is empty.
const char* QuotedSelection(const char* selection) {
  // The returned text lies inside this shared buffer, so it holds only until the buffer is written
  // again. The players copy it before they take names out of it.
  char* buffer = gFront.selection;
  if (selection == nullptr) {
    FetchSelection(buffer + 1, static_cast<int>(kSelectionListSize - 1));
  } else if (selection != buffer + 1) {
    size_t n = strlen(selection);
    // Three places are kept free: the opening quote, the closing quote and the terminator. Longer
    // text is cut.
    if (n > kSelectionListSize - 3) n = kSelectionListSize - 3;
    // memmove rather than memcpy, because the selection may itself lie in this buffer, for example
    // at its very start, and then source and target overlap.
    memmove(buffer + 1, selection, n);
    buffer[1 + n] = 0;
  }
  char* text = buffer + 1;
  // A list that already starts with a quote is returned as it stands, from the second character. A
  // bare name of 7 characters, such as a b.vid, sits at 1 to 7, gets its quotes at 0 and 8 and its
  // terminator at 9. Empty text comes out as a bare pair of quotes.
  if (text[0] != '"') {
    size_t n = strlen(text);
    // Needed for text fetched above, which has not been through the shorter limit and may leave no
    // room for the closing quote.
    if (n + 3 > kSelectionListSize) n = kSelectionListSize - 3;
    buffer[0] = '"';
    buffer[1 + n] = '"';
    buffer[2 + n] = 0;
    text = buffer;
  }
  return text;
}

}  // namespace

// With Shift or Ctrl held, the command is shown and copied but not started. The command is edited
// in place, so it must be writable.
void RunToolCommand(char* command, const char* title) {
  if (ShiftOrCtrlDown()) {
    // The owner switch carries a number taken from this front end's own window, which is of no use
    // in a command pasted somewhere else later.
    RemoveOwnerSwitch(command);
    char caption[kFrontNameSize];
    snprintf(caption, sizeof caption, "%s command:", title);
    MessageBoxA(ActivePopupOwner(), command, caption, MB_ICONINFORMATION);
    CopyTextToClipboard(command);
    return;
  }
  if (!StartProgram(command)) {
    // Built in a buffer that outlives this call, unlike a local array. A later failure overwrites
    // the text.
    snprintf(gLaunchFailureText, sizeof gLaunchFailureText, "Error loading the %s.", title);
    PostShowError(gLaunchFailureText);
  }
}

void CopyTextToClipboard(const char* text) {
  // Another program may hold the clipboard for a moment.
  bool open = false;
  // Up to 20 tries, 10 ms apart, so about 200 ms in all; after that the copy is given up without a
  // message.
  for (int attempt = 0; attempt < 20 && !(open = OpenClipboard(gFront.mainFrame) != FALSE); ++attempt) Sleep(10);
  if (!open) return;
  // Emptying makes the main frame the clipboard's owner and has to come before the new data is
  // set.
  EmptyClipboard();
  size_t size = strlen(text) + 1;
  // The clipboard takes movable memory, and CF_TEXT ends at a zero byte, which is why the size
  // counts the terminator.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block != nullptr) {
    void* at = GlobalLock(block);
    memcpy(at, text, size);
    GlobalUnlock(block);
    // Once accepted, the block belongs to the system and must not be freed here; only a refused
    // block is still ours.
    if (SetClipboardData(CF_TEXT, block) == nullptr) GlobalFree(block);
  }
  // Reached even when the allocation failed, since a clipboard left open would shut out other
  // programs.
  CloseClipboard();
}

// Polls until a window of the right title answers the ping, starting the editor once if no such
// window exists. The hand-over record carries the last window and the started flag from one line
// to the next. Null means the time ran out, or the command could not be built or started; only the
// latter two post an error.
HWND FindOrStartBatchEditor(BatchHandOver& handOver) {
  // Elapsed time is taken as an unsigned difference, which stays right when the counter wraps:
  // from 0xFFFFFFF0 to 0x10 gives 32.
  uint32_t begin = ZELTimerRead();
  DWORD limit = handOver.started ? kBatchStartMs : kBatchSearchMs;
  while (ZELTimerRead() - begin < limit) {
    // The search goes on behind the last window found, so one that gave no proper answer is passed
    // over for the next of the same title. When none is left, it starts again from the top, which
    // is also how a single editor is found again for the next line.
    HWND found = FindWindowExA(nullptr, handOver.lastFound, nullptr, kBatchEditorTitle);
    if (found == nullptr && handOver.lastFound != nullptr) {
      found = FindWindowExA(nullptr, nullptr, nullptr, kBatchEditorTitle);
    }
    handOver.lastFound = found;
    if (found != nullptr) {
      DWORD_PTR answer = 0;
      // A hung window of that title must not freeze the front end.
      if (SendMessageTimeoutA(found, WM_BATCH_EDITOR_PING, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kSendTimeoutMs,
                              &answer) != 0 &&
          answer == static_cast<DWORD_PTR>(kBatchEditorAnswer)) {
        SetForegroundWindow(found);
        return found;
      }
    } else if (!handOver.started) {
      // Started at most once for the whole hand-over, even when it is slow to show.
      handOver.started = true;
      // This search began with the short limit for a running editor; a starting one gets the long
      // limit.
      limit = kBatchStartMs;
      char command[kToolLineSize];
      if (!FormatDefaultBatchEditorCommand(command, sizeof command, gFront.programFolder, Owner())) {
        PostShowError(kLineTooLong);
        return nullptr;
      }
      if (!StartProgram(command)) {
        PostShowError("Error loading the ZEL scheduler.");
        return nullptr;
      }
      // The start itself may take seconds on a busy machine (it waits for
      // the editor to settle): the editor's time to show counts from here.
      begin = ZELTimerRead();
    }
    // Gives up the processor between tries, so that waiting does not slow the editor's own start.
    Sleep(1);
  }
  return nullptr;
}

// Looks the editor up anew for every line, so the caller must pass the same hand-over record for
// all lines of one job. Without an editor the line is dropped.
void SendToBatchEditor(BatchHandOver& handOver, const char* line) {
  HWND editor = FindOrStartBatchEditor(handOver);
  if (editor == nullptr) return;
  COPYDATASTRUCT record = {};
  record.dwData = 1;
  // The length includes the terminator, so the receiver gets a complete C string.
  record.cbData = static_cast<DWORD>(strlen(line) + 1);
  record.lpData = const_cast<char*>(line);
  uint32_t begin = ZELTimerRead();
  // Sent at least once, then repeated until the editor answers with something other than zero or
  // about a second has passed. Zero means the line was not taken.
  do {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(editor, WM_COPYDATA, reinterpret_cast<WPARAM>(gFront.mainFrame),
                            reinterpret_cast<LPARAM>(&record), SMTO_ABORTIFHUNG | SMTO_BLOCK, kSendTimeoutMs,
                            &answer) != 0 &&
        answer != 0) {
      return;
    }
    Sleep(1);
  } while (ZELTimerRead() - begin < kBatchSearchMs);
}

void RunBatchEditor(const char* selection) {
  // The null and empty checks must come first, as the extension is read from the text. A .ZLST
  // selection starts an editor of its own for the first name, without looking for one already
  // running.
  if (selection != nullptr && selection[0] != 0 && ExtensionIs(selection, ".ZLST")) {
    char name[kFrontNameSize];
    NextSelectionName(selection, name, sizeof name);
    char command[kToolLineSize];
    if (name[0] == 0 || !FormatBatchEditorCommand(command, sizeof command, gFront.programFolder, name, Owner())) {
      PostShowError(kLineTooLong);
      return;
    }
    if (!StartProgram(command)) PostShowError("Error loading the ZEL scheduler.");
    return;
  }
  BatchHandOver handOver;
  // The window is not needed here: the search itself brings a running editor to the front or
  // starts one.
  FindOrStartBatchEditor(handOver);
}

// Sorts the names by kind. Vexo and Plenker videos are gathered into two lists and each list is
// played by one player start, while other files go to the shell one at a time.
void PlaySelection(const char* selection) {
  const char* text = QuotedSelection(selection);
  if (ExtensionIs(text, ".LST") || ExtensionIs(text, ".LIST")) {
    RunListFileEditor(gFront.mainFrame, gFront.instance, text);
    return;
  }
  // Names are cut out of this copy one by one until an empty one ends the loop; the extra
  // character is the terminator.
  std::vector<char> line(text, text + strlen(text) + 1);
  std::vector<char> vexoList(kPlayerListSize, 0), plenkList(kPlayerListSize, 0);
  SetCurrentDirectoryA(gFront.settings.path);
  for (;;) {
    char name[kZelTextSize] = {};
    GetAndRemoveFirstQuoted(name, line.data());
    if (name[0] == 0) break;
    int kind = ProbeVideoFile(name, false);
    if (kind == kProbeVexo || kind == kProbePlenk) {
      std::vector<char>& list = kind == kProbeVexo ? vexoList : plenkList;
      // Returning here leaves both gathered lists unplayed, although files given to the shell
      // earlier in the loop are already open.
      if (!AppendPlayerListName(list.data(), list.size(), name, 0)) {
        PostShowError(kLineTooLong);
        return;
      }
    } else if (kind != kProbeOldVexo) {
      // The play verb is tried first. File types that do not have it fall through to their default
      // verb below; results of 32 or less are errors.
      HINSTANCE played = ShellExecuteA(gFront.mainFrame, "play", name, nullptr, gFront.settings.path, SW_SHOWNORMAL);
      if (reinterpret_cast<INT_PTR>(played) <= 32) {
        played = ShellExecuteA(gFront.mainFrame, nullptr, name, nullptr, gFront.settings.path, SW_SHOWNORMAL);
        if (reinterpret_cast<INT_PTR>(played) <= 32) PostShowError("Error opening the file.");
      }
    }
  }
  const struct {
    std::vector<char>& list;
    const char* program;
    const char* failure;
  } players[] = {{vexoList, "VexoPlay.exe", "Error loading the Vexo player."},
                 {plenkList, "PlenkPlw.exe", "Error loading the Plenker player."}};
  for (const auto& p : players) {
    // No video of this kind was selected, so its player is not started. A failure of one player
    // does not keep the other from being tried.
    if (p.list[0] == 0) continue;
    std::vector<char> command(kPlayerListSize + kFrontNameSize + 64);
    if (!FormatQuickPlayCommand(command.data(), command.size(), gFront.programFolder, p.program, p.list.data(),
                                Owner())) {
      PostShowError(kLineTooLong);
    } else if (!StartProgram(command.data())) {
      PostShowError(p.failure);
    }
  }
}

void AdvancedPlaySelection(const char* selection) {
  const char* text = QuotedSelection(selection);
  std::vector<char> line(text, text + strlen(text) + 1);
  std::vector<char> list(kPlayerListSize, 0);
  int listKind = 0;
  bool lastInsideProgram = false;
  for (;;) {
    char name[kZelTextSize] = {};
    GetAndRemoveFirstQuoted(name, line.data());
    if (name[0] == 0) break;
    int kind = ProbeVideoFile(name, true);
    if (kind == kProbeOldVexo) return;
    if (kind != kProbeVexo && kind != kProbePlenk) {
      ShowNotice("Advanced playback options are only available for Vexo and Plenker files.");
      return;
    }
    // The first video fixes the kind, and 0 stands for none yet. Every later name must match it,
    // because one dialog serves the whole list.
    if (listKind == 0) listKind = kind;
    if (kind != listKind) {
      ShowNotice("To play multiple files at once, highlight all Vexo files or all Plenker files.");
      return;
    }
    if (!AppendPlayerListName(list.data(), list.size(), name, static_cast<int32_t>(gProbeOffset))) {
      ShowNotice(kLineTooLong);
      return;
    }
    // Overwritten by each name, so only the last video decides whether the switches are replaced
    // below; gProbeSwitches is read after the same last probe.
    lastInsideProgram = gProbeOffset != 0;
  }
  Trim(list.data());
  if (list[0] == 0) {
    ShowNotice(kNoFile);
    return;
  }
  // A video inside a self-playing EXE brings its own switches: the dialog
  // shows them, and the saved ones come back afterwards.
  ToolSwitchIndex tool = listKind == kProbeVexo ? kVexoPlay : kPlenkPlay;
  char saved[kFrontNameSize];
  // Has to be copied before the switches are replaced. The restore after the dialog also undoes
  // whatever was changed there, whereas for ordinary files such changes stay.
  memcpy(saved, gFront.settings.switches[tool], sizeof saved);
  if (lastInsideProgram) snprintf(gFront.settings.switches[tool], kFrontNameSize, "%s", gProbeSwitches);
  if (listKind == kProbeVexo) {
    RunVexoPlayDialog(gFront.mainFrame, list.data(), gFront.instance);
  } else {
    RunPlenkPlayDialog(gFront.mainFrame, list.data(), gFront.instance);
  }
  if (lastInsideProgram) memcpy(gFront.settings.switches[tool], saved, sizeof saved);
}

void RunAnalyzer() {
  FetchSelection(gFront.selection, static_cast<int>(kSelectionListSize - 1));
  size_t count = CountSelectionNames(gFront.selection);
  // Counted before any name is taken, so several files are refused instead of the first being
  // analyzed silently.
  if (count > 1) {
    ShowNotice(kSingleFile);
    return;
  }
  char name[kFrontNameSize];
  NextSelectionName(gFront.selection, name, sizeof name);
  if (count == 0 || name[0] == 0) {
    ShowNotice(kNoFile);
    return;
  }
  int kind = ProbeVideoFile(name, true);
  if (kind == kProbeOldVexo) return;
  if (kind != kProbeVexo && kind != kProbePlenk) {
    ShowNotice("You can only analyze Vexo or Plenker video files.");
    return;
  }
  char command[kToolLineSize];
  // Uses the offset left by the probe above; another probe in between would replace it.
  if (!FormatAnalyzerCommand(command, sizeof command, gFront.programFolder, name,
                             static_cast<int32_t>(gProbeOffset))) {
    ShowNotice(kLineTooLong);
    return;
  }
  if (!StartProgram(command)) PostShowError("Error loading ZELAna.");
}

void RunFileInfo() {
  FetchSelection(gFront.selection, static_cast<int>(kSelectionListSize));
  if (CountSelectionNames(gFront.selection) == 0) {
    ShowNotice(kNoFile);
    return;
  }
  const char* at = gFront.selection;
  // The pointer moves on before the name is used and becomes null after the last one. Each file
  // gets its own program start; a failure ends the loop, but those already started stay open.
  while (at != nullptr) {
    char name[kFrontNameSize];
    at = NextSelectionName(at, name, sizeof name);
    char command[kToolLineSize];
    if (name[0] == 0 || !FormatFileInfoCommand(command, sizeof command, gFront.programFolder, name, Owner())) {
      PostShowError(kLineTooLong);
      return;
    }
    if (!StartProgram(command)) {
      PostShowError("Error loading ZELInfo.");
      return;
    }
  }
}

void RunSystemInfo() {
  char command[kToolLineSize];
  if (!FormatSystemInfoCommand(command, sizeof command, gFront.programFolder, Owner())) {
    PostShowError(kLineTooLong);
    return;
  }
  if (!StartProgram(command)) PostShowError("Error loading ZEL system info.");
}
