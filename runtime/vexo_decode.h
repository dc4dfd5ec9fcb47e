// The runtime side of playback: decoding the current frame, stepping to the
// next, pacing against the millisecond clock, the timing statistics and the
// dirty rectangles of a frame. The routines callers use are declared in
// runtime/vexo_runtime.h; here are the ones the runtime and its tests share.
#pragma once

#include <cstdint>

#include "runtime/vexo_handle.h"
#include "runtime/vexo_runtime.h"

// Books the duration of the frame just finished.
void VexoNoteFrameTime(VexoHandle* handle, uint32_t now);

// Pure helpers over a change map of blocksAcross bytes per row of 16x16
// blocks; rectangles in pixels, multiples of 16.
int32_t DirtyRectFit(VexoRect* out, const uint8_t* changeMap, uint32_t blocksAcross, const VexoRect* in);
uint32_t DirtyRectSplit(const VexoRect* rect, VexoRect* a, VexoRect* b, const uint8_t* changeMap,
                        uint32_t blocksAcross);

// Switching every output of a handle off (0) or on (1): the sound
// feeding's VexoSoundSwitch unless a test puts another in. Null calls the
// outputs' OnOff slots and SoundPlaying follows whether any came on.
using VexoSoundOnOffStep = void (*)(VexoHandle* handle, int32_t on);
extern VexoSoundOnOffStep VexoSoundSwitcher;
