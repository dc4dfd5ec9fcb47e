#include "encoder/make_handle.h"

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/vexo_memory.h"
#include "encoder/encoder_globals.h"
#include "encoder/frame_queue.h"
#include "encoder/make_handle_test_seams.h"
#include "encoder/vexo_file_writer.h"
#include "encoder/worker_pool.h"
#include "encoder/zelutil_adapter.h"
#include "include/vexo_format.h"
#include "include/zel_common.h"
#include "platform/zel_platform.h"
#include "util/zel_file.h"

const char kVexoOutOfMemory[] = "Out of memory!";
const char kVexoWriteFailed[] =
    "Vexo couldn't write to the output file (the disk may be full), so the new Vexo file was "
    "deleted.";
const char kVexoInvalidRate[] = "The frame rate is invalid.";
const char kVexoOffsetLimit[] =
    "The Vexo file has reached the largest size the format can address (4 GB); the compression "
    "stops here.";

namespace {

const char kTempFileFailed[] =
    "Couldn't create temporary file.\n\nSome possible reasons for this error include:\n"
    "  1) compressing to a read-only drive (like a CD-ROM),\n"
    "  2) compressing to a drive that is full (out of disk space), or\n"
    "  3) compressing multiple files to the same Vexo output filename.";
const char kRenameFailed[] = "Vexo couldn't rename the temporary file.";
const char kOverwriteFailed[] = "Vexo couldn't overwrite, '%s', so the new Vexo file is called: '%s'.";

EncoderClock gClock = nullptr;

void Tell(VexoMakeCallback callback, VexoMakeHandle* h, const char* text) {
  if (callback) callback(kVexoMakeMessage, h, text);
}

// The reasons VexoMake refuses a caller's values; null when all are sound.
const char* RefusalOf(const char* name, uint32_t width, uint32_t height, uint32_t frames,
                      uint32_t flags, uint32_t rateNumerator, uint32_t rateDivisor, uint32_t trackCount,
                      const VexoMakeTrack* tracks) {
  if (!name || !name[0]) return "No output file name was given.";
  if (std::strlen(name) + 4 >= kVexoMakeNameSize) return "The output file name is too long.";
  if (width == 0 || height == 0) return "The frame size is invalid.";
  if (frames == 0 || frames >= 0x3FFFFFFFu) return "The frame count is invalid.";
  // A zero member would be stored as it is (the reduction leaves 1/0), and
  // the decoder refuses such a file.
  if (rateNumerator == 0 || rateDivisor == 0) return kVexoInvalidRate;
  if (flags % 100 > 7) return "The scaling mode is invalid.";
  if (trackCount != 0 && !tracks) return "The sound track list is missing.";
  if (trackCount > 0x00FFFFFFu) return "Too many sound tracks.";
  for (uint32_t i = 0; i < trackCount; ++i) {
    const VexoMakeTrack& t = tracks[i];
    if (t.rate == 0 || t.rate > 65535) return "A sound track's sample rate is invalid.";
    if (t.bits != 8 && t.bits != 16) return "A sound track's sample size is invalid.";
    if (t.channels != 1 && t.channels != 2) return "A sound track's channel count is invalid.";
  }
  return nullptr;
}

// Everything the planned block holds, in 64 bits; true when it fits the
// allocator's 32-bit sizes (with room for the plan's rounding and stagger).
bool PlanFits(const PlaneGeometry& g, uint32_t frames, uint32_t window, uint32_t trackCount) {
  const uint64_t luma = uint64_t(g.lumaWidth) * g.lumaHeight;
  const uint64_t chroma = uint64_t(g.chromaWidth) * g.chromaHeight;
  const uint64_t set = 2 * luma + 2 * chroma;
  uint64_t total = uint64_t(frames + 1) * 4;
  total += (window + 1) * set;  // window slots and the previous planes
  total += 2 * set;             // reference planes
  total += 2 * CompressedPlaneCapacity(luma) + 2 * CompressedPlaneCapacity(chroma);
  total += uint64_t(trackCount) * sizeof(AudioTrackState);
  const uint64_t reservations = 4 * (uint64_t(window) + 1 + 2 + 1) + 2;
  total += reservations * 1056 + sizeof(VexoMakeHandle) + 64;  // rounding and stagger
  return luma < 0x7FFFFFFFu && total < 0xFFFFFF00u;
}

void ReduceRate(uint32_t* numerator, uint32_t* divisor) {
  for (;;) {
    const uint32_t g = *numerator == 0 ? *divisor : *divisor == 0 ? *numerator : EncoderGCD(*numerator, *divisor);
    if (g == 1 || g == 0) return;
    *numerator /= g;
    *divisor /= g;
  }
}

// Closes a handle that VexoMake made only in part, newest first: the track
// states set up so far, the temporary file (closed and erased), its lock and,
// once it is planned, the handle's block. Members still null were never made.
// Every failure of VexoMake after its refusals ends here.
VexoMakeHandle* CloseHalfBuilt(VexoMakeHandle* made, bool planned, uint32_t tracksReady) {
  for (uint32_t t = 0; t < tracksReady; ++t) FreeAudioTrack(&made->tracks[t]);
  if (made->file) {
    ZELFileClose(made->file);
    ZELFileErase(made->tempName);
  }
  if (made->fileLock) PlatMutexDestroy(made->fileLock);
  if (planned) MemFreeAligned(made);
  return nullptr;
}

void ReservePlanes(uint8_t* planes[kPlaneKinds], uint32_t luma, uint32_t chroma) {
  MemPlanReserve(&planes[kPlaneY], luma);
  MemPlanReserve(&planes[kPlaneCr], chroma);
  MemPlanReserve(&planes[kPlaneCb], chroma);
  MemPlanReserve(&planes[kPlaneAlpha], luma);
}

}  // namespace

EncoderClock SetEncoderClockForTest(EncoderClock clock) { return std::exchange(gClock, clock); }
uint32_t EncoderNow() { return gClock ? gClock() : ZELTimerRead(); }

void EncoderMessage(VexoMakeHandle* h, const char* text) { Tell(h->callback, h, text); }

void EncoderFail(VexoMakeHandle* h, const char* text) {
  h->failure = 1;
  if (h->messageSent) return;
  h->messageSent = 1;
  EncoderMessage(h, text);
}

extern "C" VexoMakeHandle* ZEL_STDCALL VexoMake(const char* name, int32_t rowPitch, uint32_t width,
                                                uint32_t height, uint32_t frames,
                                                uint32_t keyInterval, uint32_t flags,
                                                uint32_t rateNumerator, uint32_t rateDivisor,
                                                uint32_t trackCount, const VexoMakeTrack* tracks,
                                                int32_t window, VexoMakeCallback callback) {
  EncoderMaxCPUs();  // the first call in the process takes the processor count

  if (const char* refusal =
          RefusalOf(name, width, height, frames, flags, rateNumerator, rateDivisor, trackCount, tracks)) {
    Tell(callback, nullptr, refusal);
    return nullptr;
  }
  if (window < int32_t(kVexoMakeMinWindow)) window = kVexoMakeMinWindow;
  if (window > int32_t(kVexoMakeMaxWindow)) window = kVexoMakeMaxWindow;
  const PlaneGeometry geometry = MakePlaneGeometry(width, height);
  if (!PlanFits(geometry, frames, uint32_t(window), trackCount)) {
    Tell(callback, nullptr, "The frames are too large to compress.");
    return nullptr;
  }

  // Built here, then copied into the planned block.
  static_assert(std::is_trivially_copyable_v<VexoMakeHandle>);
  VexoMakeHandle r;
  std::memset(&r, 0, sizeof r);
  VexoMakeHandle* local = &r;
  r.callback = callback;
  std::snprintf(r.tempName, sizeof r.tempName, "%s.tmp", name);
  std::snprintf(r.targetName, sizeof r.targetName, "%s", name);

  r.file = ZELFileCreateWithRead(int32_t(kVexoMakeFileBuffer), r.tempName);
  if (!r.file) {
    Tell(callback, &r, kTempFileFailed);
    return CloseHalfBuilt(&r, false, 0);
  }
  r.fileLock = PlatMutexCreate();
  if (!r.fileLock) {
    Tell(callback, nullptr, kVexoOutOfMemory);
    return CloseHalfBuilt(&r, false, 0);
  }

  ReduceRate(&rateNumerator, &rateDivisor);
  r.framesPlanned = frames;
  r.width = width;
  r.height = height;
  r.geometry = geometry;
  r.lumaBytes = geometry.lumaWidth * geometry.lumaHeight;
  r.chromaBytes = geometry.chromaWidth * geometry.chromaHeight;
  r.rateNumerator = rateNumerator;
  r.rateDivisor = rateDivisor;
  r.scalingMode = flags % 100;
  if ((flags / 100) % 10 != 0) r.flags |= kVexoMakeGrayscale;
  if (flags / 1000 != 0) r.flags |= kVexoMakeAlpha;
  r.rowPitch = rowPitch;
  r.window = uint32_t(window);
  r.keyInterval = keyInterval;
  r.keyCountdown = keyInterval;
  r.trackCount = trackCount;
  r.offsetLimit = kVexoMakeOffsetLimit;
  for (uint32_t p = 0; p < kPlaneKinds; ++p)
    r.compressedCapacity[p] = uint32_t(CompressedPlaneCapacity(PlaneBytes(&r, p)));

  // Slots point into the local record; MemPlanAllocate fills them before
  // the record is copied, so the copy carries the addresses.
  VexoMakeHandle* h = nullptr;
  {
    EncoderPlanGuard plan;
    MemPlanReserve(&r.frameIndex, uint32_t(VexoIndexBytes(frames)));
    for (uint32_t s = 0; s < r.window; ++s) ReservePlanes(r.queue.planes[s], r.lumaBytes, r.chromaBytes);
    ReservePlanes(r.previous, r.lumaBytes, r.chromaBytes);
    for (uint32_t p = 0; p < kPlaneKinds; ++p) {
      MemPlanReserve(&r.reference[p][0], PlaneBytes(&r, p));
      MemPlanReserve(&r.reference[p][1], PlaneBytes(&r, p));
    }
    for (uint32_t p = 0; p < kPlaneKinds; ++p) MemPlanReserve(&r.compressed[p], r.compressedCapacity[p]);
    MemPlanReserve(&r.tracks, uint32_t(trackCount * sizeof(AudioTrackState)));
    h = static_cast<VexoMakeHandle*>(MemPlanAllocate(sizeof(VexoMakeHandle)));
  }
  if (!h) {
    Tell(callback, nullptr, kVexoOutOfMemory);
    return CloseHalfBuilt(&r, false, 0);
  }
  std::memcpy(h, local, sizeof *h);
  if (trackCount) std::memset(h->tracks, 0, trackCount * sizeof(AudioTrackState));
  else h->tracks = nullptr;
  std::memset(h->frameIndex, 0, VexoIndexBytes(frames));
  // A first frame that is not a key frame is measured and predicted from
  // these: start them as a defined (black) picture.
  for (uint32_t p = 0; p < kPlaneKinds; ++p) {
    std::memset(h->previous[p], 0, PlaneBytes(h, p));
    std::memset(h->reference[p][0], 0, PlaneBytes(h, p));
    std::memset(h->reference[p][1], 0, PlaneBytes(h, p));
  }
  h->queue.queued = 0;

  for (uint32_t t = 0; t < trackCount; ++t) {
    if (!SetupAudioTrack(&tracks[t], &h->tracks[t], frames, h->rateNumerator, h->rateDivisor)) {
      Tell(callback, nullptr, kVexoOutOfMemory);
      return CloseHalfBuilt(h, true, t);
    }
  }

  WriteFileHeader(h);
  for (uint32_t p = 0; p < kPlaneKinds; ++p) InitPlaneRateModel(&h->models[p], EncoderPlane(p));
  // The pool's threads stay from the first frame until VexoMakeClose.
  WorkerPoolRetain();
  return h;
}

extern "C" void ZEL_STDCALL VexoMakePutVideo(VexoMakeHandle* h, uint32_t targetBytes,
                                             uint32_t maxBytes, uint32_t keyFlag,
                                             const uint32_t* pixels) {
  if (!h || h->stop || h->failure) return;
  if (uint64_t(h->framesWritten) + h->queue.queued >= h->framesPlanned) return;
  if (!pixels) {
    EncoderMessage(h, "A frame without pixels was given; it is left out.");
    return;
  }
  uint8_t* const* planes = h->queue.planes[h->queue.queued];
  ConvertRGBAToPlanesOnPool(pixels, h->rowPitch, h->geometry, planes[kPlaneY], planes[kPlaneCr],
                            planes[kPlaneCb], planes[kPlaneAlpha], EncoderMaxCPUs());
  QueueFrame(h, targetBytes, maxBytes, keyFlag);
}

extern "C" int32_t ZEL_STDCALL VexoMakeFlush(VexoMakeHandle* h) {
  if (!h) return 0;
  // Header, tables, index and the buffer go out in one hold of the file,
  // so no frame is written in between.
  if (!LockFileWithin(h, kVexoMakeRewriteGiveUpMs)) return 0;
  RewriteFileHeaderLocked(h);
  ZELFileFlush(h->file, 1);
  const bool written = ZELFileWriteError(h->file) == 0;
  UnlockFile(h);
  return written ? 1 : 0;
}

extern "C" uint64_t ZEL_STDCALL VexoMakeClose(VexoMakeHandle* h, uint32_t abort) {
  if (!h) return 0;
  if (h->failure) abort = 1;
  if (!abort) {
    if (!h->stop) CompressFrameGroup(h, true);
    if (h->failure) abort = 1;
  }
  for (uint32_t t = 0; t < h->trackCount; ++t) FreeAudioTrack(&h->tracks[t]);
  // No frame is compressed after this; the last compression to close ends
  // the pool's threads, so none is left in the library once all are closed.
  WorkerPoolRelease();

  // Waits for a flush on another thread without a limit, so that the final
  // header and index are always written.
  LockFile(h);
  bool complete = true;
  if (!abort) {
    RewriteFileHeaderLocked(h);
    ZELFileFlush(h->file, 1);
    complete = ZELFileWriteError(h->file) == 0;
  }
  const uint64_t size = ZELFileSize(h->file);
  if (ZELFileClose(h->file) == 0) complete = false;
  h->file = nullptr;
  UnlockFile(h);

  uint64_t result = size;
  if (!abort && !complete) {
    // A short write: keep the target as it was rather than replace it by
    // a file whose header claims frames it does not hold.
    EncoderFail(h, kVexoWriteFailed);
    abort = 1;
  }
  if (abort) {
    ZELFileErase(h->tempName);
    if (h->failure) result = 0;
  } else {
    // Renamed over the target in one step: the old file stays whole until
    // the new one has its name.
    const int replaced = PlatFileReplace(h->tempName, h->targetName);
    if (replaced == 2) {
      char text[sizeof kOverwriteFailed + 2 * kVexoMakeNameSize];
      std::snprintf(text, sizeof text, kOverwriteFailed, h->targetName, h->tempName);
      EncoderMessage(h, text);
    } else if (replaced != 0) {
      EncoderMessage(h, kRenameFailed);
    }
  }
  PlatMutexDestroy(h->fileLock);
  std::memset(h, 0, sizeof *h);
  MemFreeAligned(h);
  return result;
}

extern "C" uint32_t ZEL_CDECL VexoMakeSetMaxCPUs(uint32_t n) { return EncoderSetMaxCPUs(n); }
