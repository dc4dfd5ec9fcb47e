// What the media framework does with a Vexo decoder handle beyond playing
// it: copying a whole decoded frame into a buffer, finding key frames,
// moving to any frame, reading one sound track's decoded samples frame by
// frame without a sound output, and the figures of an open clip it reads.
//
// This is the one header of the runtime the framework includes beside
// include/vexo_runtime.h: the handle stays the runtime's, and the framework
// goes through these routines. They are routines of the library itself
// (the graphics and sound inputs call them); they are not exported.
#pragma once

#include <cstdint>

#include "include/vexo_runtime.h"

struct AudioDecoder;

// What the decoder's callers show when a frame of a file cannot be read.
inline constexpr char kVexoReadErrorText[] = "Error reading Vexo file.";

// The figures of an open clip that the framework's inputs take over: the
// rate in force, whether the alpha plane is decoded, and the sound tracks
// the open kept (their flags and ids in track order; the tables are the
// handle's and live as long as it does).
struct VexoClipFacts {
  uint32_t FrameRate, FrameRateDiv;
  uint32_t Alpha;
  uint32_t TrackCount;
  const uint32_t* TrackFlags;
  const uint32_t* TrackIds;
};
VexoClipFacts VexoClipFactsOf(const VexoHandle* handle);

// Nonzero once a read of the handle has failed: every later frame shows
// the last one decoded.
int32_t VexoReadHasFailed(const VexoHandle* handle);
// Bytes of the current frame as the file holds it.
uint32_t VexoCurrentFrameBytes(const VexoHandle* handle);
// 0 switches the decoding of pictures off (a handle read for its sound
// only), 1 on again.
void VexoSetVideoOn(VexoHandle* handle, int32_t on);

// One opened sound track of a handle, decoded by the caller frame by frame.
struct VexoAudioTrack {
  uint32_t SampleRate;     // Hz, from the track's flags
  uint32_t Bits;           // 16 when the track asks for 16-bit output, else 8
  uint32_t Channels;       // 2 for stereo, else 1
  uint32_t LargestOutput;  // bytes the largest packet decodes to at this output
  VexoHandle* Owner;
  AudioDecoder* Decoder;
  uint32_t TrackIndex;    // position in the handle's track tables
  uint32_t LastFrame;     // the owner's frame at the last decode; 0 before the first
  uint32_t FrameDamaged;  // set once a frame's packets ran past its end; stays set
};

// VexoFindKeyFrame modes: the low 7 bits choose the direction; the flag
// makes the search skip the frame itself even when it is a key frame.
namespace VexoKeySearch {
constexpr uint32_t Previous = 0;
constexpr uint32_t Next = 1;
constexpr uint32_t Closest = 2;
constexpr uint32_t DirectionMask = 0x7F;
constexpr uint32_t NotItself = 0x80;
}  // namespace VexoKeySearch

// VexoGotoFrame flags.
namespace VexoGotoFlags {
constexpr uint32_t FromTarget = 1;  // decode from the target itself, not from its key frame
constexpr uint32_t NoPreroll = 2;   // no second of sound before the target
}  // namespace VexoGotoFlags

// Copies the whole current frame to (x, y) of the buffer; copyFlags is a
// surface type with copy flags. Returns what the rectangle copy returns
// (1 when the frame was late); 0 for a null handle.
int32_t VexoCopyFrame(VexoHandle* handle, uint32_t copyFlags, void* buffer, int32_t pitch, int32_t bufferHeight,
                      int32_t x, int32_t y);

// A key frame near `frame` (both counted from 1), or 0 when there is none
// that way, for an unknown mode, a null handle, or a frame outside
// 1 .. Frames.
uint32_t VexoFindKeyFrame(uint32_t frame, uint32_t mode, const VexoHandle* handle);

// Makes `frame` (clamped to 1 .. Frames) the current frame with its planes
// decoded as a sequential decode would leave them, starting at its key
// frame (or the current frame, when that is on the way).
void VexoGotoFrame(uint32_t frame, VexoHandle* handle, uint32_t flags);

// Null for a null handle, an index past the track count, a track coded
// with neither variant, or when the decoder cannot be made.
VexoAudioTrack* VexoAudioTrackOpen(VexoHandle* handle, uint32_t trackIndex);
// Frees the decoder and the record; null does nothing.
void VexoAudioTrackClose(VexoAudioTrack* track);
// Decodes the track's packet of the owner's current frame into destination
// (room for LargestOutput bytes): 16-bit samples as they are, or unsigned
// 8-bit samples. Returns the bytes written; 0 when the frame has no sound
// for the track, and for a packet that does not fit its frame or claims
// more sound than the track's largest packet. A frame whose packets run
// past its end, which the decoder takes for a failed read, also sets
// FrameDamaged. A frame that does not follow
// the one decoded last (a seek, the loop back to frame 1) starts the
// decoder afresh, so the sound from a frame is the same however the owner
// got there.
uint32_t VexoAudioTrackDecode(VexoAudioTrack* track, void* destination);
