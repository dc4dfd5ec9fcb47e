// The encoder record: one planned block holding the record and every
// buffer of a compression. Its first fields are VexoMakePublic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/rate_control.h"
#include "encoder/rgba_to_planes.h"
#include "encoder/sound_track.h"
#include "include/vexomake.h"

struct ZELFileHandle;
struct PlatMutex;

constexpr uint32_t kVexoMakeMinWindow = 2;
constexpr uint32_t kVexoMakeMaxWindow = 64;
constexpr uint32_t kVexoMakeNameSize = 256;  // both name fields, terminator included
constexpr uint32_t kVexoMakeFileBuffer = 131072;
constexpr uint32_t kVexoMakeRewriteBytes = 200000;
constexpr uint32_t kVexoMakeRewriteMs = 60000;
constexpr uint32_t kVexoMakeRewriteGiveUpMs = 250;
// The last offset a 32-bit index entry can hold with bit 0 free.
constexpr uint64_t kVexoMakeOffsetLimit = 0xFFFFFFFCu;

// Header flags of the record (as stored in the file).
constexpr uint32_t kVexoMakeGrayscale = 0x20000;
constexpr uint32_t kVexoMakeAlpha = 0x100000;

struct FrameQueue {
  uint32_t target[kVexoMakeMaxWindow];
  uint32_t maximum[kVexoMakeMaxWindow];
  uint32_t key[kVexoMakeMaxWindow];
  // A queued frame's entropy cost depends only on its planes and on those
  // of the frame before it, both fixed once it is queued: computed once.
  uint64_t cost[kVexoMakeMaxWindow];
  uint8_t costKnown[kVexoMakeMaxWindow];
  uint8_t* planes[kVexoMakeMaxWindow][kPlaneKinds];
  int64_t surplus;  // targets not spent by frames already written
  uint32_t queued;  // the next frame fills slot `queued`
};

struct VexoMakeHandle {
  // VexoMakePublic
  uint32_t failure;
  uint32_t framesPlanned;
  uint32_t framesWritten;
  uint32_t fileSize;
  int32_t progress;

  char targetName[kVexoMakeNameSize];
  char tempName[kVexoMakeNameSize];
  uint32_t width, height;
  uint32_t rateNumerator, rateDivisor;
  uint32_t flags;  // kVexoMakeGrayscale, kVexoMakeAlpha
  uint32_t* frameIndex;  // framesPlanned + 1 entries
  int32_t rowPitch;
  uint32_t window;
  PlaneGeometry geometry;  // Y/alpha and chroma plane sizes
  uint32_t lumaBytes, chromaBytes;
  AudioTrackState* tracks;
  uint32_t trackCount;
  uint32_t keyInterval;
  int64_t keyCountdown;
  uint32_t scalingMode;
  ZELFileHandle* file;
  FrameQueue queue;
  uint8_t* previous[kPlaneKinds];      // source planes of the last frame written
  uint8_t* reference[kPlaneKinds][2];  // reconstruction of the last frame / the one being built
  uint32_t currentReference;
  uint8_t* compressed[kPlaneKinds];    // one output buffer per plane
  uint32_t compressedCapacity[kPlaneKinds];
  uint32_t largestFrame;
  uint32_t stop;
  PlaneRateModel models[kPlaneKinds];
  VexoMakeCallback callback;
  uint32_t nextRewriteSize, nextRewriteTime;
  // One lock around every use of the output file: frame writes, header
  // rewrites, flushes and the close. A rewrite waits for it at most 250 ms.
  PlatMutex* fileLock;
  uint64_t offsetLimit;      // kVexoMakeOffsetLimit; lowered only by tests
  uint32_t messageSent;      // the failure message goes out once
};
static_assert(offsetof(VexoMakeHandle, progress) == offsetof(VexoMakePublic, progress));
static_assert(offsetof(VexoMakeHandle, fileSize) == offsetof(VexoMakePublic, fileSize));

inline bool IsGrayscale(const VexoMakeHandle* h) { return (h->flags & kVexoMakeGrayscale) != 0; }
inline bool HasAlpha(const VexoMakeHandle* h) { return (h->flags & kVexoMakeAlpha) != 0; }
inline uint32_t PlaneBytes(const VexoMakeHandle* h, uint32_t plane) {
  return plane == kPlaneCr || plane == kPlaneCb ? h->chromaBytes : h->lumaBytes;
}
inline bool PlaneCoded(const VexoMakeHandle* h, uint32_t plane) {
  if (plane == kPlaneCr || plane == kPlaneCb) return !IsGrayscale(h);
  if (plane == kPlaneAlpha) return HasAlpha(h);
  return true;
}

// The output buffer of a plane of `planeBytes` pixels: 11/10 of the plane
// plus room for a tiny plane's fixed overhead of code tables and counts.
constexpr uint64_t CompressedPlaneCapacity(uint64_t planeBytes) { return planeBytes * 11 / 10 + 1024; }

// Sends a kind-2 text when a callback is set.
void EncoderMessage(VexoMakeHandle* h, const char* text);
// Marks the compression failed and sends `text` the first time.
void EncoderFail(VexoMakeHandle* h, const char* text);

// Texts of failures that the handle reports.
extern const char kVexoOutOfMemory[];
extern const char kVexoWriteFailed[];
extern const char kVexoOffsetLimit[];
// The refusal of a frame rate with a zero member (VexoMake and VexoMix).
extern const char kVexoInvalidRate[];

// The millisecond clock of the rewrite schedule: ZELTimerRead unless a
// test installed its own (make_handle_test_seams.h).
uint32_t EncoderNow();
