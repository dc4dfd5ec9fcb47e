// A sound output driver for tests: every track it opens records what the
// feeding hands it, and the tests steer its answers.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "runtime/sound_track_output.h"

struct FakeOut {
  uint32_t rate = 0, bits = 0, channels = 0, openFlags = 0;
  uint32_t bufferBytes = 4096;  // what GetBuffer offers, in output bytes
  int32_t readyLeft = 1 << 30;  // Ready answers yes this many times
  bool dryAtNextReady = false;  // the next Ready finds the output run dry
  int32_t paused = 0;
  int32_t onResult = 1;
  int closes = 0, onOffs = 0, pauses = 0;
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> played;  // every submission in order
  std::vector<uint32_t> submits;
};

extern std::deque<FakeOut> gFakes;  // one per open, in open order
extern int gRefuseOpens;            // the next this many opens fail
extern uint32_t gNextBufferBytes;   // GetBuffer size of the next open

// The fake behind an output record it opened.
FakeOut& Fake(SoundTrackOutput* out);
// The open routine the driver gives, and the driver entry itself.
int32_t FakeOpen(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t flags,
                 VexoHandle* handle);
SoundTrackOpen FakeDriver(void*);
