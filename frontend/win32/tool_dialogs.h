// The settings dialogs of the compressors, mixers and converter: filled
// from the tool's saved switches, rebuilt into them on OK, Batch and
// Cancel alike.
#pragma once

#include <string>

#include "frontend/front_settings.h"

constexpr int kToolBatchButton = 620;

// What a tool's dialog is opened over and what it leaves for the run.
struct ToolDialogRun {
  char input[kFrontNameSize] = {};   // the first input (a series already asked about)
  char sound[kFrontNameSize] = {};   // the mixers' sound name, shown and read back
  bool batch = false;                // several inputs one by one: the output is a folder
  char output[kFrontNameSize] = {};  // the output name, or the folder in batch mode, as read back
  int outputKind = 0;                // the outputs' kind (the converter's follows its type)
};

// Shows the tool's dialog over the main window; returns the button it was
// ended with (IDOK, the batch button or IDCANCEL).
int ShowToolSettingsDialog(ToolSwitchIndex tool, ToolDialogRun& run);

// The compressors' hint text, kept until the program ends (never saved).
std::string& CompressorHintText(ToolSwitchIndex tool);
