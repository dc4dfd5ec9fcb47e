#include "runtime/sound_track_feed.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_decoder.h"
#include "base/int_helpers.h"
#include "base/vexo_memory.h"
#include "format/vexo_open_limits.h"
#include "include/vexo_format.h"
#include "platform/zel_platform.h"
#include "runtime/sound_output_select.h"
#include "runtime/sound_track_output_test_seams.h"
#include "runtime/vexo_handle.h"

namespace {

// Queued is changed by locked additions: the decoder adds while it writes
// the ring, feeding subtracts.
void QueuedSub(uint32_t* queued, uint32_t d) { __atomic_fetch_sub(queued, d, __ATOMIC_SEQ_CST); }
void QueuedAdd(uint32_t* queued, uint32_t d) { __atomic_fetch_add(queued, d, __ATOMIC_SEQ_CST); }
uint32_t QueuedLoad(const uint32_t* queued) { return __atomic_load_n(queued, __ATOMIC_SEQ_CST); }


// Bytes of one sample frame of the ring (16-bit samples, all channels).
uint32_t RingFrameBytes(const SoundTrackOutput* out) { return 2 * (out->OutputChannels == 2 ? 2 : 1); }

void DropRecord(SoundTrackOutput* out) { std::memset(static_cast<void*>(out), 0, sizeof *out); }

// Copies n ring bytes from RingRead into dst (n whole ring frames), as
// unsigned 8-bit samples when eight is set, and advances RingRead.
void TakeFromRing(SoundTrackOutput* out, uint8_t* dst, uint32_t n, bool eight) {
  while (n > 0) {
    const uint32_t piece = std::min<uint32_t>(n, uint32_t(out->RingLimit - out->RingRead));
    if (eight) {
      // Little-endian 16-bit samples: the high byte, moved to unsigned.
      const uint8_t* src = out->RingRead;
      for (uint32_t k = 0; k < piece / 2; ++k) dst[k] = uint8_t(src[2 * k + 1] + 128);
      dst += piece / 2;
    } else {
      std::memcpy(dst, out->RingRead, piece);
      dst += piece;
    }
    out->RingRead += piece;
    if (out->RingRead >= out->RingLimit) out->RingRead = out->RingBase;
    n -= piece;
  }
}

void FeedTrack(VexoHandle* h, SoundTrackOutput* out) {
  if (!out->RingBase || !out->Ops.Ready || !out->Ops.GetBuffer || !out->Ops.Submit) return;
  const bool eight = out->EightBitOut != 0;
  const uint32_t frame = RingFrameBytes(out);
  while (out->Ops.Ready(out)) {
    // Ready is where an output notices that it ran dry (and silences
    // itself); what it would take now the restart would throw away.
    if (__atomic_load_n(&out->RanDry, __ATOMIC_SEQ_CST) && VexoRestartsWhenDry(h, out)) return;
    const uint32_t queued = QueuedLoad(&out->Queued);
    const bool tail = __atomic_load_n(&h->FrameNum, __ATOMIC_RELAXED) > out->FrameLimit;
    if (!(queued > out->FeedUnit || (tail && queued > 0))) return;
    void* address = nullptr;
    uint32_t size = 0;
    if (!out->Ops.GetBuffer(out, &address, &size) || !address) return;
    uint32_t n = eight ? (size > 0x7FFFFFFFu ? 0xFFFFFFFEu : size * 2) : size;
    n = std::min(n, queued);
    if (!tail) n &= out->FeedMask << (eight ? 1 : 0);
    // Whole sample frames only: half a sample left behind would swap the
    // channels of everything after it.
    n -= n % frame;
    if (n == 0) {
      // Nothing whole to give: hand the region back and try again later.
      out->Ops.Submit(out, 0);
      return;
    }
    QueuedSub(&out->Queued, n);
    TakeFromRing(out, static_cast<uint8_t*>(address), n, eight);
    out->Ops.Submit(out, eight ? n / 2 : n);
  }
}

bool FrameOneUndecoded(const VexoHandle* h) { return h->FrameNum == 1 && h->LastDecodedFrame != 1; }

}  // namespace

bool VexoDecodesSoundAhead(const VexoHandle* h) { return h->FrameRate && uint64_t{h->FrameRateDiv} * 2 > h->FrameRate; }

bool VexoDryIsASkip(const VexoHandle* h, const SoundTrackOutput* out) {
  const int32_t frame = __atomic_load_n(&h->FrameNum, __ATOMIC_RELAXED);
  return frame > 1 && frame <= out->FrameLimit;
}

bool VexoRestartsWhenDry(const VexoHandle* h, const SoundTrackOutput* out) {
  return VexoDryIsASkip(h, out) && !VexoDecodesSoundAhead(h);
}

uint32_t SoundTrackOutputRate(uint32_t trackRate, uint32_t fileRate, uint32_t fileRateDiv, uint32_t frameRate,
                              uint32_t frameRateDiv) {
  if (!frameRate || !frameRateDiv || !fileRate || !fileRateDiv) return trackRate;
  // rate x fileRateDiv x frameRate / (fileRate x frameRateDiv): the product
  // passes 32 bits for every 30000/1001 file, so 64 bits, and beyond that a
  // long double (only absurd rates get there).
  uint64_t num, den = uint64_t{fileRate} * frameRateDiv;
  if (!__builtin_mul_overflow(uint64_t{trackRate} * fileRateDiv, uint64_t{frameRate}, &num) &&
      num <= UINT64_MAX - den / 2)
    return SaturateU32((num + den / 2) / den);
  const long double r = (long double)trackRate * fileRateDiv * frameRate / ((long double)fileRate * frameRateDiv);
  return r >= 4294967295.0L ? 0xFFFFFFFFu : uint32_t(r + 0.5L);
}

uint32_t SoundTrackPrerollBytes(uint32_t rate, uint32_t channels, uint32_t latencyMs, uint32_t ringBytes) {
  const uint32_t latency = latencyMs < kSoundPrerollMs ? kSoundPrerollMs - latencyMs : 0;
  const uint64_t bytes = (uint64_t{rate} * channels * 2 * latency / 1000) & ~uint64_t{3};
  return uint32_t(std::min<uint64_t>(bytes, ringBytes));
}

int32_t VexoOpenSoundTrack(VexoHandle* h, uint32_t slot, uint32_t track) {
  if (!h || !h->SoundOutputs || slot >= h->OpenTrackSlots || track >= h->TrackCount || !h->TrackFlagsTable ||
      !h->TrackMaxBytesTable)
    return 0;
  SoundTrackOutput* out = &h->SoundOutputs[slot];
  out->RingBase = nullptr;
  const uint32_t flags = h->TrackFlagsTable[track];
  const SoundTrackOpen open = CurrentTrackOpen;
  // The ring holds the largest packet's sound: an entry beyond what a packet
  // of the largest frame can decode to is damage, and nothing is made for it.
  const bool fits = h->TrackMaxBytesTable[track] <= VexoTrackDecodedLimit(flags, h->LargestFrame);
  if (!VexoTrackPlayable(flags) || !open || !fits) {
    DropRecord(out);
    return 0;
  }
  const uint32_t fileTrackRate = flags & kVexoTrackRateMask;
  const uint32_t rate = SoundTrackOutputRate(fileTrackRate, h->FileRate, h->FileRateDiv, h->FrameRate, h->FrameRateDiv);
  const uint32_t bits = (flags & kVexoTrack16Bit) ? 16 : 8;
  const uint32_t channels = (flags & kVexoTrackStereo) ? 2 : 1;
  if (!open(out, rate, bits, channels, h->OpenFlags, h)) {
    DropRecord(out);
    return 0;
  }
  if (out->FeedMask == 0) out->FeedMask = 0xFFFFFFFFu;
  // Long frames have their sound decoded a frame ahead: room for two packets.
  const uint64_t packets = VexoDecodesSoundAhead(h) ? 2 : 1;
  const uint64_t ringBytes = packets * ((uint64_t{h->TrackMaxBytesTable[track]} + 255) & ~uint64_t{255});
  uint8_t* ring = ringBytes && ringBytes < 0xFFFFFF00u ? static_cast<uint8_t*>(MemAllocAligned(uint32_t(ringBytes)))
                                                       : nullptr;
  if (!ring) {
    if (out->Ops.Close) out->Ops.Close(out);
    DropRecord(out);
    return 0;
  }
  TracksEverOpened += 1;
  out->RingBytes = uint32_t(ringBytes);
  out->RingBase = out->RingWrite = out->RingRead = ring;
  out->RingLimit = ring + ringBytes;
  out->EightBitOut = bits == 8 ? 1 : 0;
  out->OutputRate = rate;
  out->OutputBits = bits;
  out->OutputChannels = channels;
  out->PrerollBytes = SoundTrackPrerollBytes(rate, channels, out->LatencyMs, out->RingBytes);
  const bool dct = (flags & kVexoTrackDct) && !(flags & kVexoTrackFft);
  out->TrackDecoder = AudioDecoderCreate(fileTrackRate, channels, dct ? kAudioDecoderSeparate : 0);
  if (!out->TrackDecoder) {
    if (out->Ops.Close) out->Ops.Close(out);
    MemFreeAligned(ring);
    DropRecord(out);
    return 0;
  }
  h->MemoryUsed = SaturateU32(uint64_t{h->MemoryUsed} + ringBytes + out->TrackDecoder->blockTotal);
  // The last frame before the final 0.75 s of the video. The last frame is
  // always in it: a frame of more than 0.75 s holds all of it, and its rest
  // below a feed unit must still go out.
  const uint64_t tail =
      std::max<uint64_t>(h->FileRateDiv ? uint64_t{h->FileRate} * 3 / (uint64_t{h->FileRateDiv} * 4) : 0, 1);
  const int64_t limit = int64_t{h->Frames} - int64_t(std::min<uint64_t>(tail, 0xFFFFFFFFu));
  out->FrameLimit = int32_t(std::clamp<int64_t>(limit, INT32_MIN, INT32_MAX));
  out->Queued = 0;
  if (out->Speed == 0) out->Speed = 0x10000;
  return 1;
}

void VexoCloseSoundTrack(VexoHandle* h, uint32_t slot) {
  if (!h || !h->SoundOutputs || slot >= h->OpenTrackSlots) return;
  SoundTrackOutput* out = &h->SoundOutputs[slot];
  if (out->Ops.Close) out->Ops.Close(out);
  std::memset(static_cast<void*>(&out->Ops), 0, sizeof out->Ops);
  MemFreeAligned(out->TrackDecoder);
  MemFreeAligned(out->RingBase);
  out->TrackDecoder = nullptr;
  out->RingBase = out->RingLimit = out->RingRead = out->RingWrite = nullptr;
  out->RingBytes = 0;
  out->Queued = 0;
}

void VexoFeedSound(VexoHandle* h) {
  if (!h || !h->OpenTrackCount || !h->SoundOutputs) return;
  if (!h->SoundOutputs[h->OpenTrackCount - 1].Ops.Ready) return;
  PlatMutex* mutex = h->SoundClient.Mutex;
  // The holder is feeding or decoding; this turn is skipped.
  if (mutex && !PlatMutexTryLock(mutex)) return;
  for (uint32_t k = 0; k < h->OpenTrackCount; ++k) FeedTrack(h, &h->SoundOutputs[k]);
  if (mutex) PlatMutexUnlock(mutex);
}

uint32_t SoundTrackPadSilence(SoundTrackOutput* out) {
  if (!out || !out->RingBase) return 0;
  const uint32_t queued = QueuedLoad(&out->Queued);
  if (queued >= out->PrerollBytes) return 0;
  const uint32_t missing = out->PrerollBytes - queued;
  const uint32_t behind = uint32_t(out->RingRead - out->RingBase);
  if (missing <= behind) {
    out->RingRead -= missing;
    std::memset(out->RingRead, 0, missing);
  } else {
    std::memset(out->RingBase, 0, behind);
    out->RingRead = out->RingLimit - (missing - behind);
    std::memset(out->RingRead, 0, missing - behind);
  }
  QueuedAdd(&out->Queued, missing);
  // The ring holds 16-bit sound whatever the output plays.
  const uint64_t perSecond = uint64_t{out->OutputRate} * 2 * (out->OutputChannels ? out->OutputChannels : 1);
  return perSecond ? uint32_t(uint64_t{missing} * 1000 / perSecond) : 0;
}

int32_t VexoSetSoundOn(VexoHandle* h, int32_t on) {
  if (!h || !h->OpenTrackCount || !h->SoundOutputs) return 0;
  const bool keepQueue = on == kVexoSoundOffKeepingQueue;
  if (keepQueue) on = kVexoSoundOff;
  const bool wasPlaying = h->SoundPlaying != 0;
  PlatMutex* mutex = h->SoundClient.Mutex;
  bool locked = false;
  int32_t result = 0;
  for (uint32_t k = 0; k < h->OpenTrackCount; ++k) {
    SoundTrackOutput* out = &h->SoundOutputs[k];
    if (!out->Ops.OnOff) continue;
    if (!locked && mutex) PlatMutexLock(mutex);
    locked = true;
    if (out->Ops.OnOff(out, on ? 1 : 0)) {
      if (!h->SoundPlaying) {
        h->SoundPlaying = 1;
        h->ClockStart = h->ClockDebt = h->PauseOffset = 0;
      }
      result = 1;
    } else if (wasPlaying) {
      if (!keepQueue) {
        out->RingWrite = out->RingRead = out->RingBase;
        __atomic_store_n(&out->Queued, 0u, __ATOMIC_SEQ_CST);
        // Sound decoded ahead went with it: the frame's decode brings it again.
        h->SoundAheadFrame = 0;
      }
      // The silence goes ahead of what stays: with less than the pre-roll
      // queued, the sound after it keeps its place against the picture.
      if (!FrameOneUndecoded(h)) SoundTrackPadSilence(out);
      h->SoundPlaying = 0;
    }
  }
  if (locked && mutex) PlatMutexUnlock(mutex);
  return result;
}

void VexoSoundSwitch(VexoHandle* h, int32_t on) { VexoSetSoundOn(h, on); }

const VexoSoundTrackOps kVexoSoundFeeding = {VexoOpenSoundTrack, VexoCloseSoundTrack, VexoFeedSound, VexoSoundSwitch};

namespace {
const VexoSoundTrackOps* gTrackOpsInForce = &kVexoSoundFeeding;
}  // namespace

const VexoSoundTrackOps* VexoSoundTrackOpsInForce() { return gTrackOpsInForce; }

const VexoSoundTrackOps* VexoSetSoundTrackOpsForTest(const VexoSoundTrackOps* ops) {
  const VexoSoundTrackOps* previous = gTrackOpsInForce;
  gTrackOpsInForce = ops ? ops : &kVexoSoundFeeding;
  return previous;
}

const VexoSoundTrackOps& VexoTrackOpsOf(const VexoHandle* h) {
  return h && h->TrackOps ? *h->TrackOps : kVexoSoundFeeding;
}
