// The reader's own sound playback: tracks opened at PlenkOpen (open flags
// bits 13-19) are fed frame by frame into rings that a sound output plays
// (PCM copied, delta-coded and Vexo-coded chunks decoded into the ring),
// and a frame whose sound is already playing can have its video skipped.
// The sound output comes in through hooks; nothing in the system installs
// them, so with the defaults no track opens and no frame is ever late.
#pragma once

#include <cstdint>

struct Plenk;
struct AudioDecoder;

struct PlenkTrackRecord {
  uint8_t* ringStart;
  uint8_t* ringEnd;
  uint8_t* readPos;
  uint8_t* writePos;
  uint64_t bytesFed;
  uint32_t byteRate;       // rate x channels x bytes per sample
  uint32_t ringSize;
  uint64_t frameBytes1024;  // expected bytes per frame, in 1/1024 bytes
  uint64_t expected1024;    // expected position: whole bytes in expectedBytes, the rest here
  uint64_t expectedBytes;
  uint64_t halfSecond1024;
  uint64_t bytesWritten;
  uint32_t preroll;
  uint32_t framesShort;
  uint32_t silenceFills;
  uint32_t sampleRate;
  bool sixteenBit, stereo, noData, silencePending;
  uint32_t track;
  AudioDecoder* decoder;  // Vexo-coded tracks
};

// The sound output behind the playback path.
struct PlenkPlaybackHooks {
  bool (*openTrack)(uint32_t openFlags, PlenkTrackRecord* track);
  void (*service)();
  void (*resetTrack)(PlenkTrackRecord* track);
  void (*closeTrack)(PlenkTrackRecord* track);
  uint64_t (*playPosition)(PlenkTrackRecord* track);  // bytes played
};

struct PlenkPlayback {
  PlenkTrackRecord* track[7];
  int32_t first;  // the first opened track, -1 = none
};

// Lowest track number among bits 13-19 of flags, and that bit cleared; 255 when none.
uint32_t PlenkTakeTrackBit(uint32_t* flags);
bool PlenkTrackOpen(Plenk* p, uint32_t track, uint32_t oldPeriod);
void PlenkFeedSound(Plenk* p);
int32_t PlenkCheckSkip(Plenk* p);
void PlenkResetTracks(Plenk* p);
void PlenkCloseTracks(Plenk* p);
void PlenkPlaybackService();
