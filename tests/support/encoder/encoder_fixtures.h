// Fixtures of the encoder tests: a recording callback, a stand-in plane
// compressor the tests steer, a file layer whose writes can be made to fall
// short, and a reader of the container as written; with the scratch folder.
//
// The tests of the layers above the encoder that decode real clips
// (runtime, media, player) make them through this header, which carries the
// encoder's interface: their programs link the encoder only through this
// fixture library (zel_test_support_encoder), never directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/vexomake.h"
#include "tests/support/scratch_folder.h"

struct EncoderMessageRecord {
  int kind;
  int32_t progress;
  std::string text;
};
// Everything the recording callback saw; cleared by ResetEncoderMessages.
std::vector<EncoderMessageRecord>& EncoderMessages();
void ResetEncoderMessages();
// Progress calls answer nonzero (stop) from this many calls on; -1 never.
void SetEncoderStopAfter(int progressCalls);
int ZEL_STDCALL RecordingCallback(int kind, VexoMakeHandle* h, const char* text);
bool SawMessage(int kind, const std::string& text);

// A steered plane compressor: every coded plane gets `planeBytes` bytes
// (filled with a byte pattern of the frame), or the compression fails on
// call number `failOnCall` (0-based; -1 never). Each call is recorded.
struct FakePlaneCall {
  uint32_t slot;
  uint32_t budget;
  uint32_t framesWritten;
  bool key;
  bool costsCached;  // every queued slot's cached cost equals a fresh one
};
struct FakePlaneSettings {
  uint32_t planeBytes = 4;
  int failOnCall = -1;
};
void InstallFakePlanes(const FakePlaneSettings& settings);
void RemoveFakePlanes();
std::vector<FakePlaneCall>& FakePlaneCalls();

// Writes fall short once this many bytes have been written (across all
// files); kNoWriteLimit never.
constexpr uint64_t kNoWriteLimit = ~0ull;
void InstallWriteLimit(uint64_t bytes);
void RemoveWriteLimit();

// The container as it lies on disk.
struct WrittenVexo {
  bool valid = false;
  uint32_t magic = 0, sizeLess8 = 0, framesWritten = 0, largestFrame = 0, framesPlanned = 0;
  uint32_t width = 0, height = 0, rateNum = 0, rateDiv = 0, flags = 0, tracks = 0;
  std::vector<uint32_t> maxBytes, trackFlags, trackIds, index;
  std::vector<uint8_t> bytes;
  uint32_t Word(uint64_t offset) const;
};
WrittenVexo ReadWrittenVexo(const std::string& path);

// A frame of w x h pixels (pitch w x 4) with a pattern that moves with seed.
std::vector<uint32_t> TestFrame(uint32_t w, uint32_t h, uint32_t seed);
