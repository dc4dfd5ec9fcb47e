// The process-wide choice of sound output. Made once, before any file is
// opened; it cannot change after a track has been opened in the process.
// No lock: used from the player's thread only.
#pragma once

#include <cstdint>

#include "runtime/sound_track_output.h"

// The driver entry whose routine is in force (null: none chosen yet).
extern VexoSoundDriver CurrentSoundDriver;
// The open routine it gave; null means no sound.
extern SoundTrackOpen CurrentTrackOpen;
// Every track whose ring was made, ever; never decreases.
extern uint32_t TracksEverOpened;

// Calls the entry with the parameter and keeps the routine it gives. Nonzero
// when an open routine is available afterwards. Refuses a different entry
// once any track has been opened.
int32_t VexoSelectSoundOutput(VexoSoundDriver entry, void* parameter);
