/*
 * Collects converted frames in a window, shares a byte budget among them by their estimated cost,
 * and writes them with their sound to the file. QueueFrame fills the next slot and starts
 * CompressFrameGroup when the window is full or the last planned frame is in. That prices the
 * waiting frames, compresses from slot 0 on, writes under the file lock, and slides the window so
 * that slot 0 is again the oldest frame. Bytes saved or overspent are carried to the next call in
 * the queue's surplus. The file lock is not held while planes are compressed.
 */
#include "encoder/frame_queue.h"

#include <cstring>
#include <utility>

#include "encoder/compress_planes.h"
#include "encoder/compress_planes_test_seams.h"
#include "encoder/encoder_globals.h"
#include "encoder/make_handle.h"
#include "encoder/vexo_file_writer.h"
#include "util/zel_file.h"

namespace {

CompressPlanesFn gCompressPlanes = nullptr;

uint32_t RoundUp4(uint32_t n) { return (n + 3) & ~3u; }

// Bytes the frame's planes take on disk (size words included).
uint64_t VideoBytes(const VexoMakeHandle* h, const uint32_t sizes[4]) {
  // Must agree with what WriteFrame puts out, since the offset limit is checked with it: a Y
  // stream of 10 bytes counts as 4 + 12 = 16.
  uint64_t bytes = 4 + uint64_t(RoundUp4(sizes[kPlaneY]));
  if (HasAlpha(h)) bytes += 4 + uint64_t(RoundUp4(sizes[kPlaneAlpha]));
  if (!IsGrayscale(h)) bytes += uint64_t(sizes[kPlaneCr]) + sizes[kPlaneCb];
  return bytes;
}

// endsVideo: no frame follows this one in the file.
void WriteFrame(VexoMakeHandle* h, const uint32_t sizes[4], bool endsVideo) {
  ZELFileHandle* f = h->file;
  for (uint32_t t = 0; t < h->trackCount; ++t)
    WriteAudioPacket(f, &h->tracks[t], h->framesWritten, h->rateNumerator, h, h->rateDivisor, endsVideo);
  if (HasAlpha(h)) {
    const uint32_t a = RoundUp4(sizes[kPlaneAlpha]);
    // The size word counts itself: 12 bytes of data are announced as 16.
    ZELFilePut32(f, a + 4);
    ZELFilePut(f, h->compressed[kPlaneAlpha], a);
  }
  const uint32_t y = RoundUp4(sizes[kPlaneY]);
  ZELFilePut32(f, y + 4);
  ZELFilePut(f, h->compressed[kPlaneY], y);
  if (!IsGrayscale(h)) {
    // Cr and Cb go out without size words and without rounding, their lengths being multiples of 4
    // already.
    ZELFilePut(f, h->compressed[kPlaneCr], sizes[kPlaneCr]);
    ZELFilePut(f, h->compressed[kPlaneCb], sizes[kPlaneCb]);
  }
}

// Moves the window on by `count` frames without losing a plane buffer: the
// last frame written becomes the previous frame, and its old buffers go to
// the free slots together with those of the other frames taken out.
void SlideWindow(VexoMakeHandle* h, uint32_t count) {
  FrameQueue& q = h->queue;
  if (count == 0) return;
  // With previous P and slots A B C, taking out one frame makes A the previous frame and leaves
  // the slots as B C P.
  for (uint32_t p = 0; p < kPlaneKinds; ++p) {
    uint8_t* t = h->previous[p];
    h->previous[p] = q.planes[count - 1][p];
    q.planes[count - 1][p] = t;
  }
  // The pointers are saved before the move below overwrites their places; they then fill the slots
  // behind the frames that stay.
  uint8_t* freed[kVexoMakeMaxWindow][kPlaneKinds];
  std::memcpy(freed, q.planes, sizeof(uint8_t*) * kPlaneKinds * count);
  const uint32_t rest = q.queued - count;
  std::memmove(q.target, q.target + count, rest * sizeof q.target[0]);
  std::memmove(q.maximum, q.maximum + count, rest * sizeof q.maximum[0]);
  std::memmove(q.key, q.key + count, rest * sizeof q.key[0]);
  std::memmove(q.cost, q.cost + count, rest * sizeof q.cost[0]);
  std::memmove(q.costKnown, q.costKnown + count, rest * sizeof q.costKnown[0]);
  std::memmove(q.planes, q.planes + count, rest * sizeof q.planes[0]);
  std::memcpy(q.planes + rest, freed, count * sizeof q.planes[0]);
  for (uint32_t i = rest; i < q.queued; ++i) q.costKnown[i] = 0;
  q.queued = rest;
}

// Either enough growth or enough time brings on a rewrite, and both marks move on together.
void RewriteOnSchedule(VexoMakeHandle* h) {
  const uint32_t now = EncoderNow();
  if (!(h->fileSize > h->nextRewriteSize || now > h->nextRewriteTime)) return;
  h->nextRewriteSize = h->fileSize + kVexoMakeRewriteBytes;
  h->nextRewriteTime = now + kVexoMakeRewriteMs;
  // A flush on another thread may hold the file; then this rewrite is
  // skipped (the schedule has moved on already).
  if (!LockFileWithin(h, kVexoMakeRewriteGiveUpMs)) return;
  RewriteFileHeaderLocked(h);
  ZELFileFlush(h->file, 1);
  const bool failed = ZELFileWriteError(h->file) != 0;
  UnlockFile(h);
  if (failed) EncoderFail(h, kVexoWriteFailed);
}

}  // namespace

CompressPlanesFn SetCompressPlanesForTest(CompressPlanesFn fn) { return std::exchange(gCompressPlanes, fn); }
CompressPlanesFn CurrentCompressPlanes() { return gCompressPlanes ? gCompressPlanes : &CompressPlanes; }

void ProgressMessage(VexoMakeHandle* h, const char* text) {
  if (!h->callback) return;
  h->progress = -1;
  if (h->callback(kVexoMakeProgress, h, text) != 0) h->stop = 1;
}

// The frame before slot 0 has left the queue, so slot 0 is compared with the previous planes and a
// later slot with its neighbour. A key frame is priced by its own content alone: an estimate of
// 800 bytes becomes 1200.
uint64_t QueuedFrameCost(const VexoMakeHandle* h, uint32_t slot) {
  uint8_t* const* planes = h->queue.planes[slot];
  uint64_t cost = 0;
  if (h->queue.key[slot]) {
    for (uint32_t p = 0; p < kPlaneKinds; ++p)
      if (PlaneCoded(h, p)) cost += EstimatePlaneBytes(PlaneBytes(h, p), planes[p]);
    return cost * 3 / 2;
  }
  uint8_t* const* before = slot == 0 ? h->previous : h->queue.planes[slot - 1];
  for (uint32_t p = 0; p < kPlaneKinds; ++p)
    if (PlaneCoded(h, p))
      cost += EstimateChangedPlaneBytesOnPool(planes[p], PlaneBytes(h, p), before[p], 2, EncoderMaxCPUs());
  return cost;
}

uint64_t WindowSoundEstimate(const VexoMakeHandle* h, uint32_t frames) {
  uint64_t audio = 0;
  for (uint32_t t = 0; t < h->trackCount; ++t) {
    const AudioTrackState& s = h->tracks[t];
    audio += TrackSoundEstimate(frames, s.bytesPerSecond, s.bytesLeft, s.codedBytesOut, s.pcmBytesIn,
                                h->rateNumerator, h->rateDivisor);
  }
  return audio;
}

void QueueFrame(VexoMakeHandle* h, uint32_t target, uint32_t maximum, uint32_t keyFlag) {
  FrameQueue& q = h->queue;
  const uint32_t slot = q.queued;
  q.target[slot] = target;
  q.maximum[slot] = maximum;
  // With an interval of 3 the countdown goes 2, 1, 0 after a key frame, so the third frame after
  // it is the next key. A key the caller asks for restarts the count; an interval of 0 leaves keys
  // to the caller.
  if (h->keyInterval != 0) {
    h->keyCountdown -= 1;
    if (h->keyCountdown <= 0) keyFlag = 1;
  }
  q.key[slot] = keyFlag != 0;
  if (keyFlag) h->keyCountdown = h->keyInterval;
  q.costKnown[slot] = 0;
  q.queued += 1;
  const bool last = uint64_t(h->framesWritten) + q.queued == h->framesPlanned;
  if (q.queued == h->window || last) CompressFrameGroup(h, last);
}

void CompressFrameGroup(VexoMakeHandle* h, bool last) {
  FrameQueue& q = h->queue;
  if (q.queued == 0) return;
  const bool gray = IsGrayscale(h), alpha = HasAlpha(h);
  // One for each 256 bytes (a 16x16 area) and one for each 64 (an 8x8 block): 4096 bytes give 16 +
  // 64 = 80.
  const uint32_t nY = h->lumaBytes / 256 + h->lumaBytes / 64;
  const uint32_t nC = h->chromaBytes / 256 + h->chromaBytes / 64;
  const uint32_t count = last ? q.queued : 1;

  uint64_t totalCost = 0;
  int64_t sumTargets = 0;
  // A cost is kept while its frame waits, so normally only the newest frame is estimated here.
  for (uint32_t i = 0; i < q.queued; ++i) {
    if (!q.costKnown[i]) {
      q.cost[i] = QueuedFrameCost(h, i);
      q.costKnown[i] = 1;
    }
    totalCost += q.cost[i];
    sumTargets += q.target[i];
  }
  // Signed, as earlier overspending can outweigh the targets: a surplus of -500 and three targets
  // of 1000 leave 2500.
  int64_t budget = q.surplus + sumTargets;
  const CompressPlanesFn compress = CurrentCompressPlanes();

  for (uint32_t k = 0; k < count; ++k) {
    LockFile(h);
    const uint64_t start = ZELFileGetPos(h->file);
    // Kept so that the entry can be put back if the frame is given up before it is written.
    const uint32_t entryBefore = h->frameIndex[h->framesWritten];
    // The low bit of the offset marks a key frame: 4096 is stored as 4097.
    h->frameIndex[h->framesWritten] = uint32_t(start) | (q.key[k] ? 1u : 0u);
    UnlockFile(h);

    if (h->callback) {
      h->progress = int32_t(h->framesWritten);
      if (h->callback(kVexoMakeProgress, h, "Compressing") != 0) h->stop = 1;
    }

    ShareRequest r;
    r.budget = budget;
    r.audio = WindowSoundEstimate(h, q.queued - k);
    r.cost = q.cost[k];
    r.totalCost = totalCost;
    r.queued = q.queued;
    r.target = q.target[k];
    r.maximum = q.maximum[k];
    // The models are brought up to date first because the floor is computed from them.
    for (uint32_t p = 0; p < kPlaneKinds; ++p) UpdatePlaneModels(&h->models[p]);
    r.floor = BlockTypeFloor(h->models, nY, nC, gray, alpha);
    const uint32_t share = FrameShare(r);

    uint32_t sizes[4] = {0, 0, 0, 0};
    if (!compress(h, k, share, sizes)) {
      LockFile(h);
      h->frameIndex[h->framesWritten] = entryBefore;
      UnlockFile(h);
      EncoderFail(h, kVexoOutOfMemory);
      return;  // the window stays as it is
    }

    // The last frame of the file: the last of the final call (the last
    // planned frame or the close), or the frame in hand of a compression
    // that is stopping, which takes no frame after it.
    const bool endsVideo = (last && k + 1 == count) || h->stop;
    // Offsets are 32 bits: end the file before a frame would pass them.
    uint64_t bound = start + VideoBytes(h, sizes);
    for (uint32_t t = 0; t < h->trackCount; ++t)
      bound += AudioPacketBound(&h->tracks[t], h->framesWritten, h->rateNumerator, h->rateDivisor, endsVideo);
    LockFile(h);
    if (bound > h->offsetLimit) {
      h->frameIndex[h->framesWritten] = entryBefore;
      UnlockFile(h);
      h->stop = 1;
      EncoderMessage(h, kVexoOffsetLimit);
      break;
    }
    WriteFrame(h, sizes, endsVideo);
    const uint64_t end = ZELFileGetPos(h->file);
    // Includes the sound packets, so sound is paid for from the same budget and surplus as the
    // planes.
    const uint64_t frameBytes = end - start;
    if (frameBytes > h->largestFrame) h->largestFrame = uint32_t(frameBytes);
    budget -= int64_t(frameBytes);
    // A target of 10000 and a frame of 9200 bytes add 800 to the surplus.
    q.surplus += int64_t(q.target[k]) - int64_t(frameBytes);
    h->fileSize = uint32_t(ZELFileSize(h->file));
    if (ZELFileWriteError(h->file) || end > h->offsetLimit) {
      UnlockFile(h);
      EncoderFail(h, kVexoWriteFailed);
      break;
    }
    // Budget and total cost both shrink by the frame just written, so the next share is measured
    // against what remains.
    totalCost -= q.cost[k];
    // The end of this frame is the start of the next, so the index has one entry more than there
    // are frames written.
    h->frameIndex[h->framesWritten + 1] = uint32_t(end);
    h->framesWritten += 1;
    UnlockFile(h);
    if (h->stop) break;
  }

  SlideWindow(h, count);
  // The carry is held within one window's targets either way, so a run of very cheap or costly
  // frames cannot sway the rate for long: three targets of 1000 limit it to 3000 up or down.
  if (q.surplus > sumTargets) q.surplus = sumTargets;
  if (q.surplus < -sumTargets) q.surplus = -sumTargets;
  if (!h->failure) RewriteOnSchedule(h);
}
