// The sound-track operations' test seam: the table later opens give
// their handles.
#pragma once

#include "runtime/sound_track_output.h"

// Puts `ops` in force for later opens (null: the sound feeding's own) and
// gives back the table it replaced.
const VexoSoundTrackOps* VexoSetSoundTrackOpsForTest(const VexoSoundTrackOps* ops);
