// Playback of a handle: decoding the current frame, stepping to the next,
// pacing against the millisecond clock, the timing statistics and the
// dirty rectangles of a frame.
//
// A caller plays with: while VexoShouldWait says 1, do other work; then
// VexoDecodeFrame, copy the frame, VexoGetDirtyRects, show it; then
// VexoAdvanceFrame.
#pragma once

#include <cstdint>

#include "runtime/vexo_handle.h"

// 0 when the current frame is decoded (now or before), 1 when reading has
// failed (nothing is decoded).
uint32_t VexoDecodeFrame(VexoHandle* handle);
// The next frame, after the last one frame 1 again.
void VexoAdvanceFrame(VexoHandle* handle);
// 1 while the current frame is not due (or the handle is paused).
uint32_t VexoShouldWait(VexoHandle* handle);
// 1 pauses, 0 resumes; returns Paused.
int32_t VexoPause(VexoHandle* handle, int32_t pause);
// Starts the clock at the current frame unless it is running.
void VexoStartClock(VexoHandle* handle);
// One read-ahead step on the caller's thread when the ring is below three
// quarters of its need (never waits for the IO lock); the copy runs it too.
void VexoForegroundFill(VexoHandle* handle);
// Books the duration of the frame just finished.
void VexoNoteFrameTime(VexoHandle* handle, uint32_t now);

struct VexoRunStats {
  uint32_t FrameNum, FrameRate, FrameRateDiv;
  uint32_t WindowFrames, WindowMs;
  uint32_t VideoMs, AudioMs, ForegroundReadMs, IdleReadMs, BusyReadMs, BlitMs;
  uint32_t Usable, Fill;
  uint32_t DataRate;  // bytes per second over the window
};

struct VexoSummary {
  uint32_t Width, Height, PlayingMs;
  uint32_t FileRate, FileRateDiv, FrameRate, FrameRateDiv;
  uint32_t OpenMs, Frames, FramesPlayed, FramesSkipped, SkippedBlits, SoundRestarts;
  uint32_t BlitMs, ForegroundReadMs, VideoMs, AudioMs, IdleReadMs, BusyReadMs;
  uint32_t DeviceSpeed;
  uint32_t SlowestMs, SecondSlowestMs, SlowestFrame, SecondSlowestFrame;
  uint32_t AverageDataRate, AverageFrameSize;
  uint32_t MemoryUsed, InputMemory, PeakInputMemory, PeakDataRate, PeakFrame;
};
static_assert(sizeof(VexoSummary) == 31 * 4, "31 words");
static_assert(sizeof(VexoRunStats) == 14 * 4, "14 words");

void VexoGetSummary(VexoSummary* summary, VexoHandle* handle);
void VexoGetRunStats(uint32_t framesBack, VexoHandle* handle, VexoRunStats* stats);

// Flags of VexoGetDirtyRects (the caller's display-surface flag word).
namespace VexoDirtyFlags {
constexpr uint32_t NoRects = 0x4000000;
constexpr uint32_t BoundingOnly = 0x8000000;
constexpr uint32_t EvenSkipped = 0x80000;
}  // namespace VexoDirtyFlags

// Number of rectangles (0 to 8) made in DirtyRects for the current frame.
int32_t VexoGetDirtyRects(uint32_t flags, VexoHandle* handle);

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
