#include "runtime/sound_dsound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/sound_dsound_test_seams.h"
#include "runtime/sound_output_length.h"
#include "runtime/vexo_handle.h"

static_assert(sizeof(DSoundTrackState) <= kSoundOutputPrivateBytes, "DirectSound state too large");

void* const kDSoundNoObject = reinterpret_cast<void*>(~uintptr_t{0});
DSoundProcessState DSoundShared = {nullptr, kDSoundNoObject, 0, 0, 0, 0, 0, nullptr, nullptr, 0};

namespace {

// Every wait runs under the handle's sound lock, which the player's thread
// also takes without a time-out: none may last long.
constexpr uint32_t kLostRetries = 10;       // 10 ms apart
constexpr uint32_t kCursorRounds = 20;
constexpr uint32_t kStopWaitMs = 250;
constexpr uint32_t kStartWaitMs = 250;
constexpr uint32_t kCursorCacheMs = 12;
constexpr uint32_t kWriteMargin = 1024;

DSoundProcessState& G = DSoundShared;

uint32_t Ahead(uint32_t to, uint32_t from, uint32_t size) { return (to + size - from) % size; }

// The object is kept for the process; the last use of an owned one releases
// it, and the primary buffer that belongs to it goes first.
void ReleaseUse() {
  if (G.Uses == 0) return;
  if (--G.Uses > 0 || !G.Owned) return;
  if (G.Primary) {
    G.Device->ReleaseBuffer(G.Primary);
    G.Primary = nullptr;
  }
  G.PrimaryPending = 0;
  if (G.Object != kDSoundNoObject) G.Device->ReleaseObject(G.Object);
  G.Object = kDSoundNoObject;
}

void* OwnerWindow() {
  if (!G.OwnerWindowFound) {
    G.OwnerWindow = G.Device->FindOwnerWindow ? G.Device->FindOwnerWindow() : nullptr;
    G.OwnerWindowFound = 1;
  }
  return G.OwnerWindow;
}

int32_t Acquire() {
  if (G.Uses++ > 0) return 1;
  if (G.Owned) {
    void* object = G.Device->CreateObject();
    if (!object) {
      G.Uses = 0;
      G.Object = kDSoundNoObject;
      return 0;
    }
    G.Object = object;
    if (G.Device->SetPriorityLevel(object, OwnerWindow())) G.PrimaryPending = 1;
  }
  return 1;
}

int32_t LockRegion(DSoundTrackState* s, uint32_t position, uint32_t bytes) {
  s->Part1 = s->Part2 = nullptr;
  s->Bytes1 = s->Bytes2 = 0;
  for (uint32_t tries = 0;; ++tries) {
    const int32_t r = s->Device->Lock(s->Buffer, position, bytes, &s->Part1, &s->Bytes1, &s->Part2, &s->Bytes2);
    if (r == kDSoundOk) return 1;
    s->Part1 = s->Part2 = nullptr;
    s->Bytes1 = s->Bytes2 = 0;
    if (r != kDSoundLost || tries >= kLostRetries) return 0;
    s->Device->SleepMs(10);
    s->Device->Restore(s->Buffer);
  }
}

void UnlockRegion(DSoundTrackState* s) {
  if (s->Part1 || s->Part2) s->Device->Unlock(s->Buffer, s->Part1, s->Bytes1, s->Part2, s->Bytes2);
  s->Part1 = s->Part2 = nullptr;
  s->Bytes1 = s->Bytes2 = 0;
}

void FillSilence(DSoundTrackState* s, uint32_t position, uint32_t bytes) {
  if (!LockRegion(s, position, bytes)) return;
  const int fill = s->Bits == 8 ? 0x80 : 0;
  if (s->Part1) std::memset(s->Part1, fill, s->Bytes1);
  if (s->Part2) std::memset(s->Part2, fill, s->Bytes2);
  UnlockRegion(s);
}

void Play(DSoundTrackState* s) {
  for (uint32_t tries = 0; tries <= kLostRetries; ++tries) {
    const int32_t r = s->Device->Play(s->Buffer);
    if (r != kDSoundLost) break;
    s->Device->SleepMs(10);
    s->Device->Restore(s->Buffer);
  }
  s->PausedOrClosed = 0;
}

// Three readings until the third lies less than 1024 bytes past the first
// for both cursors: a reading taken across a cursor jump is not used.
int32_t ReadCursors(DSoundTrackState* s, uint32_t* play, uint32_t* write) {
  const uint32_t b = s->BufferBytes;
  for (uint32_t round = 0; round < kCursorRounds; ++round) {
    uint32_t p[3], w[3];
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) ok = s->Device->GetCursors(s->Buffer, &p[k], &w[k]) != 0;
    if (!ok) return 0;
    for (int k = 0; k < 3; ++k) {
      p[k] %= b;
      w[k] %= b;
    }
    if (Ahead(p[2], p[0], b) < kWriteMargin && Ahead(w[2], w[0], b) < kWriteMargin) {
      *play = p[2];
      *write = w[2];
      return 1;
    }
  }
  return 0;
}

void SetPlaying(SoundTrackOutput* out, int32_t playing) {
  __atomic_store_n(&out->Playing, playing, __ATOMIC_RELAXED);
}

// A new play cursor reading: while the buffer plays, the sound clock moves
// on by the cursor's way since the last one.
void NotePlayCursor(SoundTrackOutput* out, DSoundTrackState* s, uint32_t play) {
  if (s->Started)
    __atomic_store_n(&out->PlayedBytes, out->PlayedBytes + Ahead(play, s->LastPlayCursor, s->BufferBytes),
                     __ATOMIC_RELAXED);
  s->LastPlayCursor = play;
}

void NoteReading(SoundTrackOutput* out, DSoundTrackState* s) {
  uint32_t play, write;
  if (ReadCursors(s, &play, &write)) {
    NotePlayCursor(out, s, play);
    s->LastWriteCursor = write;
  }
  s->LastReadMs = s->Device->NowMs();
}

// Waits until the play cursor is seen moving; a buffer that does not move
// for 50 ms is told to play again. Bounded: the caller holds the sound lock.
void StartPlayback(SoundTrackOutput* out, DSoundTrackState* s) {
  // Where the queued sound starts playing from: a device whose cursor
  // starts with a step longer than a short pre-fill has already played past
  // all of it once the cursor is seen moving.
  uint32_t before = 0, write = 0;
  const bool known = ReadCursors(s, &before, &write) != 0;
  if (known) s->LastPlayCursor = before;
  s->Started = 1;
  Play(s);
  const uint32_t begin = s->Device->NowMs();
  uint32_t since = begin;
  uint32_t first = 0;
  if (ReadCursors(s, &first, &write)) {
    uint32_t play = first;
    while (play == first && s->Device->NowMs() - begin < kStartWaitMs) {
      s->Device->SleepMs(1);
      if (!ReadCursors(s, &play, &write)) break;
      if (play == first && s->Device->NowMs() - since > 50) {
        Play(s);
        since = s->Device->NowMs();
      }
    }
  }
  NoteReading(out, s);
  const uint32_t queued = Ahead(s->Write, before, s->BufferBytes);
  s->Overtaken = known && queued && Ahead(s->LastPlayCursor, before, s->BufferBytes) >= queued;
  SetPlaying(out, 1);
}

// Two chunks of silence at the write cursor and the write point after them.
void RepairDry(SoundTrackOutput* out, DSoundTrackState* s) {
  // The decoder reads and clears the flag from the player's thread.
  __atomic_store_n(&out->RanDry, 1, __ATOMIC_SEQ_CST);
  s->Overtaken = 0;
  FillSilence(s, s->LastWriteCursor, 2 * s->ChunkBytes);
  s->Write = (s->LastWriteCursor + 2 * s->ChunkBytes) % s->BufferBytes;
}

void ApplyVolume(DSoundTrackState* s) {
  if (!s->Buffer) return;
  s->Device->SetFrequency(s->Buffer, s->Rate);
  s->Device->SetPan(s->Buffer, DSoundPanValue(s->Pan));
  s->Device->SetVolume(s->Buffer, DSoundAttenuation(s->Volume, 3333.33));
}

int32_t Ready(SoundTrackOutput* out) {
  DSoundTrackState* s = DSoundState(out);
  if (s->PausedOrClosed || !out->OutputOn || !s->Buffer) return 0;
  // The pre-fill is written as one region, possibly by several submits.
  if (!s->Started) return 1;
  const uint32_t b = s->BufferBytes;
  bool fresh = s->Device->NowMs() - s->LastReadMs <= kCursorCacheMs;
  if (s->Overtaken) {
    RepairDry(out, s);
    fresh = false;
  }
  // A repair moves the write point ahead of the cursors, so the free space
  // it leaves is below the threshold; the bound only guards odd devices.
  for (int pass = 0; pass < 4; ++pass) {
    if (!fresh) {
      uint32_t play, write;
      if (!ReadCursors(s, &play, &write)) return 0;
      const uint32_t movedPlay = Ahead(play, s->LastPlayCursor, b);
      const uint32_t movedWrite = Ahead(write, s->LastWriteCursor, b);
      const uint32_t diff = movedPlay > movedWrite ? movedPlay - movedWrite : movedWrite - movedPlay;
      if (diff > b / 2) return 0;
      const uint32_t now = s->Device->NowMs();
      // The cursor moved over all that was queued: it plays what was played
      // before. W at the kept cursor is a full buffer, not an empty one.
      const uint32_t queued = Ahead(s->Write, s->LastPlayCursor, b);
      const bool stale = now - s->LastReadMs >= s->StaleMs || (queued && movedPlay >= queued);
      NotePlayCursor(out, s, play);
      s->LastWriteCursor = write;
      s->LastReadMs = now;
      fresh = true;
      if (stale) {
        // Too long unfed, or overtaken: the cursor may have lapped the write
        // point.
        RepairDry(out, s);
        fresh = false;
        continue;
      }
    }
    uint32_t space = Ahead(s->LastPlayCursor, s->Write, b);
    space = space < kWriteMargin ? 0 : (space - kWriteMargin) & ~3u;
    space = SoundWholeFrames(space, s->FrameBytes);
    if (space < s->ChunkBytes && (s->Offer == 0 || space == 0)) return 0;
    if (space < s->DryThreshold) {
      s->Offer = space;
      return 1;
    }
    RepairDry(out, s);
    fresh = false;
  }
  return 0;
}

int32_t GetBuffer(SoundTrackOutput* out, void** address, uint32_t* size) {
  DSoundTrackState* s = DSoundState(out);
  if (!s->Buffer) return 0;
  UnlockRegion(s);
  if (s->Offer == 0 || !LockRegion(s, s->Write, s->Offer)) return 0;
  if (!s->Part1 || !s->Bytes1) {
    UnlockRegion(s);
    return 0;
  }
  // A region that wraps is offered only up to the buffer's end; the second
  // part stays locked until the submit.
  *address = s->Part1;
  *size = s->Bytes1;
  return 1;
}

int32_t Submit(SoundTrackOutput* out, uint32_t bytes) {
  DSoundTrackState* s = DSoundState(out);
  if (!s->Buffer || (!s->Part1 && !s->Part2)) return 0;
  const uint32_t n = SoundWholeFrames(std::min(bytes, s->Bytes1), s->FrameBytes);
  s->Write = (s->Write + n) % s->BufferBytes;
  s->Offer -= std::min(n, s->Offer);
  UnlockRegion(s);
  if (!s->Started && s->Offer == 0 && !s->PausedOrClosed) StartPlayback(out, s);
  return 1;
}

void Volume(SoundTrackOutput* out, uint32_t level) {
  DSoundTrackState* s = DSoundState(out);
  s->Volume = std::min<uint32_t>(level, 32767);
  ApplyVolume(s);
}

void Pan(SoundTrackOutput* out, uint32_t position) {
  DSoundTrackState* s = DSoundState(out);
  s->Pan = std::min<uint32_t>(position, 65536);
  ApplyVolume(s);
}

int32_t Pause(SoundTrackOutput* out, int32_t pause) {
  DSoundTrackState* s = DSoundState(out);
  if (!s->Buffer) return pause ? 1 : 0;
  if (pause) {
    if (s->Started) s->Device->Stop(s->Buffer);
    s->PausedOrClosed = 1;
    SetPlaying(out, 0);
    return 1;
  }
  if (s->Started) {
    Play(s);
    // The time spent paused is not time unfed: the cursor stood still.
    NoteReading(out, s);
    SetPlaying(out, 1);
  } else if (s->Offer == 0) {
    StartPlayback(out, s);
  }
  s->PausedOrClosed = 0;
  return 0;
}

int32_t OnOff(SoundTrackOutput* out, int32_t on) {
  DSoundTrackState* s = DSoundState(out);
  if (!s->Buffer) return out->OutputOn;
  if (on) {
    if (!out->OutputOn) {
      s->Started = 0;
      SetPlaying(out, 0);
      out->OutputOn = 1;
      s->Write = 0;
      s->Offer = s->Prefill;
    }
  } else if (out->OutputOn) {
    UnlockRegion(s);
    s->Device->Stop(s->Buffer);
    const uint32_t begin = s->Device->NowMs();
    while (s->Device->IsPlaying(s->Buffer) && s->Device->NowMs() - begin < kStopWaitMs) s->Device->SleepMs(1);
    s->Device->SetPosition(s->Buffer, 0);
    FillSilence(s, 0, s->BufferBytes);
    out->OutputOn = 0;
    SetPlaying(out, 0);
  }
  return out->OutputOn;
}

void Close(SoundTrackOutput* out) {
  DSoundTrackState* s = DSoundState(out);
  if (!s->Buffer) return;
  UnlockRegion(s);
  s->Device->Stop(s->Buffer);
  s->PausedOrClosed = 1;
  SetPlaying(out, 0);
  s->Device->ReleaseBuffer(s->Buffer);
  s->Buffer = nullptr;
  if (G.OpenTracks) --G.OpenTracks;
  ReleaseUse();
}

void Speakers(SoundTrackOutput* out, const uint32_t* ids, uint32_t count) {
  DSoundTrackState* s = DSoundState(out);
  s->SpeakerCount = ids ? std::min(count, kDSoundMaxSpeakers) : 0;
  for (uint32_t i = 0; i < s->SpeakerCount; ++i) s->SpeakerIds[i] = ids[i];
  ApplyVolume(s);
}

void SpeakerVolumes(SoundTrackOutput* out, const uint32_t* ids, const uint32_t* levels, uint32_t count) {
  DSoundTrackState* s = DSoundState(out);
  s->LevelCount = ids && levels ? std::min(count, kDSoundMaxSpeakers) : 0;
  for (uint32_t i = 0; i < s->LevelCount; ++i) {
    s->LevelIds[i] = ids[i];
    s->Levels[i] = DSoundAttenuation(levels[i], 2000.0);
  }
  ApplyVolume(s);
}

}  // namespace

DSoundTrackState* DSoundState(SoundTrackOutput* out) {
  return reinterpret_cast<DSoundTrackState*>(out->OutputPrivate);
}

uint32_t DSoundBufferBytes(uint32_t bytesPerSecond) {
  return uint32_t((uint64_t{bytesPerSecond} * 600 / 1000 + 1023) & ~uint64_t{1023});
}

uint32_t DSoundChunkBytes(uint32_t bytesPerSecond) {
  return uint32_t((uint64_t{bytesPerSecond} * 50 / 1000 + 255) & ~uint64_t{255});
}

int32_t DSoundAttenuation(uint32_t volume, double perDecade) {
  if (volume == 0) return -10000;
  const double db = std::round(perDecade * std::log10(double(std::min<uint32_t>(volume, 32767)) / 32767.0));
  return db < -10000 ? -10000 : int32_t(db);
}

int32_t DSoundPanValue(uint32_t pan) {
  return (int32_t(std::min<uint32_t>(pan, 65536)) - 32768) * 10000 / 32768;
}

int32_t DSoundDriverEntryOn(const DSoundDeviceOps* device, void* object) {
  if (!device) return 0;
  void* const given = object ? object : kDSoundNoObject;
  if (G.Object == kDSoundNoObject) {
    G.Object = given;
  } else if (given != G.Object) {
    if (G.OpenTracks) return 0;
    G.Object = given;
  }
  G.Device = device;
  G.Owned = object ? 0 : 1;
  if (G.Owned && !G.CreateFound) {
    if (!device->LoadCreate()) return 0;
    G.CreateFound = 1;
  }
  if (!Acquire()) return 0;
  ReleaseUse();
  return 1;
}

int32_t DSoundTrackOpenOn(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                          uint32_t /*openFlags*/, VexoHandle* handle) {
  std::memset(static_cast<void*>(out), 0, sizeof(*out));
  if (!G.Device || rate == 0 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return 0;
  if (!Acquire()) return 0;
  DSoundTrackState* s = DSoundState(out);
  s->Device = G.Device;
  s->Rate = rate;
  s->Bits = bits;
  s->Channels = channels;
  s->FrameBytes = SoundFrameBytes(bits, channels);
  const uint32_t perSecond = rate * (bits / 8) * channels;
  s->BufferBytes = DSoundBufferBytes(perSecond);
  s->ChunkBytes = DSoundChunkBytes(perSecond);
  s->DryThreshold = uint32_t(uint64_t{s->BufferBytes} * 90 / 100);
  s->StaleMs = 540;
  out->LatencyMs = 0;
  out->RanDry = 0;
  const uint32_t whole = handle ? SoundWholeLength(handle->Frames, handle->FrameRate, handle->FrameRateDiv,
                                                   perSecond, s->ChunkBytes)
                                : s->ChunkBytes;
  const DSoundFormat format = {rate, bits, channels};
  if (G.PrimaryPending) {
    G.Primary = G.Device->CreatePrimary(G.Object, &format);
    G.PrimaryPending = 0;
  }
  s->Buffer = G.Object == kDSoundNoObject ? nullptr : G.Device->CreateSecondary(G.Object, &format, s->BufferBytes);
  if (!s->Buffer) {
    ReleaseUse();
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    return 0;
  }
  out->FeedUnit = s->ChunkBytes * (bits == 8 ? 2 : 1);
  s->Volume = 32767;
  s->Pan = 32767;
  ApplyVolume(s);
  FillSilence(s, 0, s->BufferBytes);
  s->Write = 0;
  s->Started = 0;
  s->PausedOrClosed = 0;
  // Whole sample frames, or the pre-fill could never be completed.
  s->Prefill = std::max(SoundWholeFrames(std::min(whole, s->BufferBytes), s->FrameBytes), s->FrameBytes);
  s->Offer = s->Prefill;
  out->OutputOn = 1;
  out->Ops.Ready = Ready;
  out->Ops.GetBuffer = GetBuffer;
  out->Ops.Submit = Submit;
  out->Ops.Volume = Volume;
  out->Ops.Pan = Pan;
  out->Ops.Pause = Pause;
  out->Ops.OnOff = OnOff;
  out->Ops.Close = Close;
  out->Ops.Speakers = Speakers;
  out->Ops.SpeakerVolumes = SpeakerVolumes;
  ++G.OpenTracks;
  return 1;
}

void DSoundResetForTest() {
  DSoundShared = {nullptr, kDSoundNoObject, 0, 0, 0, 0, 0, nullptr, nullptr, 0};
}
