// What every reader of the graphics input shares: the probe run with its
// trace and guard, the reader's state, the frame that stands in when a
// reader has none, the skip reports, and the crash guard of reader calls
// with the warning each place sends once in the process.
#include "media/input/gfile_reader.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/vexo_memory.h"
#include "media/input/gfile_guard.h"
#include "media/input/gfile_test_seams.h"

namespace {

// A test's hook, asked with the handle's kind before every guarded read; null outside tests.
GFileFetchFault gFault = nullptr;
// One flag for each crash place, shared by all handles in the process, so a second damaged file of
// the same kind gives no second warning.
bool gWarned[size_t(GFileCrashPlace::Count)] = {};

// Indexed by GFileCrashPlace, so the texts must stand in the order of the enum. The assertion
// below compares only the counts and would not notice two entries swapped.
constexpr const char* kCrashWarnings[] = {
    "Crashed while reading this Plenker file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work "
    "around the crash.",
    "Crashed while reading this Vexo file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work around "
    "the crash.",
    "Crashed while reading this RLA file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work around "
    "the crash.",
    "Windows crashed while reading this AVI file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work "
    "around the crash.",
    "QuickTime crashed while reading this file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work "
    "around the crash.",
    "DirectShow crashed while reading this file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work "
    "around the crash.",
    "Crashed while reading this file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work around the "
    "crash.",
};
static_assert(sizeof kCrashWarnings / sizeof kCrashWarnings[0] == size_t(GFileCrashPlace::Count));

// Carries one read into the guard and the verdict out; injected tells a test's fault apart from a
// call that merely returned false.
struct GuardedCall {
  GFileHandle* h;
  bool (*call)(void*);
  void* context;
  bool injected;
};

}  // namespace

// The guard passes back only a yes or no, so a guarded probe that answered SoundOnly would come
// out as Declined; a record that needs that answer must leave guarded off. The probe must not be
// null.
GFileProbeResult GFileRunProbe(const GFileReader& reader, GFileProbe& p) {
  if (reader.step) GFileTrace(reader.step);
  if (!reader.guarded) return reader.probe(p);
  return GFileGuarded([&] { return reader.probe(p) == GFileProbeResult::Accepted; }) ? GFileProbeResult::Accepted
                                                                                     : GFileProbeResult::Declined;
}

void* GFileAllocState(size_t bytes) {
  void* block = MemAllocAligned(uint32_t(bytes));
  if (block) std::memset(block, 0, bytes);
  return block;
}

void GFileFreeState(void* state) { MemFreeAligned(state); }

// Only stores the two pointers: the record must outlive the handle, and a state already there is
// not freed.
void GFileUseReader(GFileHandle* h, const GFileReader& reader, void* state) {
  h->internals->reader = &reader;
  h->internals->readerState = state;
}

// A frame already in flight is kept, and the output picture steps in only when there is none. The
// fixed false lets a read function return this call directly, meaning that the palette did not
// change.
bool GFileFrameOutOfMemory(GFileHandle* h) {
  GFileReport(h->internals->callback, GFileMessage::Error, "Out of memory");
  if (!h->currentRows) GFileKeepOutputFrame(h);
  return false;
}

void GFileKeepOutputFrame(GFileHandle* h) {
  h->internals->frameInOutput = 1;
  // With no frame of its own to measure, the size is the file's average: 1000000 bytes over 250
  // frames gives 4000. A count of zero gives 0 rather than a division by zero.
  h->frameBytes = h->totalFrames ? uint32_t(h->fileSize / h->totalFrames) : 0;
}

void GFileReportSkip(GFileHandle* h, uint32_t frameNumber) {
  char text[64];
  std::snprintf(text, sizeof text, "Skipping frame %li...", long(frameNumber));
  // Frame 1 opens the progress output as its first line; later frames are sent as progress.
  GFileReport(h->internals->callback, frameNumber == 1 ? GFileMessage::FirstLine : GFileMessage::Progress, text);
}

// Returns the previous hook so that a test can put it back.
GFileFetchFault GFileSetFetchFaultForTest(GFileFetchFault fault) { return std::exchange(gFault, fault); }
void GFileResetCrashWarningsForTest() {
  for (bool& w : gWarned) w = false;
}

// The result says only whether the call got through: a call that returns false without crashing
// still counts as a success here, so callers must carry their own outcome in context.
bool GFileGuardedRead(GFileHandle* h, bool (*call)(void* context), void* context) {
  GuardedCall g{h, call, context, false};
  bool crashed = false;
  GFileGuarded(
      [&g] {
        // Checked inside the guard and in place of the real call, so an injected fault leaves the
        // reader's state untouched.
        if (gFault && gFault(g.h->kind)) {
          g.injected = true;
          return false;
        }
        return g.call(g.context);
      },
      &crashed);
  return !crashed && !g.injected;
}

void GFileReportCrash(GFileHandle* h, GFileCrashPlace place) {
  bool& warned = gWarned[size_t(place)];
  if (!warned) {
    // Set before the callback runs, so a crash reported from within the callback does not repeat
    // the warning.
    warned = true;
    GFileReport(h->internals->callback, GFileMessage::Warning, kCrashWarnings[size_t(place)]);
  }
  GFileReport(h->internals->callback, GFileMessage::Progress, "Crash while reading input file...");
}
