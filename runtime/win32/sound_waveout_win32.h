// The waveOut sound output on the system's wave mapper.
#pragma once

#include "runtime/sound_track_output.h"

// The driver entry: ignores its parameter and gives WaveOutTrackOpen.
SoundTrackOpen VexoWaveOutDriver(void* parameter);
int32_t WaveOutTrackOpen(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                         uint32_t openFlags, VexoHandle* handle);
