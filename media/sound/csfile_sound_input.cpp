// The sound compressor's slot for the framework's sound input: requests
// open through SFileOpen and the compressor reads the converted PCM through
// SFileGet. A test may put a stand-in into the slot.
#include <utility>

#include "media/sound/csfile_input.h"
#include "media/sound/sfile.h"
#include "media/sound/sfile_internal.h"
#include "media/sound/sfile_test_seams.h"

namespace {
CSFileSoundInputOpener gStandIn = nullptr;

uint32_t Get(void* input, void* buffer, uint32_t bytes) {
  return SFileGet(static_cast<SFileHandle*>(input), buffer, bytes);
}
void Reset(void* input) { SFileReset(static_cast<SFileHandle*>(input)); }
void Close(void* input) { SFileClose(static_cast<SFileHandle*>(input)); }

constexpr CSFileInputOps kSoundInputOps{&Get, &Reset, &Close};
}  // namespace

bool CSFileOpenSoundInput(const CSFileInputRequest& r, CSFileInput* input) {
  if (gStandIn != nullptr) return gStandIn(r, input);
  SFileHandle* s = SFileOpen(r.name, r.rate, r.bits, r.channels, r.start, r.end, r.track, r.rawFormat, r.skipLow,
                             r.skipHigh, r.callback);
  if (s == nullptr) return false;
  // The whole input in the output format: its source frames as the
  // conversion turns them into output frames.
  const uint64_t frames = s->sourceFrameBytes ? s->total / s->sourceFrameBytes : 0;
  const uint64_t outFrames = SFileOutputFrames(frames, s->sourceRate, s->outRate);
  *input = CSFileInput{s, &kSoundInputOps, s->outRate, s->outBits, s->outChannels, outFrames * s->outFrameBytes};
  return true;
}

void CSFileReadSoundSwitches(char* line, uint32_t* rate, uint32_t* bits, uint32_t* channels, int32_t* start,
                             int32_t* end, uint32_t* track, uint32_t* rawFormat, uint32_t* skip) {
  SFileCommandLine(line, rate, bits, channels, start, end, track, rawFormat, skip);
}

CSFileSoundInputOpener CSFileSetSoundInputForTest(CSFileSoundInputOpener open) { return std::exchange(gStandIn, open); }
