// The record through which the decoder hands decoded PCM to a sound output.
// Each open sound track of a handle owns one; the output fills the
// operation slots when the track opens and keeps its own state in the
// record's private area.
#pragma once

#include <cstdint>

struct SoundTrackOutput;
struct VexoHandle;
struct AudioDecoder;

// Operation slots, in slot order; each takes the record first.
struct SoundTrackOutputOps {
  int32_t (*Ready)(SoundTrackOutput* out);
  int32_t (*GetBuffer)(SoundTrackOutput* out, void** address, uint32_t* size);
  int32_t (*Submit)(SoundTrackOutput* out, uint32_t bytes);
  void (*Volume)(SoundTrackOutput* out, uint32_t level);
  void (*Pan)(SoundTrackOutput* out, uint32_t position);
  int32_t (*Pause)(SoundTrackOutput* out, int32_t pause);
  int32_t (*OnOff)(SoundTrackOutput* out, int32_t on);
  void (*Close)(SoundTrackOutput* out);
  void (*Speakers)(SoundTrackOutput* out, const uint32_t* ids, uint32_t count);
  void (*SpeakerVolumes)(SoundTrackOutput* out, const uint32_t* ids, const uint32_t* levels,
                         uint32_t count);
};

constexpr uint32_t kSoundOutputPrivateBytes = 512;

struct SoundTrackOutput {
  SoundTrackOutputOps Ops;

  // Written by the output, read by the decoder.
  uint32_t FeedUnit;   // ring bytes that fill one output buffer
  uint32_t FeedMask;   // applied to each amount before the final 0.75 s
  int32_t RanDry;      // the output played everything it was given
  int32_t NoThread;    // the output needs no sound thread
  int32_t OutputOn;
  uint32_t LatencyMs;
  uint32_t Speed;      // 16.16; the first record's value scales the video clock

  // The decoder's side of the track.
  uint32_t RingBytes;
  uint8_t* RingBase;   // null: the track does not play
  uint8_t* RingLimit;
  uint8_t* RingWrite;
  uint8_t* RingRead;
  AudioDecoder* TrackDecoder;
  uint32_t Queued;
  int32_t EightBitOut;
  int32_t FrameLimit;
  uint32_t PrerollBytes;
  // The format the output was opened with (the rate after any speed-up).
  uint32_t OutputRate;
  uint32_t OutputBits;
  uint32_t OutputChannels;

  // The output's own state.
  alignas(16) uint8_t OutputPrivate[kSoundOutputPrivateBytes];
};

// Opens a sound output into a record that it zeroes first: sample rate in
// Hz, 8 or 16 bits, 1 or 2 channels, the handle's open flags, the handle.
// Nonzero when the output is ready. The handle is read only for Frames,
// FrameRate and FrameRateDiv (the length of the whole sound); it may be null.
using SoundTrackOpen = int32_t (*)(SoundTrackOutput* out, uint32_t rate, uint32_t bits,
                                   uint32_t channels, uint32_t openFlags, VexoHandle* handle);

// A sound output's entry: takes one parameter (the DirectSound entry takes a
// caller's DirectSound object or null; the waveOut entry ignores it) and gives
// the output's open routine, or null when the output cannot work here.
using VexoSoundDriver = SoundTrackOpen (*)(void* parameter);

// Levels of the Volume slot: waveOut is full at 65536, DirectSound at 32767.
constexpr uint32_t kWaveOutFullVolume = 65536;
constexpr uint32_t kDirectSoundFullVolume = 32767;
// Pan positions: 0 full left, 65536 full right (larger values count as 65536).
constexpr uint32_t kSoundPanCentre = 32768;
constexpr uint32_t kSoundPanRight = 65536;

// Bytes of one sample frame (all channels) of a PCM format.
constexpr uint32_t SoundFrameBytes(uint32_t bits, uint32_t channels) {
  return (bits / 8 ? bits / 8 : 1) * (channels ? channels : 1);
}
// A byte amount rounded down to whole sample frames: a stray odd byte must
// never shift the sample or channel order of everything after it.
constexpr uint32_t SoundWholeFrames(uint32_t bytes, uint32_t frameBytes) {
  return frameBytes > 1 ? bytes - bytes % frameBytes : bytes;
}

// How the open turns a selected file track into a playing one and how the
// close undoes it. Both start at the sound feeding's own routines
// (sound_track_feed.h); tests may put others in. Null opens no track.
//   open: file track `track` into output record `slot` -> nonzero when it plays
//   close: the output, decoder and ring of record `slot`
using VexoTrackOpenStep = int32_t (*)(VexoHandle* handle, uint32_t slot, uint32_t track);
using VexoTrackCloseStep = void (*)(VexoHandle* handle, uint32_t slot);
extern VexoTrackOpenStep VexoTrackOpener;
extern VexoTrackCloseStep VexoTrackCloser;
