// The sound input's side of a Plenker file: the read buffer it needs and
// one frame's sound of the chosen track.
#pragma once

#include <cstdint>

#include "media/sound/sfile.h"

// Two seconds of the track, and never less than what one frame can carry
// with room to spare: a frame's sound always fits in whole.
uint32_t SFilePlenkerBlockBytes(const SFileHandle* h);
// Appends the current frame's sound to dst (capacity bytes free) and steps
// to the next frame; sets h->inputEnded after the last frame. Returns the
// bytes appended.
uint32_t SFileReadPlenkerFrame(SFileHandle* h, uint8_t* dst, uint32_t capacity);
void SFileRewindPlenker(SFileHandle* h);
