// What the parts of the sound input share behind the exports: the messages,
// the source format check, the fetch and conversion, the release of a
// handle, and the nested opens of lists. The kinds' record is in
// sfile_reader.h.
#pragma once

#include <cstdint>

#include "media/sound/sfile.h"
#include "media/sound/sfile_reader.h"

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

// ---------------------------------------------------------------- reading
// Frees everything the handle holds, finished or half built, then the handle.
void SFileRelease(SFileHandle* h);
// Makes output frames into out (room for `frames`); returns how many.
uint32_t SFileConvert(SFileHandle* h, uint8_t* out, uint32_t frames);
// The conversion state and read buffer back to the start of the sound.
void SFileRestartConversion(SFileHandle* h);

// ---------------------------------------------------------------- lists
// Lists inside lists are opened through SFileOpen; a list naming itself,
// or one of the lists it is inside, would nest without end: such an entry
// is refused, and the nesting stops at a fixed depth.
constexpr uint32_t kSFileMaxListDepth = 8;
SFileHandle* SFileOpenNested(const char* name, uint32_t rate, uint32_t bits, uint32_t channels, int32_t start,
                             int32_t end, GFileCallback callback, SFileHandle* parent);
