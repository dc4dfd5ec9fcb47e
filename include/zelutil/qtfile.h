// zelutil: the QuickTime input. QTFile renders a movie's pictures into a
// 32-bit buffer, QTSFile extracts one of its sound tracks as PCM (16-bit
// samples signed little-endian, 8-bit samples unsigned). The movie system
// is started once per process, and a failed start is not tried again.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "../zel_api.h"
#include "gfile.h"

typedef struct MovieLayerMovie MovieLayerMovie;
typedef struct MovieLayerTrack MovieLayerTrack;
typedef struct MovieLayerWorld MovieLayerWorld;
typedef struct MovieLayerExporter MovieLayerExporter;

typedef struct QTFileHandle QTFileHandle;
struct QTFileHandle {
  // What GFileOpen and the frame fetch read: up to the pixel base.
  uint32_t width, height;
  uint32_t pitch;                 // bytes from one row to the next
  uint32_t bitsPerPixel;          // 32
  uint32_t frameCount;
  uint32_t rateNum, rateDen;
  uint32_t frameBytes;            // of the frame last rendered, in the file
  uint32_t hasSound, hasAlpha;
  uint8_t palette[256 * 4];       // blue, green, red, reserved; for worlds of 8 bits or less
  uint8_t* pixels;                // top-down rows the movie draws into
  // Private.
  MovieLayerMovie* movie;
  MovieLayerTrack* visualTrack;
  MovieLayerWorld* world;
  void* savedPort;                // the drawing state of the caller, kept for the close
  void* savedDevice;
  uint64_t duration;              // the span the frames divide, movie time units: the picture track's own
  uint64_t currentTime;
  uint32_t nextFrame;
  uint8_t* pixelBlock;            // the pixels' own block
};

#if defined(_WIN32) && !defined(_WIN64)
// The part the frame fetch reads, as laid out on 32-bit Windows.
ZEL_STATIC_ASSERT(offsetof(QTFileHandle, pitch) == 8);
ZEL_STATIC_ASSERT(offsetof(QTFileHandle, frameCount) == 16);
ZEL_STATIC_ASSERT(offsetof(QTFileHandle, frameBytes) == 28);
ZEL_STATIC_ASSERT(offsetof(QTFileHandle, hasAlpha) == 36);
ZEL_STATIC_ASSERT(offsetof(QTFileHandle, palette) == 40);
ZEL_STATIC_ASSERT(offsetof(QTFileHandle, pixels) == 1064);
#endif

typedef struct QTSFileHandle QTSFileHandle;
struct QTSFileHandle {
  uint32_t sampleRate, bits, channels;
  uint64_t totalBytes;            // the track's sample frames in bytes
  uint32_t videoLength;           // pictures of the first visual track (0 without one)
  uint64_t duration;              // movie time units
  uint32_t frameBytes;            // bytes of one sample frame
  MovieLayerMovie* movie;
  uint64_t position;              // movie time units
  MovieLayerTrack* soundTrack;
  MovieLayerExporter* exporter;
  uint8_t* soundBuffer;           // two seconds of PCM
  uint32_t soundBufferBytes;
  const uint8_t* pending;         // extracted and not yet delivered
  uint32_t pendingBytes;
  uint32_t timeScale;             // movie time units a second
  uint64_t available;             // movie time units
  uint64_t remaining;
  uint64_t videoDuration;         // the first visual track's own length, movie time units (0 without one)
};

#ifdef __cplusplus
extern "C" {
#endif
QTFileHandle* ZEL_STDCALL QTFileOpen(const char* name, uint32_t defaultRateNum, uint32_t defaultRateDen,
                                     GFileCallback callback);
// Renders the next frame into the pixels; 0.
int32_t ZEL_STDCALL QTFileGet(QTFileHandle* qt);
// The next QTFileGet renders `frame` (from 0).
void ZEL_STDCALL QTFileGoto(QTFileHandle* qt, uint32_t frame);
void ZEL_STDCALL QTFileClose(QTFileHandle* qt);

// track: the n-th sound track, 0 and 1 both the first.
QTSFileHandle* ZEL_STDCALL QTSFileOpen(const char* name, uint32_t track, GFileCallback callback);
// Bytes delivered into buffer, at most `bytes`.
uint32_t ZEL_STDCALL QTSFileGet(QTSFileHandle* qts, void* buffer, uint32_t bytes);
// Moves to `milliseconds` from the start. The low half of the answer is
// the new position in movie time units, the high half the remainder of
// the millisecond conversion.
uint64_t ZEL_STDCALL QTSFileGoto(QTSFileHandle* qts, uint32_t milliseconds);
void ZEL_STDCALL QTSFileClose(QTSFileHandle* qts);

// Ends what the start-up began; 0 when nothing was running.
int32_t ZEL_STDCALL ZELQTShutdown(void);
#ifdef __cplusplus
}
#endif
