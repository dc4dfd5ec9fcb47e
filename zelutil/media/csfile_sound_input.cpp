// The sound compressor's slot for the framework's sound input: it
// declines until the sound input is part of the library, and a test may
// put a stand-in into it.
#include "zelutil/media/csfile_input.h"

namespace {
bool (*gStandIn)(const CSFileInputRequest&, CSFileInput*) = nullptr;
}  // namespace

bool CSFileOpenSoundInput(const CSFileInputRequest& request, CSFileInput* input) {
  if (gStandIn != nullptr) return gStandIn(request, input);
  return false;
}

void CSFileReadSoundSwitches(char*, uint32_t*, uint32_t*, uint32_t*, int32_t*, int32_t*, uint32_t*, uint32_t*,
                             uint32_t*) {}

void CSFileSetSoundInputForTest(bool (*open)(const CSFileInputRequest&, CSFileInput*)) { gStandIn = open; }
