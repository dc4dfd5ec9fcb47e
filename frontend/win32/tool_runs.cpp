// The compressor, mixer and converter buttons. Each tool's settings dialog
// is shown in one place, ShowToolDialog; OK or Batch there leaves the
// rebuilt switches saved and the names read back, and the tool is started
// with them or its lines go to the batch editor.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/selection_list.h"
#include "frontend/tool_commands.h"
#include "frontend/video_probe.h"
#include "frontend/win32/front_shell.h"
#include "frontend/win32/tool_dialogs.h"
#include "util/zel_file.h"
#include "util/zel_switches.h"
#include "util/zel_text.h"

// The switch readers the tool dialogs fill their fields with; kept in the
// program's import table beside the routines in use today.
extern void* const kToolDialogSwitchReaders[];
// A const array at namespace scope is internal to its file in C++. The extern declaration above
// gives it external linkage, so the compiler cannot drop it as unused.
void* const kToolDialogSwitchReaders[] = {
    reinterpret_cast<void*>(&GetSwitch),
    reinterpret_cast<void*>(&GetSwitchNum),
    reinterpret_cast<void*>(&GetSwitchFractional),
};

namespace {

constexpr char kLineTooLong[] = "The selected names do not fit in one command line. Please select fewer files.";

// Where a tool's settings dialog opens; the button it ended with.
// In batch mode OK is greyed: only the batch editor can take the runs.
int ShowToolDialog(ToolSwitchIndex tool, ToolDialogRun& run) {
  int button = ShowToolSettingsDialog(tool, run);
  // With several inputs an OK is treated as Batch, so the callers never enter their single-run
  // branch without a pair of names.
  return run.batch && button == IDOK ? kToolBatchButton : button;
}

// Any other result, Cancel included, ends the run before a tool is started or a line is sent.
bool Runs(int button) { return button == IDOK || button == kToolBatchButton; }

// Ties a tool's saved switches to its names. The program is looked for in the program folder, and
// the title appears in the command preview and in the message when the start fails.
struct ToolLine {
  ToolSwitchIndex switches;
  const char* program;
  const char* title;
  const char* batchName;  // the program as the batch editor's lines name it
};

// "a b": both names, each through QuoteIfBlank.
bool QuotedPair(char* out, size_t size, const char* a, const char* b) {
  // Two extra characters leave room for quotes around a name of full length. A negative result
  // means the name did not fit, and the chain stops there.
  char qa[kFrontNameSize + 2], qb[kFrontNameSize + 2];
  return QuoteIfBlank(qa, sizeof qa, a) >= 0 && QuoteIfBlank(qb, sizeof qb, b) >= 0 &&
         FormatBounded(out, size, "%s %s", qa, qb);
}

// The hint text in a temporary file for the compressor, and the switch
// naming it; no hint gives no switch.
std::string WriteHintFile(ToolSwitchIndex tool) {
  const std::string& hint = CompressorHintText(tool);
  if (hint.empty()) return "";
  char folder[MAX_PATH] = {}, name[MAX_PATH] = {};
  GetTempPathA(255, folder);
  // With 0 as the number, Windows picks an unused name and creates the file. It is not deleted
  // here, because the tool reads it after this function has returned.
  GetTempFileNameA(folder, "", 0, name);
  if (ZELFileHandle* file = ZELFileCreate(1024, name)) {
    ZELFilePut(file, hint.data(), static_cast<uint32_t>(hint.size()));
    ZELFileClose(file);
  }
  // The result has the form /@"*C:\Temp\x.tmp"; the quotes keep a temporary folder with blanks in
  // one argument.
  return std::string("/@\"*") + name + "\"";
}

// One line for the batch editor, trimmed.
void SendLine(BatchHandOver& handOver, char* line) {
  // Empty parts, such as a missing hint, leave blanks at the end of the formatted line.
  Trim(line);
  SendToBatchEditor(handOver, line);
}

// Batch mode: one line per input of the selection, each into its own
// output in the folder the dialog gave. perInput formats the line from
// the quoted input and output.
template <typename Format>
void SendPerInputLines(BatchHandOver& handOver, const char* selection, const char* folder, int kind, Format format) {
  std::vector<char> list(selection, selection + strlen(selection) + 1);
  for (const char* at = list.data(); at != nullptr;) {
    char name[kFrontNameSize];
    at = NextSelectionName(at, name, sizeof name);
    if (name[0] == 0) continue;
    std::string output = folder;
    if (!output.empty() && !IsFolderMark(output.back())) output += '\\';
    output += name;
    char outputName[kFrontNameSize];
    char quotedIn[kFrontNameSize + 2], quotedOut[kFrontNameSize + 2];
    char line[kToolLineSize];
    // This check is what keeps the strcpy below in bounds, terminator included. An output name
    // that is too long leaves out this input and goes on with the next.
    if (output.size() >= sizeof outputName) continue;
    strcpy(outputName, output.c_str());
    if (!DeriveOutputName(outputName, sizeof outputName, kind)) continue;
    // The batch folder line sent earlier names this same path, so names relative to it still lead
    // to the right files.
    MakeNameRelative(outputName, sizeof outputName, outputName, gFront.settings.path);
    // Unlike the skipped names above, a line that does not fit ends the whole hand-over; lines
    // already sent stay with the editor.
    if (QuoteIfBlank(quotedIn, sizeof quotedIn, name) < 0 || QuoteIfBlank(quotedOut, sizeof quotedOut, outputName) < 0 ||
        !format(line, sizeof line, quotedIn, quotedOut)) {
      PostShowError(kLineTooLong);
      return;
    }
    SendLine(handOver, line);
  }
}

// Common path of both compressors: check the selection, show the dialog, then either start one run
// on OK or send lines to the batch editor.
void RunCompressor(const ToolLine& tool, const char* selection) {
  ToolDialogRun run;
  if (!CheckSelection(selection, run.input, sizeof run.input, &run.batch)) return;
  // Asked only for a single input; several inputs are taken as separate files.
  if (!run.batch) AskTreatAsSequence(run.input, sizeof run.input);
  int button = ShowToolDialog(tool.switches, run);
  if (!Runs(button)) return;
  // Written once, so in batch mode every line names the same hint file.
  const std::string hint = WriteHintFile(tool.switches);
  const char* switches = gFront.settings.switches[tool.switches];
  // Holds two names with their quotes, the blank between them and the terminator. It stays empty
  // in batch mode, where each input gets its own pair later.
  char names[2 * kFrontNameSize + 8] = {};
  if (!run.batch && !QuotedPair(names, sizeof names, run.input, run.output)) {
    ShowNotice(kLineTooLong);
    return;
  }
  char line[kToolLineSize];
  if (button == IDOK) {
    // A program started from here inherits this directory, so names relative to the output path
    // resolve in it.
    SetCurrentDirectoryA(gFront.settings.path);
    if (!FormatCompressorCommand(line, sizeof line, gFront.programFolder, tool.program, names, switches, hint.c_str(),
                                 OwnerNumber(gFront.mainFrame))) {
      ShowNotice(kLineTooLong);
      return;
    }
    RunToolCommand(line, tool.title);
    return;
  }
  BatchHandOver handOver;
  // The folder line goes first, because the names in the lines after it may be relative to that
  // folder. One hand-over record serves them all, so the editor is started at most once.
  if (!FormatBatchFolderLine(line, sizeof line, gFront.settings.path)) return;
  SendToBatchEditor(handOver, line);
  if (!run.batch) {
    if (FormatBounded(line, sizeof line, "%s %s %s %s", tool.batchName, names, switches, hint.c_str())) {
      SendLine(handOver, line);
    }
    return;
  }
  SendPerInputLines(handOver, selection, run.output, run.outputKind,
                    [&](char* out, size_t size, const char* in, const char* outName) {
                      return FormatBounded(out, size, "%s %s %s %s %s", tool.batchName, in, outName, switches,
                                           hint.c_str());
                    });
}

// Vexo mixer (1) or Plenker mixer (0) for the selection.
int ChooseMixer(const char* selection) {
  bool vexo = false, plenk = false;
  std::vector<char> list(selection, selection + strlen(selection) + 1);
  for (const char* at = list.data(); at != nullptr;) {
    char name[kFrontNameSize];
    at = NextSelectionName(at, name, sizeof name);
    if (name[0] == 0) continue;
    int kind = ProbeVideoFile(name, true);
    vexo = vexo || kind == kProbeVexo;
    plenk = plenk || kind == kProbePlenk;
  }
  // Vexo is also the answer when neither kind was found; RunMixer then reports that there is no
  // video. The question is asked only when both kinds are present.
  if (!plenk) return 1;
  if (!vexo) return 0;
  return MessageBoxA(ActivePopupOwner(), "Do you want to use the Vexo mixer (hit No for the Plenker Mixer)?",
                     "Vexo or Plenker Mixer", MB_ICONQUESTION | MB_YESNO) == IDYES
             ? 1
             : 0;
}

// Takes one or two names, a video and a sound source in either order. Besides the probe's result,
// the flag decides the program, the switches and the wording of the notices.
void RunMixer(bool vexo, const char* selection) {
  const ToolLine tool = vexo ? ToolLine{kVexoMix, "VexoMix.EXE", "Vexo Mixer", "VexoMix"}
                             : ToolLine{kPlenkMix, "PlenkMix.EXE", "Plenker Mixer", "PlenkMix"};
  const int videoKind = vexo ? kProbeVexo : kProbePlenk;
  ToolDialogRun run;
  const char* rest = NextSelectionName(selection, run.input, sizeof run.input);
  if (run.input[0] == 0) {
    ShowNotice("You haven't highlighted a file.");
    return;
  }
  rest = rest != nullptr ? NextSelectionName(rest, run.sound, sizeof run.sound) : nullptr;
  // Whatever follows the second name is one too many. The list is refused rather than having its
  // tail ignored.
  if (rest != nullptr && CountSelectionNames(rest) > 0) {
    ShowNotice(vexo ? "You have selected too many files - highlight just a Vexo file and/or a sound file."
                    : "You have selected too many files - highlight just a Plenker file and/or a sound file.");
    return;
  }
  // When the first name is not the right kind of video, the second has to be, and the two change
  // places: a sound followed by a video ends up with the video as input. Two videos stay in order,
  // the second serving as the sound source.
  if (ProbeVideoFile(run.input, true) != videoKind) {
    if (run.sound[0] == 0 || ProbeVideoFile(run.sound, true) != videoKind) {
      ShowNotice(vexo ? "You didn't select a Vexo or Plenker file to mix."
                      : "You didn't select a Plenker file to mix from.");
      return;
    }
    char swap[kFrontNameSize];
    strcpy(swap, run.input);
    strcpy(run.input, run.sound);
    strcpy(run.sound, swap);
  }
  AskTreatAsSequence(run.input, sizeof run.input);
  if (run.sound[0] != 0) AskTreatAsSequence(run.sound, sizeof run.sound);
  int button = ShowToolDialog(tool.switches, run);
  if (!Runs(button)) return;
  // A video inside a self-playing program is named with where it starts.
  char video[kFrontNameSize + 16];
  // Probed again because the dialog may have changed the input and because the offset always
  // belongs to the latest probe, which may have been the sound file.
  ProbeVideoFile(run.input, true);
  if (gProbeOffset != 0) {
    // For example movie.exe with its video at 204800 becomes movie.exe|204800. The 16 extra
    // characters hold the bar, up to ten digits and the terminator.
    FormatBounded(video, sizeof video, "%s|%u", run.input, static_cast<unsigned>(gProbeOffset));
  } else {
    strcpy(video, run.input);
  }
  const char* switches = gFront.settings.switches[tool.switches];
  char line[kToolLineSize];
  if (button == IDOK) {
    SetCurrentDirectoryA(gFront.settings.path);
    if (!FormatQuotedNamesCommand(line, sizeof line, gFront.programFolder, tool.program, video, run.sound, run.output,
                                  switches, OwnerNumber(gFront.mainFrame))) {
      ShowNotice(kLineTooLong);
      return;
    }
    RunToolCommand(line, tool.title);
    return;
  }
  BatchHandOver handOver;
  if (!FormatBatchFolderLine(line, sizeof line, gFront.settings.path)) return;
  SendToBatchEditor(handOver, line);
  // The video's buffer is larger than the other two because its name may carry the bar and the
  // offset besides the quotes.
  char qv[kFrontNameSize + 18], qs[kFrontNameSize + 2], qo[kFrontNameSize + 2];
  if (QuoteIfBlank(qv, sizeof qv, video) >= 0 && QuoteIfBlank(qs, sizeof qs, run.sound) >= 0 &&
      QuoteIfBlank(qo, sizeof qo, run.output) >= 0 &&
      FormatBounded(line, sizeof line, "%s %s %s %s %s", tool.batchName, qv, qs, qo, switches)) {
    SendLine(handOver, line);
  }
}

}  // namespace

void RunVexoComp(const char* selection) {
  // The temporary ToolLine lives until the call returns, which is enough because RunCompressor
  // only refers to it meanwhile.
  RunCompressor({kVexoComp, "Vexo.EXE", "Vexo Compressor", "Vexo"}, selection);
}

void RunPlenkComp(const char* selection) {
  RunCompressor({kPlenkComp, "Plenk.EXE", "Plenker Compressor", "Plenk"}, selection);
}

void MixSelection() {
  FetchSelection(gFront.selection, static_cast<int>(kSelectionListSize));
  // An empty selection skips the probing and goes to RunMixer as Vexo, which shows the notice
  // about no highlighted file.
  RunMixer(gFront.selection[0] == 0 || ChooseMixer(gFront.selection) == 1, gFront.selection);
}

// Follows the same steps as RunCompressor but without a hint file, and the program and batch names
// are fixed here.
void RunVexoConv(const char* selection) {
  ToolDialogRun run;
  if (!CheckSelection(selection, run.input, sizeof run.input, &run.batch)) return;
  if (!run.batch) AskTreatAsSequence(run.input, sizeof run.input);
  int button = ShowToolDialog(kVexoConv, run);
  if (!Runs(button)) return;
  const char* switches = gFront.settings.switches[kVexoConv];
  char line[kToolLineSize];
  if (button == IDOK) {
    SetCurrentDirectoryA(gFront.settings.path);
    // The converter takes two names only, so the place of the third is passed as null.
    if (!FormatQuotedNamesCommand(line, sizeof line, gFront.programFolder, "VexoConv.EXE", run.input, run.output,
                                  nullptr, switches, OwnerNumber(gFront.mainFrame))) {
      ShowNotice(kLineTooLong);
      return;
    }
    RunToolCommand(line, "Vexo Converter");
    return;
  }
  BatchHandOver handOver;
  if (!FormatBatchFolderLine(line, sizeof line, gFront.settings.path)) return;
  SendToBatchEditor(handOver, line);
  // A single input uses the output name from the dialog as it is; with several, that field holds
  // the folder in which each output name is formed.
  if (!run.batch) {
    char names[2 * kFrontNameSize + 8];
    if (QuotedPair(names, sizeof names, run.input, run.output) &&
        FormatBounded(line, sizeof line, "VexoConv %s %s", names, switches)) {
      SendLine(handOver, line);
    }
    return;
  }
  SendPerInputLines(handOver, selection, run.output, run.outputKind,
                    [&](char* out, size_t size, const char* in, const char* outName) {
                      return FormatBounded(out, size, "VexoConv %s %s %s", in, outName, switches);
                    });
}
