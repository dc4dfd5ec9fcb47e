// The decoder's timing statistics: the slowest frames, the per-frame
// history rings behind the run statistics, and the closing summary.
#include <algorithm>
#include <cstring>

#include "include/zel_common.h"
#include "runtime/vexo_decode.h"

void VexoBookBlitTime(VexoHandle* h, uint32_t now) {
  // A nonzero end time marks a decode whose following time is not booked yet. Clearing it lets
  // several callers ask in turn while the time is added once.
  if (h->DecodeEndTime) {
    h->BlitMs += now - h->DecodeEndTime;
    h->DecodeEndTime = 0;
  }
}

void VexoBookDecodeStart(VexoHandle* h, uint32_t t) {
  const uint32_t len = h->HistoryLength;
  if (!len || !h->Histories[0]) return;
  // The rings are written backwards, so older rows lie at higher positions. With 8 rows, position
  // 0 steps to 7 and then to 6.
  h->HistoryPos = h->HistoryPos == 0 || h->HistoryPos >= len ? len - 1 : h->HistoryPos - 1;
  const uint32_t at = h->HistoryPos;
  // These are running totals as they stand when a decode starts, so subtracting two rows gives the
  // time spent between them. VexoGetRunStats reads the rings by this order.
  const uint32_t values[kVexoHistoryCount] = {t, h->AudioMs, h->VideoMs, h->BlitMs,
                                              h->Reader.ForegroundReadMs, h->Reader.IdleReadMs,
                                              h->Reader.BusyReadMs};
  for (uint32_t k = 0; k < kVexoHistoryCount; ++k)
    if (h->Histories[k]) h->Histories[k][at] = values[k];
  // Before the first decode the row behind it holds one frame period ago,
  // so the first window is one frame long.
  if (h->PlayStartTime == 0) {
    // At 25 frames per second the period is 40 ms; a file rate of 0 gives 0 instead of a division
    // by zero.
    const uint32_t period = h->FileRate ? uint32_t(1000ull * h->FileRateDiv / h->FileRate) : 0;
    h->Histories[0][(h->HistoryPos + 1) % len] = t - period;
  }
}

void VexoNoteFrameTime(VexoHandle* h, uint32_t now) {
  // The start time is cleared once used, so the first call after a decode ends the frame's time
  // and later calls add nothing.
  if (!h || !h->FrameTimeStart) return;
  const uint32_t d = now - h->FrameTimeStart;
  h->FrameTimeStart = 0;
  const uint32_t frame = uint32_t(h->FrameNum);
  // The old slowest moves down before it is replaced. Times of 30, 50 and 40 ms leave 50 as
  // slowest and 40 as second; an equal time keeps the earlier frame.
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

// Reports the last n frames by subtracting the history row n decodes back from the newest one.
// Pending blit and frame time is booked first.
void VexoGetRunStats(uint32_t n, VexoHandle* h, VexoRunStats* s) {
  if (!h || !s) return;
  const uint32_t now = ZELTimerRead();
  VexoBookBlitTime(h, now);
  VexoNoteFrameTime(h, now);
  std::memset(s, 0, sizeof *s);
  s->FrameNum = uint32_t(h->PrevFrameNum);
  s->FrameRate = h->FrameRate;
  s->FrameRateDiv = h->FrameRateDiv;
  s->Usable = h->Reader.Usable;
  s->Fill = h->Reader.Fill;
  const uint32_t len = h->HistoryLength;
  const uint32_t frame = h->FrameNum > 0 ? uint32_t(h->FrameNum) : 0;
  // Zero or too large a window means the longest the rings can hold: a ring of len rows spans len
  // - 1 frames.
  if (n == 0 || n >= len) n = len ? len - 1 : 0;
  if (n > frame) n = frame ? frame - 1 : 0;
  if (n == 0) n = 1;
  s->WindowFrames = n;
  s->WindowMs = 1;
  if (len && h->HistoryPos < len) {
    const uint32_t at = h->HistoryPos;
    // Older rows lie ahead of the newest, so the lookup wraps forward: with 8 rows, position 6 and
    // a window of 3 it reads row 1.
    const uint32_t old = uint32_t((uint64_t{at} + n) % len);
    auto diff = [&](uint32_t k) { return h->Histories[k] ? h->Histories[k][at] - h->Histories[k][old] : 0u; };
    // At least 1 ms, so the window can be used as a divisor.
    s->WindowMs = std::max(1u, diff(0));
    s->AudioMs = diff(1);
    s->VideoMs = diff(2);
    s->BlitMs = diff(3);
    s->ForegroundReadMs = diff(4);
    s->IdleReadMs = diff(5);
    s->BusyReadMs = diff(6);
  }
  if (h->FrameIndex && frame >= n && frame <= h->Frames && h->FileRateDiv) {
    const uint32_t bytes = h->FrameIndex[frame] - h->FrameIndex[frame - n];
    // Bytes per second at the file's own rate: 300000 bytes over 30 frames at 25 frames per second
    // give 250000.
    s->DataRate = uint32_t(uint64_t{bytes} * h->FileRate / (uint64_t{h->FileRateDiv} * n));
  }
}

void VexoGetSummary(VexoSummary* s, VexoHandle* h) {
  if (!s || !h) return;
  // Open intervals are closed before the totals are copied, so the last frame's time is in them.
  const uint32_t now = ZELTimerRead();
  VexoBookBlitTime(h, now);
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
  // The added 1 keeps the divisor above zero when no reading time was measured; the product is
  // formed in 64 bits.
  s->DeviceSpeed = uint32_t(uint64_t{h->Reader.BytesRead} * 1000 / (uint64_t{h->Reader.ReadMs} + 1));
  s->SlowestMs = h->SlowestMs;
  s->SecondSlowestMs = h->SecondSlowestMs;
  s->SlowestFrame = h->SlowestFrame;
  s->SecondSlowestFrame = h->SecondSlowestFrame;
  const uint32_t first = h->FrameIndex ? VexoIndexOffset(h->FrameIndex[0]) : 0;
  // Bytes ahead of the first frame are left out, and a size that does not reach past them gives 0
  // instead of wrapping.
  const uint64_t data = h->SizeLess8 > first ? h->SizeLess8 - first : 0;
  if (h->Frames && h->FileRateDiv) s->AverageDataRate = uint32_t(data * h->FileRate / (uint64_t{h->Frames} * h->FileRateDiv));
  if (h->Frames) s->AverageFrameSize = uint32_t(data / h->Frames);
  s->MemoryUsed = h->MemoryUsed;
  s->InputMemory = h->Reader.RingSize;
  s->PeakInputMemory = h->Reader.PeakFill;
  s->PeakDataRate = h->SecondBytes;
  s->PeakFrame = h->SecondFirstFrame + 1;
}
