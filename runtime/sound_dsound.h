// The DirectSound sound output's logic: one looping secondary buffer of
// 0.6 s per track, written in 50 ms chunks ahead of the play cursor, and the
// process-wide DirectSound object shared by all tracks. The calls into
// DirectSound go through DSoundDeviceOps so the logic also runs against a
// fake device; win32/sound_dsound_win32.cpp supplies the real one.
#pragma once

#include <cstdint>

#include "runtime/sound_track_output.h"

// Results of the buffer calls.
enum DSoundResult : int32_t { kDSoundOk = 0, kDSoundLost = 1, kDSoundFailed = 2 };

struct DSoundFormat {
  uint32_t Rate, Bits, Channels;
};

struct DSoundDeviceOps {
  // Finds DirectSoundCreate (loading its library once); 1 when present.
  int32_t (*LoadCreate)();
  // Creates an object on the default device; null on failure.
  void* (*CreateObject)();
  void (*ReleaseObject)(void* object);
  void* (*FindOwnerWindow)();
  int32_t (*SetPriorityLevel)(void* object, void* window);  // 1 accepted
  // The primary buffer: created with the track's format set and playing.
  void* (*CreatePrimary)(void* object, const DSoundFormat* format);
  void* (*CreateSecondary)(void* object, const DSoundFormat* format, uint32_t bytes);
  void (*ReleaseBuffer)(void* buffer);
  int32_t (*Lock)(void* buffer, uint32_t position, uint32_t bytes, void** part1, uint32_t* bytes1,
                  void** part2, uint32_t* bytes2);
  void (*Unlock)(void* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
  int32_t (*Restore)(void* buffer);
  int32_t (*Play)(void* buffer);  // looping
  void (*Stop)(void* buffer);
  int32_t (*IsPlaying)(void* buffer);
  int32_t (*GetCursors)(void* buffer, uint32_t* play, uint32_t* write);  // 1 read
  void (*SetPosition)(void* buffer, uint32_t position);
  void (*SetFrequency)(void* buffer, uint32_t rate);
  void (*SetPan)(void* buffer, int32_t pan);
  void (*SetVolume)(void* buffer, int32_t attenuation);
  uint32_t (*NowMs)();
  void (*SleepMs)(uint32_t ms);
};

constexpr uint32_t kDSoundMaxSpeakers = 8;

// The output's own state inside the record.
struct DSoundTrackState {
  const DSoundDeviceOps* Device;
  void* Buffer;
  uint32_t BufferBytes, ChunkBytes, DryThreshold, StaleMs;
  uint32_t Rate, Bits, Channels, FrameBytes;
  uint32_t Volume, Pan;
  int32_t Started, PausedOrClosed;
  uint32_t Write, Offer, Prefill;
  uint32_t LastWriteCursor, LastPlayCursor, LastReadMs;
  // The play cursor passed the write point while playback was starting.
  int32_t Overtaken;
  void* Part1;
  uint32_t Bytes1;
  void* Part2;
  uint32_t Bytes2;
  uint32_t SpeakerCount;
  uint32_t SpeakerIds[kDSoundMaxSpeakers];
  uint32_t LevelCount;
  uint32_t LevelIds[kDSoundMaxSpeakers];
  int32_t Levels[kDSoundMaxSpeakers];
};

DSoundTrackState* DSoundState(SoundTrackOutput* out);

// The driver entry's logic on a device: takes the caller's object (null:
// one this output creates and owns) and answers whether tracks can open.
int32_t DSoundDriverEntryOn(const DSoundDeviceOps* device, void* object);
// The open of a track on the device chosen by the driver entry.
int32_t DSoundTrackOpenOn(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                          uint32_t openFlags, VexoHandle* handle);

// Sizes of a format: buffer (0.6 s rounded up to 1024) and chunk (50 ms
// rounded up to 256).
uint32_t DSoundBufferBytes(uint32_t bytesPerSecond);
uint32_t DSoundChunkBytes(uint32_t bytesPerSecond);
// Attenuation in hundredths of dB for a volume 0..32767 (above counts as
// 32767) with the given hundredths per decade (3333.33 for the track
// volume, 2000 for speaker levels), at least -10000.
int32_t DSoundAttenuation(uint32_t volume, double perDecade);
// -10000 full left .. +10000 full right for a pan 0..65536 (above: 65536).
int32_t DSoundPanValue(uint32_t pan);

// Process-wide state, visible for tests.
struct DSoundProcessState {
  const DSoundDeviceOps* Device;
  void* Object;  // kDSoundNoObject when there is none
  int32_t Owned;
  int32_t CreateFound;
  uint32_t Uses, OpenTracks;
  int32_t PrimaryPending;
  void* Primary;
  void* OwnerWindow;
  int32_t OwnerWindowFound;
};
extern DSoundProcessState DSoundShared;
extern void* const kDSoundNoObject;
