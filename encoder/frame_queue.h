// The look-ahead frame queue, its rate control and the frame writer.
#pragma once

#include <cstdint>

struct VexoMakeHandle;

// Records the frame just converted into slot `queued`; compresses and
// writes the oldest frame once the window is full, and every waiting frame
// when the last planned frame is in.
void QueueFrame(VexoMakeHandle* h, uint32_t target, uint32_t maximum, uint32_t keyFlag);

// Rate control and frame writer for the oldest frame, or for every queued
// frame when last is true.
void CompressFrameGroup(VexoMakeHandle* h, bool last);

// The entropy cost in bytes of the frame in `slot`: its coded planes'
// estimate (times 3/2 for a key frame) or, otherwise, the estimate of the
// bytes that changed against the frame before it.
uint64_t QueuedFrameCost(const VexoMakeHandle* h, uint32_t slot);

// Bytes of the coded sound the tracks are expected to add over the next
// `frames` frames.
uint64_t WindowSoundEstimate(const VexoMakeHandle* h, uint32_t frames);
