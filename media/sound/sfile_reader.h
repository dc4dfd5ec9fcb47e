// The one shape of every kind of sound input: a record of operations (probe,
// read the next source bytes, reset, close: the names the picture input's
// GFileReader uses) in the kind's own file, and the state the kind keeps for
// a handle, a struct of the kind's own that begins with SFileReaderState.
// SFileOpen tries the kinds' probes in a fixed order; reading, resetting and
// closing a handle go through its record alone.
//
// A new sound kind is its own file (the record and its state) and two
// lines here: its record in the list of kinds and its place in the probe
// order after it; its kind number is in include/zelutil/sfile.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "base/int_helpers.h"
#include "media/sound/sfile.h"

// What SFileOpen was asked for.
struct SFileOpenRequest {
  const char* name;
  uint32_t rate, bits, channels;  // the output asked for; 0 = as the input
  int32_t start, end;
  uint32_t track;
  uint32_t rawFormat;
  uint64_t skip;
  GFileCallback callback;
};

enum class SFileProbe {
  Declined,  // not this kind: nothing is kept, the next kind is tried
  Opened,    // h->reader is set, with the source format, total, kind and name
  // This kind's file without what was asked for: the message went out and
  // the open fails (a reader the kind attached goes with the handle).
  Refused,
};

struct SFileReaderState;

struct SFileReader {
  // Tries the kind on the name asked for; Opened leaves the reader in h.
  SFileProbe (*probe)(SFileHandle* h, const SFileOpenRequest& request);
  // Takes h->startSkip into the reader's position (and clears it); null
  // when the skip is dropped from what is read first.
  void (*placeStart)(SFileReaderState* s);
  // The bytes the next read must find free at once (the read buffer grows
  // to hold them); null when any room does.
  uint32_t (*roomNeeded)(const SFileReaderState* s);
  // Puts source bytes at dst (capacity bytes free), never more than the
  // handle still has to read; returns the bytes kept and sets
  // h->inputEnded once the reader has given its last.
  uint32_t (*read)(SFileReaderState* s, uint8_t* dst, uint32_t capacity);
  // Back to where the sound starts; false when the reader cannot go back.
  bool (*reset)(SFileReaderState* s);
  // Lets go of everything the state holds (the state itself is freed after).
  void (*close)(SFileReaderState* s);
  // The kind's bytes are already in the output format (a list of other
  // inputs): its open sets the output, start and end itself, and read fills
  // the caller's buffer as it is, without the read buffer and conversion.
  bool deliversOutput;
};

// What every sound reader's state begins with: its record and the handle it
// reads for, since the operations are handed the state alone. (A picture
// reader's operations are handed the handle and their state beside it,
// gfile_reader.h.)
struct SFileReaderState {
  const SFileReader* ops = nullptr;
  SFileHandle* h = nullptr;
};

// ---------------------------------------------------------------- the kinds
// Each in the file named beside it; SFileOpen tries them in the probe order
// below.
extern const SFileReader kSFileListSound;        // list_sound.cpp: lists and sequences
extern const SFileReader kSFileWaveSound;        // wave_sound.cpp: WAVE or raw PCM
extern const SFileReader kSFilePlenkerSound;     // plenker_sound.cpp
extern const SFileReader kSFileVexoSound;        // vexo_sound.cpp
extern const SFileReader kSFileProgramSound;     // program_sound.cpp: Plenker or Vexo inside an EXE or SCR
extern const SFileReader kSFileDirectShowSound;  // win32/dshow_sound.cpp; posix/ declines every file
extern const SFileReader kSFileAviSound;         // win32/avi_sound.cpp; posix/ declines every file
extern const SFileReader kSFileQuickTimeSound;   // quicktime_sound.cpp

// ".qt" and ".mov" names, whose movies QuickTime is asked for first: a
// movie QuickTime refuses may still be another reader's.
bool SFileIsMovieName(const char* name);

// The probe order of SFileOpen (sfile_open.cpp): the first kind that does
// not decline ends the walk.
struct SFileProbeStep {
  const SFileReader* reader;
  bool (*onlyFor)(const char* name);  // null: every name
};
inline constexpr SFileProbeStep kSFileProbeOrder[] = {
    {&kSFileListSound, nullptr},       {&kSFileWaveSound, nullptr},    {&kSFilePlenkerSound, nullptr},
    {&kSFileVexoSound, nullptr},       {&kSFileProgramSound, nullptr}, {&kSFileQuickTimeSound, &SFileIsMovieName},
    {&kSFileDirectShowSound, nullptr}, {&kSFileAviSound, nullptr},     {&kSFileQuickTimeSound, nullptr},
};

// A self-playing program holds a Plenker or Vexo file: these take one that
// is already open (given over: closed again when refused) as the handle's
// reader, under the name `opened`.
struct Plenk;
struct VexoHandle;
SFileProbe SFileTakePlenker(SFileHandle* h, Plenk* plenk, const SFileOpenRequest& request, const char* opened);
SFileProbe SFileTakeVexo(SFileHandle* h, VexoHandle* vexo, const SFileOpenRequest& request, const char* opened);

// ---------------------------------------------------------------- for the kinds
// Memory for a kind's state; null when short.
void* SFileAllocState(size_t bytes);
void SFileFreeState(void* state);

// A new state of the kind's type for h, made h's reader; null when memory
// is short (see SFileNoMemory).
template <typename State>
State* SFileAttach(SFileHandle* h, const SFileReader* ops) {
  static_assert(std::is_base_of_v<SFileReaderState, State> && std::is_trivially_destructible_v<State>);
  void* memory = SFileAllocState(sizeof(State));
  if (!memory) return nullptr;
  State* s = new (memory) State();
  s->ops = ops;
  s->h = h;
  h->reader = s;
  return s;
}
// Closes the state's reader and frees the state.
void SFileCloseReader(SFileReaderState* s);
// What a kind's open answers when its state can't be made: the message
// goes to the callback and the open fails.
SFileProbe SFileNoMemory(GFileCallback callback);

// The name a kind tries: the name given, with `extension` appended when it
// has none (out: kZELFileNameSize bytes). False when that does not fit
// the handle.
bool SFileProbeName(const char* name, const char* extension, char* out);
void SFileSetKind(SFileHandle* h, uint32_t kind, const char* text, const char* opened);

// The bytes a read may keep of `capacity`: no more than the handle still
// has to read.
uint32_t SFileReadRoom(const SFileHandle* h, uint32_t capacity);
// For readers that make a piece at a time (a frame's sound, a stream's
// block): drops what is left of the start skip from the n bytes just put
// at dst (moving the rest to dst) and returns those kept, at most
// SFileReadRoom(h, capacity).
uint32_t SFileKeep(SFileHandle* h, uint8_t* dst, uint32_t n, uint32_t capacity);
