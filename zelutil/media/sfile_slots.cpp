// The reader slots of the sound input for DirectShow and QuickTime: no
// reader is part of the library yet, so they decline and the probes go on
// as on a system without one. A reader is wired in by returning its record
// here. The test seams put stand-ins into the slots (AVI too).
#include "zelutil/media/sfile_internal.h"

namespace {
const SFileStreamReader* gDirectShow = nullptr;
const SFileStreamReader* gQuickTime = nullptr;
const SFileStreamReader* gAvi = nullptr;
bool gAviReplaced = false;
}  // namespace

// Video for Windows' reader where the system has one (win32/), else none.
const SFileStreamReader* SFileSystemAviReader();

const SFileStreamReader* SFileDirectShowReader() { return gDirectShow; }
const SFileStreamReader* SFileQuickTimeReader() { return gQuickTime; }
const SFileStreamReader* SFileAviReader() { return gAviReplaced ? gAvi : SFileSystemAviReader(); }

void SFileSetDirectShowReaderForTest(const SFileStreamReader* reader) { gDirectShow = reader; }
void SFileSetQuickTimeReaderForTest(const SFileStreamReader* reader) { gQuickTime = reader; }
void SFileSetAviReaderForTest(const SFileStreamReader* reader) {
  gAvi = reader;
  gAviReplaced = reader != nullptr;
}
