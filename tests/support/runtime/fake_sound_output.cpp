/*
 * Stands in for a sound device: FakeOpen installs the operations below in the output and adds a
 * FakeOut record to gFakes. Each operation finds its record through the index kept in
 * OutputPrivate, then logs the call or answers as the test set it up.
 */
#include "tests/support/runtime/fake_sound_output.h"

#include <algorithm>
#include <cstring>

// A deque, because adding a record at the end leaves references to earlier ones valid.
std::deque<FakeOut> gFakes;
int gRefuseOpens = 0;
uint32_t gNextBufferBytes = 4096;

FakeOut& Fake(SoundTrackOutput* out) {
  size_t k;
  std::memcpy(&k, out->OutputPrivate, sizeof k);
  return gFakes[k];
}

namespace {

int32_t FakeReady(SoundTrackOutput* out) {
  FakeOut& f = Fake(out);
  if (f.paused || !out->OutputOn || f.readyLeft <= 0) return 0;
  // Fires once, on a call that still answers ready, so the caller sees RanDry set while it has a
  // buffer to fill.
  if (f.dryAtNextReady) {
    f.dryAtNextReady = false;
    __atomic_store_n(&out->RanDry, 1, __ATOMIC_SEQ_CST);
  }
  --f.readyLeft;
  return 1;
}
int32_t FakeGetBuffer(SoundTrackOutput* out, void** address, uint32_t* size) {
  FakeOut& f = Fake(out);
  // The 0xEE fill makes bytes the caller never wrote show up in played.
  f.buffer.assign(f.bufferBytes, 0xEE);
  *address = f.buffer.data();
  *size = f.bufferBytes;
  return 1;
}
int32_t FakeSubmit(SoundTrackOutput* out, uint32_t bytes) {
  FakeOut& f = Fake(out);
  f.submits.push_back(bytes);
  f.played.insert(f.played.end(), f.buffer.begin(), f.buffer.begin() + std::min<size_t>(bytes, f.buffer.size()));
  return 1;
}
int32_t FakePause(SoundTrackOutput* out, int32_t pause) {
  FakeOut& f = Fake(out);
  ++f.pauses;
  f.paused = pause;
  return pause;
}
int32_t FakeOnOff(SoundTrackOutput* out, int32_t on) {
  FakeOut& f = Fake(out);
  ++f.onOffs;
  out->OutputOn = on ? f.onResult : 0;
  return out->OutputOn;
}
void FakeClose(SoundTrackOutput* out) { ++Fake(out).closes; }

}  // namespace

int32_t FakeOpen(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t flags,
                 VexoHandle*) {
  // Cleared before the refusal check, so a refused output is left all zero.
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  if (gRefuseOpens > 0) {
    --gRefuseOpens;
    return 0;
  }
  FakeOut f;
  f.rate = rate;
  f.bits = bits;
  f.channels = channels;
  f.openFlags = flags;
  f.bufferBytes = gNextBufferBytes;
  gFakes.push_back(f);
  const size_t k = gFakes.size() - 1;
  std::memcpy(out->OutputPrivate, &k, sizeof k);
  out->Ops.Ready = FakeReady;
  out->Ops.GetBuffer = FakeGetBuffer;
  out->Ops.Submit = FakeSubmit;
  out->Ops.Pause = FakePause;
  out->Ops.OnOff = FakeOnOff;
  out->Ops.Close = FakeClose;
  // An 8-bit track takes twice the buffer size per feed: 4096 gives 8192.
  out->FeedUnit = f.bufferBytes * (bits == 8 ? 2 : 1);
  out->OutputOn = 1;
  return 1;
}

SoundTrackOpen FakeDriver(void*) { return FakeOpen; }
