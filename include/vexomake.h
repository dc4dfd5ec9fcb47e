// vexomake.dll: compresses a caller's RGBA frames and PCM sound tracks into
// a Vexo file. The exported interface of the encoder library (with the
// millisecond clock and the processor feature control of zel_common.h);
// plain C types only, so that tools written in any language can use it.
//
// A compression: VexoMake creates "<name>.tmp" with its header and an empty
// index; each VexoMakePutVideo hands in one frame; VexoMakeFlush (from any
// thread) brings the header and index on disk up to date; VexoMakeClose
// finishes the file and renames it over the target, or deletes it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zel_api.h"
#include "zel_common.h"

typedef struct VexoMakeHandle VexoMakeHandle;

// Sound is pulled: the frame writer asks the track's callback for 16-bit PCM
// as frames are written. Fewer bytes than asked end the track.
typedef uint32_t(ZEL_STDCALL* VexoMakeAudioCallback)(VexoMakeHandle* handle, uintptr_t userData,
                                                     void* buffer, uint32_t byteCount);

// Kind 1: progress (the handle's progress field holds the 0-based frame
// being compressed, or -1 during the plane stages); a nonzero answer stops
// the compression. Kind 2: an error or warning text; the answer is ignored.
typedef int(ZEL_STDCALL* VexoMakeCallback)(int kind, VexoMakeHandle* handle, const char* text);

ZEL_CONSTANT(int, kVexoMakeProgress, 1);
ZEL_CONSTANT(int, kVexoMakeMessage, 2);

// The caller's description of one sound track. On i686 seven 32-bit words;
// on x86_64 the user data and the callback are pointer-sized.
typedef struct VexoMakeTrack VexoMakeTrack;
struct VexoMakeTrack {
  uint32_t id;           // written to the file's track ids
  uint32_t rate;         // samples per second, 1..65535
  uint32_t bits;         // 8 or 16: what the decoder is to deliver
  uint32_t channels;     // 1 or 2
  // Decimal: mod 100 the audio level, 0 the finest and largest, 99 the
  // coarsest; below 100 the channels are coded apart, from 100 on together
  // (so 60 and 160 are the same level).
  uint32_t compression;
  uintptr_t userData;    // passed back to the callback
  VexoMakeAudioCallback callback;
};

#if defined(_WIN32) && !defined(_WIN64)
// The i686 layout is seven 32-bit words.
ZEL_STATIC_ASSERT(sizeof(VexoMakeTrack) == 28);
ZEL_STATIC_ASSERT(offsetof(VexoMakeTrack, userData) == 20);
ZEL_STATIC_ASSERT(offsetof(VexoMakeTrack, callback) == 24);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// x86_64: five words, then two pointer-sized fields.
ZEL_STATIC_ASSERT(sizeof(VexoMakeTrack) == 40);
ZEL_STATIC_ASSERT(offsetof(VexoMakeTrack, userData) == 24);
ZEL_STATIC_ASSERT(offsetof(VexoMakeTrack, callback) == 32);
#endif

// The first fields of every encoder handle, readable by callers (a
// callback reads progress at offset 16). Nothing here may be changed.
// Frames wait in the look-ahead window: framesWritten and fileSize stay 0
// until `window` frames were put (or the last planned frame, or the close),
// then move by one frame per put; the close writes the frames still
// waiting. What the close returns is the final size.
typedef struct VexoMakePublic VexoMakePublic;
struct VexoMakePublic {
  uint32_t failure;        // 1 once a frame could not be compressed or written
  uint32_t framesPlanned;  // the frame count given to VexoMake
  uint32_t framesWritten;  // frames compressed and in the file
  uint32_t fileSize;       // low 32 bits of the output size after the last frame written
  int32_t progress;        // frame number, or -1 during the plane stages
};
ZEL_STATIC_ASSERT(sizeof(VexoMakePublic) == 20);
ZEL_STATIC_ASSERT(offsetof(VexoMakePublic, progress) == 16);

// The public fields of a handle the library gave out.
ZEL_INLINE const VexoMakePublic* VexoMakePublicOf(const VexoMakeHandle* h) {
  return (const VexoMakePublic*)(const void*)h;
}

#ifdef __cplusplus
extern "C" {
#endif
// name: the target file. rowPitch: signed byte distance between rows of
// the frames. keyInterval: 0 forces no key frames; n forces one n frames
// after the last key frame (forced or the caller's), so key frames are at
// most n apart. The first frame is a key frame only when the caller says
// so (keyFlag); without that the first forced one is frame n. flags is
// decimal: mod 100 the scaling mode (0..7), hundreds digit nonzero
// grayscale, thousands and up an alpha plane. The frame rate is
// rateNumerator / rateDivisor, both nonzero. window: the frames the rate
// control looks ahead over when it shares the budget (clamped to 2..64;
// each one holds a frame's planes in memory); frames are compressed only
// once that many wait, so the file lags that far behind the puts.
// Refused values and failures are reported to callback (kind 2) and give
// null.
VexoMakeHandle* ZEL_STDCALL VexoMake(const char* name, int32_t rowPitch, uint32_t width,
                                     uint32_t height, uint32_t frames, uint32_t keyInterval,
                                     uint32_t flags, uint32_t rateNumerator, uint32_t rateDivisor,
                                     uint32_t trackCount, const VexoMakeTrack* tracks,
                                     int32_t window, VexoMakeCallback callback);
// Hands in the next frame (pixels: blue in bits 0-7, green, red, alpha in
// bits 24-31). Ignored after the last planned frame, once stopping, or
// once failed.
void ZEL_STDCALL VexoMakePutVideo(VexoMakeHandle* h, uint32_t targetBytes, uint32_t maxBytes,
                                  uint32_t keyFlag, const uint32_t* pixels);
// 1 when the header, tables and index on disk are up to date and the file's
// buffer written and committed; 0 when it gave up after 250 ms or the file
// could not be written.
int32_t ZEL_STDCALL VexoMakeFlush(VexoMakeHandle* h);
// Finishes (abort 0) or abandons (abort 1) the file and frees the handle.
// Returns the file's size, or 0 for a null handle and when the output had
// to be deleted because it could not be completed.
uint64_t ZEL_STDCALL VexoMakeClose(VexoMakeHandle* h, uint32_t abort);
// Returns the thread count in force, then sets it when 1 <= n <= 32.
uint32_t ZEL_CDECL VexoMakeSetMaxCPUs(uint32_t n);
#ifdef __cplusplus
}
#endif

// What VexoMix passes as the handle to its callbacks (the kind-1 and kind-2
// calls of the VexoMakeCallback and every VexoMakeAudioCallback call).
typedef struct VexoMixProgress VexoMixProgress;
struct VexoMixProgress {
  uint32_t frame;           // 0-based frame being mixed
  uint32_t outputPosition;  // low 32 bits of the output's position
  uint32_t inputSize;       // low 32 bits of the input file's size
  uint32_t width, height;
  void* firstTrack;         // the first coded track's record, or null
  uint32_t framesWritten;
  uint32_t rateNumerator, rateDivisor;
};

#ifdef __cplusplus
extern "C" {
#endif
// Rewrites the Vexo file at inputOffset of `input` into `output` (which may
// be the input itself) with every frame's video bytes as they were. Each
// input track is copied, unless the first descriptor with its id takes it:
// with a callback the track is coded anew from it, without one it is left
// out. Descriptors that match no input track and have a callback add new
// tracks after the input's. Taken descriptors get their rate set to 0.
// rateNumerator and rateDivisor (both nonzero) replace the file's rate;
// 0/0 keeps it, and a pair with one zero member is refused ("The frame
// rate is invalid."), as is an input whose own rate has a zero member
// unless a whole replacement takes its place.
// delay > 0 starts the coded tracks after (delay - 1) frames of silence,
// delay < 0 after -delay milliseconds. Returns the new file's size, or 0
// when nothing was written (failures go to callback as kind 2).
uint32_t ZEL_STDCALL VexoMix(const char* input, const char* output, uint32_t inputOffset,
                             uint32_t rateNumerator, uint32_t rateDivisor, int32_t delay,
                             uint32_t trackCount, VexoMakeTrack* tracks, VexoMakeCallback callback);
#ifdef __cplusplus
}
#endif
