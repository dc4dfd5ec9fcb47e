// The compressor, mixer and converter buttons. Each tool's settings dialog
// is shown in one place, ShowToolDialog; OK or Batch there leaves the
// rebuilt switches saved, and the tool is started with them and the
// proposed output name.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/core/selection_list.h"
#include "frontend/core/tool_commands.h"
#include "frontend/win32/front_shell.h"
#include "frontend/win32/tool_dialogs.h"
#include "zelutil/core/zel_switches.h"
#include "zelutil/core/zel_text.h"

// The switch readers the tool dialogs fill their fields with; kept in the
// program's import table beside the routines in use today.
extern void* const kToolDialogSwitchReaders[];
void* const kToolDialogSwitchReaders[] = {
    reinterpret_cast<void*>(&GetSwitch),
    reinterpret_cast<void*>(&GetSwitchNum),
    reinterpret_cast<void*>(&GetSwitchFractional),
};

namespace {

constexpr char kLineTooLong[] = "The selected names do not fit in one command line. Please select fewer files.";

enum class DialogResult { Run, Cancel };

// Where a tool's settings dialog opens over the selection; a tool without
// a dialog runs with its saved switches.
DialogResult ShowToolDialog(ToolSwitchIndex tool, const char* selection) {
  return ShowToolSettingsDialog(tool, selection) ? DialogResult::Run : DialogResult::Cancel;
}

struct CompressorTool {
  ToolSwitchIndex switches;
  const char* program;
  const char* title;
  int outputKind;
  const char* batchName;  // the program as the batch editor's lines name it
};

// One start of a compressor: input, proposed output, switches.
void RunCompressorOn(const CompressorTool& tool, const char* input) {
  char output[kFrontNameSize];
  strcpy(output, input);
  if (!DeriveOutputName(output, sizeof output, tool.outputKind)) {
    ShowNotice(kLineTooLong);
    return;
  }
  if (HasExtension(output) == nullptr) {
    std::string withExtension = std::string(output) + "." + OutputKindExtension(tool.outputKind);
    if (withExtension.size() >= sizeof output) return;
    strcpy(output, withExtension.c_str());
  }
  char quotedIn[kFrontNameSize + 2], quotedOut[kFrontNameSize + 2];
  char names[2 * kFrontNameSize + 8];
  if (QuoteIfBlank(quotedIn, sizeof quotedIn, input) < 0 || QuoteIfBlank(quotedOut, sizeof quotedOut, output) < 0 ||
      !FormatBounded(names, sizeof names, "%s %s", quotedIn, quotedOut)) {
    ShowNotice(kLineTooLong);
    return;
  }
  char command[kToolLineSize];
  if (!FormatCompressorCommand(command, sizeof command, gFront.programFolder, tool.program, names,
                               gFront.settings.switches[tool.switches], "", OwnerNumber(gFront.mainFrame))) {
    ShowNotice(kLineTooLong);
    return;
  }
  RunToolCommand(command, tool.title);
}

void RunCompressor(const CompressorTool& tool, const char* selection) {
  char first[kFrontNameSize];
  bool batch = false;
  if (!CheckSelection(selection, first, sizeof first, &batch)) return;
  if (!batch) AskTreatAsSequence(first, sizeof first);
  if (ShowToolDialog(tool.switches, selection) != DialogResult::Run) return;
  SetCurrentDirectoryA(gFront.settings.path);
  if (!batch) {
    RunCompressorOn(tool, first);
    return;
  }
  // Several inputs, each into its own output: one line per input for the
  // batch editor, after the folder they are relative to.
  BatchHandOver handOver;
  char line[kToolLineSize];
  if (!FormatBatchFolderLine(line, sizeof line, gFront.settings.path)) return;
  SendToBatchEditor(handOver, line);
  std::vector<char> list(selection, selection + strlen(selection) + 1);
  for (const char* at = list.data(); at != nullptr;) {
    char name[kFrontNameSize];
    at = NextSelectionName(at, name, sizeof name);
    if (name[0] == 0) continue;
    // The output folder is the browsed folder until the dialog offers another.
    std::string output = gFront.settings.path;
    if (!output.empty() && !IsFolderMark(output.back())) output += '\\';
    output += name;
    char outputName[kFrontNameSize];
    char quotedIn[kFrontNameSize + 2], quotedOut[kFrontNameSize + 2];
    if (output.size() >= sizeof outputName) continue;
    strcpy(outputName, output.c_str());
    if (!DeriveOutputName(outputName, sizeof outputName, tool.outputKind)) continue;
    MakeNameRelative(outputName, sizeof outputName, outputName, gFront.settings.path);
    if (QuoteIfBlank(quotedIn, sizeof quotedIn, name) < 0 ||
        QuoteIfBlank(quotedOut, sizeof quotedOut, outputName) < 0 ||
        !FormatBounded(line, sizeof line, "%s %s %s %s %s", tool.batchName, quotedIn, quotedOut,
                       gFront.settings.switches[tool.switches], "")) {
      PostShowError(kLineTooLong);
      return;
    }
    Trim(line);
    SendToBatchEditor(handOver, line);
  }
}

}  // namespace

void RunVexoComp(const char* selection) {
  RunCompressor({kVexoComp, "Vexo.EXE", "Vexo Compressor", 0, "Vexo"}, selection);
}

void RunPlenkComp(const char* selection) {
  RunCompressor({kPlenkComp, "Plenk.EXE", "Plenker Compressor", 1, "Plenk"}, selection);
}

void MixSelection() {
  FetchSelection(gFront.selection, static_cast<int>(kSelectionListSize));
  char video[kFrontNameSize], sound[kFrontNameSize] = {};
  const char* rest = NextSelectionName(gFront.selection, video, sizeof video);
  if (video[0] == 0) {
    ShowNotice("You haven't highlighted a file.");
    return;
  }
  NextSelectionName(rest, sound, sizeof sound);
  int kind = ProbeVideoFile(video, false);
  if (kind != 1 && kind != 2) {
    if (kind != 16) ShowNotice("You can only mix sound into Vexo or Plenker video files.");
    return;
  }
  ToolSwitchIndex tool = kind == 1 ? kVexoMix : kPlenkMix;
  if (ShowToolDialog(tool, gFront.selection) != DialogResult::Run) return;
  char output[kFrontNameSize];
  strcpy(output, video);
  DeriveOutputName(output, sizeof output, kind == 1 ? 0 : 1);
  SetCurrentDirectoryA(gFront.settings.path);
  char command[kToolLineSize];
  if (!FormatQuotedNamesCommand(command, sizeof command, gFront.programFolder,
                                kind == 1 ? "VexoMix.EXE" : "PlenkMix.EXE", video, sound, output,
                                gFront.settings.switches[tool], OwnerNumber(gFront.mainFrame))) {
    ShowNotice(kLineTooLong);
    return;
  }
  RunToolCommand(command, kind == 1 ? "Vexo Mixer" : "Plenker Mixer");
}

void RunVexoConv(const char* selection) {
  char input[kFrontNameSize];
  if (!CheckSelection(selection, input, sizeof input, nullptr)) return;
  AskTreatAsSequence(input, sizeof input);
  if (ShowToolDialog(kVexoConv, selection) != DialogResult::Run) return;
  char output[kFrontNameSize];
  strcpy(output, input);
  DeriveOutputName(output, sizeof output, 3);
  SetCurrentDirectoryA(gFront.settings.path);
  char command[kToolLineSize];
  if (!FormatQuotedNamesCommand(command, sizeof command, gFront.programFolder, "VexoConv.EXE", input, output,
                                nullptr, gFront.settings.switches[kVexoConv], OwnerNumber(gFront.mainFrame))) {
    ShowNotice(kLineTooLong);
    return;
  }
  RunToolCommand(command, "Vexo Converter");
}
