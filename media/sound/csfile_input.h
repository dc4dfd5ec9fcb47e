// Where the sound compressor gets its PCM: an opened sound input that
// delivers whole sample frames in the format asked for, rewinds and
// closes. CSFileOpen opens the framework's sound input through the slot
// below (a test may put a stand-in there, sfile_test_seams.h); tests and
// benchmarks hand in inputs of their own.
#pragma once

#include <cstdint>

#include "include/zelutil/csfile.h"

struct CSFileInputOps {
  uint32_t (*get)(void* input, void* buffer, uint32_t bytes);  // bytes delivered, 0 at the end
  void (*reset)(void* input);                                  // back to the start
  void (*close)(void* input);
};

// What CSFileOpen asks the sound input for: the arguments of SFileOpen.
struct CSFileInputRequest {
  const char* name;
  uint32_t rate, bits, channels;  // 0 = as the input
  int32_t start, end;
  uint32_t track;
  uint32_t rawFormat;
  uint32_t skipLow, skipHigh;
  GFileCallback callback;
};

// An opened input: its handle, operations, output format and whole length
// in that format.
struct CSFileInput {
  void* handle;
  const CSFileInputOps* ops;
  uint32_t rate, bits, channels;
  uint64_t bytes;
};

// The slot of the framework's sound input: opens the request through
// SFileOpen, or returns false after the sound input's message.
bool CSFileOpenSoundInput(const CSFileInputRequest& request, CSFileInput* input);
// The sound input's switches (rate, bits, channels, start, end, track, raw
// format, skip), as SFileCommandLine reads them; pointers may be null.
void CSFileReadSoundSwitches(char* line, uint32_t* rate, uint32_t* bits, uint32_t* channels, int32_t* start,
                             int32_t* end, uint32_t* track, uint32_t* rawFormat, uint32_t* skip);

// The compressor over an opened input (taken over: closed on failure and
// by CSFileClose). rawStore: chunks hold plain PCM. Null when the input's
// format is not 8/16-bit mono/stereo or memory is short.
CSFileHandle* CSFileOpenInput(const CSFileInput& input, int32_t level, int32_t loopInput, int32_t repeat,
                              uint32_t leadInMs, uint32_t totalMs, int32_t rawStore);
