// Per-track sound state of a compression or a mix and the frame writer's
// calls into it: PCM is pulled from the track's callback as frames are
// written, padded with silence up to the video's length, coded by the audio
// encoder and kept 0.75 s ahead of the video (of the next frame, when a
// frame lasts longer than that); the packet of the video's last frame codes
// the sound up to the video's end.
#pragma once

#include <cstdint>

#include "include/vexomake.h"

struct ZELFileHandle;
struct AudioEncoder;

struct AudioTrackState {
  uint32_t id;
  uint32_t rate;
  uint32_t bits;
  uint32_t channels;
  uint64_t pcmBytesIn;     // PCM taken from the callback; starts at 45
  uint64_t codedBytesOut;  // coded bytes written; starts at 10
  uint32_t flags;          // the track's VexoTrackFlags word
  uint32_t largestDecoded; // VexoTrackMaxBytes
  uint64_t lookAhead;      // how far the sound runs ahead of a frame's time (LookAheadBytes)
  uint32_t bytesPerSecond; // rate x channels x 2
  uint64_t bytesLeft;      // PCM bytes still to code
  uint64_t bytesDone;
  uint32_t quality;        // compression mod 100
  AudioEncoder* encoder;
  uint64_t delaySilence;   // bytes of silence before the callback's PCM
  uintptr_t userData;
  VexoMakeAudioCallback callback;
  uintptr_t callerUserData;
  VexoMakeAudioCallback callerCallback;
  uint64_t framePeriodBytes;  // PCM of one video frame, rounded up (packet bound)
};

// The track flags word of a descriptor: rate, 16-bit, stereo, variant.
uint32_t TrackFlagsOf(const VexoMakeTrack& t);

// Fills the record from the descriptor for a video of `frames` frames at
// the given (reduced) rate and makes its encoder. false when the encoder
// could not be made (out of memory); the record then needs no freeing.
bool SetupAudioTrack(const VexoMakeTrack* descriptor, AudioTrackState* track, uint32_t frames,
                     uint32_t rateNumerator, uint32_t rateDivisor);
// How far ahead of a frame's time the packet of that frame takes the coded
// sound, in PCM bytes: 3/4 of a second, and one frame period more when a
// frame lasts longer than 3/4 of a second (below 4/3 frames/s), so that the
// sound never runs out before the next frame is shown.
uint64_t LookAheadBytes(uint32_t bytesPerSecond, uint32_t rateNumerator, uint32_t rateDivisor);
// PCM bytes of a video of `frames` frames at the rate, rounded up to whole
// 16-bit stereo samples: how long a track of the video lasts.
uint64_t VideoSoundBytes(const AudioTrackState* track, uint64_t frames, uint32_t rateNumerator,
                         uint32_t rateDivisor);

// Writes the track's packet for 0-based frame `frame` at the file's
// position; returns the bytes written. endsVideo marks the last frame of
// the file: its packet also codes the sound up to the video's end.
uint32_t WriteAudioPacket(ZELFileHandle* file, AudioTrackState* track, uint32_t frame,
                          uint32_t rateNumerator, VexoMakeHandle* handle, uint32_t rateDivisor,
                          bool endsVideo);
// The most bytes that packet of the track can take (for the file's 32-bit
// offset limit, checked before a frame is written).
uint64_t AudioPacketBound(const AudioTrackState* track, uint32_t frame, uint32_t rateNumerator,
                          uint32_t rateDivisor, bool endsVideo);
void FreeAudioTrack(AudioTrackState* track);

// The VexoMakeAudioCallback that VexoMix puts in front of a caller's: the
// track's delay silence first, then the caller's PCM. userData is the
// track record.
uint32_t ZEL_STDCALL MixSilenceCallback(VexoMakeHandle* handle, uintptr_t track, void* buffer,
                                        uint32_t count);
