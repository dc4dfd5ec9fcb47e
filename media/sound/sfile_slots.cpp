// The reader slots of the sound input. QuickTime is the movie sound
// reader; DirectShow is the system's (win32/), which declines where there
// is none, and the probes go on. The test seams put stand-ins into the
// slots.
#include "media/sound/sfile_internal.h"

namespace {
const SFileStreamReader* gDirectShow = nullptr;
const SFileStreamReader* gQuickTime = nullptr;
bool gQuickTimeReplaced = false;
const SFileStreamReader* gAvi = nullptr;
bool gAviReplaced = false;
}  // namespace

// Video for Windows' reader where the system has one (win32/), else none.
const SFileStreamReader* SFileSystemAviReader();
// The movie sound reader (sfile_quicktime.cpp).
const SFileStreamReader* SFileMovieSoundReader();

const SFileStreamReader* SFileDirectShowReader() { return gDirectShow ? gDirectShow : SFileSystemDirectShowReader(); }
const SFileStreamReader* SFileQuickTimeReader() {
  return gQuickTimeReplaced ? gQuickTime : SFileMovieSoundReader();
}
const SFileStreamReader* SFileAviReader() { return gAviReplaced ? gAvi : SFileSystemAviReader(); }

void SFileSetDirectShowReaderForTest(const SFileStreamReader* reader) { gDirectShow = reader; }
void SFileSetQuickTimeReaderForTest(const SFileStreamReader* reader) {
  gQuickTime = reader;
  gQuickTimeReplaced = reader != nullptr;
}
void SFileSetAviReaderForTest(const SFileStreamReader* reader) {
  gAvi = reader;
  gAviReplaced = reader != nullptr;
}
