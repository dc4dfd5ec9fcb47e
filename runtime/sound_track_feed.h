// Sound-track feeding: sets up each open track of a handle (its ring of
// decoded 16-bit sound, its audio decoder and its sound output), moves the
// decoded sound from the rings into the outputs, switches sound off and on
// and closes a track again. These routines make up kVexoSoundFeeding, the
// sound-track operations every handle uses unless a test installs others,
// so a handle plays its sound through the output VexoSelectSoundOutput
// chose without any further call.
#pragma once

#include <cstdint>

#include "runtime/sound_track_output.h"

struct VexoHandle;

// Pre-roll before the output's own latency: the sound that sound-on puts
// ahead of the queued sound, and the final stretch of the video in which
// feeding sends out whatever is left.
constexpr uint32_t kSoundPrerollMs = 750;

// Opens file track `track` into output record `slot`. 0 when the track does
// not play (no output chosen, not a sound track, the output refused, no
// memory); the record is then left zeroed.
int32_t VexoOpenSoundTrack(VexoHandle* handle, uint32_t slot, uint32_t track);
// Closes record `slot`'s output and frees its decoder and ring.
void VexoCloseSoundTrack(VexoHandle* handle, uint32_t slot);

// Moves queued sound into every open track's output while the outputs take
// it. Skips at once when the handle's sound mutex is busy.
void VexoFeedSound(VexoHandle* handle);

// Switches every output on (1) or off (0, or kVexoSoundOffKeepingQueue).
// 1 when any output reported being on. Switching off empties the rings
// (kVexoSoundOffKeepingQueue keeps what they hold) and pads them with
// pre-roll silence, which plays first when sound comes on again.
int32_t VexoSetSoundOn(VexoHandle* handle, int32_t on);
// The decoder's on/off step (the result is not needed there).
void VexoSoundSwitch(VexoHandle* handle, int32_t on);

// The four routines above as a handle's sound-track operations.
extern const VexoSoundTrackOps kVexoSoundFeeding;

// Whether the handle's frames last so long (over half a second) that the
// 0.75 s the packets run ahead of their frames would leave the device less
// than a quarter second to spare, or none: the sound of such frames is
// decoded as soon as a frame is loaded, a frame before it is shown, and
// the rings hold two of the largest packets.
bool VexoDecodesSoundAhead(const VexoHandle* handle);

// Whether a track whose output runs dry at the current frame counts as a
// sound skip: not on frame 1, and not in the final 0.75 s of the video,
// where the rest goes out as it is and the sound ends.
bool VexoDryIsASkip(const VexoHandle* handle, const SoundTrackOutput* out);
// Whether such a track is also switched off and on again when the frame
// advances, to bring its sound back into step with the picture. Until then
// the feeding holds the sound back, so that the restart, which drops what
// the device holds, keeps all of it. Sound decoded a frame ahead is not
// restarted: the output takes it up again by itself as soon as it is fed.
bool VexoRestartsWhenDry(const VexoHandle* handle, const SoundTrackOutput* out);

// Puts silence ahead of the queued sound until the pre-roll amount is
// queued. Returns the ms of silence added.
uint32_t SoundTrackPadSilence(SoundTrackOutput* out);

// The output rate of a track of fileRate Hz when the file's frame rate
// fileRate/fileRateDiv plays at frameRate/frameRateDiv, rounded to the
// nearest Hz; fileRate itself when either rate is missing.
uint32_t SoundTrackOutputRate(uint32_t trackRate, uint32_t fileRate, uint32_t fileRateDiv, uint32_t frameRate,
                              uint32_t frameRateDiv);
// Pre-roll bytes of the ring for an output of rate Hz and channels with the
// given latency: (750 - latency) ms of 16-bit sound, whole 4-byte units, at
// most ringBytes.
uint32_t SoundTrackPrerollBytes(uint32_t rate, uint32_t channels, uint32_t latencyMs, uint32_t ringBytes);
