/*
 * Runs the playing cycle of an open file and reports on it. VexoDecodeFrame unpacks the sound
 * packets at the head of the loaded frame into the track rings and then decodes the picture;
 * VexoShouldWait says whether that frame must stay up longer, and VexoAdvanceFrame loads the next
 * one. All of them work on one VexoHandle, where FramesDecoded measured against ClockStart gives
 * the pace. The change map filled by the decode is what VexoGetDirtyRects later turns into
 * rectangles. Sound rings are written with the sound client's mutex held when it exists.
 */
#include "runtime/vexo_decode.h"

#include <algorithm>
#include <cstring>

#include "runtime/audio_decoder.h"
#include "runtime/plane_decoder.h"
#include "runtime/service_thread.h"
#include "runtime/service_thread_vexo.h"
#include "runtime/sound_track_feed.h"
#include "runtime/surface_types.h"
#include "runtime/base/vexo_timer.h"

// A replaceable hook: when it is null, SoundOnOff drives each output's own OnOff instead.
VexoSoundOnOffStep VexoSoundSwitcher = VexoSoundSwitch;

namespace {

namespace F = VexoOpenFlags;

void FeedSound(VexoHandle* h) {
  if (h->OpenTrackCount && VexoSoundFeeder) VexoSoundFeeder(h);
}

void SoundOnOff(VexoHandle* h, int32_t on) {
  if (VexoSoundSwitcher) {
    VexoSoundSwitcher(h, on);
    return;
  }
  int32_t any = 0;
  for (uint32_t k = 0; k < h->OpenTrackCount; ++k) {
    SoundTrackOutput* out = &h->SoundOutputs[k];
    if (out->Ops.OnOff && out->Ops.OnOff(out, on)) any = 1;
  }
  // One output that comes on is enough to count as playing; switching off clears the flag whatever
  // the outputs answer.
  h->SoundPlaying = on ? any : 0;
}

// Tracks whose outputs are all off cannot set the pace: an output that
// failed to come back on must not freeze the picture.
bool PacingTracks(const VexoHandle* h) {
  if (!h->OpenTrackCount || !h->SoundOutputs) return false;
  if (h->SoundPlaying) return true;
  for (uint32_t k = 0; k < h->OpenTrackCount; ++k)
    if (h->SoundOutputs[k].OutputOn) return true;
  return false;
}

void LockMutex(PlatMutex* m) {
  if (m) PlatMutexLock(m);
}
void UnlockMutex(PlatMutex* m) {
  if (m) PlatMutexUnlock(m);
}

// DecodeEndTime is set when a decode ends and cleared here, so the time up to the first call after
// a decode is booked once, whichever public function makes that call.
void BookBlitTime(VexoHandle* h, uint32_t now) {
  if (h->DecodeEndTime) {
    h->BlitMs += now - h->DecodeEndTime;
    h->DecodeEndTime = 0;
  }
}

void RestartClock(VexoHandle* h, uint32_t now) {
  h->ClockStart = now;
  // Counting from one frame back makes the current frame due one full period after now, not at
  // once. With FramesDecoded 10 the start frame is 9, so VexoShouldWait sees a distance of 1.
  h->ClockStartFrame = h->FramesDecoded - 1;
  h->PauseOffset = 0;
}

void TryFillStep(VexoHandle* h) {
  if (!h->Reader.Ops.Fill) return;
  // The lock is only tried, so a caller that is pacing frames does not stall behind whoever holds
  // it.
  if (ServiceClientTryLock(&h->Reader.IoClient)) {
    h->Reader.Ops.Fill(&h->Reader);
    ServiceClientUnlock(&h->Reader.IoClient);
  }
}

}  // namespace

void VexoForegroundFill(VexoHandle* h) {
  if (!h || h->MemoryFrames || h->Reader.FillBusy || !h->Reader.Ops.Fill) return;
  // The goal is SecondBytes, capped at what the ring can hold. With SecondBytes 400000 and Usable
  // 1000000 a step is made only while Fill is below 300000.
  const uint32_t need = std::min<uint32_t>(h->SecondBytes, h->Reader.Usable);
  if (uint64_t{h->Reader.Fill} < uint64_t{need} * 3 / 4) {
    if (ServiceClientTryLock(&h->Reader.IoClient)) {
      h->Reader.Ops.Fill(&h->Reader);
      ServiceClientUnlock(&h->Reader.IoClient);
    } else if (!(h->OpenFlags & F::NoReadThread)) {
      PlatSleep(0);
    }
  }
}

namespace {

// Queued is changed by atomic differences and not by storing a new value, so a change from another
// thread between the load and the update is kept.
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
    // With a ring of 1000 bytes, 900 queued and 300 to put, room is 100 and the oldest 200 bytes
    // go. The read pointer wraps to RingBase when the drop reaches RingLimit exactly, so it does
    // not rest on the limit.
    const uint32_t drop = std::min(m - room, queued);
    uint32_t ahead = uint32_t(out->RingLimit - out->RingRead);
    out->RingRead = drop < ahead ? out->RingRead + drop : out->RingBase + (drop - ahead);
    QueuedSub(&out->Queued, drop);
  }
  // The copy has two parts, up to RingLimit and then from RingBase. With 100 bytes left before the
  // limit and m = 300, 100 and 200 bytes are copied and the write pointer ends at RingBase + 200.
  const uint32_t first = std::min<uint32_t>(m, uint32_t(out->RingLimit - out->RingWrite));
  std::memcpy(out->RingWrite, src, first);
  std::memcpy(out->RingBase, src + first, m - first);
  out->RingWrite = m - first ? out->RingBase + (m - first) : out->RingWrite + first;
  if (out->RingWrite >= out->RingLimit) out->RingWrite = out->RingBase;
  // Raised only after the bytes are in place, so the count does not announce sound that is not yet
  // written.
  QueuedAdd(&out->Queued, m);
}

// Maps a file track number to its place among the open tracks, which is also its index in
// SoundOutputs. With OpenTracks {2, 0}, track 2 gives slot 0 and track 1 gives -1.
int32_t OpenSlotOf(const VexoHandle* h, uint32_t track) {
  if (!h->OpenTracks) return -1;
  for (uint32_t k = 0; k < h->OpenTrackCount; ++k)
    if (h->OpenTracks[k] == track) return int32_t(k);
  return -1;
}

uint32_t Word(const uint8_t* p) {
  uint32_t v;
  // Copied bytewise because a packet position need not be aligned for a 32-bit load.
  std::memcpy(&v, p, 4);
  return v;
}

// Decodes one packet's sound (bytes [p, end)) into the slot's ring.
void DecodePacket(SoundTrackOutput* out, const uint8_t* p, const uint8_t* end) {
  if (!out->TrackDecoder || !out->RingBase || end - p < 4) return;
  // The first word is the packet's total of decoded bytes; the loop counts it down and cuts the
  // last frame's output to what remains.
  uint32_t remaining = Word(p);
  // The audio frames are words; a packet of odd length is not one of ours.
  if ((reinterpret_cast<uintptr_t>(p) & 3) || ((end - p) & 3)) return;
  const uint32_t* frame = reinterpret_cast<const uint32_t*>(p + 4);
  const uint32_t* stop = reinterpret_cast<const uint32_t*>(end);
  while (remaining > 0 && frame < stop) {
    int16_t* samples = nullptr;
    uint32_t m = 0;
    // Starting at stop means that a decoder which leaves next alone ends the loop after this
    // frame.
    const uint32_t* next = stop;
    // A frame that yields nothing ends the packet: corrupt sound must not spin.
    if (!AudioDecodeFrame(out->TrackDecoder, &samples, &m, frame, stop, &next) || m == 0 || !samples) break;
    frame = next;
    // Whole sample frames: a damaged decoded-bytes word must not leave half
    // a sample in the ring and swap the channels of all that follows.
    const uint32_t frameBytes = 2 * (out->TrackDecoder->channels == 2 ? 2 : 1);
    m = std::min(m, remaining);
    // In stereo a frame is 4 bytes, so m = 1023 becomes 1020.
    m -= m % frameBytes;
    if (m == 0) break;
    remaining -= m;
    RingPut(out, reinterpret_cast<const uint8_t*>(samples), m);
  }
}

}  // namespace

void VexoStartClock(VexoHandle* h) {
  // ClockStart 0 stands for a clock that is not running; a running one is left alone, so repeated
  // calls do not shift the pace.
  if (h && h->ClockStart == 0) RestartClock(h, ZELTimerRead());
}

void VexoNoteFrameTime(VexoHandle* h, uint32_t now) {
  if (!h || !h->FrameTimeStart) return;
  const uint32_t d = now - h->FrameTimeStart;
  // Cleared so that only the first call after a decode closes the measurement. The two largest
  // times are kept: with 40 and 30 stored, a new 50 leaves 50 and 40, while a new 35 leaves 40 and
  // 35.
  h->FrameTimeStart = 0;
  const uint32_t frame = uint32_t(h->FrameNum);
  if (d > h->SlowestMs) {
    h->SecondSlowestMs = h->SlowestMs;
    h->SecondSlowestFrame = h->SlowestFrame;
    h->SlowestMs = d;
    h->SlowestFrame = frame;
  } else if (d > h->SecondSlowestMs) {
    h->SecondSlowestMs = d;
    h->SecondSlowestFrame = frame;
  }
}

// Returns 0 when the frame is decoded or was already decoded, and 1 when its data could not be
// read or does not hold together. A failure sets ReadFailed, which makes VexoShouldWait answer 0
// from then on while it stays set.
uint32_t VexoDecodeFrame(VexoHandle* h) {
  if (!h || h->LastDecodedFrame == h->FrameNum) return 0;
  if (h->Resync) {
    h->Resync = 0;
    if (h->SoundPlaying) {
      SoundOnOff(h, 0);
      SoundOnOff(h, 1);
    }
    // A zero ClockStart makes the end of this decode start the clock again from this frame.
    h->ClockStart = h->PauseOffset = h->ClockDebt = 0;
  }
  // After a pause the clock starts afresh at this frame.
  if (h->Paused) h->ClockStart = h->PauseOffset = h->ClockDebt = 0;

  h->SkipFrame = 0;
  // Stays set for the whole decode; every return below has to clear it again.
  h->Reader.CallerBusy = 1;
  const uint32_t t = ZELTimerRead();
  h->DecodeStartTime = t;
  const uint32_t len = h->HistoryLength;
  const bool rings = len && h->Histories[0];
  if (rings) {
    // The histories run backwards: the newest entry is at HistoryPos and the one n frames older at
    // (HistoryPos + n) % len, which is how VexoGetRunStats reads them. With len 8, position 0 is
    // followed by 7. The stored values are running totals, so a difference of two entries gives
    // the cost of the span.
    h->HistoryPos = h->HistoryPos == 0 || h->HistoryPos >= len ? len - 1 : h->HistoryPos - 1;
    const uint32_t at = h->HistoryPos;
    const uint32_t values[kVexoHistoryCount] = {t, h->AudioMs, h->VideoMs, h->BlitMs,
                                                h->Reader.ForegroundReadMs, h->Reader.IdleReadMs,
                                                h->Reader.BusyReadMs};
    for (uint32_t k = 0; k < kVexoHistoryCount; ++k)
      if (h->Histories[k]) h->Histories[k][at] = values[k];
  }
  if (h->PlayStartTime == 0) {
    if (rings) {
      // On the first frame the slot before it gets a made-up time one period earlier, so a
      // one-frame window shows the nominal length: 25 frames per second gives 40 ms.
      const uint32_t period = h->FileRate ? uint32_t(1000ull * h->FileRateDiv / h->FileRate) : 0;
      h->Histories[0][(h->HistoryPos + 1) % len] = t - period;
    }
    h->PlayStartTime = t;
    // Reading during the open is not counted.
    h->Reader.IdleReadMs = 0;
    h->Reader.BusyReadMs = 0;
  } else {
    FeedSound(h);
  }

  h->FrameTimeStart = t;
  if (h->Reader.ReadError) h->ReadFailed = 1;
  if (h->ReadFailed || !h->FrameData) {
    h->ReadFailed = 1;
    h->Reader.CallerBusy = 0;
    return 1;
  }

  // Sound packets, one per file track, each bounded by the frame.
  const uint8_t* p = h->FrameData;
  const uint8_t* const end = h->FrameData + h->FrameSize;
  bool soundLocked = false;
  bool overrun = false;
  for (uint32_t track = 0; track < h->TrackCount; ++track) {
    if (end - p < 4) {
      overrun = true;
      break;
    }
    const uint32_t size = Word(p);
    // Compared with the bytes left after the size word, which are known not to be negative here;
    // forming p + 4 + size first could point past the buffer.
    if (size > uint64_t(end - p) - 4) {
      overrun = true;
      break;
    }
    const int32_t slot = size ? OpenSlotOf(h, track) : -1;
    if (slot >= 0) {
      // Taken at the first packet that has an open slot and then held over the rest, so a frame
      // without sound to decode does not touch the mutex.
      if (!soundLocked) {
        LockMutex(h->SoundClient.Mutex);
        soundLocked = true;
      }
      DecodePacket(&h->SoundOutputs[slot], p + 4, p + 4 + size);
    }
    p += 4 + size;
  }
  if (soundLocked) UnlockMutex(h->SoundClient.Mutex);
  if (overrun) {
    // A frame whose packets run past its end is as good as a short read.
    h->ReadFailed = 1;
    h->Reader.CallerBusy = 0;
    return 1;
  }
  const uint32_t a = ZELTimerRead();

  if (h->VideoOn && h->Layout) {
    // After a skipped copy the skipped frame's marks stay for the next copy.
    if (!h->CopySkipped && h->ChangeMap) std::memset(h->ChangeMap, 0, h->BlockCount);
    VexoForegroundFill(h);
    // Frames count from 1 and the index from 0. The entry also carries the key bit, which the
    // picture decoder gets separately; p now stands just past the last sound packet.
    const uint32_t entry = h->FrameNum >= 1 && h->FrameIndex ? h->FrameIndex[h->FrameNum - 1] : 0;
    h->DecodeResult = VideoDecodeFrame(h->Layout, h->ChangeMap, h->BlocksAcross, p, end,
                                       entry & kVexoIndexKeyBit, h->Bundles, h->OpenFlags, h->HeaderFlags);
  }
  FeedSound(h);

  h->FramesDecoded += 1;
  // -1 marks the rectangles as not yet worked out for this frame; VexoGetDirtyRects does that on
  // demand.
  h->DirtyRectCount = -1;
  // Must follow the increment of FramesDecoded, since RestartClock takes one off to place the
  // start one frame back.
  if (h->ClockStart == 0) RestartClock(h, ZELTimerRead());
  const uint32_t e = ZELTimerRead();
  h->DecodeEndTime = e;
  h->AudioMs += a - t;
  h->VideoMs += e - a;
  h->Reader.CallerBusy = 0;
  h->LastDecodedFrame = h->PrevFrameNum = h->FrameNum;
  return 0;
}

void VexoAdvanceFrame(VexoHandle* h) {
  if (!h) return;
  h->SkipFrame = 0;
  bool restart = false;
  for (uint32_t k = 0; k < h->OpenTrackCount && h->SoundOutputs; ++k) {
    SoundTrackOutput* out = &h->SoundOutputs[k];
    if (out->RanDry) {
      out->RanDry = 0;
      // A ring that runs dry on frame 1 or beyond the track's FrameLimit does not cause a restart,
      // but its mark is cleared all the same.
      if (h->FrameNum > 1 && h->FrameNum <= out->FrameLimit) restart = true;
    }
  }
  if (restart) {
    h->SoundRestarts += 1;
    // Both mutexes stay held from stopping the sound until it is on again, so no other holder can
    // get in during the refill. The refill aims at 29/32 of the ring: with Usable 320000 it stops
    // at 290000.
    WaitForBoth(h->SoundClient.Mutex, h->Reader.IoClient.Mutex);
    SoundOnOff(h, 0);
    // Refill before sound resumes; a step that is busy or has nothing to
    // do ends the refill (a busy answer under our own lock would never change).
    if (!h->MemoryFrames && h->Reader.Ops.Fill)
      while (uint64_t{h->Reader.Fill} < uint64_t{h->Reader.Usable} * 29 / 32 && h->Reader.Ops.Fill(&h->Reader) > 0) {
      }
    h->ClockStart = h->ClockDebt = h->PauseOffset = 0;
    SoundOnOff(h, 1);
    UnlockMutex(h->SoundClient.Mutex);
    UnlockMutex(h->Reader.IoClient.Mutex);
  }
  h->Reader.CallerBusy = 1;
  FeedSound(h);
  BookBlitTime(h, ZELTimerRead());
  // The last frame, and a FrameNum below 1, lead to frame 1: with 100 frames, 99 goes to 100 and
  // 100 to 1.
  const uint32_t next = h->FrameNum >= 1 && uint32_t(h->FrameNum) < h->Frames ? uint32_t(h->FrameNum) + 1 : 1;
  // A key frame 1 reached by the loop is decoded again, so a one-frame file
  // keeps its pace and sound; a non-key frame is never decoded onto itself.
  if (next == 1 && h->FrameIndex && h->Frames && VexoIndexIsKey(h->FrameIndex[0])) h->LastDecodedFrame = 0;
  VexoLoadFrame(next, h);
  h->Reader.CallerBusy = 0;
}

// Returns 1 while the current frame should stay up and 0 when the caller may move on. Waiting time
// is also used to feed sound and, where useful, to read ahead.
uint32_t VexoShouldWait(VexoHandle* h) {
  if (!h || (h->FramesDecoded == 0 && !h->Paused) || h->ReadFailed) return 0;
  VexoStartClock(h);
  FeedSound(h);
  const uint32_t now = ZELTimerRead();
  BookBlitTime(h, now);
  VexoNoteFrameTime(h, now);

  const bool tracks = PacingTracks(h);
  // The clock decides only while sound plays or no track sets the pace. When paused, or when an
  // output is on but sound is not marked as playing, the answer is to wait.
  if (!h->Paused && (h->SoundPlaying || !tracks)) {
    if (h->FrameRate == 0) return 0;
    // Milliseconds from the clock's start at which the next frame is due: 3 frames at rate 30 and
    // divisor 1 give 3000 * 1 / 30 = 100. The speed scales this, with 0x10000 as the unit that
    // leaves it unchanged; a speed of 0 counts as that unit.
    uint64_t due = uint64_t(uint32_t((h->FramesDecoded - h->ClockStartFrame) * 1000u)) * h->FrameRateDiv / h->FrameRate;
    const uint32_t speed =
        h->SoundOutputs && h->SoundOutputs[0].Speed ? h->SoundOutputs[0].Speed : 0x10000u;
    due = due * speed / 65536;
    const uint32_t elapsed = now - h->ClockDebt - h->ClockStart;
    // The unsigned difference is read as signed, so a wrap of the timer does no harm and an early
    // frame gives a negative value.
    const int64_t late = int64_t(int32_t(elapsed)) - int64_t(int32_t(uint32_t(due)));
    if (late >= 0) {
      // Beyond the threshold, a picture without pacing sound forgets the delay by restarting the
      // clock. With sound the delay becomes a debt that moves the clock back and is paid off in
      // steps: 500 ms late at 25 frames per second gives steps of 20 ms, so about 25 frames.
      if (late > int64_t(int32_t(h->LateThreshold))) {
        if (!tracks) {
          RestartClock(h, now);
        } else {
          h->ClockDebt = uint32_t(late);
          h->ClockDebtStep = uint32_t(uint64_t(late) * h->FrameRateDiv / h->FrameRate);
        }
      }
      // Each frame let through pays one step; a remainder smaller than a step is dropped to 0,
      // because the unsigned debt must not wrap.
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
  // With a reading thread, half of the wanted amount is enough to leave the reading to it; without
  // one a step is tried on every wait.
  if (readingThread && h->Reader.Fill >= need / 2) return 1;
  TryFillStep(h);
  return 1;
}

int32_t VexoPause(VexoHandle* h, int32_t pause) {
  if (!h) return 0;
  const uint32_t now = ZELTimerRead();
  BookBlitTime(h, now);
  VexoNoteFrameTime(h, now);
  // PauseOffset keeps how far the clock had run, and only the change from running to paused sets
  // it, so pausing twice does not lose it. A clock started at 1000 and paused at 1400 keeps 400;
  // resuming at 9000 sets ClockStart to 8600.
  bool resume = false;
  if (pause && !h->Paused)
    h->PauseOffset = h->ClockStart ? now - h->ClockStart : 0;
  else if (!pause && h->Paused)
    resume = true;
  h->Paused = pause;
  LockMutex(h->SoundClient.Mutex);
  for (uint32_t k = 0; k < h->OpenTrackCount && h->SoundOutputs; ++k) {
    SoundTrackOutput* out = &h->SoundOutputs[k];
    if (out->Ops.Pause) out->Ops.Pause(out, pause);
  }
  UnlockMutex(h->SoundClient.Mutex);
  if (h->FramesDecoded) FeedSound(h);
  // The timer is read again here, so the time spent on the outputs and on feeding sound is not
  // charged to the clock.
  if (resume) h->ClockStart = ZELTimerRead() - h->PauseOffset;
  return h->Paused;
}

void VexoGetRunStats(uint32_t n, VexoHandle* h, VexoRunStats* s) {
  if (!h || !s) return;
  const uint32_t now = ZELTimerRead();
  BookBlitTime(h, now);
  VexoNoteFrameTime(h, now);
  std::memset(s, 0, sizeof *s);
  s->FrameNum = uint32_t(h->PrevFrameNum);
  s->FrameRate = h->FrameRate;
  s->FrameRateDiv = h->FrameRateDiv;
  s->Usable = h->Reader.Usable;
  s->Fill = h->Reader.Fill;
  const uint32_t len = h->HistoryLength;
  const uint32_t frame = h->FrameNum > 0 ? uint32_t(h->FrameNum) : 0;
  // 0 or too large a window means the longest the history can span, len - 1, because the newest
  // entry takes one slot. It is then cut to the frames passed: len 8 and n = 0 at frame 4 give 7,
  // then 3.
  if (n == 0 || n >= len) n = len ? len - 1 : 0;
  if (n > frame) n = frame ? frame - 1 : 0;
  if (n == 0) n = 1;
  s->WindowFrames = n;
  s->WindowMs = 1;
  if (len && h->HistoryPos < len) {
    const uint32_t at = h->HistoryPos;
    const uint32_t old = uint32_t((uint64_t{at} + n) % len);
    auto diff = [&](uint32_t k) { return h->Histories[k] ? h->Histories[k][at] - h->Histories[k][old] : 0u; };
    // At least 1, so the window length can serve as a divisor.
    s->WindowMs = std::max(1u, diff(0));
    s->AudioMs = diff(1);
    s->VideoMs = diff(2);
    s->BlitMs = diff(3);
    s->ForegroundReadMs = diff(4);
    s->IdleReadMs = diff(5);
    s->BusyReadMs = diff(6);
  }
  if (h->FrameIndex && frame >= n && frame <= h->Frames && h->FileRateDiv) {
    // Neighbouring index entries bound a frame, so frame == Frames reads the entry after the last
    // frame's. 30000 bytes over 3 frames at rate 30 and divisor 1 give 300000 bytes per second.
    const uint32_t bytes = h->FrameIndex[frame] - h->FrameIndex[frame - n];
    s->DataRate = uint32_t(uint64_t{bytes} * h->FileRate / (uint64_t{h->FileRateDiv} * n));
  }
}

void VexoGetSummary(VexoSummary* s, VexoHandle* h) {
  if (!s || !h) return;
  const uint32_t now = ZELTimerRead();
  BookBlitTime(h, now);
  VexoNoteFrameTime(h, now);
  std::memset(s, 0, sizeof *s);
  s->Width = h->Width;
  s->Height = h->Height;
  s->PlayingMs = now - h->PlayStartTime;
  s->FileRate = h->FileRate;
  s->FileRateDiv = h->FileRateDiv;
  s->FrameRate = h->FrameRate;
  s->FrameRateDiv = h->FrameRateDiv;
  s->OpenMs = h->OpenMs;
  s->Frames = h->Frames;
  s->FramesPlayed = h->FramesDecoded;
  s->FramesSkipped = 0;  // every frame is decoded; only copies are skipped
  s->SkippedBlits = uint32_t(h->SkippedBlits);
  s->SoundRestarts = h->SoundRestarts;
  s->BlitMs = h->BlitMs;
  s->ForegroundReadMs = h->Reader.ForegroundReadMs;
  s->VideoMs = h->VideoMs;
  s->AudioMs = h->AudioMs;
  s->IdleReadMs = h->Reader.IdleReadMs;
  s->BusyReadMs = h->Reader.BusyReadMs;
  // The added 1 keeps the division defined before any reading time has been counted.
  s->DeviceSpeed = uint32_t(uint64_t{h->Reader.BytesRead} * 1000 / (uint64_t{h->Reader.ReadMs} + 1));
  s->SlowestMs = h->SlowestMs;
  s->SecondSlowestMs = h->SecondSlowestMs;
  s->SlowestFrame = h->SlowestFrame;
  s->SecondSlowestFrame = h->SecondSlowestFrame;
  const uint32_t first = h->FrameIndex ? VexoIndexOffset(h->FrameIndex[0]) : 0;
  // What lies before the first frame is left out of the averages; sizes that do not fit together
  // give 0 instead of a wrapped difference.
  const uint64_t data = h->SizeLess8 > first ? h->SizeLess8 - first : 0;
  if (h->Frames && h->FileRateDiv) s->AverageDataRate = uint32_t(data * h->FileRate / (uint64_t{h->Frames} * h->FileRateDiv));
  if (h->Frames) s->AverageFrameSize = uint32_t(data / h->Frames);
  s->MemoryUsed = h->MemoryUsed;
  s->InputMemory = h->Reader.RingSize;
  s->PeakInputMemory = h->Reader.PeakFill;
  s->PeakDataRate = h->SecondBytes;
  s->PeakFrame = h->SecondFirstFrame + 1;
}

// Shrinks a rectangle to the changed 16-pixel blocks inside it, or returns 0 and leaves out
// untouched when there are none. The input must lie on multiples of 16, as the divisions drop the
// rest. Marks in columns 2 to 4 of row 1 give X 32, Y 16, width 48, height 16.
int32_t DirtyRectFit(VexoRect* out, const uint8_t* map, uint32_t across, const VexoRect* in) {
  const uint32_t bx = uint32_t(in->X) / 16, by = uint32_t(in->Y) / 16;
  const uint32_t bw = uint32_t(in->Width) / 16, bh = uint32_t(in->Height) / 16;
  auto rowHas = [&](uint32_t row) {
    const uint8_t* r = map + size_t{row} * across + bx;
    for (uint32_t c = 0; c < bw; ++c)
      if (r[c]) return true;
    return false;
  };
  uint32_t top = by, bottom = by + bh;
  while (top < by + bh && !rowHas(top)) ++top;
  if (top == by + bh) return 0;
  while (!rowHas(bottom - 1)) --bottom;
  // The edges start crossed, so the first mark found sets both. The upward scan for bottom needed
  // no bound, because row top is known to hold a mark.
  uint32_t left = bx + bw, right = bx;
  for (uint32_t row = top; row < bottom; ++row) {
    const uint8_t* r = map + size_t{row} * across;
    for (uint32_t c = bx; c < bx + bw; ++c)
      if (r[c]) {
        left = std::min(left, c);
        right = std::max(right, c + 1);
      }
  }
  out->X = int32_t(left * 16);
  out->Y = int32_t(top * 16);
  out->Width = int32_t((right - left) * 16);
  out->Height = int32_t((bottom - top) * 16);
  return 1;
}

namespace {
uint64_t Area(const VexoRect& r) { return uint64_t(uint32_t(r.Width)) * uint32_t(r.Height); }

// Fits part into half; an empty part gives an empty half.
void FitHalf(VexoRect* half, const uint8_t* map, uint32_t across, const VexoRect& part) {
  if (!DirtyRectFit(half, map, across, &part)) *half = {part.X, part.Y, 0, 0};
}
}  // namespace

// Tries a left/right and a top/bottom cut, fits both halves to the changes and returns the pixels
// saved by the better one. When it returns 0, a and b may be unset and must not be used.
uint32_t DirtyRectSplit(const VexoRect* r, VexoRect* a, VexoRect* b, const uint8_t* map, uint32_t across) {
  uint64_t saving = 0;
  const uint64_t area = Area(*r);
  if (r->Width >= 32) {
    // Rounded up to whole blocks: width 48 gives 24, then 32, so the halves are 32 and 16. Below
    // 32 there are not two blocks to part.
    const int32_t w2 = ((r->Width / 2) + 15) & ~15;
    FitHalf(a, map, across, {r->X, r->Y, w2, r->Height});
    FitHalf(b, map, across, {r->X + w2, r->Y, r->Width - w2, r->Height});
    saving = area - Area(*a) - Area(*b);
  }
  if (r->Height >= 32) {
    const int32_t h2 = ((r->Height / 2) + 15) & ~15;
    VexoRect ta, tb;
    FitHalf(&ta, map, across, {r->X, r->Y, r->Width, h2});
    FitHalf(&tb, map, across, {r->X, r->Y + h2, r->Width, r->Height - h2});
    const uint64_t s = area - Area(ta) - Area(tb);
    // On a tie the left/right cut stays.
    if (s > saving) {
      *a = ta;
      *b = tb;
      saving = s;
    }
  }
  return uint32_t(saving);
}

int32_t VexoGetDirtyRects(uint32_t flags, VexoHandle* h) {
  if (!h || (flags & VexoDirtyFlags::NoRects)) return 0;
  if (h->SkipFrame && !((flags | h->OpenFlags) & VexoDirtyFlags::EvenSkipped)) return 0;
  // The result is kept until the next decode, so BoundingOnly and the scaling of the last copy
  // take effect only on the first call that works it out.
  if (h->DirtyRectCount != -1) return h->DirtyRectCount;
  int32_t count = 0;
  VexoRect rects[kVexoMaxDirtyRects];
  if (h->ChangeMap && h->BlocksAcross) {
    // The change map covers whole blocks, so a natural width of 330 is taken as 336.
    const VexoRect whole = {0, 0, int32_t((h->NaturalWidth + 15) & ~15u), int32_t((h->NaturalHeight + 15) & ~15u)};
    count = DirtyRectFit(&rects[0], h->ChangeMap, h->BlocksAcross, &whole);
    if (count && !(flags & VexoDirtyFlags::BoundingOnly)) {
      VexoRect halfA[kVexoMaxDirtyRects], halfB[kVexoMaxDirtyRects];
      uint32_t saving[kVexoMaxDirtyRects];
      saving[0] = DirtyRectSplit(&rects[0], &halfA[0], &halfB[0], h->ChangeMap, h->BlocksAcross);
      // Splits the rectangle with the greatest saving each time: the first half takes its place,
      // the second goes to the end, and both get a new trial split. It ends when no split saves
      // anything or the array is full.
      while (count < int32_t(kVexoMaxDirtyRects)) {
        int32_t best = -1;
        for (int32_t i = 0; i < count; ++i)
          if (saving[i] > 0 && (best < 0 || saving[i] > saving[best])) best = i;
        if (best < 0) break;
        rects[best] = halfA[best];
        rects[count] = halfB[best];
        const int32_t added = count++;
        if (count == int32_t(kVexoMaxDirtyRects)) break;
        saving[best] = DirtyRectSplit(&rects[best], &halfA[best], &halfB[best], h->ChangeMap, h->BlocksAcross);
        saving[added] = DirtyRectSplit(&rects[added], &halfA[added], &halfB[added], h->ChangeMap, h->BlocksAcross);
      }
    }
  }
  // Top to bottom, left to right.
  std::stable_sort(rects, rects + count, [](const VexoRect& l, const VexoRect& r) {
    // Y weighs 65536, so X only decides between rectangles with the same top, as long as X stays
    // below that.
    return uint32_t(l.Y) * 65536u + uint32_t(l.X) < uint32_t(r.Y) * 65536u + uint32_t(r.X);
  });
  // The rectangles are in unscaled pixels up to here; modes 3, 4 and 5 double them across and
  // modes 1, 2, 4 and 5 down.
  uint32_t mode = (h->LastCopyFlags & VexoCopyFlags::ScalingMask) >> VexoCopyFlags::ScalingShift;
  for (int32_t i = 0; i < count; ++i) {
    VexoRect r = rects[i];
    if (mode == 3 || mode == 4 || mode == 5) {
      r.X *= 2;
      r.Width *= 2;
    }
    if (mode == 1 || mode == 2 || mode == 4 || mode == 5) {
      r.Y *= 2;
      r.Height *= 2;
    }
    const int32_t w = int32_t(h->Width), ht = int32_t(h->Height);
    // Rounding to blocks can reach past the picture: at width 330 a rectangle at X 320 with width
    // 16 is cut to 10.
    r.X = std::min(r.X, w);
    r.Y = std::min(r.Y, ht);
    r.Width = std::min(r.Width, w - r.X);
    r.Height = std::min(r.Height, ht - r.Y);
    h->DirtyRects[i] = r;
  }
  h->DirtyRectCount = count;
  return count;
}
