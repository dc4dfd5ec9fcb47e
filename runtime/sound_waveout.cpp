/*
 * Plays a track's PCM through sixteen buffers cut from one memory block, with every device call
 * going through a table of function pointers. The feeder's cycle is Ready, which picks a free
 * buffer and notes it in Offered, then GetBuffer for its address, then Submit, which uses the
 * offer up. Until the pre-fill is reached, submitted buffers wait in Pending; after that they go
 * straight to the device. Ready also advances the sound clock, and when it finds everything played
 * it reports RanDry and returns to the pre-fill.
 */
#include "runtime/sound_waveout.h"

#include <algorithm>
#include <cstring>

#include "base/vexo_memory.h"
#include "runtime/sound_output_length.h"
#include "runtime/vexo_handle.h"

// WaveOutState lays the state over OutputPrivate, the record's last member, so a larger state
// would run past the record's end.
static_assert(sizeof(WaveOutTrackState) <= kSoundOutputPrivateBytes, "waveOut state too large");

namespace {

// The factor 1000 pairs with the callers' divisors: / 16000 leaves a sixteenth of a second and /
// 2000 half a second.
uint64_t BytesPerSecondX1000(uint32_t rate, uint32_t bits, uint32_t channels) {
  return uint64_t{rate} * bits * channels / 8 * 1000;
}

// The cap is the largest multiple of 32 that fits 32 bits, so an oversized amount clamps instead
// of wrapping to a small one.
uint32_t RoundUp32(uint64_t n) { return uint32_t(std::min<uint64_t>((n + 31) & ~uint64_t{31}, 0xFFFFFFE0u)); }

// The done flag alone is not enough: a pre-fill buffer has not been written to the device yet, so
// its header still reads done while Pending holds its bytes.
int32_t IsFree(const WaveOutTrackState* s, uint32_t i) {
  return s->Device->IsDone(s->Headers[i]) && s->Pending[i] == 0;
}

void SetPlaying(SoundTrackOutput* out, int32_t playing) {
  __atomic_store_n(&out->Playing, playing, __ATOMIC_RELAXED);
}

// PlayedBytes is left alone, so the sound clock carries on across a restart. Bytes still in
// Unheard are dropped without being counted.
void BackToPrefill(SoundTrackOutput* out, WaveOutTrackState* s) {
  s->Started = 0;
  s->Submitted = 0;
  s->Offered = -1;
  s->LastSubmitted = -1;
  std::memset(s->Pending, 0, sizeof(s->Pending));
  std::memset(s->Unheard, 0, sizeof(s->Unheard));
  SetPlaying(out, 0);
}

void QueueBuffer(WaveOutTrackState* s, uint32_t index, uint32_t bytes) {
  s->Unheard[index] = bytes;
  s->Device->Write(s->DeviceHandle, s->Headers[index], bytes);
}

// The sound clock moves on by every queued buffer the device has played
// since the last look; 1 when every buffer is done.
int32_t CountPlayed(SoundTrackOutput* out, WaveOutTrackState* s) {
  uint32_t done = 0, played = 0;
  for (uint32_t i = 0; i < kWaveOutBuffers; ++i) {
    // Buffers that were never queued also read done. With three queued, the other thirteen count
    // from the start, and the result turns 1 when those three finish.
    if (!s->Device->IsDone(s->Headers[i])) continue;
    ++done;
    played += s->Unheard[i];
    // Cleared once counted, so a buffer that stays done is not added again at the next look.
    s->Unheard[i] = 0;
  }
  if (played) __atomic_store_n(&out->PlayedBytes, out->PlayedBytes + played, __ATOMIC_RELAXED);
  return done == kWaveOutBuffers;
}

void ApplyVolume(WaveOutTrackState* s) {
  if (s->DeviceHandle) s->Device->SetVolume(s->DeviceHandle, WaveOutChannelVolumes(s->Volume, s->Pan));
}

// Builds everything from the stored format, so it serves both the first open and a later
// switch-on. After a failure Block, Headers and DeviceHandle are all null.
int32_t OpenDevice(SoundTrackOutput* out) {
  WaveOutTrackState* s = WaveOutState(out);
  s->BufferSize = WaveOutBufferSize(s->Rate, s->Bits, s->Channels);
  s->Prefill = WaveOutPrefill(s->Rate, s->Bits, s->Channels, s->WholeBytes);
  BackToPrefill(out, s);
  // Buffers, then the header pointer table, then the headers; every size
  // is the running build's own.
  const uint64_t headerBytes = (s->Device->HeaderBytes + 15u) & ~15u;
  // Summed in 64 bits so that the limit check below sees the true size before it is narrowed for
  // the allocation.
  const uint64_t total = uint64_t{kWaveOutBuffers} * (s->BufferSize + sizeof(void*) + headerBytes);
  if (s->BufferSize == 0 || total >= 0xFFFFFF00u) return 0;
  s->Block = static_cast<uint8_t*>(MemAllocAligned(uint32_t(total)));
  if (!s->Block) return 0;
  uint8_t* const table = s->Block + size_t{kWaveOutBuffers} * s->BufferSize;
  s->Headers = reinterpret_cast<void**>(table);
  uint8_t* const headers = table + kWaveOutBuffers * sizeof(void*);
  // Silence is the midpoint 0x80 in unsigned 8-bit PCM and zero in signed 16-bit PCM.
  std::memset(s->Block, s->Bits == 8 ? 0x80 : 0, size_t{kWaveOutBuffers} * s->BufferSize);
  for (uint32_t i = 0; i < kWaveOutBuffers; ++i) {
    s->Headers[i] = headers + i * headerBytes;
    s->Device->InitHeader(s->Headers[i], s->Block + size_t{i} * s->BufferSize, s->BufferSize);
  }
  if (!s->Device->Open(&s->DeviceHandle, s->Rate, s->Bits, s->Channels)) {
    s->DeviceHandle = nullptr;
    MemFreeAligned(s->Block);
    s->Block = nullptr;
    s->Headers = nullptr;
    return 0;
  }
  for (uint32_t i = 0; i < kWaveOutBuffers; ++i) s->Device->Prepare(s->DeviceHandle, s->Headers[i], s->BufferSize);
  return 1;
}

void CloseDevice(SoundTrackOutput* out) {
  WaveOutTrackState* s = WaveOutState(out);
  if (s->DeviceHandle) {
    // The order matters: Reset takes the buffers back from the device, only then can headers be
    // unprepared, and the block is freed last because the device plays out of it.
    s->Device->Reset(s->DeviceHandle);
    for (uint32_t i = 0; i < kWaveOutBuffers; ++i)
      s->Device->Unprepare(s->DeviceHandle, s->Headers[i], s->BufferSize);
    s->Device->Close(s->DeviceHandle);
    s->DeviceHandle = nullptr;
  }
  MemFreeAligned(s->Block);
  s->Block = nullptr;
  s->Headers = nullptr;
  BackToPrefill(out, s);
}

int32_t Ready(SoundTrackOutput* out) {
  WaveOutTrackState* s = WaveOutState(out);
  if (s->Paused || !out->OutputOn || !s->DeviceHandle) return 0;
  // All buffers done after a start means the device has run out. Going back to the pre-fill
  // gathers a reserve again, and the code below can still offer buffer 0 in this same call.
  if (s->Started && CountPlayed(out, s)) {
    __atomic_store_n(&out->RanDry, 1, __ATOMIC_SEQ_CST);
    BackToPrefill(out, s);
  }
  // Buffers are taken in a ring, 15 being followed by 0; the scan from 0 runs only when the next
  // in turn is still busy.
  int32_t candidate = s->LastSubmitted < 0 ? 0 : (s->LastSubmitted + 1) % int32_t(kWaveOutBuffers);
  // A buffer is reused only after it was queued and played.
  if (!IsFree(s, uint32_t(candidate))) {
    candidate = -1;
    for (uint32_t i = 0; i < kWaveOutBuffers && candidate < 0; ++i)
      if (IsFree(s, i)) candidate = int32_t(i);
    if (candidate < 0) return 0;
  }
  s->Offered = candidate;
  return 1;
}

int32_t GetBuffer(SoundTrackOutput* out, void** address, uint32_t* size) {
  WaveOutTrackState* s = WaveOutState(out);
  if (s->Offered < 0) return 0;
  *address = s->Block + size_t(s->Offered) * s->BufferSize;
  *size = s->BufferSize;
  return 1;
}

int32_t Submit(SoundTrackOutput* out, uint32_t bytes) {
  WaveOutTrackState* s = WaveOutState(out);
  if (s->Offered < 0) return 0;
  const int32_t index = s->Offered;
  s->Offered = -1;
  // An oversized count is clipped to the buffer, then cut to whole frames: 1023 bytes of 16-bit
  // stereo become 1020.
  const uint32_t n = SoundWholeFrames(std::min(bytes, s->BufferSize), s->FrameBytes);
  // Nothing written: the buffer stays free rather than holding a gap.
  if (n == 0) return 1;
  s->LastSubmitted = index;
  s->Submitted += n;
  if (s->Started) {
    QueueBuffer(s, uint32_t(index), n);
    return 1;
  }
  // For 44100 Hz 16-bit stereo the pre-fill is 88224 bytes and a buffer 11040, so the eighth full
  // buffer brings Submitted to 88320 and starts playback.
  s->Pending[index] = n;
  uint32_t waiting = 0;
  for (uint32_t i = 0; i < kWaveOutBuffers; ++i) waiting += s->Pending[i] ? 1 : 0;
  // Start on the pre-fill, or when small submits have filled every buffer.
  if (s->Submitted >= s->Prefill || waiting == kWaveOutBuffers) {
    s->Started = 1;
    SetPlaying(out, 1);
    // The pre-fill took buffers from 0 on, in order; each plays what was
    // written into it.
    for (uint32_t i = 0; i < kWaveOutBuffers; ++i)
      if (s->Pending[i]) {
        const uint32_t len = s->Pending[i];
        s->Pending[i] = 0;
        QueueBuffer(s, i, len);
      }
  }
  return 1;
}

void Volume(SoundTrackOutput* out, uint32_t level) {
  WaveOutTrackState* s = WaveOutState(out);
  // Adding 1 makes 65535 reach full volume, 32767; the largest value is exempt because it would
  // wrap to 0. Level 32767 gives 32768 * 32767 / 65536 = 16383.
  s->Volume = uint32_t(uint64_t{std::min<uint32_t>(level < 0xFFFFFFFFu ? level + 1 : level, 65536)} * 32767 / 65536);
  ApplyVolume(s);
}

void Pan(SoundTrackOutput* out, uint32_t position) {
  WaveOutTrackState* s = WaveOutState(out);
  s->Pan = std::min<uint32_t>(position, 65536);
  ApplyVolume(s);
}

int32_t Pause(SoundTrackOutput* out, int32_t pause) {
  WaveOutTrackState* s = WaveOutState(out);
  if (pause) {
    if (s->DeviceHandle) s->Device->Pause(s->DeviceHandle);
    s->Paused = 1;
  } else {
    if (s->DeviceHandle) s->Device->Restart(s->DeviceHandle);
    s->Paused = 0;
  }
  // Resuming during the pre-fill leaves Playing at 0; Submit sets it when the first buffers are
  // queued.
  SetPlaying(out, s->Started && !s->Paused);
  return s->Paused;
}

int32_t OnOff(SoundTrackOutput* out, int32_t on) {
  if (on) {
    // A failed reopen leaves OutputOn at 0, so a later call tries again.
    if (!out->OutputOn && OpenDevice(out)) out->OutputOn = 1;
  } else if (out->OutputOn) {
    CloseDevice(out);
    out->OutputOn = 0;
  }
  return out->OutputOn;
}

void Close(SoundTrackOutput* out) { CloseDevice(out); }

}  // namespace

WaveOutTrackState* WaveOutState(SoundTrackOutput* out) {
  return reinterpret_cast<WaveOutTrackState*>(out->OutputPrivate);
}

// 44100 Hz 16-bit stereo is 176400 bytes a second; a sixteenth is 11025, rounded up to 11040.
uint32_t WaveOutBufferSize(uint32_t rate, uint32_t bits, uint32_t channels) {
  return RoundUp32(BytesPerSecondX1000(rate, bits, channels) / 16000);
}

uint32_t WaveOutPrefill(uint32_t rate, uint32_t bits, uint32_t channels, uint64_t wholeBytes) {
  // A sound shorter than half a second lowers the pre-fill to its own length; otherwise its
  // submits could never add up to the start.
  const uint64_t prefill = std::min<uint64_t>(RoundUp32(BytesPerSecondX1000(rate, bits, channels) / 2000), wholeBytes);
  // Whole sample frames, or a pre-fill that submits can never reach exactly.
  return SoundWholeFrames(uint32_t(prefill), SoundFrameBytes(bits, channels));
}

uint32_t WaveOutChannelVolumes(uint32_t volume, uint32_t pan) {
  uint64_t left, right;
  // The nearer side keeps the full volume and the other fades linearly. Pan 32767 gives both sides
  // the full volume, 0 silences the right and 65536 the left.
  if (pan > 32767) {
    right = volume;
    left = uint64_t{volume} * (65536 - std::min<uint32_t>(pan, 65536)) / 32769;
  } else {
    left = volume;
    right = uint64_t{volume} * pan / 32767;
  }
  return uint32_t(left & 0xFFFF) | uint32_t(right & 0xFFFF) << 16;
}

int32_t WaveOutTrackOpenOn(const WaveOutDeviceOps* device, SoundTrackOutput* out, uint32_t rate,
                           uint32_t bits, uint32_t channels, uint32_t /*openFlags*/, VexoHandle* handle) {
  std::memset(static_cast<void*>(out), 0, sizeof(*out));
  if (!device || rate == 0 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return 0;
  WaveOutTrackState* s = WaveOutState(out);
  s->Device = device;
  s->Rate = rate;
  s->Bits = bits;
  s->Channels = channels;
  s->FrameBytes = SoundFrameBytes(bits, channels);
  const uint64_t perSecond = uint64_t{rate} * bits * channels / 8;
  // Without a handle the length is taken as one second, which leaves the half-second pre-fill
  // uncut at ordinary rates.
  s->WholeBytes = handle ? SoundWholeLength(handle->Frames, handle->FrameRate, handle->FrameRateDiv,
                                             uint32_t(perSecond), uint32_t(perSecond))
                         : uint32_t(perSecond);
  s->Volume = 32767;
  s->Pan = 32767;
  out->OutputOn = 1;
  out->Ops.Ready = Ready;
  out->Ops.GetBuffer = GetBuffer;
  out->Ops.Submit = Submit;
  out->Ops.Volume = Volume;
  out->Ops.Pan = Pan;
  out->Ops.Pause = Pause;
  out->Ops.OnOff = OnOff;
  out->Ops.Close = Close;
  if (!OpenDevice(out)) {
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    return 0;
  }
  // An 8-bit output uses two ring bytes for each byte it plays: at 22050 Hz mono a 1408-byte
  // buffer needs 2816.
  out->FeedUnit = s->BufferSize * (bits == 8 ? 2 : 1);
  out->LatencyMs = 0;
  return 1;
}
