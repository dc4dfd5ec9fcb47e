// The frame step: decoding the current frame's sound packets and planes,
// stepping to the next frame, and the caller's share of the reading.
#include <algorithm>
#include <cstring>

#include "include/zel_common.h"
#include "runtime/plane_decoder.h"
#include "runtime/service_thread.h"
#include "runtime/sound_track_feed.h"
#include "runtime/vexo_decode.h"

namespace {
namespace F = VexoOpenFlags;
}  // namespace

void VexoForegroundFill(VexoHandle* h) {
  if (!h || h->MemoryFrames || h->Reader.FillBusy || !h->Reader.Ops.Fill) return;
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

uint32_t VexoDecodeFrame(VexoHandle* h) {
  if (!h || h->LastDecodedFrame == h->FrameNum) return 0;
  if (h->Resync) {
    h->Resync = 0;
    if (h->SoundPlaying) {
      VexoDecoderSwitchSound(h, 0);
      VexoDecoderSwitchSound(h, 1);
    }
    h->ClockStart = h->PauseOffset = h->ClockDebt = 0;
  }
  // After a pause the clock starts afresh at this frame.
  if (h->Paused) h->ClockStart = h->PauseOffset = h->ClockDebt = 0;

  h->SkipFrame = 0;
  h->Reader.CallerBusy = 1;
  const uint32_t t = ZELTimerRead();
  h->DecodeStartTime = t;
  const bool first = h->PlayStartTime == 0;
  // Reading during the open is not counted. The counters start afresh
  // before the first history row is written: a row holding the open's
  // reading would make every window that reaches back to it negative.
  if (first) {
    h->Reader.IdleReadMs = 0;
    h->Reader.BusyReadMs = 0;
  }
  VexoBookDecodeStart(h, t);
  if (first)
    h->PlayStartTime = t;
  else
    VexoDecoderFeed(h);

  h->FrameTimeStart = t;
  if (h->Reader.ReadError) h->ReadFailed = 1;
  if (h->ReadFailed || !h->FrameData) {
    h->ReadFailed = 1;
    h->Reader.CallerBusy = 0;
    return 1;
  }

  const uint8_t* p = h->FrameData;
  const uint8_t* const end = h->FrameData + h->FrameSize;
  const bool soundAhead = h->SoundAheadFrame == h->FrameNum;
  h->SoundAheadFrame = 0;
  if (!VexoDecodeSoundPackets(h, &p, end, !soundAhead)) {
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
    const uint32_t entry = h->FrameNum >= 1 && h->FrameIndex ? h->FrameIndex[h->FrameNum - 1] : 0;
    h->DecodeResult = VideoDecodeFrame(h->Layout, h->ChangeMap, h->BlocksAcross, p, end,
                                       entry & kVexoIndexKeyBit, h->Bundles, h->OpenFlags, h->HeaderFlags);
  }
  VexoDecoderFeed(h);

  h->FramesDecoded += 1;
  h->DirtyRectCount = -1;
  if (h->ClockStart == 0) VexoRestartClock(h, ZELTimerRead());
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
  bool skipped = false, restart = false;
  for (uint32_t k = 0; k < h->OpenTrackCount && h->SoundOutputs; ++k) {
    SoundTrackOutput* out = &h->SoundOutputs[k];
    // The output sets the flag from the sound thread.
    if (!__atomic_exchange_n(&out->RanDry, 0, __ATOMIC_SEQ_CST) || !VexoDryIsASkip(h, out)) continue;
    skipped = true;
    restart = restart || VexoRestartsWhenDry(h, out);
  }
  if (skipped) h->SoundRestarts += 1;
  if (restart) {
    WaitForBoth(h->SoundClient.Mutex, h->Reader.IoClient.Mutex);
    // The rings keep what the feeding held back since the sound ran dry;
    // silence goes ahead of it up to the pre-roll.
    VexoDecoderSwitchSound(h, kVexoSoundOffKeepingQueue);
    // Refill before sound resumes; a step that is busy or has nothing to
    // do ends the refill (a busy answer under our own lock would never change).
    if (!h->MemoryFrames && h->Reader.Ops.Fill)
      while (uint64_t{h->Reader.Fill} < uint64_t{h->Reader.Usable} * 29 / 32 && h->Reader.Ops.Fill(&h->Reader) > 0) {
      }
    h->ClockStart = h->ClockDebt = h->PauseOffset = 0;
    VexoDecoderSwitchSound(h, kVexoSoundOn);
    VexoUnlockIfAny(h->SoundClient.Mutex);
    VexoUnlockIfAny(h->Reader.IoClient.Mutex);
  }
  h->Reader.CallerBusy = 1;
  VexoDecoderFeed(h);
  VexoBookBlitTime(h, ZELTimerRead());
  const uint32_t next = h->FrameNum >= 1 && uint32_t(h->FrameNum) < h->Frames ? uint32_t(h->FrameNum) + 1 : 1;
  // A key frame 1 reached by the loop is decoded again, so a one-frame file
  // keeps its pace and sound; a non-key frame is never decoded onto itself.
  if (next == 1 && h->FrameIndex && h->Frames && VexoIndexIsKey(h->FrameIndex[0])) h->LastDecodedFrame = 0;
  VexoLoadFrame(next, h);
  VexoDecodeSoundAhead(h);
  h->Reader.CallerBusy = 0;
}
