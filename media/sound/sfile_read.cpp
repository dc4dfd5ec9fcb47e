// Reading the sound: the read buffer filled by the kind's reader (never
// beyond the remaining count, the start skip dropped from what comes
// first), source frames taken as 16-bit pairs, and the conversion to the
// output rate (the mean of the source frames when lowering it, linear
// steps in 1/1024 units when raising it), channels and sample size.
// Also SFileGet, SFileReset and SFileClose.
#include <cstdio>
#include <cstring>

#include "base/vexo_memory.h"
#include "media/sound/sfile_internal.h"

namespace {

uint32_t Held(const SFileHandle* h) { return uint32_t(h->bufferEnd - h->readPos); }

// Drops what is left of the start skip from n bytes just read at dst;
// returns the bytes kept (moved to dst).
uint32_t DropStart(SFileHandle* h, uint8_t* dst, uint32_t n) {
  if (!h->startSkip || !n) return n;
  const uint32_t drop = h->startSkip < n ? uint32_t(h->startSkip) : n;
  h->startSkip -= drop;
  std::memmove(dst, dst + drop, n - drop);
  return n - drop;
}

// One read of the kind's reader into dst (capacity bytes free).
uint32_t ReadSome(SFileHandle* h, uint8_t* dst, uint32_t capacity) {
  if (!h->reader) {
    h->inputEnded = 1;
    return 0;
  }
  return h->reader->ops->read(h->reader, dst, capacity);
}

// A reader's piece (a Plenker frame's sound) may be more than the buffer
// was sized for: it grows to hold the piece whole, up to a bound.
constexpr uint32_t kMostBufferBytes = 64u << 20;
void MakeRoom(SFileHandle* h, uint32_t need) {
  const uint32_t held = Held(h);
  if (need <= h->blockBytes - held || need > kMostBufferBytes - held) return;
  auto* bigger = static_cast<uint8_t*>(MemAllocAligned(held + need));
  if (!bigger) return;
  std::memcpy(bigger, h->readPos, held);
  MemFreeAligned(h->bufferStart);
  h->bufferStart = h->readPos = bigger;
  h->bufferEnd = bigger + held;
  h->blockBytes = held + need;
}

// Tops the buffer up until it holds a source frame or the input ends.
void Fill(SFileHandle* h) {
  const uint32_t held = Held(h);
  std::memmove(h->bufferStart, h->readPos, held);
  h->readPos = h->bufferStart;
  h->bufferEnd = h->bufferStart + held;
  while (Held(h) < h->sourceFrameBytes && h->remaining > 0 && !h->inputEnded) {
    if (h->reader && h->reader->ops->roomNeeded) MakeRoom(h, h->reader->ops->roomNeeded(h->reader));
    const uint32_t free = h->blockBytes - uint32_t(h->bufferEnd - h->bufferStart);
    const uint32_t got = ReadSome(h, h->bufferEnd, free);
    h->bufferEnd += got;
    h->remaining -= got;
  }
  if (h->inputEnded) h->remaining = 0;
}

int32_t Sample(const uint8_t* p, bool sixteen) {
  return sixteen ? int32_t(int16_t(uint16_t(p[0] | p[1] << 8))) : (int32_t(p[0]) - 128) * 256;
}

// The next source frame as 16-bit values; false at the end of the input.
bool FetchFrame(SFileHandle* h, int32_t* frame) {
  if (h->atEnd) return false;
  if (Held(h) < h->sourceFrameBytes) Fill(h);
  if (Held(h) < h->sourceFrameBytes) {
    h->atEnd = 1;
    return false;
  }
  const bool sixteen = h->sourceBits == 16;
  frame[0] = Sample(h->readPos, sixteen);
  frame[1] = h->sourceChannels == 2 ? Sample(h->readPos + (sixteen ? 2 : 1), sixteen) : frame[0];
  h->readPos += h->sourceFrameBytes;
  ++h->sourceFramesFetched;
  return true;
}

void Store(const SFileHandle* h, const int32_t* frame, uint8_t* out) {
  int32_t values[2] = {frame[0], frame[1]};
  if (h->outChannels == 1 && values[0] != values[1]) values[0] = (values[0] + values[1]) / 2;
  for (uint32_t c = 0; c < h->outChannels; ++c) {
    const int32_t v = values[h->outChannels == 1 ? 0 : c];
    if (h->outBits == 16) {
      out[2 * c] = uint8_t(v);
      out[2 * c + 1] = uint8_t(uint32_t(v) >> 8);
    } else {
      out[c] = uint8_t(v / 256 + 128);
    }
  }
}

// Rate lowered: the mean of the source frames whose position, scaled to
// the output rate, falls on this output frame.
bool MakeLowered(SFileHandle* h, int32_t* frame) {
  int64_t sum[2] = {0, 0};
  uint32_t count = 0;
  int32_t f[2];
  for (;;) {
    if (!FetchFrame(h, f)) break;
    sum[0] += f[0];
    sum[1] += f[1];
    ++count;
    h->rateFraction += h->outRate;
    if (h->rateFraction >= h->sourceRate) {
      h->rateFraction -= h->sourceRate;
      break;
    }
  }
  if (!count) return false;
  frame[0] = int32_t(sum[0] / int64_t(count));
  frame[1] = int32_t(sum[1] / int64_t(count));
  return true;
}

// Output frames from the source frame that was just taken to the next one.
uint64_t Advance(SFileHandle* h) {
  const uint32_t whole = h->outRate / h->sourceRate;
  h->rateFraction += h->outRate % h->sourceRate;
  uint64_t step = whole;
  if (h->rateFraction >= h->sourceRate) {
    h->rateFraction -= h->sourceRate;
    ++step;
  }
  return step;
}

// Rate raised: every source frame lands on its own output frame; between
// two of them the values move in equal steps.
bool MakeRaised(SFileHandle* h, int32_t* frame) {
  if (h->outputFramesMade == 0 && !h->haveNext) {
    int32_t first[2];
    if (!FetchFrame(h, first)) return false;
    h->nextLeft = first[0];
    h->nextRight = first[1];
    h->haveNext = 1;
    h->nextPosition = 0;
  }
  if (h->outputFramesMade == h->nextPosition) {
    if (!h->haveNext) return false;
    frame[0] = h->nextLeft;
    frame[1] = h->nextRight;
    h->value[0] = frame[0] * 1024;
    h->value[1] = frame[1] * 1024;
    int32_t next[2];
    const uint64_t gap = Advance(h);
    if (FetchFrame(h, next)) {
      h->step[0] = (next[0] - frame[0]) * 1024 / int32_t(gap);
      h->step[1] = (next[1] - frame[1]) * 1024 / int32_t(gap);
      h->nextLeft = next[0];
      h->nextRight = next[1];
      h->nextPosition += gap;
    } else {
      // The last frame: the next output call ends.
      h->haveNext = 0;
      h->nextPosition = h->outputFramesMade + 1;
    }
    return true;
  }
  h->value[0] += h->step[0];
  h->value[1] += h->step[1];
  frame[0] = h->value[0] / 1024;
  frame[1] = h->value[1] / 1024;
  return true;
}

}  // namespace

uint32_t SFileReadRoom(const SFileHandle* h, uint32_t capacity) {
  return h->remaining < capacity ? uint32_t(h->remaining) : capacity;
}

uint32_t SFileKeep(SFileHandle* h, uint8_t* dst, uint32_t n, uint32_t capacity) {
  const uint32_t room = SFileReadRoom(h, capacity);
  const uint32_t kept = DropStart(h, dst, n);
  return kept < room ? kept : room;
}

void* SFileAllocState(size_t bytes) { return MemAllocAligned(uint32_t(bytes)); }
void SFileFreeState(void* state) { MemFreeAligned(state); }

void SFileCloseReader(SFileReaderState* s) {
  if (!s) return;
  s->ops->close(s);
  SFileFreeState(s);
}

void SFileRestartConversion(SFileHandle* h) {
  h->readPos = h->bufferStart;
  h->bufferEnd = h->bufferStart;
  h->outputFramesMade = 0;
  h->sourceFramesFetched = 0;
  h->nextPosition = 0;
  h->rateFraction = 0;
  h->haveNext = 0;
  h->inputEnded = 0;
  h->value[0] = h->value[1] = h->step[0] = h->step[1] = 0;
}

uint32_t SFileConvert(SFileHandle* h, uint8_t* out, uint32_t frames) {
  uint32_t made = 0;
  int32_t frame[2];
  while (made < frames) {
    bool ok;
    if (h->outRate == h->sourceRate) ok = FetchFrame(h, frame);
    else if (h->outRate < h->sourceRate) ok = MakeLowered(h, frame);
    else ok = MakeRaised(h, frame);
    if (!ok) break;
    Store(h, frame, out + size_t(made) * h->outFrameBytes);
    ++made;
    ++h->outputFramesMade;
  }
  return made;
}

void SFileRelease(SFileHandle* h) {
  if (!h) return;
  SFileCloseReader(h->reader);
  MemFreeAligned(h->bufferStart);
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  MemFreeAligned(h);
}

extern "C" uint32_t ZEL_STDCALL SFileGet(SFileHandle* h, void* buffer, uint32_t bytes) {
  if (!h || !buffer || !h->outFrameBytes) return 0;
  if (h->callback) {
    const uint64_t taken = h->total - (h->remaining < h->total ? h->remaining : h->total);
    const int32_t percent = h->total ? int32_t(taken * 100 / h->total) : 100;
    char text[64];
    std::snprintf(text, sizeof text, "Processing sound data (%i%%)...", percent);
    SFileReport(h->callback, h->calls == 0 ? GFileMessage::FirstLine : GFileMessage::Progress, text);
  }
  ++h->calls;
  const uint32_t frames = bytes / h->outFrameBytes;
  if (h->reader && h->reader->ops->deliversOutput)
    return h->reader->ops->read(h->reader, static_cast<uint8_t*>(buffer), frames * h->outFrameBytes);
  return SFileConvert(h, static_cast<uint8_t*>(buffer), frames) * h->outFrameBytes;
}

extern "C" void ZEL_STDCALL SFileReset(SFileHandle* h) {
  if (!h) return;
  if (h->reader && !h->reader->ops->reset(h->reader)) {
    // The reader can't go back: the input stays at its end.
    SFileRestartConversion(h);
    h->remaining = 0;
    h->atEnd = 1;
    return;
  }
  SFileRestartConversion(h);
  h->remaining = h->total;
  h->startSkip = h->startSkipSaved;
  h->atEnd = h->total == 0 ? 1 : 0;
  h->calls = 0;
}

extern "C" void ZEL_STDCALL SFileClose(SFileHandle* h) { SFileRelease(h); }
