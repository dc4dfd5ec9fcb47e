// The Vexo decoder runtime as its callers see it (the player builds it in):
// opening and closing a Vexo file, the open settings and error text,
// playing it (decode the current frame, step, pace, statistics, dirty
// rectangles) and what a caller reads of a handle; the file's records are
// in vexo_format.h. The handle itself is the runtime's: callers hold a
// pointer and go through these routines.
//
// A caller plays with: while VexoShouldWait says 1, do other work; then
// VexoDecodeFrame, copy the frame, VexoGetDirtyRects, show it; then
// VexoAdvanceFrame.
#pragma once

#include <stdint.h>

#include "vexo_format.h"
#include "zel_api.h"

typedef struct VexoHandle VexoHandle;
typedef struct VexoReader VexoReader;

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------- open flags
ZEL_CONSTANT(uint32_t, kVexoOpenNoVideo, 0x400);           // only sound is decoded
ZEL_CONSTANT(uint32_t, kVexoOpenOverrideRate, 0x1000);     // use OverrideRate/OverrideRateDiv
ZEL_CONSTANT(uint32_t, kVexoOpenPreload, 0x2000);          // read every frame into memory at open
ZEL_CONSTANT(uint32_t, kVexoOpenUseTrackIds, 0x4000);      // use TrackIdCount/TrackIdList
ZEL_CONSTANT(uint32_t, kVexoOpenOldBitstream, 0x8000);     // VXOf/g/h: no Y word, earlier plane bitstream
ZEL_CONSTANT(uint32_t, kVexoOpenCbFirst, 0x10000);         // VXOf/g: chroma stored Cb first
ZEL_CONSTANT(uint32_t, kVexoOpenGrayscale, 0x20000);       // decode Y only
ZEL_CONSTANT(uint32_t, kVexoOpenNeverSkip, 0x80000);       // never skip late frames
ZEL_CONSTANT(uint32_t, kVexoOpenAlpha, 0x100000);          // decode the alpha plane (if the file has one)
ZEL_CONSTANT(uint32_t, kVexoOpenNoFill, 0x200000);         // do not fill the read-ahead at open
ZEL_CONSTANT(uint32_t, kVexoOpenReadSpeed, 0x400000);      // use OverrideReadSpeed
ZEL_CONSTANT(uint32_t, kVexoOpenFileHandle, 0x800000);     // source is an open file handle of the system
ZEL_CONSTANT(uint32_t, kVexoOpenBufferSize, 0x1000000);    // use OverrideBufferSize
ZEL_CONSTANT(uint32_t, kVexoOpenReaderRoutine, 0x2000000); // use ReaderOpenRoutine when set
ZEL_CONSTANT(uint32_t, kVexoOpenMemory, 0x4000000);        // source is a whole Vexo file in memory
ZEL_CONSTANT(uint32_t, kVexoOpenNoReadThread, 0x8000000);  // read-ahead only on the caller's thread
ZEL_CONSTANT(uint32_t, kVexoOpenScalingMask, 0x70000000);  // wanted VexoScalingMode; 7 = none
ZEL_CONSTANT(uint32_t, kVexoOpenScalingShift, 28);

#ifdef __cplusplus
// The same flags as the C++ code of the tree names them.
namespace VexoOpenFlags {
constexpr uint32_t NoVideo = kVexoOpenNoVideo;
constexpr uint32_t OverrideRate = kVexoOpenOverrideRate;
constexpr uint32_t Preload = kVexoOpenPreload;
constexpr uint32_t UseTrackIds = kVexoOpenUseTrackIds;
constexpr uint32_t OldBitstream = kVexoOpenOldBitstream;
constexpr uint32_t CbFirst = kVexoOpenCbFirst;
constexpr uint32_t Grayscale = kVexoOpenGrayscale;
constexpr uint32_t NeverSkip = kVexoOpenNeverSkip;
constexpr uint32_t Alpha = kVexoOpenAlpha;
constexpr uint32_t NoFill = kVexoOpenNoFill;
constexpr uint32_t ReadSpeed = kVexoOpenReadSpeed;
constexpr uint32_t FileHandle = kVexoOpenFileHandle;
constexpr uint32_t BufferSize = kVexoOpenBufferSize;
constexpr uint32_t ReaderRoutine = kVexoOpenReaderRoutine;
constexpr uint32_t Memory = kVexoOpenMemory;
constexpr uint32_t NoReadThread = kVexoOpenNoReadThread;
constexpr uint32_t ScalingMask = kVexoOpenScalingMask;
constexpr uint32_t ScalingShift = kVexoOpenScalingShift;
}  // namespace VexoOpenFlags
#endif

// ---------------------------------------------------------------- settings
ZEL_CONSTANT(uint32_t, kVexoMaxTrackIds, 8);

typedef int32_t (*VexoReaderOpenRoutine)(VexoReader* r, const void* source, uint32_t flags);

// Set by a caller before VexoOpen; the open consumes them as the flags say.
typedef struct VexoOpenSettingsRecord VexoOpenSettingsRecord;
struct VexoOpenSettingsRecord {
  int32_t OverrideRate;        // -1 = none; reset to -1 when used
  uint32_t OverrideRateDiv;
  int32_t OverrideBufferSize;  // -1 = none; reset when used
  int32_t OverrideReadSpeed;   // -1 = none; reset when used
  uint32_t TrackIdCount;       // wanted track ids; more than 8 count as 8
  uint32_t TrackIdList[kVexoMaxTrackIds];
  VexoReaderOpenRoutine ReaderOpenRoutine;  // cleared by every open that reads
};
extern VexoOpenSettingsRecord VexoOpenSettings;

// The message of the last failed open.
ZEL_CONSTANT(uint32_t, kVexoErrorTextBytes, 256);
extern char VexoErrorText[kVexoErrorTextBytes];
void VexoSetErrorText(const char* message);

// ---------------------------------------------------------------- open and close
// Opens a Vexo file given by name, by an open file handle (FileHandle: a
// HANDLE on Windows, a descriptor elsewhere, cast to a pointer; read from
// its current position) or as a whole file in memory (Memory). Null on
// failure with VexoErrorText set.
VexoHandle* VexoOpen(const void* source, uint32_t flags);
// The memory path for images of known length (untrusted bytes): checked
// like a file, and never reading outside [image, image + length).
VexoHandle* VexoOpenMemory(const void* image, uint64_t length, uint32_t flags);
void VexoClose(VexoHandle* handle);

// Makes frame n (from 1; 0 counts as 1, numbers past the end as the last
// frame) current: its bytes at FrameData.
void VexoLoadFrame(uint32_t n, VexoHandle* handle);

// ---------------------------------------------------------------- what a caller reads
typedef struct VexoRect VexoRect;
struct VexoRect {
  int32_t X, Y, Width, Height;
};
ZEL_CONSTANT(uint32_t, kVexoMaxDirtyRects, 8);

// Display size: the file's size as the scaling mode in force doubles it.
uint32_t VexoDisplayWidth(const VexoHandle* handle);
uint32_t VexoDisplayHeight(const VexoHandle* handle);
uint32_t VexoFrameCount(const VexoHandle* handle);
// The current frame from 1; -1 before the first load.
int32_t VexoCurrentFrame(const VexoHandle* handle);
// The scaling mode in force (VexoScalingMode; 0 = none).
uint32_t VexoScalingInForce(const VexoHandle* handle);
// The rectangles VexoGetDirtyRects made for the current frame.
const VexoRect* VexoDirtyRectList(const VexoHandle* handle);

// A caller that shows the frames doubled (a window sized to twice the
// file) asks for one of the doubling modes on a handle that has no scaling
// mode: the mode goes into the open flags and the display size doubles as
// the mode says. 0 when the handle already has a mode or the mode is not a
// doubling one (nothing changes then), else 1.
int32_t VexoSetDisplayDoubling(VexoHandle* handle, uint32_t mode);

// ---------------------------------------------------------------- playback
// 0 when the current frame is decoded (now or before), 1 when reading has
// failed (nothing is decoded).
uint32_t VexoDecodeFrame(VexoHandle* handle);
// The next frame, after the last one frame 1 again.
void VexoAdvanceFrame(VexoHandle* handle);
// 1 while the current frame is not due (or the handle is paused).
uint32_t VexoShouldWait(VexoHandle* handle);
// 1 pauses, 0 resumes; returns Paused.
int32_t VexoPause(VexoHandle* handle, int32_t pause);
// Starts the clock at the current frame unless it is running.
void VexoStartClock(VexoHandle* handle);
// One read-ahead step on the caller's thread when the ring is below three
// quarters of its need (never waits for the IO lock); the copy runs it too.
void VexoForegroundFill(VexoHandle* handle);

typedef struct VexoRunStats VexoRunStats;
struct VexoRunStats {
  uint32_t FrameNum, FrameRate, FrameRateDiv;
  uint32_t WindowFrames, WindowMs;
  uint32_t VideoMs, AudioMs, ForegroundReadMs, IdleReadMs, BusyReadMs, BlitMs;
  uint32_t Usable, Fill;
  uint32_t DataRate;  // bytes per second over the window
};

typedef struct VexoSummary VexoSummary;
struct VexoSummary {
  uint32_t Width, Height, PlayingMs;
  uint32_t FileRate, FileRateDiv, FrameRate, FrameRateDiv;
  uint32_t OpenMs, Frames, FramesPlayed, FramesSkipped, SkippedBlits, SoundRestarts;
  uint32_t BlitMs, ForegroundReadMs, VideoMs, AudioMs, IdleReadMs, BusyReadMs;
  uint32_t DeviceSpeed;
  uint32_t SlowestMs, SecondSlowestMs, SlowestFrame, SecondSlowestFrame;
  uint32_t AverageDataRate, AverageFrameSize;
  uint32_t MemoryUsed, InputMemory, PeakInputMemory, PeakDataRate, PeakFrame;
};
ZEL_STATIC_ASSERT(sizeof(VexoSummary) == 31 * 4);   // 31 words
ZEL_STATIC_ASSERT(sizeof(VexoRunStats) == 14 * 4);  // 14 words

void VexoGetSummary(VexoSummary* summary, VexoHandle* handle);
void VexoGetRunStats(uint32_t framesBack, VexoHandle* handle, VexoRunStats* stats);

// Flags of VexoGetDirtyRects (the caller's display-surface flag word).
ZEL_CONSTANT(uint32_t, kVexoDirtyNoRects, 0x4000000);
ZEL_CONSTANT(uint32_t, kVexoDirtyBoundingOnly, 0x8000000);
ZEL_CONSTANT(uint32_t, kVexoDirtyEvenSkipped, 0x80000);
#ifdef __cplusplus
namespace VexoDirtyFlags {
constexpr uint32_t NoRects = kVexoDirtyNoRects;
constexpr uint32_t BoundingOnly = kVexoDirtyBoundingOnly;
constexpr uint32_t EvenSkipped = kVexoDirtyEvenSkipped;
}  // namespace VexoDirtyFlags
#endif

// Number of rectangles (0 to 8) made in DirtyRects for the current frame.
int32_t VexoGetDirtyRects(uint32_t flags, VexoHandle* handle);

#ifdef __cplusplus
}  // extern "C"
#endif
