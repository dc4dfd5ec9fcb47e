// What the parts of the sound input share behind the exports: the source
// format check, the readers of the streamed kinds (AVI, DirectShow,
// QuickTime) behind one record of operations, the fetch and conversion,
// and the list machinery.
#pragma once

#include <cstdint>

#include "media/sound/sfile.h"

// ---------------------------------------------------------------- messages
constexpr char kSFileOpenError[] = "Error opening the audio input file.";
constexpr char kSFileNoListFiles[] = "No files in the list file.";
int32_t SFileReport(GFileCallback callback, int32_t kind, const char* text);

// Sets the source format and the frame size; false for a layout the
// conversion cannot take (not 8 or 16 bits, not 1 or 2 channels, rate 0).
bool SFileSetSource(SFileHandle* h, uint32_t rate, uint32_t bits, uint32_t channels);
// Bytes of `ms` milliseconds at the source's byte rate, in whole frames.
uint64_t SFileSourceBytesOfMs(const SFileHandle* h, uint64_t ms);

// Output frames the conversion makes from `frames` source frames.
uint64_t SFileOutputFrames(uint64_t frames, uint32_t sourceRate, uint32_t outRate);

// ---------------------------------------------------------------- streamed readers
// The sound of one stream of a media file, as its system reader gives it.
struct SFileStreamInfo {
  uint32_t rate = 0, bits = 0, channels = 0;
  uint64_t totalBytes = 0;
  uint32_t framePeriod = 0;  // of the file's video, 1/100000 s; 0 when it has none
};
struct SFileStreamReader {
  uint32_t kind;  // SFileKind
  const char* kindText;
  const char* defaultExtension;  // appended to names without one
  // Opens the track-th sound stream of name. False: declined, nothing kept.
  bool (*open)(const char* name, uint32_t track, SFileStreamInfo* info, void** state);
  // Up to `bytes` bytes of PCM, whole frames; 0 at the end.
  uint32_t (*read)(void* state, void* destination, uint32_t bytes);
  // Moves to a byte of the sound (whole frames); null when the reader can
  // only rewind, and the start is then dropped from what it reads.
  bool (*seek)(void* state, uint64_t byte);
  void (*rewind)(void* state);
  void (*close)(void* state);
};
// The readers of the system, or null where there is none. The AVI reader
// is Video for Windows' (win32/), QuickTime the movie sound reader;
// DirectShow is a slot that has no reader yet.
const SFileStreamReader* SFileAviReader();
const SFileStreamReader* SFileDirectShowReader();
const SFileStreamReader* SFileQuickTimeReader();
// DirectShow's reader where the system has one (win32/), else none.
const SFileStreamReader* SFileSystemDirectShowReader();
// Puts a stand-in reader into a slot (null: the slot's own).
void SFileSetDirectShowReaderForTest(const SFileStreamReader* reader);
void SFileSetQuickTimeReaderForTest(const SFileStreamReader* reader);
void SFileSetAviReaderForTest(const SFileStreamReader* reader);
const SFileStreamReader* SFileReaderOfKind(uint32_t kind);
void*& SFileStreamState(SFileHandle* h);

// ---------------------------------------------------------------- reading
// Frees everything the handle holds, finished or half built, then the handle.
void SFileRelease(SFileHandle* h);
// Makes output frames into out (room for `frames`); returns how many.
uint32_t SFileConvert(SFileHandle* h, uint8_t* out, uint32_t frames);
// The conversion state and read buffer back to the start of the sound.
void SFileRestartConversion(SFileHandle* h);

// ---------------------------------------------------------------- lists
// Opens the list or sequence held in h (name copied, list file open when
// it is one); sums up its entries. False after the message.
bool SFileOpenList(SFileHandle* h, int32_t start, int32_t end);
uint32_t SFileListGet(SFileHandle* h, uint8_t* out, uint32_t bytes);
void SFileListReset(SFileHandle* h);
// Lists inside lists are opened through SFileOpen; a list naming itself,
// or one of the lists it is inside, would nest without end: such an entry
// is refused, and the nesting stops at a fixed depth.
constexpr uint32_t kSFileMaxListDepth = 8;
SFileHandle* SFileOpenNested(const char* name, uint32_t rate, uint32_t bits, uint32_t channels, int32_t start,
                             int32_t end, GFileCallback callback, SFileHandle* parent);
