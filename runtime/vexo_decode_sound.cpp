// The decoder's sound side and the pacing: decoded sound goes into each
// open track's ring, sound is switched off and on through the handle's
// sound-track operations, and the video clock decides whether the next
// frame is due.
#include <algorithm>
#include <cstring>

#include "audio/audio_decoder.h"
#include "base/int_helpers.h"
#include "include/zel_common.h"
#include "runtime/service_thread.h"
#include "runtime/sound_track_feed.h"
#include "runtime/vexo_decode.h"

namespace {

namespace F = VexoOpenFlags;

// ---------------------------------------------------------------- sound rings

void QueuedAdd(uint32_t* queued, uint32_t d) { __atomic_fetch_add(queued, d, __ATOMIC_SEQ_CST); }
void QueuedSub(uint32_t* queued, uint32_t d) { __atomic_fetch_sub(queued, d, __ATOMIC_SEQ_CST); }
uint32_t QueuedLoad(const uint32_t* queued) { return __atomic_load_n(queued, __ATOMIC_SEQ_CST); }

// Puts m bytes of sound into the track's ring, pushing out the oldest
// queued sound when there is no room. More than the ring holds keeps only
// the start, so the copy never wraps over itself.
void RingPut(SoundTrackOutput* out, const uint8_t* src, uint32_t m) {
  const uint32_t size = out->RingBytes;
  if (!size || !out->RingBase) return;
  m = std::min(m, size);
  const uint32_t queued = QueuedLoad(&out->Queued);
  const uint32_t room = queued < size ? size - queued : 0;
  if (m > room) {
    const uint32_t drop = std::min(m - room, queued);
    uint32_t ahead = uint32_t(out->RingLimit - out->RingRead);
    out->RingRead = drop < ahead ? out->RingRead + drop : out->RingBase + (drop - ahead);
    QueuedSub(&out->Queued, drop);
  }
  const uint32_t first = std::min<uint32_t>(m, uint32_t(out->RingLimit - out->RingWrite));
  std::memcpy(out->RingWrite, src, first);
  std::memcpy(out->RingBase, src + first, m - first);
  out->RingWrite = m - first ? out->RingBase + (m - first) : out->RingWrite + first;
  if (out->RingWrite >= out->RingLimit) out->RingWrite = out->RingBase;
  QueuedAdd(&out->Queued, m);
}

int32_t OpenSlotOf(const VexoHandle* h, uint32_t track) {
  if (!h->OpenTracks) return -1;
  for (uint32_t k = 0; k < h->OpenTrackCount; ++k)
    if (h->OpenTracks[k] == track) return int32_t(k);
  return -1;
}

// Decodes one packet's sound (bytes [p, end)) into the slot's ring.
void DecodePacket(SoundTrackOutput* out, const uint8_t* p, const uint8_t* end) {
  if (!out->TrackDecoder || !out->RingBase || end - p < 4) return;
  uint32_t remaining = LoadLe32(p);
  // The audio frames are words; a packet of odd length is not one of ours.
  if ((reinterpret_cast<uintptr_t>(p) & 3) || ((end - p) & 3)) return;
  const uint32_t* frame = reinterpret_cast<const uint32_t*>(p + 4);
  const uint32_t* stop = reinterpret_cast<const uint32_t*>(end);
  while (remaining > 0 && frame < stop) {
    int16_t* samples = nullptr;
    uint32_t m = 0;
    const uint32_t* next = stop;
    // A frame that yields nothing ends the packet: corrupt sound must not spin.
    if (!AudioDecodeFrame(out->TrackDecoder, &samples, &m, frame, stop, &next) || m == 0 || !samples) break;
    frame = next;
    // Whole sample frames: a damaged decoded-bytes word must not leave half
    // a sample in the ring and swap the channels of all that follows.
    const uint32_t frameBytes = 2 * (out->TrackDecoder->channels == 2 ? 2 : 1);
    m = std::min(m, remaining);
    m -= m % frameBytes;
    if (m == 0) break;
    remaining -= m;
    RingPut(out, reinterpret_cast<const uint8_t*>(samples), m);
  }
}

// ---------------------------------------------------------------- pacing

// Tracks whose outputs are all off cannot set the pace: an output that
// failed to come back on must not freeze the picture.
bool PacingTracks(const VexoHandle* h) {
  if (!h->OpenTrackCount || !h->SoundOutputs) return false;
  if (h->SoundPlaying) return true;
  for (uint32_t k = 0; k < h->OpenTrackCount; ++k)
    if (h->SoundOutputs[k].OutputOn) return true;
  return false;
}

void TryFillStep(VexoHandle* h) {
  if (!h->Reader.Ops.Fill) return;
  if (ServiceClientTryLock(&h->Reader.IoClient)) {
    h->Reader.Ops.Fill(&h->Reader);
    ServiceClientUnlock(&h->Reader.IoClient);
  }
}

}  // namespace

void VexoDecoderFeed(VexoHandle* h) {
  const VexoSoundTrackOps& ops = VexoTrackOpsOf(h);
  if (h->OpenTrackCount && ops.Feed) ops.Feed(h);
}

void VexoDecoderSwitchSound(VexoHandle* h, int32_t on) {
  const VexoSoundTrackOps& ops = VexoTrackOpsOf(h);
  if (ops.Switch) {
    ops.Switch(h, on);
    return;
  }
  const int32_t switchOn = on == kVexoSoundOn ? 1 : 0;
  int32_t any = 0;
  for (uint32_t k = 0; k < h->OpenTrackCount; ++k) {
    SoundTrackOutput* out = &h->SoundOutputs[k];
    if (out->Ops.OnOff && out->Ops.OnOff(out, switchOn)) any = 1;
  }
  h->SoundPlaying = switchOn ? any : 0;
}

bool VexoDecodeSoundPackets(VexoHandle* h, const uint8_t** at, const uint8_t* end, bool decode) {
  const uint8_t* p = *at;
  bool soundLocked = false;
  bool overrun = false;
  for (uint32_t track = 0; track < h->TrackCount; ++track) {
    if (end - p < 4) {
      overrun = true;
      break;
    }
    const uint32_t size = LoadLe32(p);
    if (size > uint64_t(end - p) - 4) {
      overrun = true;
      break;
    }
    const int32_t slot = size && decode ? OpenSlotOf(h, track) : -1;
    if (slot >= 0) {
      if (!soundLocked) {
        VexoLockIfAny(h->SoundClient.Mutex);
        soundLocked = true;
      }
      DecodePacket(&h->SoundOutputs[slot], p + 4, p + 4 + size);
    }
    p += 4 + size;
  }
  if (soundLocked) VexoUnlockIfAny(h->SoundClient.Mutex);
  *at = p;
  return !overrun;
}

void VexoDecodeSoundAhead(VexoHandle* h) {
  // A resynchronisation empties the rings at the decode; a failed read
  // leaves nothing to decode.
  if (!h->OpenTrackCount || !VexoDecodesSoundAhead(h) || h->Resync || h->ReadFailed || h->Reader.ReadError ||
      !h->FrameData)
    return;
  const uint32_t t = ZELTimerRead();
  const uint8_t* p = h->FrameData;
  // Packets that run past the frame are left to the decode, which fails.
  if (VexoDecodeSoundPackets(h, &p, h->FrameData + h->FrameSize)) h->SoundAheadFrame = h->FrameNum;
  h->AudioMs += ZELTimerRead() - t;
  VexoDecoderFeed(h);
}

void VexoRestartClock(VexoHandle* h, uint32_t now) {
  h->ClockStart = now;
  h->ClockStartFrame = h->FramesDecoded - 1;
  h->PauseOffset = 0;
  h->SoundClockKnown = 0;
  // From the first frame on, the sound starts with the video: what the
  // device plays from now on is the track from its start.
  h->SoundClockFromStart = h->ClockStartFrame == 0 && h->SoundOutputs && h->OpenTrackCount;
  h->SoundClockStartBytes =
      h->SoundClockFromStart ? __atomic_load_n(&h->SoundOutputs->PlayedBytes, __ATOMIC_RELAXED) : 0;
}

void VexoFollowSoundClock(VexoHandle* h, uint32_t now) {
  const SoundTrackOutput* out = h->SoundOutputs;
  if (!out || !h->OpenTrackCount || h->ClockStart == 0) return;
  const uint32_t perSecond = out->OutputRate * (out->OutputBits / 8) * out->OutputChannels;
  if (!perSecond || !__atomic_load_n(&out->Playing, __ATOMIC_RELAXED) ||
      __atomic_load_n(&out->RanDry, __ATOMIC_RELAXED)) {
    // Stopped, paused, in its pre-fill or run dry (a restart follows): the
    // sound tells nothing now.
    h->SoundClockKnown = 0;
    return;
  }
  const uint32_t played = __atomic_load_n(&out->PlayedBytes, __ATOMIC_RELAXED);
  const uint32_t elapsed = now - h->ClockDebt - h->ClockStart;
  if (h->SoundClockKnown && played != h->SoundSeenBytes) {
    h->SoundSeenBytes = played;
    h->SoundSeenAt = now;
  }
  const bool stalled = h->SoundClockKnown && now - h->SoundSeenAt > kVexoSoundStallMs;
  if (!h->SoundClockKnown && h->SoundClockFromStart) {
    // The sound's first start: the device may begin well after the clock
    // (its pre-fill, a busy machine), and the frames due meanwhile must not
    // run ahead of it. Its count since the clock started is the place in
    // the track, so the clock is held to that below.
    h->SoundClockFromStart = 0;
    h->SoundClockBytes = h->SoundClockStartBytes;
    h->SoundClockMs = 0;
    h->SoundSeenBytes = played;
    h->SoundSeenAt = now;
    h->SoundClockKnown = 1;
  } else if (!h->SoundClockKnown || stalled) {
    // Matched afresh; while the device stays stuck it is matched again at
    // every look, so that the picture runs on by the clock.
    h->SoundClockBytes = played;
    h->SoundClockMs = elapsed;
    if (!h->SoundClockKnown) {
      h->SoundSeenBytes = played;
      h->SoundSeenAt = now;
    }
    h->SoundClockKnown = 1;
    return;
  }
  const uint32_t heard = h->SoundClockMs + uint32_t(uint64_t(played - h->SoundClockBytes) * 1000 / perSecond);
  const int32_t ahead = int32_t(elapsed - heard);
  if (ahead > int32_t(kVexoSoundClockSlackMs)) {
    // The device fell behind the clock (its sound broke off for a while,
    // none of it lost): the picture waits for it.
    h->ClockStart += uint32_t(ahead);
    if (h->ClockStart == 0) h->ClockStart = 1;
  }
}

void VexoStartClock(VexoHandle* h) {
  if (h && h->ClockStart == 0) VexoRestartClock(h, ZELTimerRead());
}

uint32_t VexoShouldWait(VexoHandle* h) {
  if (!h || (h->FramesDecoded == 0 && !h->Paused) || h->ReadFailed) return 0;
  VexoStartClock(h);
  VexoDecoderFeed(h);
  const uint32_t now = ZELTimerRead();
  VexoBookBlitTime(h, now);
  VexoNoteFrameTime(h, now);

  const bool tracks = PacingTracks(h);
  if (!h->Paused && (h->SoundPlaying || !tracks)) {
    if (h->FrameRate == 0) return 0;
    if (tracks) VexoFollowSoundClock(h, now);
    uint64_t due = uint64_t(uint32_t((h->FramesDecoded - h->ClockStartFrame) * 1000u)) * h->FrameRateDiv / h->FrameRate;
    const uint32_t speed =
        h->SoundOutputs && h->SoundOutputs[0].Speed ? h->SoundOutputs[0].Speed : 0x10000u;
    due = due * speed / 65536;
    const uint32_t elapsed = now - h->ClockDebt - h->ClockStart;
    const int64_t late = int64_t(int32_t(elapsed)) - int64_t(int32_t(uint32_t(due)));
    if (late >= 0) {
      if (late > int64_t(int32_t(h->LateThreshold))) {
        if (!tracks) {
          VexoRestartClock(h, now);
        } else {
          h->ClockDebt = uint32_t(late);
          h->ClockDebtStep = uint32_t(uint64_t(late) * h->FrameRateDiv / h->FrameRate);
        }
      }
      if (h->ClockDebt < h->ClockDebtStep)
        h->ClockDebt = 0;
      else
        h->ClockDebt -= h->ClockDebtStep;
      return 0;
    }
  }
  if (h->MemoryFrames) return 1;
  const bool readingThread = !(h->OpenFlags & F::NoReadThread);
  const uint32_t need = std::min<uint32_t>(h->SecondBytes, h->Reader.Usable);
  if (readingThread && h->Reader.Fill >= need / 2) return 1;
  TryFillStep(h);
  return 1;
}

int32_t VexoPause(VexoHandle* h, int32_t pause) {
  if (!h) return 0;
  const uint32_t now = ZELTimerRead();
  VexoBookBlitTime(h, now);
  VexoNoteFrameTime(h, now);
  bool resume = false;
  if (pause && !h->Paused)
    h->PauseOffset = h->ClockStart ? now - h->ClockStart : 0;
  else if (!pause && h->Paused)
    resume = true;
  h->Paused = pause;
  VexoLockIfAny(h->SoundClient.Mutex);
  for (uint32_t k = 0; k < h->OpenTrackCount && h->SoundOutputs; ++k) {
    SoundTrackOutput* out = &h->SoundOutputs[k];
    if (out->Ops.Pause) out->Ops.Pause(out, pause);
  }
  VexoUnlockIfAny(h->SoundClient.Mutex);
  if (h->FramesDecoded) VexoDecoderFeed(h);
  if (resume) h->ClockStart = ZELTimerRead() - h->PauseOffset;
  return h->Paused;
}
