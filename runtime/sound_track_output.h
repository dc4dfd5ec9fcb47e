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
  // The sound clock: output bytes the device has played since it started
  // (wrapping), valid while Playing is set (started, neither paused nor
  // off). The output writes both under the sound lock; the decoder reads
  // them from the caller's thread with atomic loads.
  uint32_t PlayedBytes;
  int32_t Playing;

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

// How a handle turns its selected file tracks into playing ones, feeds
// their outputs, switches them off and on and closes them again. VexoOpen
// looks up the table in force and keeps it in the handle, so the handle
// goes on using the operations it was opened with; the table in force is
// the sound feeding's own (kVexoSoundFeeding, sound_track_feed.h) unless a
// test installs another.
struct VexoSoundTrackOps {
  // File track `track` into output record `slot`: nonzero when it plays.
  // Null opens no track.
  int32_t (*Open)(VexoHandle* handle, uint32_t slot, uint32_t track);
  // The output, decoder and ring of record `slot`. Null calls only the
  // output's own Close slot.
  void (*Close)(VexoHandle* handle, uint32_t slot);
  // Moves queued sound into the outputs; takes the handle's sound mutex
  // itself (try only) and is called only while tracks are open. Null feeds
  // nothing.
  void (*Feed)(VexoHandle* handle);
  // Every output off or on (a kVexoSound* value below). Null calls the
  // outputs' OnOff slots and SoundPlaying follows whether any came on.
  void (*Switch)(VexoHandle* handle, int32_t on);
};

// What a Switch does: sound off, dropping the queued sound (a seek, a
// resynchronisation); on; or off for a restart after a track ran dry,
// which keeps the queued sound to play first when sound comes on again.
constexpr int32_t kVexoSoundOff = 0;
constexpr int32_t kVexoSoundOn = 1;
constexpr int32_t kVexoSoundOffKeepingQueue = 2;

// The table the next VexoOpen gives its handle.
const VexoSoundTrackOps* VexoSoundTrackOpsInForce();
