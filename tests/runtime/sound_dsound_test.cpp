// The DirectSound output when its play cursor gets past everything queued
// in one step (a short pre-fill on a device whose cursor starts with a long
// step, a feeder held up while little was queued) and at the end of the
// sound: it must report running dry and write ahead of the cursor again,
// not just behind it, where the sound would be heard a buffer's lap late.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/sound_dsound.h"
#include "runtime/sound_dsound_test_seams.h"
#include "runtime/vexo_handle.h"

namespace {

constexpr uint8_t kTone = 0x55;

// One secondary buffer whose cursor moves with the clock; Play from stopped
// hands `FirstStep` bytes to the device at once, as a mixer that fills its
// own buffer first does.
struct StepDevice {
  std::vector<uint8_t> Mem;
  double Play = 0;  // bytes since position 0, unwrapped
  bool Playing = false, Locked = false;
  uint32_t Now = 1000, BytesPerSecond = 0, FirstStep = 0;
  uint64_t Heard = 0;  // tone bytes played

  void Pass(double bytes) {
    const double from = Play;
    Play += bytes;
    for (uint64_t k = uint64_t(from); k < uint64_t(Play); ++k)
      if (Mem[k % Mem.size()] == kTone) ++Heard;
  }
  void Advance(uint32_t ms) {
    Now += ms;
    if (Playing) Pass(double(BytesPerSecond) * ms / 1000.0);
  }
};
StepDevice* Dev;

int32_t Load() { return 1; }
void* Create() { return Dev; }
void ReleaseObject(void*) {}
void* Owner() { return nullptr; }
int32_t Priority(void*, void*) { return 0; }
void* Primary(void*, const DSoundFormat*) { return nullptr; }
void* Secondary(void*, const DSoundFormat* f, uint32_t bytes) {
  Dev->Mem.assign(bytes, 0x33);
  Dev->BytesPerSecond = f->Rate * f->Bits / 8 * f->Channels;
  return Dev;
}
void ReleaseBuffer(void*) { Dev->Playing = false; }
int32_t Lock(void*, uint32_t pos, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2) {
  const uint32_t size = uint32_t(Dev->Mem.size());
  if (Dev->Locked || bytes == 0 || bytes > size || pos >= size) return kDSoundFailed;
  Dev->Locked = true;
  *p1 = Dev->Mem.data() + pos;
  *n1 = std::min(bytes, size - pos);
  *n2 = bytes - *n1;
  *p2 = *n2 ? Dev->Mem.data() : nullptr;
  return kDSoundOk;
}
void Unlock(void*, void*, uint32_t, void*, uint32_t) { Dev->Locked = false; }
int32_t Restore(void*) { return kDSoundOk; }
int32_t Play(void*) {
  if (!Dev->Playing) {
    Dev->Playing = true;
    Dev->Pass(Dev->FirstStep);
  }
  return kDSoundOk;
}
void Stop(void*) { Dev->Playing = false; }
int32_t IsPlaying(void*) { return Dev->Playing; }
int32_t Cursors(void*, uint32_t* play, uint32_t* write) {
  const uint64_t p = uint64_t(Dev->Play) / 4 * 4;
  *play = uint32_t(p % Dev->Mem.size());
  *write = uint32_t((p + (Dev->Playing ? Dev->BytesPerSecond / 100 : 0)) % Dev->Mem.size());
  return 1;
}
void SetPosition(void*, uint32_t pos) { Dev->Play = pos; }
void Frequency(void*, uint32_t) {}
void Pan(void*, int32_t) {}
void Volume(void*, int32_t) {}
uint32_t Now() { return Dev->Now; }
void SleepMs(uint32_t ms) { Dev->Advance(ms ? ms : 1); }

const DSoundDeviceOps kStepDevice = {Load,    Create,      ReleaseObject, Owner,     Priority, Primary,   Secondary,
                                     ReleaseBuffer, Lock,  Unlock,        Restore,   Play,     Stop,      IsPlaying,
                                     Cursors, SetPosition, Frequency,     Pan,       Volume,   Now,       SleepMs};

class SoundOutDirectSoundOverrun : public ::testing::Test {
 protected:
  SoundOutDirectSoundOverrun() {
    Dev = &dev;
    DSoundResetForTest();
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
  }
  ~SoundOutDirectSoundOverrun() override {
    if (out.Ops.Close) out.Ops.Close(&out);
    DSoundResetForTest();
  }
  bool Open(VexoHandle* handle) {
    return DSoundDriverEntryOn(&kStepDevice, nullptr) && DSoundTrackOpenOn(&out, 22050, 16, 2, 0, handle);
  }
  // Writes tone into what the output offers, up to `bytes`.
  uint32_t Feed(uint32_t bytes) {
    uint32_t sent = 0;
    while (sent < bytes && out.Ops.Ready(&out)) {
      void* at;
      uint32_t size;
      if (!out.Ops.GetBuffer(&out, &at, &size)) break;
      const uint32_t n = std::min(size, bytes - sent) & ~3u;
      std::memset(at, kTone, n);
      out.Ops.Submit(&out, n);
      sent += n;
      if (n == 0) break;
    }
    return sent;
  }
  StepDevice dev;
  SoundTrackOutput out;
};

TEST_F(SoundOutDirectSoundOverrun, ACursorStartingPastAShortPrefillIsRanDry) {
  dev.FirstStep = 88200 * 60 / 1000;  // 60 ms: past the 50 ms chunk
  ASSERT_TRUE(Open(nullptr));
  DSoundTrackState* s = DSoundState(&out);
  ASSERT_EQ(Feed(s->ChunkBytes), s->ChunkBytes);
  ASSERT_EQ(s->Started, 1);
  dev.Advance(5);
  ASSERT_EQ(out.Ops.Ready(&out), 1);
  EXPECT_EQ(out.RanDry, 1);
  // The next sound goes just ahead of the cursor, not just behind it.
  const uint32_t ahead = (s->Write + s->BufferBytes - s->LastPlayCursor) % s->BufferBytes;
  EXPECT_LT(ahead, 3 * s->ChunkBytes);
}

TEST_F(SoundOutDirectSoundOverrun, ACursorStepPastTheQueueIsRanDry) {
  VexoHandle h;
  std::memset(static_cast<void*>(&h), 0, sizeof(h));
  h.Frames = 100;
  h.FrameRate = 25;
  h.FrameRateDiv = 1;
  ASSERT_TRUE(Open(&h));
  DSoundTrackState* s = DSoundState(&out);
  ASSERT_EQ(Feed(0xFFFFFFFF), s->BufferBytes);
  // 500 ms played and polled: 100 ms queued, under the 90% rule's reach.
  for (int t = 0; t < 100; ++t) {
    dev.Advance(5);
    out.Ops.Ready(&out);
  }
  ASSERT_EQ(out.RanDry, 0);
  // Held up for 150 ms (not yet the 540 ms of a stale reading).
  dev.Advance(150);
  ASSERT_EQ(out.Ops.Ready(&out), 1);
  EXPECT_EQ(out.RanDry, 1);
  const uint32_t ahead = (s->Write + s->BufferBytes - s->LastPlayCursor) % s->BufferBytes;
  EXPECT_LT(ahead, 3 * s->ChunkBytes);
}

TEST_F(SoundOutDirectSoundOverrun, TheEndOfTheSoundIsRanDryAndAllOfItIsPlayedOnce) {
  VexoHandle h;
  std::memset(static_cast<void*>(&h), 0, sizeof(h));
  h.Frames = 100;
  h.FrameRate = 25;
  h.FrameRateDiv = 1;
  ASSERT_TRUE(Open(&h));
  DSoundTrackState* s = DSoundState(&out);
  ASSERT_EQ(Feed(0xFFFFFFFF), s->BufferBytes);
  uint64_t fed = s->BufferBytes;
  // Fed for half a second, then polled for 1.5 s more without any sound.
  for (int t = 0; t < 400; ++t) {
    dev.Advance(5);
    out.Ops.Ready(&out);
    if (t < 100) fed += Feed(0xFFFFFFFF);
  }
  EXPECT_EQ(out.RanDry, 1);
  // Nothing played twice; the repair may cut the last 50 ms or so.
  EXPECT_LE(dev.Heard, fed);
  EXPECT_GE(dev.Heard + 88200 * 60 / 1000, fed);
}

}  // namespace
