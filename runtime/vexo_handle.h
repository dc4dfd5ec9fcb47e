// The full decoder handle of one open Vexo file and the runtime's own
// routines over it. Callers outside the runtime use include/vexo_runtime.h,
// which has the routines and what a caller reads of a handle; this header
// is for the runtime, its tests and the tools that look inside a file.
//
// A handle is one aligned block holding the record and all its sub-buffers.
#pragma once

#include <cstdint>

#include "include/vexo_format.h"
#include "include/vexo_runtime.h"
#include "runtime/bundle_sizes.h"
#include "runtime/service_client.h"
#include "runtime/sound_track_output.h"
#include "runtime/vexo_file_reader.h"

// ---------------------------------------------------------------- planes
enum PlaneKind : int32_t { PlaneY = 0, PlaneCr = 1, PlaneCb = 2, PlaneAlpha = 3 };

struct PlaneBuffer {
  int32_t Present;
  uint8_t* Pixels;
  int32_t Pitch;
};

struct PlaneSet {
  PlaneBuffer Planes[4];  // Y, Cr, Cb, alpha
};

struct PlaneLayout {
  int32_t SetCount;  // 1 when every frame is a key frame, else 2
  int32_t YWidth, YHeight;
  int32_t ChromaWidth, ChromaHeight;
  int32_t CurrentSet;  // the set that holds the newest frame
  PlaneSet Sets[2];
};

// Fills the descriptor (not the plane addresses) from the handle's natural
// size, OpenFlags and AllKeyFrames.
void PlaneLayoutInit(PlaneLayout* layout, const struct VexoHandle* handle);
// Rows of a plane of the given kind in the layout.
int32_t PlaneLayoutRows(const PlaneLayout* layout, int32_t kind);

// ---------------------------------------------------------------- handle

constexpr uint32_t kVexoHistoryCount = 7;

struct VexoHandle {
  uint32_t Width;   // public: display width (doubled by modes 3, 4, 5)
  uint32_t Height;  // public: display height (doubled by modes 1, 2, 4, 5)
  uint32_t Frames;  // public
  int32_t FrameNum;      // public: current frame from 1; -1 before the first load
  int32_t PrevFrameNum;  // public
  uint32_t FrameRate, FrameRateDiv;  // public: the rate in force
  int32_t ReadFailed;
  uint32_t OpenFlags;  // public: the adjusted open flags
  uint32_t HeaderFlags;
  uint32_t SizeLess8;
  VexoRect DirtyRects[kVexoMaxDirtyRects];  // public
  int32_t DirtyRectCount;
  PlaneLayout* Layout;  // public
  uint8_t* ChangeMap;
  uint32_t BlocksAcross;
  uint32_t BlockCount;
  uint32_t LargestFrame;
  uint32_t FramesPlanned;
  uint32_t TrackCount;  // public
  uint32_t SecondBytes;
  uint32_t SecondFirstFrame;
  int32_t Paused;
  uint8_t* FrameData;
  uint8_t* MemoryFrames;
  uint32_t* FrameIndex;
  VexoReader Reader;
  uint8_t* ReadBlock;
  uint32_t ReadBufferSize;
  uint32_t NaturalWidth, NaturalHeight;
  uint32_t* OpenTracks;
  uint32_t* TrackMaxBytesTable;  // public
  uint32_t* TrackFlagsTable;     // public
  uint32_t* TrackIdsTable;       // public
  uint32_t FramesDecoded;
  uint32_t PlayStartTime, DecodeStartTime, DecodeEndTime;
  uint32_t ClockStart, ClockStartFrame;
  uint32_t LateThreshold;
  uint32_t FrameTimeStart;
  uint32_t SlowestMs, SlowestFrame, SecondSlowestMs, SecondSlowestFrame;
  int32_t SoundPlaying;
  int32_t VideoOn;
  uint32_t MemoryUsed;
  uint32_t VideoMs, AudioMs, BlitMs, OpenMs;
  uint32_t FileRate, FileRateDiv;
  uint32_t HistoryLength, HistoryPos;
  uint32_t* Histories[kVexoHistoryCount];
  uint32_t LastCopyFlags;
  int32_t LastDecodedFrame;
  uint32_t LoopTime;
  int32_t Resync;
  uint32_t DecodeResult;
  uint32_t QuarterBlocks;
  uint32_t OpenTrackCount;
  uint32_t SoundRestarts;
  SoundTrackOutput* SoundOutputs;
  int32_t CopySkipped, SkipFrame, SkippedBlits, LateRun;
  uint8_t* Bundles[kPlaneBundleCount];
  uint32_t ClockDebt, ClockDebtStep, PauseOffset;
  // The first output's sound clock at a moment of the video clock: its
  // played bytes and the elapsed ms then (valid while SoundClockKnown);
  // and the count last seen with the time it last changed.
  uint32_t SoundClockBytes, SoundClockMs;
  uint32_t SoundSeenBytes, SoundSeenAt;
  int32_t SoundClockKnown;
  // Set when the clock starts on the video's first frame: the first output's
  // played bytes then, from which its count is the sound's place in the
  // track until the sound clock is first matched.
  uint32_t SoundClockStartBytes;
  int32_t SoundClockFromStart;
  uint32_t IoLastPass, SoundLastPass;
  ServiceClient SoundClient;
  int32_t AllKeyFrames;
  uint8_t* LayoutBlock;
  // Bytes at MemoryFrames that hold file data (memory image or preload);
  // a frame reaching past them is a failed read, never a read past the block.
  uint32_t MemoryFramesBytes;
  uint32_t OpenTrackSlots;  // records in SoundOutputs and entries in OpenTracks
  uint32_t FrameSize;       // bytes of the current frame at FrameData
  // The sound-track operations the handle was opened with; null (a handle
  // made without VexoOpen) uses the sound feeding's own.
  const VexoSoundTrackOps* TrackOps;
  // The frame whose sound packets went into the rings when it was loaded,
  // ahead of its decode (0: none); its decode then steps over them.
  int32_t SoundAheadFrame;
};

// The sound-track operations of a handle.
const VexoSoundTrackOps& VexoTrackOpsOf(const VexoHandle* handle);

// ---------------------------------------------------------------- operations

// The read-ahead need: the largest byte span of w consecutive frames (the
// busiest second), its first frame, and whether every frame is a key frame.
uint32_t VexoScanDataRate(const uint32_t* index, uint32_t frames, uint32_t window,
                          uint32_t* firstFrame, int32_t* allKeyFrames);

// Limits of what an open accepts from a file's header.
constexpr uint32_t kVexoMaxDimension = 16384;
// Statistics rings hold one second of frames; rates beyond this many frames
// per second keep only this many.
constexpr uint32_t kVexoMaxHistoryLength = 1024;
