// The waveOut sound output's logic: sixteen buffers of 1/16 s, a pre-fill of
// half a second, completion polled through the headers' done flags. The
// device calls go through WaveOutDeviceOps so the logic also runs against a
// fake device; win32/sound_waveout_win32.cpp supplies the real one.
#pragma once

#include <cstdint>

#include "runtime/sound_track_output.h"

constexpr uint32_t kWaveOutBuffers = 16;

// The device behind the output. A header is the device's own per-buffer
// record (HeaderBytes each), kept in the output's memory block after the
// buffers and the table of header pointers.
struct WaveOutDeviceOps {
  uint32_t HeaderBytes;
  // Opens the PCM device; 1 and *device set on success.
  int32_t (*Open)(void** device, uint32_t rate, uint32_t bits, uint32_t channels);
  void (*Close)(void* device);
  // Zeroes a header and points it at its buffer.
  void (*InitHeader)(void* header, uint8_t* buffer, uint32_t bytes);
  // Prepares a header with the given length and marks it done (free).
  void (*Prepare)(void* device, void* header, uint32_t bytes);
  void (*Unprepare)(void* device, void* header, uint32_t bytes);
  int32_t (*IsDone)(const void* header);
  // Sets the length, clears the done flag and queues the buffer.
  void (*Write)(void* device, void* header, uint32_t bytes);
  void (*Reset)(void* device);  // stops and marks every header done
  void (*Pause)(void* device);
  void (*Restart)(void* device);
  void (*SetVolume)(void* device, uint32_t leftLowRightHigh);
};

// The output's own state inside the record.
struct WaveOutTrackState {
  const WaveOutDeviceOps* Device;
  void* DeviceHandle;
  uint8_t* Block;
  void** Headers;  // table of kWaveOutBuffers header pointers in the block
  uint32_t Rate, Bits, Channels;
  uint32_t Volume, Pan;
  int32_t Started, Paused;
  int32_t Offered, LastSubmitted;  // buffer indices, -1 none
  uint32_t Submitted, Prefill, WholeBytes, BufferSize;
  uint32_t FrameBytes;
  // Bytes written into each buffer that is not yet queued (pre-fill).
  uint32_t Pending[kWaveOutBuffers];
  // Bytes of each queued buffer not yet counted as played.
  uint32_t Unheard[kWaveOutBuffers];
};

WaveOutTrackState* WaveOutState(SoundTrackOutput* out);

// Opens the output on the given device; the other arguments are those of
// SoundTrackOpen. 1 when ready.
int32_t WaveOutTrackOpenOn(const WaveOutDeviceOps* device, SoundTrackOutput* out, uint32_t rate,
                           uint32_t bits, uint32_t channels, uint32_t openFlags, VexoHandle* handle);

// The format's sizes: buffer size (bytes per second / 16 rounded up to 32)
// and pre-fill (bytes per second / 2 rounded up to 32, at most whole).
uint32_t WaveOutBufferSize(uint32_t rate, uint32_t bits, uint32_t channels);
uint32_t WaveOutPrefill(uint32_t rate, uint32_t bits, uint32_t channels, uint64_t wholeBytes);
// Left volume in the low word, right in the high word, for volume 0..32767
// and pan 0..65536.
uint32_t WaveOutChannelVolumes(uint32_t volume, uint32_t pan);
