// zelutil: the sound input of the media framework. One handle reads the
// sound of any input the tools accept (WAVE or headerless PCM, Plenker and
// Vexo files, also inside a self-playing program, AVI, QuickTime,
// DirectShow, and list files or numbered sequences of these played in
// turn) and hands it out as PCM at the rate, sample size and channel count
// asked for, from a start to an end time.
//
// A handle begins with the fields tools outside the library read, up to
// and with the reader: SFilePublic, whose order and places are fixed
// (pinned below for 32-bit Windows). The sound input's own fields follow.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "../zel_api.h"
#include "gfile.h"

typedef struct SFileHandle SFileHandle;
typedef struct SFileReaderState SFileReaderState;

enum SFileKind ZEL_ENUM_TYPE(uint32_t) {
  kSFileWave = 1,  // also headerless PCM
  kSFilePlenker = 2,
  kSFileAvi = 3,
  kSFileList = 4,
  kSFileQuickTime = 5,
  kSFileVexo = 6,
  kSFileDirectShow = 7,
};
typedef enum SFileKind SFileKind;

ZEL_CONSTANT(uint32_t, kSFileNameBytes, 128);
ZEL_CONSTANT(uint32_t, kSFileKindTextBytes, 16);

// The first fields of every sound input handle.
typedef struct SFilePublic SFilePublic;
struct SFilePublic {
  char name[kSFileNameBytes];  // as opened, with the extension actually used
  char kindText[kSFileKindTextBytes];
  uint32_t atEnd;
  uint32_t outRate, outBits, outChannels, outFrameBytes;
  uint32_t sourceRate, sourceBits, sourceChannels, sourceFrameBytes;
  uint64_t sourceFramesFetched;

  // The read buffer.
  uint8_t* bufferStart;
  uint8_t* bufferEnd;   // end of the data in it
  uint8_t* readPos;
  uint32_t blockBytes;  // its capacity
  uint32_t plenkTrackBit;
  uint32_t kind;        // SFileKind

  // Conversion state.
  int32_t nextLeft, nextRight;   // the next source frame (rate raised)
  int32_t value[2], step[2];     // interpolation, in 1/1024 units
  uint64_t outputFramesMade;
  uint64_t nextPosition;         // output frame of the next source frame (rate raised)
  uint32_t rateFraction;         // the position's remainder, in source-rate units
  uint32_t haveNext;

  uint64_t remaining;  // source bytes not yet taken into the buffer
  uint64_t total;      // source bytes from the start to the end

  // The kind's reader with its state: the sound input's own.
  SFileReaderState* reader;
};

#if defined(_WIN32) && !defined(_WIN64)
// The public part as the tools outside read it on 32-bit Windows.
ZEL_STATIC_ASSERT(offsetof(SFilePublic, name) == 0);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, kindText) == 128);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, atEnd) == 144);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, outRate) == 148);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, outBits) == 152);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, outChannels) == 156);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, outFrameBytes) == 160);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, sourceRate) == 164);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, sourceBits) == 168);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, sourceChannels) == 172);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, sourceFrameBytes) == 176);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, sourceFramesFetched) == 184);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, bufferStart) == 192);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, bufferEnd) == 196);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, readPos) == 200);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, blockBytes) == 204);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, plenkTrackBit) == 208);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, kind) == 212);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, nextLeft) == 216);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, nextRight) == 220);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, value) == 224);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, step) == 232);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, outputFramesMade) == 240);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, nextPosition) == 248);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, rateFraction) == 256);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, haveNext) == 260);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, remaining) == 264);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, total) == 272);
ZEL_STATIC_ASSERT(offsetof(SFilePublic, reader) == 280);
#endif

// The public fields of a handle the library gave out.
ZEL_INLINE const SFilePublic* SFilePublicOf(const SFileHandle* h) { return (const SFilePublic*)(const void*)h; }

#ifdef __cplusplus
extern "C" {
#endif
// rate, bits, channels: 0 = as the input. start, end: 0 none; positive
// milliseconds; negative minus a frame number (from 1) of the input's
// video, or milliseconds for inputs without video.
// track, which the kinds read differently:
//   Vexo: the track's id, 0 included; a file whose only track has id 1
//     refuses 0 with "No sound found in the Vexo file.".
//   Plenker: 0 the first track with sound, 1 to 7 that track (above 7 the
//     seventh); a track without sound: "No sound found in the specified
//     Plenker track.".
//   AVI: the sound stream's number from 0, where Video for Windows reads
//     it; DirectShow, which is tried first, plays the file's own sound
//     whatever the number.
//   QuickTime: the n-th sound track, 0 and 1 both the first.
//   WAVE and raw PCM: not used. Lists and sequences: not used either; every
//     entry is read as with 0 (a Vexo entry needs a track of id 0).
// rawFormat: 0, or rate * 8 + code - 1 (code 1 8-bit mono, 2 8-bit
// stereo, 3 16-bit mono, 4 16-bit stereo) to read the file as headerless
// PCM after skip bytes. Null on failure, after the reason went to the
// callback.
SFileHandle* ZEL_STDCALL SFileOpen(const char* name, uint32_t rate, uint32_t bits, uint32_t channels, int32_t start,
                                   int32_t end, uint32_t track, uint32_t rawFormat, uint32_t skipLow,
                                   uint32_t skipHigh, GFileCallback callback);
// Fills buffer with up to `bytes` (whole output frames); returns the bytes
// delivered, fewer at the end of the input and 0 after it. A Vexo file the
// decoder cannot read to its end gives its sound up to the failure (a
// damaged frame's sound is left out) and the warning "Error reading Vexo
// file." once per handle.
uint32_t ZEL_STDCALL SFileGet(SFileHandle* h, void* buffer, uint32_t bytes);
void ZEL_STDCALL SFileReset(SFileHandle* h);
void ZEL_STDCALL SFileClose(SFileHandle* h);
// Takes /R rate, /C channels, /B bits, /S start, /E end, /T track, /Y raw
// code with /D its rate and /K its skip out of the line. Any pointer may be null.
void ZEL_STDCALL SFileCommandLine(char* line, uint32_t* rate, uint32_t* bits, uint32_t* channels, int32_t* start,
                                  int32_t* end, uint32_t* track, uint32_t* rawFormat, uint32_t* skip);
#ifdef __cplusplus
}
#endif
