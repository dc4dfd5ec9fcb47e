// The runtime side of playback: decoding the current frame, stepping to the
// next, pacing against the millisecond clock, the timing statistics and the
// dirty rectangles of a frame. The routines callers use are declared in
// include/vexo_runtime.h; here are the ones the runtime and its tests share.
//
// The work is kept in one file per job:
//   vexo_decode_frame.cpp  the frame step (decode, advance, foreground fill)
//   vexo_decode_sound.cpp  the sound rings, sound on/off and the pacing
//   vexo_decode_stats.cpp  the timing statistics and the summary
//   vexo_decode_dirty.cpp  the dirty rectangles
#pragma once

#include <cstdint>

#include "include/vexo_runtime.h"
#include "platform/zel_platform.h"
#include "runtime/vexo_handle.h"

// Books the duration of the frame just finished.
void VexoNoteFrameTime(VexoHandle* handle, uint32_t now);

// Pure helpers over a change map of blocksAcross bytes per row of 16x16
// blocks; rectangles in pixels, multiples of 16.
int32_t DirtyRectFit(VexoRect* out, const uint8_t* changeMap, uint32_t blocksAcross, const VexoRect* in);
uint32_t DirtyRectSplit(const VexoRect* rect, VexoRect* a, VexoRect* b, const uint8_t* changeMap,
                        uint32_t blocksAcross);

// ------------------------------------------------ shared by the decoder's files

// Sound: the handle's Feed operation while tracks are open; its Switch
// operation (or the outputs' OnOff slots when it has none).
void VexoDecoderFeed(VexoHandle* handle);
void VexoDecoderSwitchSound(VexoHandle* handle, int32_t on);
// Decodes the frame's sound packets, one per file track starting at *p,
// into the open tracks' rings (unless decode is false: the frame's sound
// is there already) and leaves *p after them. False when a packet runs
// past end (the frame is then as good as a short read).
bool VexoDecodeSoundPackets(VexoHandle* handle, const uint8_t** p, const uint8_t* end, bool decode = true);
// Right after a load: the frame's sound goes into the rings now when the
// handle's frames are long (VexoDecodesSoundAhead), so that the device
// has it a whole frame before the frame is shown.
void VexoDecodeSoundAhead(VexoHandle* handle);

// Pacing: the clock starts afresh at the newest decoded frame.
void VexoRestartClock(VexoHandle* handle, uint32_t now);
// While the first output plays, the clock may not run more than this
// ahead of the sound the device has played.
constexpr uint32_t kVexoSoundClockSlackMs = 100;
// A device whose played count stands still this long while it is said to
// play is not followed: the picture goes on by the clock alone until the
// count moves again, so a stuck device holds the picture at most this long.
constexpr uint32_t kVexoSoundStallMs = 1000;
// Holds the running clock back to the first output's sound clock when the
// device has fallen behind it by more than the slack; the sound clock is
// matched to the video clock when the output (re)starts playing, after it
// ran dry and after a stall.
void VexoFollowSoundClock(VexoHandle* handle, uint32_t now);

// Statistics: books the time since the last decode ended as blit time; and
// writes the history rings' row for a decode starting at now (seeding the
// first row's period on the first decode).
void VexoBookBlitTime(VexoHandle* handle, uint32_t now);
void VexoBookDecodeStart(VexoHandle* handle, uint32_t now);

// A mutex a handle may lack (no service thread).
inline void VexoLockIfAny(PlatMutex* m) {
  if (m) PlatMutexLock(m);
}
inline void VexoUnlockIfAny(PlatMutex* m) {
  if (m) PlatMutexUnlock(m);
}
