#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/service_thread_vexo.h"
#include "runtime/sound_track_feed.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"
#include "runtime/base/vexo_memory.h"
#include "runtime/base/vexo_open_limits.h"
#include "runtime/base/vexo_timer.h"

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

uint32_t Sat32(uint64_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n); }

// Adds a reservation's share to the handle's memory count (the planner's
// stagger comes on top and is not counted).
void Reserve(uint64_t* used, void* slot, uint32_t size) {
  MemPlanReserve(slot, size);
  *used += (uint64_t{size} + 31) & ~uint64_t{31};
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

// One open; length is the image's size for a memory image of known length,
// kUnknownLength otherwise (a trusted image, or a file that tells its own).
VexoHandle* OpenCommon(const void* source, uint64_t length, uint32_t flags) {
  if (!(flags & F::UseTrackIds)) ResetTrackRequest();
  const uint32_t start = ZELTimerRead();
  VexoErrorText[0] = 0;

  const bool memory = (flags & F::Memory) != 0;
  const uint8_t* image = static_cast<const uint8_t*>(source);
  VexoReader reader{};
  bool readerOpen = false;
  auto fail = [&](const char* message) -> VexoHandle* {
    if (message) VexoSetErrorText(message);
    if (readerOpen && reader.Ops.Close) reader.Ops.Close(&reader);
    return nullptr;
  };

  // Header.
  uint8_t headerBytes[kVexoHeaderBytes];
  uint64_t available = length;  // bytes the source holds from the magic on
  if (memory) {
    if (length != kUnknownLength && length < kVexoHeaderBytes) return fail(kNotVexo);
    if (!image) return fail(kCannotOpen);
    std::memcpy(headerBytes, image, kVexoHeaderBytes);
  } else {
    VexoReaderOpenRoutine routine = VexoFileOpen;
    if ((flags & F::ReaderRoutine) && VexoOpenSettings.ReaderOpenRoutine)
      routine = VexoOpenSettings.ReaderOpenRoutine;
    VexoOpenSettings.ReaderOpenRoutine = nullptr;
    if (!routine(&reader, source, flags)) return fail(VexoErrorText[0] ? nullptr : kCannotOpen);
    readerOpen = true;
    available = VexoFileAvailable(&reader);
    if (reader.Ops.ReadAt(&reader, 0, headerBytes, kVexoHeaderBytes) != kVexoHeaderBytes)
      return fail(kNotVexo);
  }
  const VexoHeader hd = VexoHeaderFromBytes(headerBytes);
  const char revision = VexoRevision(hd.Magic);
  if (!revision) return fail(kNotVexo);
  if (hd.FramesWritten == 0) return fail(kNoFrames);

  // The header is outside input: everything sized or divided by it is
  // checked before it is used.
  if (hd.Width < 1 || hd.Width > kVexoMaxDimension || hd.Height < 1 || hd.Height > kVexoMaxDimension ||
      hd.RateNum == 0 || hd.RateDiv == 0 || hd.FramesWritten > hd.FramesPlanned)
    return fail(kNotVexo);
  const uint64_t fileEnd = uint64_t{hd.SizeLess8} + 8;
  if (available == kUnknownLength) available = fileEnd;
  const uint64_t indexEnd = VexoFirstFrameOffset(hd.Tracks, hd.FramesPlanned);
  if (indexEnd > fileEnd || indexEnd > available ||
      hd.LargestFrame > VexoFrameBytesLimit(indexEnd, std::min(fileEnd, available)))
    return fail(kBadHeader);

  // Sizes, flags and rate.
  uint32_t openFlags = (flags | (hd.Flags & kVexoHeaderGrayscale)) & ~F::ScalingMask;
  if (!(hd.Flags & kVexoHeaderAlpha)) openFlags &= ~F::Alpha;
  uint32_t width = hd.Width, height = hd.Height;
  const uint32_t wantedMode = (flags & F::ScalingMask) >> F::ScalingShift;
  if (wantedMode != VexoScaleForceNone) {
    const uint32_t mode = wantedMode ? wantedMode : uint32_t(VexoScalingOf(hd.Flags));
    openFlags |= VexoScalingBits(mode);
    if (VexoScalingDoublesWidth(mode)) width *= 2;
    if (VexoScalingDoublesHeight(mode)) height *= 2;
  }
  if (revision == 'f' || revision == 'g') openFlags |= F::OldBitstream | F::CbFirst;
  if (revision == 'h') openFlags |= F::OldBitstream;

  uint32_t rate = hd.RateNum, rateDiv = hd.RateDiv;
  if ((flags & F::OverrideRate) && VexoOpenSettings.OverrideRate != -1) {
    rate = uint32_t(VexoOpenSettings.OverrideRate);
    rateDiv = VexoOpenSettings.OverrideRateDiv;
    VexoOpenSettings.OverrideRate = -1;
  }

  const uint32_t blocksAcross = (hd.Width + 15) / 16;
  const uint32_t blockCount = blocksAcross * ((hd.Height + 15) / 16);
  uint64_t history = (uint64_t{hd.RateNum} + hd.RateDiv / 2) / hd.RateDiv;
  history = std::clamp<uint64_t>(history, 1, kVexoMaxHistoryLength);
  const uint32_t historyLength = uint32_t(history);

  const uint32_t wantedCount = std::min(VexoOpenSettings.TrackIdCount, kVexoMaxTrackIds);
  const uint32_t slots = std::max(wantedCount, 1u);

  // The handle and its sub-buffers as one block. The planner writes the
  // sub-buffer addresses into these locals; the handle is then made in
  // place inside the block.
  struct {
    uint8_t* changeMap;
    uint32_t* histories[kVexoHistoryCount];
    SoundTrackOutput* outputs;
    uint32_t* openTracks;
    uint8_t* bundles[kPlaneBundleCount];
    uint32_t* index;
    uint32_t* tables[kVexoTrackTableCount];
  } sub = {};
  uint64_t used = (uint64_t{sizeof(VexoHandle)} + 31) & ~uint64_t{31};
  Reserve(&used, &sub.changeMap, blockCount + 16);
  for (auto& ring : sub.histories) Reserve(&used, &ring, 4 * historyLength);
  Reserve(&used, &sub.outputs, slots * uint32_t(sizeof(SoundTrackOutput)));
  Reserve(&used, &sub.openTracks, 4 * slots);
  uint32_t bundleSizes[kPlaneBundleCount];
  ComputeBundleSizes((width + 15) & ~15u, bundleSizes);
  for (int b = 0; b < kPlaneBundleCount; ++b) Reserve(&used, &sub.bundles[b], bundleSizes[b]);
  if (!memory) {
    // indexEnd fits in 32 bits, so these sizes do too.
    Reserve(&used, &sub.index, uint32_t(VexoIndexBytes(hd.FramesPlanned)));
    for (auto& table : sub.tables) Reserve(&used, &table, uint32_t(VexoTableBytes(hd.Tracks)));
  }
  void* block = MemPlanAllocate(sizeof(VexoHandle));
  if (!block) return fail(kNoMemory);
  VexoHandle* h = new (block) VexoHandle{};
  auto failFreeing = [&](const char* message) -> VexoHandle* {
    if (h->MemoryFrames && !memory) MemFreeAligned(h->MemoryFrames);
    if (h->LayoutBlock) MemFreeAligned(h->LayoutBlock);
    if (h->ReadBlock) MemFreeAligned(h->ReadBlock);
    std::memset(static_cast<void*>(h), 0, sizeof *h);
    MemFreeAligned(h);
    return fail(message);
  };

  h->Width = width;
  h->Height = height;
  h->NaturalWidth = hd.Width;
  h->NaturalHeight = hd.Height;
  h->HeaderFlags = hd.Flags;
  h->OpenFlags = openFlags;
  h->Frames = hd.FramesWritten;
  h->FramesPlanned = hd.FramesPlanned;
  h->SizeLess8 = hd.SizeLess8;
  h->LargestFrame = hd.LargestFrame;
  h->TrackCount = hd.Tracks;
  h->FrameRate = rate;
  h->FrameRateDiv = rateDiv;
  h->FileRate = hd.RateNum;
  h->FileRateDiv = hd.RateDiv;
  h->BlocksAcross = blocksAcross;
  h->BlockCount = blockCount;
  h->QuarterBlocks = blockCount / 4;
  h->HistoryLength = historyLength;
  h->ChangeMap = sub.changeMap;
  for (uint32_t k = 0; k < kVexoHistoryCount; ++k) {
    h->Histories[k] = sub.histories[k];
    // Statistics read back over whole rings, so no entry may be stale.
    std::memset(sub.histories[k], 0, 4 * size_t{historyLength});
  }
  h->SoundOutputs = sub.outputs;
  std::memset(static_cast<void*>(sub.outputs), 0, slots * sizeof(SoundTrackOutput));
  h->OpenTracks = sub.openTracks;
  h->OpenTrackSlots = slots;
  for (int b = 0; b < kPlaneBundleCount; ++b) h->Bundles[b] = sub.bundles[b];
  // The reader holds only plain data so far; it moves in as it is.
  h->Reader = reader;
  readerOpen = false;
  auto closeReader = [&] {
    if (h->Reader.Ops.Close) h->Reader.Ops.Close(&h->Reader);
  };
  auto failClosing = [&](const char* message) {
    closeReader();
    return failFreeing(message);
  };

  // Tables and index.
  if (memory) {
    h->TrackMaxBytesTable = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(image + kVexoHeaderBytes));
    h->TrackFlagsTable = h->TrackMaxBytesTable + hd.Tracks;
    h->TrackIdsTable = h->TrackFlagsTable + hd.Tracks;
    h->FrameIndex = h->TrackIdsTable + hd.Tracks;
  } else {
    h->TrackMaxBytesTable = sub.tables[0];
    h->TrackFlagsTable = sub.tables[1];
    h->TrackIdsTable = sub.tables[2];
    h->FrameIndex = sub.index;
    const uint32_t tableBytes = uint32_t(VexoTableBytes(hd.Tracks));
    const uint32_t indexBytes = uint32_t(VexoIndexBytes(hd.FramesPlanned));
    for (uint32_t* table : sub.tables)
      if (h->Reader.Ops.ReadAt(&h->Reader, kVexoReadHere, table, tableBytes) != tableBytes)
        return failClosing(kBadHeader);
    if (h->Reader.Ops.ReadAt(&h->Reader, kVexoReadHere, sub.index, indexBytes) != indexBytes)
      return failClosing(kBadHeader);
  }
  if (!IndexIsSound(h->FrameIndex, h->Frames, indexEnd, fileEnd, h->LargestFrame) ||
      !VexoTrackTablesFit(h->TrackMaxBytesTable, h->TrackFlagsTable, hd.Tracks, h->LargestFrame))
    return failClosing(kBadHeader);
  const uint32_t firstFrame = VexoIndexOffset(h->FrameIndex[0]);

  h->SecondBytes = VexoScanDataRate(h->FrameIndex, h->Frames, historyLength, &h->SecondFirstFrame,
                                    &h->AllKeyFrames);

  // Planes.
  if (!(openFlags & F::NoVideo)) {
    PlaneLayout layout;
    PlaneLayoutInit(&layout, h);
    uint64_t layoutUsed = (uint64_t{sizeof(PlaneLayout)} + 31) & ~uint64_t{31};
    for (int s = 0; s < layout.SetCount; ++s)
      for (int k = 0; k < 4; ++k) {
        PlaneBuffer& plane = layout.Sets[s].Planes[k];
        if (plane.Present)
          Reserve(&layoutUsed, &plane.Pixels, uint32_t(plane.Pitch) * uint32_t(PlaneLayoutRows(&layout, k)));
      }
    void* layoutBlock = MemPlanAllocate(sizeof(PlaneLayout));
    if (!layoutBlock) return failClosing(kNoMemory);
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
    used += layoutUsed;
  }

  // Read-ahead size and speed.
  uint32_t need = h->SecondBytes;
  // The ring never needs to hold more than the file; for any file this
  // changes nothing but the size of one that is preloaded anyway.
  need = uint32_t(std::min<uint64_t>(need, std::min(fileEnd, available)));
  if ((flags & F::BufferSize) && VexoOpenSettings.OverrideBufferSize != -1) {
    need = uint32_t(VexoOpenSettings.OverrideBufferSize);
    VexoOpenSettings.OverrideBufferSize = -1;
  }
  uint32_t readSpeed = 0;
  if ((flags & F::ReadSpeed) && VexoOpenSettings.OverrideReadSpeed != -1) {
    readSpeed = uint32_t(VexoOpenSettings.OverrideReadSpeed);
    VexoOpenSettings.OverrideReadSpeed = -1;
  }
  // Read-ahead stops where the source ends: a file cut short keeps every
  // frame it still holds, and only a frame past the cut fails its read.
  const uint32_t readerEnd = Sat32(std::min(fileEnd, available));
  // What the source really holds of the frames: a file cut short, or an
  // image shorter than its header says, ends there.
  const uint64_t framesHeld = std::min(fileEnd, available) > firstFrame ? std::min(fileEnd, available) - firstFrame : 0;

  // Frame storage.
  if (memory) {
    h->MemoryFrames = const_cast<uint8_t*>(image) + firstFrame;
    h->MemoryFramesBytes = uint32_t(framesHeld);
  } else {
    h->ReadBufferSize = h->Reader.Ops.BufferSize(flags, &h->Reader, need);
    if (uint64_t{h->ReadBufferSize} >= uint64_t{h->SizeLess8} * 9 / 10) {
      flags |= F::Preload;
      h->OpenFlags |= F::Preload;
    }
    if (flags & F::Preload) {
      const uint32_t size = uint32_t(framesHeld);
      uint8_t* frames = static_cast<uint8_t*>(MemAllocAligned(std::max(size, 1u)));
      if (!frames) return failClosing(kNoMemory);
      h->MemoryFrames = frames;
      used += size;
      h->Reader.Ops.SetBuffer(&h->Reader, nullptr, 0, readerEnd, readSpeed);
      const uint32_t got = h->Reader.Ops.Read(&h->Reader, 0, firstFrame, frames, size);
      if (got < size) std::memset(frames + got, 0, size - got);
      h->MemoryFramesBytes = got;
      closeReader();
      h->Reader.ForegroundReadMs = 0;
    } else {
      const uint32_t frameBuffer = std::max(h->LargestFrame, 4u);
      MemPlanReserve(&h->FrameData, frameBuffer);
      h->ReadBlock = static_cast<uint8_t*>(MemPlanAllocate(h->ReadBufferSize));
      if (!h->ReadBlock) {
        // No room for a ring: read every frame straight from the file.
        h->ReadBufferSize = 0;
        MemPlanReserve(&h->FrameData, frameBuffer);
        h->ReadBlock = static_cast<uint8_t*>(MemPlanAllocate(0));
        if (!h->ReadBlock) return failClosing(kNoMemory);
      }
      used += uint64_t{h->ReadBufferSize} + frameBuffer;
      h->Reader.Ops.SetBuffer(&h->Reader, h->ReadBufferSize ? h->ReadBlock : nullptr, h->ReadBufferSize,
                              readerEnd, readSpeed);
    }
  }
  h->MemoryUsed = Sat32(used);

  // First frame.
  h->ChangeMap[blockCount] = 0;
  h->FrameNum = -1;
  h->LateThreshold = rate ? Sat32(uint64_t{2000} * rateDiv / rate) : 2000;
  h->VideoOn = 1;
  VexoLoadFrame(1, h);
  h->OpenMs = ZELTimerRead() - start;

  // Sound tracks: each wanted id selects the first track that carries it.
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

  // The lock hooks go in before the reading thread can call a fill step.
  h->Reader.LockHooks = {VexoIoLock, VexoIoTryLock, VexoIoUnlock, VexoIoYield};
  if (!(h->OpenFlags & F::NoReadThread) && !h->MemoryFrames) VexoRegisterIoClient(h);
  // Until the ring is full or the file ends; -1 only says the reading
  // thread holds the lock for a step of its own.
  if (!h->MemoryFrames && !(flags & F::NoFill))
    while (h->Reader.Ops.Fill(&h->Reader) != 0) {
    }
  return h;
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
    MemFreeAligned(h->ReadBlock);
  } else if (!(h->OpenFlags & F::Memory)) {
    MemFreeAligned(h->MemoryFrames);
  }
  MemFreeAligned(h->LayoutBlock);
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  MemFreeAligned(h);
}

void VexoLoadFrame(uint32_t n, VexoHandle* h) {
  if (!h || h->Frames == 0) return;
  // Callers step and seek by number; nothing outside the index is a frame.
  const uint32_t i = std::min(n == 0 ? 0u : n - 1, h->Frames - 1);
  h->SkipFrame = 0;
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
  h->FrameNum = int32_t(i + 1);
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
  return Sat32(result);
}
