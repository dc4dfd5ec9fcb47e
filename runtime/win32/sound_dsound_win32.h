// The DirectSound sound output, with DirectSound loaded at run time from
// DSOUND.DLL so that the player also runs where it is missing.
#pragma once

#include "runtime/sound_track_output.h"

// The driver entry: takes a caller's IDirectSound object (not released
// here) or null for one this output creates and owns. Gives DSoundTrackOpen,
// or null when DirectSound cannot be used.
SoundTrackOpen VexoDirectSoundDriver(void* directSound);
int32_t DSoundTrackOpen(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                        uint32_t openFlags, VexoHandle* handle);
// The window that the owned object's priority level is set on.
void* DSoundFindOwnerWindow();
