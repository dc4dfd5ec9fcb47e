// The one reader pattern of the graphics input: every input kind is one
// record of operations (probe, read, reset, close: the names the sound
// input's SFileReader uses, media/sound/sfile_reader.h), in a file of its
// own named after the kind. The open walks the records in their probe order
// (gfile_open.cpp); the record that takes the input leaves itself and its
// own state in the handle's internals, and the frame fetch, the reset and
// the close call it.
//
// A new input kind is its own file (the record, its state and its probe)
// and two lines here: its record in the list below and its place in the
// probe order after it (a movie kind: its step in movie_loop.cpp instead).
// Its kind number, when it needs one the callers can see, is in
// include/zelutil/gfile.h; a crash place of its own goes into
// GFileCrashPlace with its warning in gfile_reader.cpp.
//
// What every reader shares sits here too: its state made and freed, the
// frame in flight set, the skip to the first frame of the range with its
// progress lines, and the crash guard with its warnings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/vexo_memory.h"
#include "media/input/gfile_fetch.h"
#include "media/input/gfile_internal.h"
#include "media/input/gfile_probe.h"

struct Plenk;
struct VexoHandle;

struct GFileReader {
  // The probe trace's name of the step; null when the probe names its own steps.
  const char* step = nullptr;
  // Tries the kind (see gfile_probe.h). Null: the kind is chosen otherwise
  // (the list and sequence input, by its name).
  GFileProbeResult (*probe)(GFileProbe& p) = nullptr;
  // Runs once the open took the input, with the name that opened and the
  // file's size in the handle. Null: nothing to do.
  void (*opened)(GFileHandle* h) = nullptr;
  // Reads the next source frame into the frame in flight (currentRows,
  // sourcePitch, currentDepth, inputPalette, frameBytes); the first fetch
  // after open or reset also skips to the first frame of the range. True
  // when the palette changed. Null: no frame (the output buffer's picture
  // stands in).
  bool (*read)(GFileHandle* h, void* state, const GFileFilterValues& values) = nullptr;
  // Back to the first frame of the range, as after the open. Null: nothing
  // to rewind.
  void (*reset)(GFileHandle* h, void* state) = nullptr;
  // Frees the state and everything it holds.
  void (*close)(GFileHandle* h, void* state) = nullptr;
  // The probe runs under the crash guard: a crash inside is a refusal.
  bool guarded = false;
  // Sources of 1, 2 and 4 bits a pixel are unpacked to 8 by the reader.
  bool unpacksLowDepths = false;
  // The frames come from inputs of their own, scaled and filtered by their
  // own chain: the handle neither scales nor filters them, and clears its
  // output before each (an entry may be smaller than the one before).
  bool framesFromEntries = false;
};

// ---------------------------------------------------------------- the records
// Each in the file named beside it, listed in the probe order below; the
// five after the movie readers are the steps of the movie loop, which has
// rules of its own (movie_loop.cpp).
extern const GFileReader kGFileWaveProbe;         // wave_probe.cpp: a WAVE file is sound only
extern const GFileReader kGFileFlicReader;        // flic_input.cpp
extern const GFileReader kGFilePlenkerReader;     // plenker_input.cpp
extern const GFileReader kGFileVexoReader;        // vexo_input.cpp
extern const GFileReader kGFileProgramReader;     // program_input.cpp: Plenker or Vexo inside an EXE or SCR
extern const GFileReader kGFileRlaReader;         // rla_input.cpp
extern const GFileReader kGFileBmpReader;         // still_input.cpp
extern const GFileReader kGFilePcxReader;         // still_input.cpp
extern const GFileReader kGFileTgaReader;         // still_input.cpp
extern const GFileReader kGFileGifReader;         // still_input.cpp
extern const GFileReader kGFileMovieReaders;      // movie_loop.cpp
extern const GFileReader kGFileDirectShowReader;  // directshow_input.cpp
extern const GFileReader kGFileAviReader;         // avi_input.cpp, with win32/ and posix/ parts
extern const GFileReader kGFileTiffReader;        // still_input.cpp
extern const GFileReader kGFileJpegReader;        // still_input.cpp
extern const GFileReader kGFileQuickTimeReader;   // quicktime_input.cpp
extern const GFileReader kGFilePngReader;         // still_input.cpp
extern const GFileReader kGFileSoundOnlyReader;   // sound_only_input.cpp
extern const GFileReader kGFileRawbReader;        // rawb_input.cpp
extern const GFileReader kGFileListReader;        // list_input.cpp: chosen by the name, not probed

// The probe order of GFileOpen (gfile_open.cpp): each record tries its kind
// in turn, the first to take the input ends the walk. The list and sequence
// input is chosen by its name before these.
inline constexpr const GFileReader* kGFileProbeOrder[] = {
    &kGFileWaveProbe,  // a WAVE file: straight to the sound-only step
    &kGFileFlicReader,   &kGFilePlenkerReader,   &kGFileVexoReader, &kGFileProgramReader, &kGFileRlaReader,
    &kGFileBmpReader,    &kGFilePcxReader,       &kGFileTgaReader,  &kGFileGifReader,
    &kGFileMovieReaders,  // DirectShow, AVI, TIFF, JPEG and QuickTime
    &kGFilePngReader,    &kGFileSoundOnlyReader, &kGFileRawbReader,
};

// The Plenker and Vexo readers of a clip opened otherwise (inside a
// self-playing program): the figures set as their own probes set them, and
// their state for their record; null when memory runs out (nothing set,
// the clip stays the caller's).
void* GFileTakePlenker(GFileProbe& p, Plenk* plenk);
void* GFileTakeVexo(GFileProbe& p, VexoHandle* vexo);
// Opens a Vexo clip as the picture input does (no sound track, no read
// thread, the alpha plane), with the source flags added.
VexoHandle* GFileOpenVexo(const void* source, uint32_t flags);

// Runs one record's probe as the open does: its trace step, then the probe,
// under the crash guard when the record asks for it.
GFileProbeResult GFileRunProbe(const GFileReader& reader, GFileProbe& p);

// ---------------------------------------------------------------- state
// A reader's state: zeroed, made with the framework's allocator so that
// leak checks see it; null when memory runs out.
void* GFileAllocState(size_t bytes);
void GFileFreeState(void* state);
template <typename State>
State* GFileNewState() {
  static_assert(std::is_trivially_destructible_v<State>, "states are freed without destructors");
  void* block = GFileAllocState(sizeof(State));
  return block ? new (block) State{} : nullptr;
}
// Leaves the reader and its state in the handle: the input is the reader's.
void GFileUseReader(GFileHandle* h, const GFileReader& reader, void* state);
// The state of the reader that took the input (null before one did).
template <typename State>
State* GFileStateOf(const GFileHandle* h) {
  return static_cast<State*>(h->internals->readerState);
}

// ---------------------------------------------------------------- the frame
// A frame buffer of the reader's, zeroed, made on first use; null when
// memory runs out.
inline uint8_t* GFileFrameBuffer(uint8_t*& buffer, size_t bytes) {
  if (!buffer) {
    buffer = static_cast<uint8_t*>(MemAllocAligned(uint32_t(bytes ? bytes : 1)));
    if (buffer) std::memset(buffer, 0, bytes);
  }
  return buffer;
}
inline void GFileFreeFrameBuffer(uint8_t*& buffer) {
  MemFreeAligned(buffer);
  buffer = nullptr;
}
// The reader's rows are the frame in flight.
inline void GFileSetFrame(GFileHandle* h, uint8_t* rows, int32_t pitch, uint32_t depth) {
  h->currentRows = rows;
  h->internals->sourcePitch = pitch;
  h->currentDepth = depth;
  h->internals->frameInOutput = 0;
}
// "Out of memory", with the output buffer's picture standing in when no
// frame is in flight; false.
bool GFileFrameOutOfMemory(GFileHandle* h);
// The frame in flight is the output buffer: the last picture delivered
// (cleared before the first) is delivered again.
void GFileKeepOutputFrame(GFileHandle* h);

// "Skipping frame %li..." for a skipped frame (counted from 1).
void GFileReportSkip(GFileHandle* h, uint32_t frameNumber);
// Skips the frames before the range with one reader step each, reporting
// each; only on the first fetch after open or reset.
template <typename Step>
void GFileSkipToRange(GFileHandle* h, Step&& step) {
  for (uint32_t i = 0; i < h->internals->firstFrameIndex; ++i) {
    GFileReportSkip(h, i + 1);
    step();
  }
}

// ---------------------------------------------------------------- crashes
// Where a reader crashed: each place warns once in the process.
enum class GFileCrashPlace { Plenker, Vexo, Rla, Avi, QuickTime, DirectShow, Still, Count };
// The warning (the first time for the place), then "Crash while reading
// input file..." every time.
void GFileReportCrash(GFileHandle* h, GFileCrashPlace place);
// Runs a reader call under the crash guard: false when it crashed.
bool GFileGuardedRead(GFileHandle* h, bool (*call)(void* context), void* context);
template <typename Fn>
bool GFileGuardedReadOf(GFileHandle* h, Fn&& fn) {
  return GFileGuardedRead(h, [](void* c) { (*static_cast<std::remove_reference_t<Fn>*>(c))(); return true; }, &fn);
}
// The call under the guard, with the crash reported for the place: false
// when it crashed.
template <typename Fn>
bool GFileGuardedReadAt(GFileHandle* h, GFileCrashPlace place, Fn&& fn) {
  if (GFileGuardedReadOf(h, fn)) return true;
  GFileReportCrash(h, place);
  return false;
}
