// The front end's process-wide state and the routines its window, tools
// and dialogs share. One thread runs all of it.
#pragma once

#include <windows.h>

#include "frontend/front_settings.h"
#include "frontend/selection_list.h"

// Private messages of the tool panel.
constexpr UINT WM_SHOW_ERROR = WM_USER + 0x88;
constexpr UINT WM_PLAY_SELECTION = WM_USER + 0x89;
constexpr UINT WM_OPEN_COMMAND_FILE = WM_USER + 0x8A;
constexpr UINT WM_CHECK_VERSION = WM_USER + 0x8B;

struct FrontEndState {
  HINSTANCE instance = nullptr;
  HCURSOR waitCursor = nullptr;
  char programFolder[kFrontNameSize] = {};
  char commandLine[kFrontNameSize] = {};
  char* selection = nullptr;  // kSelectionListSize characters (CDM_GETSPEC)
  FrontEndSettings settings;  // Path, the tools' switches, the window's place
  HWND mainFrame = nullptr;
  HWND toolPanel = nullptr;
  WNDPROC previousFrameProc = nullptr;
  bool sizableFrame = false;
  bool firstShowPending = true;
  bool placementPending = true;
  bool measured = false;
  int groupWidth = 0, margin = 0;
  bool versionCheckPending = false;  // the update question waits for an open dialog to end
};
extern FrontEndState gFront;
// The filter of the main window and of every input browse.
extern const char* kFrontMainFilterList;

// Text of a failed start, kept until the panel has shown it.
extern char gLaunchFailureText[kFrontNameSize];
// Posts a message box text (static, or gLaunchFailureText) to the panel.
void PostShowError(const char* text);
// The window the user is in: the dialog or box open over the main window
// (its last active popup), else the main window. Every box of the front
// end belongs to it, so that closing the box gives the input back to that
// window and leaves the windows under a modal dialog disabled.
HWND ActivePopupOwner();
// A "Notice..." error box over the window the user is in, shown at once.
void ShowNotice(const char* text);
// CDM_GETSPEC into dst (at most size characters).
void FetchSelection(char* dst, int size);

// Launching (tool_launch.cpp).
void RunToolCommand(char* command, const char* title);
void CopyTextToClipboard(const char* text);
struct BatchHandOver {
  bool started = false;  // the editor has been started once for this hand-over
  HWND lastFound = nullptr;
};
HWND FindOrStartBatchEditor(BatchHandOver& handOver);
void SendToBatchEditor(BatchHandOver& handOver, const char* line);
void RunBatchEditor(const char* selection);
void PlaySelection(const char* selection);
void AdvancedPlaySelection(const char* selection);
void RunAnalyzer();
void RunFileInfo();
void RunSystemInfo();

// Selections and the probe (file_probe.cpp).
extern uint32_t gProbeOffset;
extern char gProbeSwitches[kFrontNameSize];
int ProbeVideoFile(const char* list, bool lookInsideExe);
bool CheckSelection(const char* selection, char* first, size_t firstSize, bool* batch);
bool BrowseInputFiles(DWORD filterIndex, char* out, size_t outSize, const char* title, HWND owner);
bool BrowseOutputFile(char* name, int kind, const char* title, HWND owner);
// The folder chooser; the chosen folder into folder.
bool BrowseFolder(char* folder, size_t size, const char* title, HWND owner);
void RestorePathFolder();

// Series (sequence_ask.cpp).
bool FileExistsOnDisk(const char* name);
void AskTreatAsSequence(char* name, size_t size);
void AskTreatAsSequenceInList(char* list, size_t listCapacity, char* name, size_t size);

// The tools behind the panel's buttons (tool_runs.cpp).
void RunVexoComp(const char* selection);
void RunPlenkComp(const char* selection);
void MixSelection();
void RunVexoConv(const char* selection);

// The advanced player dialogs over a list of videos of one kind, and the
// self-playing EXE maker they open (player_dialogs.cpp, zel2exe_dialog.cpp).
void RunVexoPlayDialog(HWND owner, const char* list, HINSTANCE instance);
void RunPlenkPlayDialog(HWND owner, const char* list, HINSTANCE instance);
void RunZel2Exe(HWND owner, HINSTANCE instance, const char* list, const char* switches, bool vexo);

// List-file editor (list_editor.cpp).
void RunListFileEditor(HWND owner, HINSTANCE instance, const char* text);

// Help, About and the version check (help_pages_win32.cpp).
void OpenHelpPage(const char* code);
void OpenVexoFaqPage();
void OpenPlenkFaqPage();
void ShowAbout();
void AskNewVersionCheck();
// ShellExecute "open" on an address, owned by the main window.
void OpenWebPage(const char* address);
