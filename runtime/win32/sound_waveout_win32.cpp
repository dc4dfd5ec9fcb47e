/*
 * Plays sound through the system's wave mapper by supplying the shared waveOut code with a table
 * of device functions. Opening a track passes that table on, and the shared code then works with
 * untyped devices and headers. A header is initialised, prepared, written and finally unprepared,
 * and its done flag tells whether its buffer is free.
 */
#include "runtime/win32/sound_waveout_win32.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstring>

#include "runtime/sound_waveout.h"

namespace {

HWAVEOUT Dev(void* device) { return static_cast<HWAVEOUT>(device); }
WAVEHDR* Hdr(void* header) { return static_cast<WAVEHDR*>(header); }

int32_t Open(void** device, uint32_t rate, uint32_t bits, uint32_t channels) {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = WORD(channels);
  format.nSamplesPerSec = rate;
  format.nAvgBytesPerSec = bits / 8 * channels * rate;
  format.nBlockAlign = WORD(bits / 8 * channels);
  format.wBitsPerSample = WORD(bits);
  HWAVEOUT handle = nullptr;
  // No callback is requested, so the end of a buffer is noticed only by polling IsDone. The
  // caller's device is not set on failure.
  if (waveOutOpen(&handle, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return 0;
  *device = handle;
  return 1;
}

void Close(void* device) { waveOutClose(Dev(device)); }

void InitHeader(void* header, uint8_t* buffer, uint32_t bytes) {
  // Preparing a header requires its flags to be zero, so the whole structure is cleared first.
  std::memset(header, 0, sizeof(WAVEHDR));
  Hdr(header)->lpData = reinterpret_cast<LPSTR>(buffer);
  Hdr(header)->dwBufferLength = bytes;
}

void Prepare(void* device, void* header, uint32_t bytes) {
  Hdr(header)->dwBufferLength = bytes;
  waveOutPrepareHeader(Dev(device), Hdr(header), sizeof(WAVEHDR));
  // A prepared but unwritten header is marked done, so IsDone reports it as free for the first
  // Write.
  Hdr(header)->dwFlags |= WHDR_DONE;
}

void Unprepare(void* device, void* header, uint32_t bytes) {
  Hdr(header)->dwBufferLength = bytes;
  waveOutUnprepareHeader(Dev(device), Hdr(header), sizeof(WAVEHDR));
  Hdr(header)->dwFlags |= WHDR_DONE;
}

int32_t IsDone(const void* header) {
  // The driver sets the flag behind the compiler's back; volatile forces a fresh read on each
  // poll.
  return (static_cast<const volatile WAVEHDR*>(header)->dwFlags & WHDR_DONE) != 0;
}

void Write(void* device, void* header, uint32_t bytes) {
  Hdr(header)->dwBufferLength = bytes;
  // Cleared before the write, since clearing it afterwards could wipe out a done mark the driver
  // had already set.
  Hdr(header)->dwFlags &= ~DWORD(WHDR_DONE);
  waveOutWrite(Dev(device), Hdr(header), sizeof(WAVEHDR));
}

void Reset(void* device) { waveOutReset(Dev(device)); }
void Pause(void* device) { waveOutPause(Dev(device)); }
void Restart(void* device) { waveOutRestart(Dev(device)); }
void SetVolume(void* device, uint32_t volumes) { waveOutSetVolume(Dev(device), volumes); }

// The header size comes first so that the shared code can reserve headers without knowing WAVEHDR.
const WaveOutDeviceOps kWinmm = {sizeof(WAVEHDR), Open,  Close,   InitHeader, Prepare,  Unprepare,
                                 IsDone,          Write, Reset,   Pause,      Restart,  SetVolume};

}  // namespace

SoundTrackOpen VexoWaveOutDriver(void*) { return WaveOutTrackOpen; }

int32_t WaveOutTrackOpen(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                         uint32_t openFlags, VexoHandle* handle) {
  return WaveOutTrackOpenOn(&kWinmm, out, rate, bits, channels, openFlags, handle);
}
