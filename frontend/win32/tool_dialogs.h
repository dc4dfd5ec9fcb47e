// The settings dialogs of the compressors, mixers and converter: filled
// from the tool's saved switches, rebuilt into them on OK, Batch and
// Cancel alike.
#pragma once

#include "frontend/core/front_settings.h"

// Shows the tool's dialog over the main window for the first name of the
// selection; true when the tool is to run (OK or Batch).
bool ShowToolSettingsDialog(ToolSwitchIndex tool, const char* selection);
