// The Plenker reader's test seams: the file operations under the reader
// and the sink and setting of its debug texts.
#pragma once

#include "plenker/plenk_reader.h"

// The system's own file operations, and other ones in their place (null:
// the system's own); gives back the old.
const PlenkFileOps* PlenkSystemFileOps();
const PlenkFileOps* PlenkSetFileOpsForTest(const PlenkFileOps* ops);

// The debug texts' sink (null: the system's own); gives back the old.
PlenkDebugSink PlenkSetDebugSinkForTest(PlenkDebugSink sink);
// The next open reads the win.ini setting again.
void PlenkRereadDebugSettingForTest();
