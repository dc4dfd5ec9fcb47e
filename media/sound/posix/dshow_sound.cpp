// The DirectShow kind without DirectShow: there is no system stream, so it
// declines every file (unless a test puts a stand-in stream in its place).
#include "media/sound/stream_sound.h"

namespace {
SFileProbe Probe(SFileHandle* h, const SFileOpenRequest& request) {
  return SFileOpenStream(h, request, {kSFileDirectShow, "DirectShow", ".avi", &kSFileDirectShowSound, nullptr});
}
}  // namespace

const SFileReader kSFileDirectShowSound = SFileStreamedReader(&Probe);
