#include <algorithm>
#include <cstring>
#include <new>

#include "base/int_helpers.h"
#include "base/vexo_memory.h"
#include "format/vexo_open_limits.h"
#include "include/zel_common.h"
#include "runtime/service_thread_vexo.h"
#include "runtime/sound_track_feed.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"

VexoOpenSettingsRecord VexoOpenSettings = {-1, 0, -1, -1, 1, {0}, nullptr};
char VexoErrorText[kVexoErrorTextBytes];

namespace {

namespace F = VexoOpenFlags;

constexpr char kNotVexo[] = "Not a Vexo file.";
constexpr char kNoFrames[] = "The file doesn't contain any compressed frames yet.";
constexpr char kBadHeader[] = "Error reading Vexo header.";
constexpr char kNoMemory[] = "Out of memory.";
constexpr char kCannotOpen[] = "Error opening file.";

constexpr uint64_t kUnknownLength = UINT64_MAX;

void ResetTrackRequest() {
  VexoOpenSettings.TrackIdCount = 1;
  VexoOpenSettings.TrackIdList[0] = 0;
}


// A raw index difference; entries only decrease here where a frame is
// empty and the key bit makes the later entry look smaller.
uint32_t Span(uint32_t later, uint32_t earlier) { return later >= earlier ? later - earlier : 0; }

// Sound feeding takes the sound mutex itself and skips when it is busy.
void FeedSound(VexoHandle* h) {
  const VexoSoundTrackOps& ops = VexoTrackOpsOf(h);
  if (ops.Feed) ops.Feed(h);
}
// Close pauses first, so the outputs are quiet before they are closed.
void PauseForClose(VexoHandle* h) { VexoPause(h, 1); }

// Frames must lie after the index, in order, inside the file, and none may
// be larger than the frame buffer sized from the header.
bool IndexIsSound(const uint32_t* index, uint32_t frames, uint64_t indexEnd, uint64_t fileEnd,
                  uint32_t largestFrame) {
  uint32_t prev = VexoIndexOffset(index[0]);
  if (prev < indexEnd || prev > fileEnd) return false;
  for (uint32_t k = 1; k <= frames; ++k) {
    const uint32_t at = VexoIndexOffset(index[k]);
    if (at < prev || at - prev > largestFrame || at > fileEnd) return false;
    prev = at;
  }
  return true;
}

// What one open has learnt and made so far. The steps below fill it in the
// order of the open; AbandonOpen undoes whatever it holds.
struct OpenJob {
  const void* source;
  uint64_t length;  // the image's size for a memory image of known length, else kUnknownLength
  uint32_t flags;   // the caller's flags; the preload decision adds Preload
  bool memory;
  bool tablesInPlace;  // a memory image on a 4-byte boundary: tables and index used where they lie
  const uint8_t* image;
  uint32_t start;  // the open's start time

  // Header.
  VexoReader reader;  // until the handle holds it
  bool readerOpen;    // a reader is open, here or in the handle
  VexoHeader hd;
  char revision;
  uint64_t available;  // bytes the source holds from the magic on
  uint64_t fileEnd, indexEnd;

  // Sizes, flags and rate.
  uint32_t openFlags, width, height, rate, rateDiv;
  uint32_t blocksAcross, blockCount, historyLength;
  uint32_t wantedCount, slots;  // wanted track ids and sound records

  // The handle and what is counted of its memory.
  VexoHandle* h;
  uint64_t used;

  // Frames and read-ahead.
  uint32_t firstFrame;
  uint32_t need, readSpeed;
  uint32_t readerEnd;   // where read-ahead stops
  uint64_t framesHeld;  // bytes of frames the source really holds
};

// Frees what a handle holds besides its reader and sound outputs: the
// preload block (a caller's memory image stays the caller's), the layout
// block, the read-ahead block, then the handle's own block, cleared first.
void FreeHandleBlocks(VexoHandle* h) {
  if (h->MemoryFrames && !(h->OpenFlags & F::Memory)) MemFreeAligned(h->MemoryFrames);
  MemFreeAligned(h->LayoutBlock);
  MemFreeAligned(h->ReadBlock);
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  MemFreeAligned(h);
}

// A step's answer when the reader that failed to open left its own message.
constexpr char kReaderToldWhy[] = "";

// Undoes an open that stops part-way and leaves its message: the reader is
// closed (a memory image has none), then the blocks made so far and the
// handle's own block are freed. Every failing step ends here.
VexoHandle* AbandonOpen(OpenJob& job, const char* message) {
  if (message != kReaderToldWhy) VexoSetErrorText(message);
  VexoHandle* h = job.h;
  VexoReader* reader = h ? &h->Reader : &job.reader;
  if (job.readerOpen && reader->Ops.Close) reader->Ops.Close(reader);
  job.readerOpen = false;
  if (h) FreeHandleBlocks(h);
  job.h = nullptr;
  return nullptr;
}

OpenJob BeginOpen(const void* source, uint64_t length, uint32_t flags) {
  if (!(flags & F::UseTrackIds)) ResetTrackRequest();
  OpenJob job{};
  job.source = source;
  job.length = length;
  job.flags = flags;
  job.start = ZELTimerRead();
  job.memory = (flags & F::Memory) != 0;
  job.image = static_cast<const uint8_t*>(source);
  // An image appended to a program may start anywhere; its words are then
  // copied out rather than read unaligned.
  job.tablesInPlace = job.memory && reinterpret_cast<uintptr_t>(source) % alignof(uint32_t) == 0;
  job.available = length;
  VexoErrorText[0] = 0;
  return job;
}

// The 44 header bytes, from the image or through the reader it opens.
const char* ReadHeader(OpenJob& job) {
  uint8_t headerBytes[kVexoHeaderBytes];
  if (job.memory) {
    if (job.length != kUnknownLength && job.length < kVexoHeaderBytes) return kNotVexo;
    if (!job.image) return kCannotOpen;
    std::memcpy(headerBytes, job.image, kVexoHeaderBytes);
  } else {
    VexoReaderOpenRoutine routine = VexoFileOpen;
    if ((job.flags & F::ReaderRoutine) && VexoOpenSettings.ReaderOpenRoutine)
      routine = VexoOpenSettings.ReaderOpenRoutine;
    VexoOpenSettings.ReaderOpenRoutine = nullptr;
    if (!routine(&job.reader, job.source, job.flags)) return VexoErrorText[0] ? kReaderToldWhy : kCannotOpen;
    job.readerOpen = true;
    job.available = VexoFileAvailable(&job.reader);
    if (job.reader.Ops.ReadAt(&job.reader, 0, headerBytes, kVexoHeaderBytes) != kVexoHeaderBytes) return kNotVexo;
  }
  job.hd = VexoHeaderFromBytes(headerBytes);
  job.revision = VexoRevision(job.hd.Magic);
  if (!job.revision) return kNotVexo;
  if (job.hd.FramesWritten == 0) return kNoFrames;
  return nullptr;
}

// The header is outside input: everything sized or divided by it is
// checked before it is used.
const char* CheckHeader(OpenJob& job) {
  const VexoHeader& hd = job.hd;
  if (hd.Width < 1 || hd.Width > kVexoMaxDimension || hd.Height < 1 || hd.Height > kVexoMaxDimension ||
      hd.RateNum == 0 || hd.RateDiv == 0 || hd.FramesWritten > hd.FramesPlanned)
    return kNotVexo;
  job.fileEnd = uint64_t{hd.SizeLess8} + 8;
  if (job.available == kUnknownLength) job.available = job.fileEnd;
  job.indexEnd = VexoFirstFrameOffset(hd.Tracks, hd.FramesPlanned);
  if (job.indexEnd > job.fileEnd || job.indexEnd > job.available ||
      hd.LargestFrame > VexoFrameBytesLimit(job.indexEnd, std::min(job.fileEnd, job.available)))
    return kBadHeader;
  return nullptr;
}

// Sizes, flags and rate; consumes the rate override. Never fails.
const char* SettleSizes(OpenJob& job) {
  const VexoHeader& hd = job.hd;
  const uint32_t flags = job.flags;
  uint32_t openFlags = (flags | (hd.Flags & kVexoHeaderGrayscale)) & ~F::ScalingMask;
  if (!(hd.Flags & kVexoHeaderAlpha)) openFlags &= ~F::Alpha;
  uint32_t width = hd.Width, height = hd.Height;
  const uint32_t wantedMode = VexoScalingOf(flags);
  if (wantedMode != VexoScaleForceNone) {
    const uint32_t mode = wantedMode ? wantedMode : uint32_t(VexoScalingOf(hd.Flags));
    openFlags |= VexoScalingBits(mode);
    if (VexoScalingDoublesWidth(mode)) width *= 2;
    if (VexoScalingDoublesHeight(mode)) height *= 2;
  }
  if (job.revision == 'f' || job.revision == 'g') openFlags |= F::OldBitstream | F::CbFirst;
  if (job.revision == 'h') openFlags |= F::OldBitstream;
  job.openFlags = openFlags;
  job.width = width;
  job.height = height;

  job.rate = hd.RateNum;
  job.rateDiv = hd.RateDiv;
  if ((flags & F::OverrideRate) && VexoOpenSettings.OverrideRate != -1) {
    job.rate = uint32_t(VexoOpenSettings.OverrideRate);
    job.rateDiv = VexoOpenSettings.OverrideRateDiv;
    VexoOpenSettings.OverrideRate = -1;
  }

  job.blocksAcross = (hd.Width + 15) / 16;
  job.blockCount = job.blocksAcross * ((hd.Height + 15) / 16);
  uint64_t history = (uint64_t{hd.RateNum} + hd.RateDiv / 2) / hd.RateDiv;
  history = std::clamp<uint64_t>(history, 1, kVexoMaxHistoryLength);
  job.historyLength = uint32_t(history);

  job.wantedCount = std::min(VexoOpenSettings.TrackIdCount, kVexoMaxTrackIds);
  job.slots = std::max(job.wantedCount, 1u);
  return nullptr;
}

// The sub-buffers planned with the handle; the planner writes their
// addresses here before the handle exists.
struct HandleParts {
  uint8_t* changeMap;
  uint32_t* histories[kVexoHistoryCount];
  SoundTrackOutput* outputs;
  uint32_t* openTracks;
  uint8_t* bundles[kPlaneBundleCount];
  uint32_t* index;
  uint32_t* tables[kVexoTrackTableCount];
};

// The handle's fields from the header and the sizes, and its sub-buffers.
void FillHandle(VexoHandle* h, const OpenJob& job, const HandleParts& sub) {
  const VexoHeader& hd = job.hd;
  h->Width = job.width;
  h->Height = job.height;
  h->NaturalWidth = hd.Width;
  h->NaturalHeight = hd.Height;
  h->HeaderFlags = hd.Flags;
  h->OpenFlags = job.openFlags;
  h->Frames = hd.FramesWritten;
  h->FramesPlanned = hd.FramesPlanned;
  h->SizeLess8 = hd.SizeLess8;
  h->LargestFrame = hd.LargestFrame;
  h->TrackCount = hd.Tracks;
  h->FrameRate = job.rate;
  h->FrameRateDiv = job.rateDiv;
  h->FileRate = hd.RateNum;
  h->FileRateDiv = hd.RateDiv;
  h->BlocksAcross = job.blocksAcross;
  h->BlockCount = job.blockCount;
  h->QuarterBlocks = job.blockCount / 4;
  h->HistoryLength = job.historyLength;
  h->ChangeMap = sub.changeMap;
  for (uint32_t k = 0; k < kVexoHistoryCount; ++k) {
    h->Histories[k] = sub.histories[k];
    // Statistics read back over whole rings, so no entry may be stale.
    std::memset(sub.histories[k], 0, 4 * size_t{job.historyLength});
  }
  h->SoundOutputs = sub.outputs;
  std::memset(static_cast<void*>(sub.outputs), 0, job.slots * sizeof(SoundTrackOutput));
  h->OpenTracks = sub.openTracks;
  h->OpenTrackSlots = job.slots;
  for (int b = 0; b < kPlaneBundleCount; ++b) h->Bundles[b] = sub.bundles[b];
  if (job.tablesInPlace) {
    // The tables and the index are used where they lie in the image.
    h->TrackMaxBytesTable = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(job.image + kVexoHeaderBytes));
    h->TrackFlagsTable = h->TrackMaxBytesTable + hd.Tracks;
    h->TrackIdsTable = h->TrackFlagsTable + hd.Tracks;
    h->FrameIndex = h->TrackIdsTable + hd.Tracks;
  } else {
    h->TrackMaxBytesTable = sub.tables[0];
    h->TrackFlagsTable = sub.tables[1];
    h->TrackIdsTable = sub.tables[2];
    h->FrameIndex = sub.index;
  }
}

// The handle and its sub-buffers as one block; the handle is made in place
// inside it and takes over the reader.
const char* PlanHandle(OpenJob& job) {
  const VexoHeader& hd = job.hd;
  HandleParts sub = {};
  MemPlanReserve(&sub.changeMap, job.blockCount + 16);
  for (auto& ring : sub.histories) MemPlanReserve(&ring, 4 * job.historyLength);
  MemPlanReserve(&sub.outputs, job.slots * uint32_t(sizeof(SoundTrackOutput)));
  MemPlanReserve(&sub.openTracks, 4 * job.slots);
  uint32_t bundleSizes[kPlaneBundleCount];
  ComputeBundleSizes((job.width + 15) & ~15u, bundleSizes);
  for (int b = 0; b < kPlaneBundleCount; ++b) MemPlanReserve(&sub.bundles[b], bundleSizes[b]);
  if (!job.tablesInPlace) {
    // indexEnd fits in 32 bits, so these sizes do too.
    MemPlanReserve(&sub.index, uint32_t(VexoIndexBytes(hd.FramesPlanned)));
    for (auto& table : sub.tables) MemPlanReserve(&table, uint32_t(VexoTableBytes(hd.Tracks)));
  }
  const uint64_t blockBytes = MemPlanBlockBytes(sizeof(VexoHandle));
  void* block = MemPlanAllocate(sizeof(VexoHandle));
  if (!block) return kNoMemory;
  job.used = blockBytes;
  job.h = new (block) VexoHandle{};
  FillHandle(job.h, job, sub);
  // The reader holds only plain data so far; it moves in as it is.
  job.h->Reader = job.reader;
  return nullptr;
}

// Tables and index: read from the file after the header, then checked
// against the header; and the busiest second of the index.
const char* ReadTables(OpenJob& job) {
  VexoHandle* h = job.h;
  const VexoHeader& hd = job.hd;
  if (!job.tablesInPlace) {
    const uint32_t tableBytes = uint32_t(VexoTableBytes(hd.Tracks));
    const uint32_t indexBytes = uint32_t(VexoIndexBytes(hd.FramesPlanned));
    if (job.memory) {
      // The open checked that the image holds everything up to indexEnd.
      const uint8_t* at = job.image + kVexoHeaderBytes;
      for (uint32_t* table : {h->TrackMaxBytesTable, h->TrackFlagsTable, h->TrackIdsTable}) {
        std::memcpy(table, at, tableBytes);
        at += tableBytes;
      }
      std::memcpy(h->FrameIndex, at, indexBytes);
    } else {
      for (uint32_t* table : {h->TrackMaxBytesTable, h->TrackFlagsTable, h->TrackIdsTable})
        if (h->Reader.Ops.ReadAt(&h->Reader, kVexoReadHere, table, tableBytes) != tableBytes) return kBadHeader;
      if (h->Reader.Ops.ReadAt(&h->Reader, kVexoReadHere, h->FrameIndex, indexBytes) != indexBytes)
        return kBadHeader;
    }
  }
  if (!IndexIsSound(h->FrameIndex, h->Frames, job.indexEnd, job.fileEnd, h->LargestFrame) ||
      !VexoTrackTablesFit(h->TrackMaxBytesTable, h->TrackFlagsTable, hd.Tracks, h->LargestFrame))
    return kBadHeader;
  job.firstFrame = VexoIndexOffset(h->FrameIndex[0]);

  h->SecondBytes = VexoScanDataRate(h->FrameIndex, h->Frames, job.historyLength, &h->SecondFirstFrame,
                                    &h->AllKeyFrames);
  return nullptr;
}

// The plane layout and its planes as one block; none without video.
const char* MakePlanes(OpenJob& job) {
  VexoHandle* h = job.h;
  if (job.openFlags & F::NoVideo) return nullptr;
  PlaneLayout layout;
  PlaneLayoutInit(&layout, h);
  for (int s = 0; s < layout.SetCount; ++s)
    for (int k = 0; k < 4; ++k) {
      PlaneBuffer& plane = layout.Sets[s].Planes[k];
      if (plane.Present)
        MemPlanReserve(&plane.Pixels, uint32_t(plane.Pitch) * uint32_t(PlaneLayoutRows(&layout, k)));
    }
  const uint64_t blockBytes = MemPlanBlockBytes(sizeof(PlaneLayout));
  void* layoutBlock = MemPlanAllocate(sizeof(PlaneLayout));
  if (!layoutBlock) return kNoMemory;
  h->Layout = new (layoutBlock) PlaneLayout(layout);
  // A first frame that is not a key frame builds on these planes: they
  // start as a black picture, never as what the heap held before.
  for (int s = 0; s < layout.SetCount; ++s)
    for (int k = 0; k < 4; ++k) {
      const PlaneBuffer& plane = layout.Sets[s].Planes[k];
      if (plane.Present && plane.Pixels)
        std::memset(plane.Pixels, k == PlaneCr || k == PlaneCb ? 128 : 0,
                    size_t(plane.Pitch) * size_t(PlaneLayoutRows(&layout, k)));
    }
  h->LayoutBlock = static_cast<uint8_t*>(layoutBlock);
  job.used += blockBytes;
  return nullptr;
}

// Read-ahead size and speed; consumes their overrides. Never fails.
const char* ChooseReadAhead(OpenJob& job) {
  const uint64_t held = std::min(job.fileEnd, job.available);
  uint32_t need = job.h->SecondBytes;
  // The ring never needs to hold more than the file; for any file this
  // changes nothing but the size of one that is preloaded anyway.
  need = uint32_t(std::min<uint64_t>(need, held));
  if ((job.flags & F::BufferSize) && VexoOpenSettings.OverrideBufferSize != -1) {
    need = uint32_t(VexoOpenSettings.OverrideBufferSize);
    VexoOpenSettings.OverrideBufferSize = -1;
  }
  job.need = need;
  job.readSpeed = 0;
  if ((job.flags & F::ReadSpeed) && VexoOpenSettings.OverrideReadSpeed != -1) {
    job.readSpeed = uint32_t(VexoOpenSettings.OverrideReadSpeed);
    VexoOpenSettings.OverrideReadSpeed = -1;
  }
  // Read-ahead stops where the source ends: a file cut short keeps every
  // frame it still holds, and only a frame past the cut fails its read.
  job.readerEnd = SaturateU32(held);
  // What the source really holds of the frames: a file cut short, or an
  // image shorter than its header says, ends there.
  job.framesHeld = held > job.firstFrame ? held - job.firstFrame : 0;
  return nullptr;
}

// Every frame read into one block now; the reader is closed after.
const char* PreloadFrames(OpenJob& job) {
  VexoHandle* h = job.h;
  const uint32_t size = uint32_t(job.framesHeld);
  const uint32_t blockBytes = std::max(size, 1u);
  uint8_t* frames = static_cast<uint8_t*>(MemAllocAligned(blockBytes));
  if (!frames) return kNoMemory;
  h->MemoryFrames = frames;
  job.used += blockBytes;
  h->Reader.Ops.SetBuffer(&h->Reader, nullptr, 0, job.readerEnd, job.readSpeed);
  const uint32_t got = h->Reader.Ops.Read(&h->Reader, 0, job.firstFrame, frames, size);
  if (got < size) std::memset(frames + got, 0, size - got);
  h->MemoryFramesBytes = got;
  if (h->Reader.Ops.Close) h->Reader.Ops.Close(&h->Reader);
  job.readerOpen = false;
  h->Reader.ForegroundReadMs = 0;
  return nullptr;
}

// The read-ahead ring and the frame buffer as one block, given to the reader.
const char* MakeReadAhead(OpenJob& job) {
  VexoHandle* h = job.h;
  const uint32_t frameBuffer = std::max(h->LargestFrame, 4u);
  MemPlanReserve(&h->FrameData, frameBuffer);
  uint64_t blockBytes = MemPlanBlockBytes(h->ReadBufferSize);
  h->ReadBlock = static_cast<uint8_t*>(MemPlanAllocate(h->ReadBufferSize));
  if (!h->ReadBlock) {
    // No room for a ring: read every frame straight from the file.
    h->ReadBufferSize = 0;
    MemPlanReserve(&h->FrameData, frameBuffer);
    blockBytes = MemPlanBlockBytes(0);
    h->ReadBlock = static_cast<uint8_t*>(MemPlanAllocate(0));
    if (!h->ReadBlock) return kNoMemory;
  }
  job.used += blockBytes;
  h->Reader.Ops.SetBuffer(&h->Reader, h->ReadBufferSize ? h->ReadBlock : nullptr, h->ReadBufferSize,
                          job.readerEnd, job.readSpeed);
  return nullptr;
}

// Frame storage: the image itself, every frame read in at once when the
// read-ahead would hold nearly the whole file anyway, or a read-ahead ring.
// The handle's memory count is complete after it.
const char* StoreFrames(OpenJob& job) {
  VexoHandle* h = job.h;
  if (job.memory) {
    h->MemoryFrames = const_cast<uint8_t*>(job.image) + job.firstFrame;
    h->MemoryFramesBytes = uint32_t(job.framesHeld);
  } else {
    h->ReadBufferSize = h->Reader.Ops.BufferSize(job.flags, &h->Reader, job.need);
    if (uint64_t{h->ReadBufferSize} >= uint64_t{h->SizeLess8} * 9 / 10) {
      job.flags |= F::Preload;
      h->OpenFlags |= F::Preload;
    }
    const char* why = (job.flags & F::Preload) ? PreloadFrames(job) : MakeReadAhead(job);
    if (why) return why;
  }
  h->MemoryUsed = SaturateU32(job.used);
  return nullptr;
}

// The steps that may fail, in order; a failure abandons the open.
using OpenStep = const char* (*)(OpenJob& job);
constexpr OpenStep kOpenSteps[] = {ReadHeader, CheckHeader, SettleSizes,     PlanHandle,
                                   ReadTables, MakePlanes,  ChooseReadAhead, StoreFrames};

void LoadFirstFrame(OpenJob& job) {
  VexoHandle* h = job.h;
  h->ChangeMap[job.blockCount] = 0;
  h->FrameNum = -1;
  h->LateThreshold = job.rate ? SaturateU32(uint64_t{2000} * job.rateDiv / job.rate) : 2000;
  h->VideoOn = 1;
  VexoLoadFrame(1, h);
  h->OpenMs = ZELTimerRead() - job.start;
}

// Sound tracks: each wanted id selects the first track that carries it.
void StartSoundTracks(OpenJob& job) {
  VexoHandle* h = job.h;
  const VexoHeader& hd = job.hd;
  const uint32_t wantedCount = job.wantedCount, slots = job.slots;
  h->SoundOutputs[0].Speed = 0x10000;
  uint32_t selected = 0;
  for (uint32_t w = 0; w < wantedCount; ++w) {
    const uint32_t id = VexoOpenSettings.TrackIdList[w];
    for (uint32_t j = 0; j < hd.Tracks; ++j)
      if (h->TrackIdsTable[j] == id) {
        h->OpenTracks[selected++] = j;
        break;
      }
  }
  ResetTrackRequest();
  uint32_t opened = 0;
  h->TrackOps = VexoSoundTrackOpsInForce();
  for (uint32_t k = 0; k < selected; ++k) {
    const uint32_t track = h->OpenTracks[k];
    // A dropped track leaves its record position to the next one.
    if (h->TrackOps->Open && h->TrackOps->Open(h, opened, track)) h->OpenTracks[opened++] = track;
  }
  // The video clock follows the first record's speed, opened or not.
  for (uint32_t k = 0; k < slots; ++k)
    if (h->SoundOutputs[k].Speed == 0) h->SoundOutputs[k].Speed = 0x10000;
  h->OpenTrackCount = opened;
  if (opened) {
    h->SoundPlaying = 1;
    if (!h->SoundOutputs[0].NoThread) VexoRegisterSoundClient(h);
  }
}

// The reading thread and the first fill of the read-ahead ring.
void StartReading(OpenJob& job) {
  VexoHandle* h = job.h;
  const uint32_t flags = job.flags;
  // The lock hooks go in before the reading thread can call a fill step.
  h->Reader.LockHooks = {VexoIoLock, VexoIoTryLock, VexoIoUnlock, VexoIoYield};
  if (!(h->OpenFlags & F::NoReadThread) && !h->MemoryFrames) VexoRegisterIoClient(h);
  // Until the ring is full or the file ends; -1 only says the reading
  // thread holds the lock for a step of its own.
  if (!h->MemoryFrames && !(flags & F::NoFill))
    while (h->Reader.Ops.Fill(&h->Reader) != 0) {
    }
}

// One open; length is the image's size for a memory image of known length,
// kUnknownLength otherwise (a trusted image, or a file that tells its own).
VexoHandle* OpenCommon(const void* source, uint64_t length, uint32_t flags) {
  OpenJob job = BeginOpen(source, length, flags);
  for (OpenStep step : kOpenSteps)
    if (const char* why = step(job)) return AbandonOpen(job, why);
  LoadFirstFrame(job);
  StartSoundTracks(job);
  StartReading(job);
  return job.h;
}

}  // namespace

void VexoSetErrorText(const char* message) {
  if (!message) message = "";
  std::strncpy(VexoErrorText, message, kVexoErrorTextBytes - 1);
  VexoErrorText[kVexoErrorTextBytes - 1] = 0;
}

VexoHandle* VexoOpen(const void* source, uint32_t flags) { return OpenCommon(source, kUnknownLength, flags); }

VexoHandle* VexoOpenMemory(const void* image, uint64_t length, uint32_t flags) {
  if (length == kUnknownLength) --length;
  return OpenCommon(image, length, (flags | F::Memory) & ~F::FileHandle);
}

void VexoClose(VexoHandle* h) {
  if (!h) return;
  PauseForClose(h);
  VexoUnregisterClients(h);
  for (uint32_t k = 0; k < h->OpenTrackCount; ++k) {
    if (VexoTrackOpsOf(h).Close)
      VexoTrackOpsOf(h).Close(h, k);
    else if (h->SoundOutputs[k].Ops.Close)
      h->SoundOutputs[k].Ops.Close(&h->SoundOutputs[k]);
  }
  if (!h->MemoryFrames) {
    if (h->Reader.Ops.Close) h->Reader.Ops.Close(&h->Reader);
  }
  FreeHandleBlocks(h);
}

void VexoLoadFrame(uint32_t n, VexoHandle* h) {
  if (!h || h->Frames == 0) return;
  // Callers step and seek by number; nothing outside the index is a frame.
  const uint32_t i = std::min(n == 0 ? 0u : n - 1, h->Frames - 1);
  h->SkipFrame = 0;
  // Sound decoded ahead belongs to the frame loaded before this one.
  h->SoundAheadFrame = 0;
  if (h->OpenTrackCount) FeedSound(h);
  h->PrevFrameNum = h->FrameNum;
  if (i == 0) {
    const uint32_t now = ZELTimerRead();
    if (h->LoopTime == 0) h->LoopTime = now;
    if (now - h->LoopTime > 300000u) {
      h->LoopTime = now;
      h->Resync = 1;
    }
  }
  const uint32_t begin = VexoIndexOffset(h->FrameIndex[i]);
  const uint32_t size = VexoIndexOffset(h->FrameIndex[i + 1]) - begin;  // checked at open
  h->FrameSize = size;
  if (h->MemoryFrames) {
    const uint32_t at = begin - VexoIndexOffset(h->FrameIndex[0]);
    if (uint64_t{at} + size > h->MemoryFramesBytes) {
      h->ReadFailed = 1;
      h->FrameData = h->MemoryFrames;
      h->FrameSize = 0;
    } else {
      h->FrameData = h->MemoryFrames + at;
    }
  } else if (h->Reader.Ops.Read(&h->Reader, 0, begin, h->FrameData, size) < size) {
    h->ReadFailed = 1;
  }
  if (h->OpenTrackCount) FeedSound(h);
  // The sound thread reads the frame number to find the file's tail.
  __atomic_store_n(&h->FrameNum, int32_t(i + 1), __ATOMIC_RELAXED);
}

int32_t PlaneLayoutRows(const PlaneLayout* layout, int32_t kind) {
  return kind == PlaneCr || kind == PlaneCb ? layout->ChromaHeight : layout->YHeight;
}

void PlaneLayoutInit(PlaneLayout* layout, const VexoHandle* h) {
  std::memset(static_cast<void*>(layout), 0, sizeof *layout);
  layout->SetCount = h->AllKeyFrames ? 1 : 2;
  layout->YWidth = int32_t(VexoLumaSize(h->NaturalWidth));
  layout->YHeight = int32_t(VexoLumaSize(h->NaturalHeight));
  layout->ChromaWidth = int32_t(VexoChromaSize(h->NaturalWidth));
  layout->ChromaHeight = int32_t(VexoChromaSize(h->NaturalHeight));
  layout->CurrentSet = 0;
  const int32_t chromaPitch = (layout->ChromaWidth + 15) & ~15;
  PlaneSet& first = layout->Sets[0];
  first.Planes[PlaneY] = {1, nullptr, layout->YWidth};
  first.Planes[PlaneCr] = {1, nullptr, chromaPitch};
  first.Planes[PlaneCb] = {1, nullptr, chromaPitch};
  first.Planes[PlaneAlpha] = {int32_t((h->OpenFlags >> 20) & 1), nullptr, layout->YWidth};
  if (layout->SetCount == 2) layout->Sets[1] = first;
}

uint32_t VexoScanDataRate(const uint32_t* index, uint32_t n, uint32_t w, uint32_t* firstFrame,
                          int32_t* allKeyFrames) {
  uint32_t first = 0;
  uint64_t result = 0;
  if (n > 0) {
    uint32_t best = 0;
    if (n > w) {
      for (uint32_t i = 0; i + w < n; ++i) {
        const uint32_t span = Span(index[i + w], index[i]);
        if (span > best) {
          best = span;
          first = i;
        }
      }
    }
    if (best == 0) {
      first = 0;
      result = uint64_t{Span(index[n], index[0])} * w / n;
    } else {
      result = best;
    }
  }
  int32_t allKey = n > 0;
  for (uint32_t i = 0; i < n && allKey; ++i) allKey = VexoIndexIsKey(index[i]);
  if (firstFrame) *firstFrame = first;
  if (allKeyFrames) *allKeyFrames = allKey;
  return SaturateU32(result);
}
