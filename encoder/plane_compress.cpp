#include "encoder/plane_compress.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "base/cpu_features.h"
#include "base/vexo_memory.h"
#include "encoder/bandwidth.h"
#include "encoder/block_candidates.h"
#include "encoder/compress_planes.h"
#include "encoder/encoder_globals.h"
#include "encoder/halfres_candidates.h"
#include "encoder/histogram_estimate.h"
#include "encoder/make_handle.h"
#include "encoder/motion_search.h"
#include "encoder/plane_compress_test_seams.h"
#include "encoder/plane_writer.h"
#include "encoder/worker_pool.h"
#include "format/idct.h"

namespace {

const HalfResolutionStage* gHalfResolution = &kHalfResolutionStage;

const char* const kCompressText[kPlaneKinds] = {"Compressing Y plane", "Compressing Cr plane",
                                                "Compressing Cb plane", "Compressing alpha plane"};
const char* const kEncodeText[kPlaneKinds] = {"Encoding Y plane", "Encoding Cr plane", "Encoding Cb plane",
                                              "Encoding alpha plane"};

// Every block of the plane at its cheapest candidate: the smallest stream
// the decisions allow, for a plane that would not fit its buffer.
void CheapestDecisions(BlockChoice* blocks, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    BlockChoice& r = blocks[k];
    r.chosenIndex = 0;
    r.chosenData = r.data[0];
    r.chosenRate = r.rates[0];
    r.chosenError = r.errors[0];
    r.chosenType = r.types[0];
  }
}

}  // namespace

const HalfResolutionStage* SetHalfResolutionStageForTest(const HalfResolutionStage* stage) {
  return std::exchange(gHalfResolution, stage);
}

namespace {

// The counted bytes of plane[from .. to) into histogram (257 entries, the
// count last); the byte before `from` is the previous one, and the first
// byte of the plane is taken to follow plane[0] - 1.
void CountTargetBytes(const uint8_t* plane, const uint8_t* reference, size_t from, size_t to, uint32_t* histogram) {
  uint32_t count = 0;
  int32_t previous = from ? int32_t(plane[from - 1]) : int32_t(plane[0]) - 1;
  for (size_t i = from; i < to; ++i) {
    const int32_t b = plane[i];
    if (b != previous) {
      const int32_t d = reference ? b - int32_t(reference[i]) : 2;
      if (d > 1 || d < -1) {
        ++count;
        ++histogram[b];
      }
    }
    previous = b;
  }
  histogram[256] += count;
}

// Bands of at least 16 KiB of plane: enough to be worth a thread, few
// enough that a chroma plane keeps several busy; about 32 of them over
// all planes at most, so that the band histograms fit on the stack
// (37 KiB). A band lies in one plane.
constexpr size_t kTargetBandBytes = 16384;
constexpr uint32_t kTargetMaxBands = 32 + kPlaneKinds;

struct TargetBands {
  const PlaneTargetJob* jobs;
  size_t bandBytes;
  uint32_t firstBand[kPlaneKinds + 1];
  uint32_t histograms[kTargetMaxBands][257];
};

void CountTargetBand(void* context, uint32_t band) {
  auto* t = static_cast<TargetBands*>(context);
  uint32_t j = 0;
  while (band >= t->firstBand[j + 1]) ++j;
  const PlaneTargetJob& job = t->jobs[j];
  const size_t bytes = size_t(job.width) * job.height;
  const size_t from = (band - t->firstBand[j]) * t->bandBytes, to = std::min(bytes, from + t->bandBytes);
  std::memset(t->histograms[band], 0, sizeof t->histograms[band]);
  CountTargetBytes(job.plane, job.reference, from, to, t->histograms[band]);
}

// Ratio 2 from the plane's histogram of changed bytes (count last).
void ApplyPlaneTarget(PlaneRateModel* model, const uint32_t histogram[257]) {
  const uint32_t count = histogram[256];
  PixelTargetBlock& t = model->pixel;
  const uint32_t estimate =
      count ? uint32_t(uint64_t(EstimateHistogramBytes(histogram)) * 2048 / count) : t.minimum;
  int64_t ratio = int64_t(estimate) + int32_t(t.measuredBits);  // the correction
  if (ratio < int32_t(t.minimum)) ratio = int32_t(t.minimum);
  if (ratio > int64_t(t.maximum)) ratio = t.maximum;
  const uint32_t ratio2 = uint32_t(ratio);
  model->ratio[kRatioPixel] = ratio2;
  t.targetMinusEstimate = ratio2 - estimate;
  t.measuredBits = ratio2 >> 8;
  t.measuredItems = 1;
}

// Bands of the frame's fresh record memory, cleared on the pool: the
// first touch of its pages is most of the cost.
constexpr size_t kClearBandBytes = 256 * 1024;

struct ClearJob {
  uint8_t* bytes;
  size_t size;
};

void ClearBand(void* context, uint32_t band) {
  auto* job = static_cast<ClearJob*>(context);
  const size_t from = size_t(band) * kClearBandBytes;
  std::memset(job->bytes + from, 0, std::min(kClearBandBytes, job->size - from));
}

void ClearOnPool(void* block, size_t size, uint32_t threads) {
  ClearJob job{static_cast<uint8_t*>(block), size};
  RunBandsOnPool(uint32_t((size + kClearBandBytes - 1) / kClearBandBytes), &ClearBand, &job, threads);
}

}  // namespace

void SetPlaneTarget(const uint8_t* plane, PlaneRateModel* model, const uint8_t* reference, uint32_t width,
                    uint32_t height) {
  SetPlaneTargetOnPool(plane, model, reference, width, height, 1);
}

void SetPlaneTargetOnPool(const uint8_t* plane, PlaneRateModel* model, const uint8_t* reference, uint32_t width,
                          uint32_t height, uint32_t threads) {
  const PlaneTargetJob job{plane, model, reference, width, height};
  SetPlaneTargetsOnPool(&job, 1, threads);
}

void SetPlaneTargetsOnPool(const PlaneTargetJob* jobs, uint32_t count, uint32_t threads) {
  constexpr uint32_t kMostJobs = kPlaneKinds;
  if (count > kMostJobs) {
    for (uint32_t j = 0; j < count; j += kMostJobs)
      SetPlaneTargetsOnPool(jobs + j, std::min(count - j, kMostJobs), threads);
    return;
  }
  size_t total = 0;
  for (uint32_t j = 0; j < count; ++j) total += size_t(jobs[j].width) * jobs[j].height;
  if (threads <= 1 || total <= kTargetBandBytes) {
    for (uint32_t j = 0; j < count; ++j) {
      uint32_t histogram[257] = {};
      const size_t n = size_t(jobs[j].width) * jobs[j].height;
      if (n) CountTargetBytes(jobs[j].plane, jobs[j].reference, 0, n, histogram);
      ApplyPlaneTarget(jobs[j].model, histogram);
    }
    return;
  }
  // Counting is a sum over bytes: bands add up to the same histogram.
  TargetBands bands;
  bands.jobs = jobs;
  bands.bandBytes = std::max(kTargetBandBytes, (total + 31) / 32);
  bands.firstBand[0] = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const size_t n = size_t(jobs[j].width) * jobs[j].height;
    bands.firstBand[j + 1] = bands.firstBand[j] + uint32_t((n + bands.bandBytes - 1) / bands.bandBytes);
  }
  RunBandsOnPool(bands.firstBand[count], &CountTargetBand, &bands, threads);
  for (uint32_t j = 0; j < count; ++j) {
    uint32_t histogram[257] = {};
    for (uint32_t b = bands.firstBand[j]; b < bands.firstBand[j + 1]; ++b)
      for (uint32_t v = 0; v < 257; ++v) histogram[v] += bands.histograms[b][v];
    ApplyPlaneTarget(jobs[j].model, histogram);
  }
}

void CorrectPlaneTarget(PlaneRateModel* model) {
  PixelTargetBlock& t = model->pixel;
  const uint32_t items = t.measuredItems ? t.measuredItems : 1;
  const uint32_t spent = uint32_t(uint64_t(t.measuredBits) * 256 / items);
  t.measuredBits = spent - model->ratio[kRatioPixel] + t.targetMinusEstimate;
}

void BuildPlaneCandidates(BlockChoice* choices, const uint8_t* plane, bool key, const PlaneRateModel* model,
                          const uint8_t* reference, uint32_t width, uint32_t height, uint32_t threads,
                          uint32_t features, const IdctRoutines* idct) {
  const uint32_t items = (width / 8) * (height / 8);
  if (items == 0) return;
  if (!key) {
    BlockWorkQueue motion;
    motion.itemCount = items;
    motion.source = plane;
    motion.reference = reference;
    motion.width = width;
    motion.height = height;
    motion.choices = choices;
    motion.range = 15;
    motion.features = features;
    RunWorkerPool(&motion, &MotionSearchWorker, threads);
  }
  BlockWorkQueue blocks;
  blocks.itemCount = items;
  blocks.source = plane;
  blocks.reference = reference;
  blocks.width = width;
  blocks.height = height;
  blocks.choices = choices;
  blocks.key = key;
  blocks.model = model;
  blocks.features = features;
  blocks.idct = idct;
  RunWorkerPool(&blocks, &BlockCandidateWorker, threads);
}

namespace {

// The items of several planes' queues as one run: item n of the run is
// item n - start of the part it falls in, so every plane's items are
// worked exactly as their own run would, in one start and one join.
using PlaneItemRoutine = void (*)(const BlockWorkQueue& part, uint32_t item);

struct PlaneSetQueue : BlockWorkQueue {
  BlockWorkQueue parts[kPlaneKinds];
  uint32_t ends[kPlaneKinds] = {};
  uint32_t partCount = 0;
  PlaneItemRoutine routine = nullptr;

  BlockWorkQueue& Add(uint32_t items) {
    BlockWorkQueue& part = parts[partCount];
    part.itemCount = items;
    itemCount += items;
    ends[partCount++] = itemCount;
    return part;
  }
};

uint32_t PlaneSetWorker(void* context) {
  auto* q = static_cast<PlaneSetQueue*>(static_cast<BlockWorkQueue*>(context));
  uint32_t item;
  while (q->Take(&item)) {
    uint32_t p = 0;
    while (item >= q->ends[p]) ++p;
    q->routine(q->parts[p], item - (p ? q->ends[p - 1] : 0));
  }
  return 0;
}

// An inter block is searched and then priced; its candidates need no other
// block's vector.
void SearchAndPriceBlock(const BlockWorkQueue& part, uint32_t item) {
  if (!part.key) MotionSearchItem(part, item, BlockSadTwins.Active());
  BlockCandidateItem(part, item);
}

void FillPlaneQueue(BlockWorkQueue* q, const PlaneStagePlan& plan, bool key, BlockChoice* choices, uint32_t features,
                    const IdctRoutines* idct) {
  q->source = plan.source;
  q->reference = plan.reference;
  q->width = plan.width;
  q->height = plan.height;
  q->choices = choices;
  q->key = key;
  q->model = plan.model;
  q->range = 15;
  q->features = features;
  q->idct = idct;
}

uint32_t EncodeOnePlane(VexoMakeHandle* h, const PlaneStagePlan& plan, uint32_t next, const IdctRoutines* idct) {
  const uint32_t p = plan.kind;
  bool outOfMemory = false;
  uint32_t bytes = EncodePlane(h->compressed[p], h->compressedCapacity[p], plan.blocks, plan.source,
                               h->reference[p][next], plan.reference, plan.width, plan.height, plan.model, idct,
                               &outOfMemory);
  if (bytes == 0 && !outOfMemory) {
    // Too large for its buffer (only rate estimates far below the real
    // cost do that): code the plane with its cheapest decisions.
    CheapestDecisions(plan.blocks, (plan.width / 8) * (plan.height / 8));
    bytes = EncodePlane(h->compressed[p], h->compressedCapacity[p], plan.blocks, plan.source, h->reference[p][next],
                        plan.reference, plan.width, plan.height, plan.model, idct, &outOfMemory);
  }
  return bytes;
}

// Every plane's strips in one run, in plane order. The thread that
// completes a plane's last strip writes that plane's stream, while the
// others go on with the strips of the planes after it.
struct PlaneWriteRun : BlockWorkQueue {
  VexoMakeHandle* h = nullptr;
  const PlaneStagePlan* plans = nullptr;
  uint32_t next = 0;  // h->currentReference ^ 1
  const IdctRoutines* idct = nullptr;
  uint32_t planCount = 0;
  PlaneWriteJob* jobs[kPlaneKinds] = {};
  uint32_t ends[kPlaneKinds] = {};
  std::atomic<uint32_t> unfinished[kPlaneKinds] = {};
  uint32_t bytes[kPlaneKinds] = {};
};

void FinishPlaneWrite(PlaneWriteRun* run, uint32_t i) {
  const PlaneStagePlan& plan = run->plans[i];
  const uint32_t p = plan.kind;
  bool outOfMemory = false;
  uint32_t bytes =
      PlaneWriteFinish(run->jobs[i], run->h->compressed[p], run->h->compressedCapacity[p], plan.model, &outOfMemory);
  PlaneWriteEnd(run->jobs[i]);
  run->jobs[i] = nullptr;
  if (bytes == 0 && !outOfMemory) {
    CheapestDecisions(plan.blocks, (plan.width / 8) * (plan.height / 8));
    bytes = EncodePlane(run->h->compressed[p], run->h->compressedCapacity[p], plan.blocks, plan.source,
                        run->h->reference[p][run->next], plan.reference, plan.width, plan.height, plan.model,
                        run->idct, &outOfMemory);
  }
  run->bytes[i] = bytes;
}

uint32_t PlaneWriteWorker(void* context) {
  auto* run = static_cast<PlaneWriteRun*>(static_cast<BlockWorkQueue*>(context));
  uint32_t item;
  while (run->Take(&item)) {
    uint32_t i = 0;
    while (item >= run->ends[i]) ++i;
    PlaneWriteStrip(run->jobs[i], item - (i ? run->ends[i - 1] : 0));
    // The release and acquire make every strip's rows and items visible to
    // the thread that finishes the plane.
    if (run->unfinished[i].fetch_sub(1, std::memory_order_acq_rel) == 1) FinishPlaneWrite(run, i);
  }
  return 0;
}

// Writes every plane as EncodeOnePlane would, with the strips of all
// planes shared among the threads. bytes[i] is 0 for a plane that failed.
void WritePlanesOnPool(VexoMakeHandle* h, const PlaneStagePlan* plans, uint32_t planCount, uint32_t next,
                       const IdctRoutines* idct, uint32_t threads, uint32_t bytes[kPlaneKinds]) {
  PlaneWriteRun run;
  run.h = h;
  run.plans = plans;
  run.next = next;
  run.idct = idct;
  run.planCount = planCount;
  for (uint32_t i = 0; i < planCount; ++i) {
    const PlaneStagePlan& plan = plans[i];
    run.jobs[i] = PlaneWriteBegin(plan.blocks, plan.source, h->reference[plan.kind][next], plan.reference,
                                  plan.width, plan.height, idct);
    const uint32_t strips = run.jobs[i] ? PlaneWriteStrips(run.jobs[i]) : 0;
    run.itemCount += strips;
    run.ends[i] = run.itemCount;
    run.unfinished[i].store(strips, std::memory_order_relaxed);
  }
  // Planes without strips (or without memory) are done before the run.
  for (uint32_t i = 0; i < planCount; ++i) {
    if (!run.jobs[i]) continue;
    if (PlaneWriteStrips(run.jobs[i]) == 0) FinishPlaneWrite(&run, i);
  }
  if (run.itemCount) RunWorkerPool(&run, &PlaneWriteWorker, threads);
  for (uint32_t i = 0; i < planCount; ++i) bytes[i] = run.bytes[i];
}

struct BlockAllocation {
  BlockChoice* records;
  uint32_t count, budget;
  bool ok;
};

// On the caller's thread alone: the pool's other threads are busy then.
void AllocateBlocksBeside(void* context) {
  auto* a = static_cast<BlockAllocation*>(context);
  a->ok = AllocateBandwidthOnThreads(a->records, a->count, a->budget, 1);
}

}  // namespace

int CompressFramePlanes(VexoMakeHandle* h, uint32_t slot, uint32_t budget, uint32_t sizes[4]) {
  const PlaneGeometry& g = h->geometry;
  const bool key = h->queue.key[slot] != 0;
  const uint32_t cur = h->currentReference, next = cur ^ 1;
  const uint32_t features = ProbePlatformFeatures();
  const IdctRoutines* idct = IdctTwins.Active();
  // Read once: the pools start and join with the same count.
  const uint32_t threads = EncoderMaxCPUs();

  PlaneStagePlan plans[kPlaneKinds];
  uint32_t planCount = 0;
  uint64_t blocks = 0, areas = 0;
  const uint32_t order[kPlaneKinds] = {kPlaneY, kPlaneCr, kPlaneCb, kPlaneAlpha};
  for (uint32_t p : order) {
    sizes[p] = 0;
    if (!PlaneCoded(h, p)) continue;
    PlaneStagePlan& plan = plans[planCount++];
    plan.kind = p;
    plan.source = h->queue.planes[slot][p];
    plan.reference = h->reference[p][cur];
    const bool chroma = p == kPlaneCr || p == kPlaneCb;
    plan.width = chroma ? g.chromaWidth : g.lumaWidth;
    plan.height = chroma ? g.chromaHeight : g.lumaHeight;
    plan.model = &h->models[p];
    blocks += uint64_t(plan.width / 8) * (plan.height / 8);
    areas += uint64_t(plan.width / 16) * (plan.height / 16);
  }

  BlockChoice* decisions = nullptr;
  BlockChoice* areaRecords = nullptr;
  void* frameBlock = nullptr;
  const uint64_t decisionBytes = (blocks ? blocks : 1) * sizeof(BlockChoice);
  const uint64_t areaBytes = (areas ? areas : 1) * sizeof(BlockChoice);
  if (decisionBytes + areaBytes < 0x7FFFFFFFu) {
    EncoderPlanGuard guard;
    MemPlanReserve(&decisions, uint32_t(decisionBytes));
    MemPlanReserve(&areaRecords, uint32_t(areaBytes));
    frameBlock = MemPlanAllocate(32);
  }
  if (!frameBlock) return 0;
  ClearOnPool(decisions, size_t(decisionBytes), threads);
  ClearOnPool(areaRecords, size_t(areaBytes), threads);
  {
    BlockChoice* b = decisions;
    BlockChoice* a = areaRecords;
    for (uint32_t i = 0; i < planCount; ++i) {
      plans[i].blocks = b;
      plans[i].areas = a;
      b += (plans[i].width / 8) * (plans[i].height / 8);
      a += (plans[i].width / 16) * (plans[i].height / 16);
    }
  }

  {
    PlaneTargetJob targets[kPlaneKinds];
    for (uint32_t i = 0; i < planCount; ++i)
      targets[i] = PlaneTargetJob{plans[i].source, plans[i].model, key ? nullptr : plans[i].reference,
                                  plans[i].width, plans[i].height};
    SetPlaneTargetsOnPool(targets, planCount, threads);
  }

  // Every plane's blocks in one run: searched and priced block by block.
  {
    PlaneSetQueue run;
    run.routine = &SearchAndPriceBlock;
    for (uint32_t i = 0; i < planCount; ++i) {
      const PlaneStagePlan& plan = plans[i];
      ProgressMessage(h, kCompressText[plan.kind]);
      FillPlaneQueue(&run.Add((plan.width / 8) * (plan.height / 8)), plan, key, plan.blocks, features, idct);
    }
    if (run.itemCount) RunWorkerPool(&run, &PlaneSetWorker, threads);
  }
  // The stage's own area builder takes every plane's areas in one run too;
  // a stage of another builder is called plane by plane.
  const bool sharedAreaRun = gHalfResolution && gHalfResolution->buildCandidates == &BuildHalfResolutionCandidates;
  PlaneSetQueue areaRun;
  areaRun.routine = &ScaledBlockItem;
  for (uint32_t i = 0; i < planCount; ++i) {
    const PlaneStagePlan& plan = plans[i];
    if (plan.kind == kPlaneY) ProgressMessage(h, "Compressing Y high-plane");
    if (plan.kind == kPlaneCr) ProgressMessage(h, "Compressing Cr high-plane");
    if (plan.kind == kPlaneAlpha) ProgressMessage(h, "Compressing alpha high-plane");
    if (sharedAreaRun)
      FillPlaneQueue(&areaRun.Add((plan.width / 16) * (plan.height / 16)), plan, key, plan.areas, features, idct);
    else if (gHalfResolution && gHalfResolution->buildCandidates)
      gHalfResolution->buildCandidates(plan, key, threads, features, idct);
  }
  int result = 1;
  ProgressMessage(h, "Allocating bandwidth");
  if (areaRun.itemCount) {
    // The blocks' allocation reads and writes only the block records and
    // the areas only their own: the caller allocates while the helpers
    // build the areas, then helps with what is left of them.
    BlockAllocation allocation{decisions, uint32_t(blocks), budget, true};
    RunWorkerPoolBeside(&areaRun, &PlaneSetWorker, threads, &AllocateBlocksBeside, &allocation);
    if (!allocation.ok) result = 0;
  } else if (!AllocateBandwidth(decisions, uint32_t(blocks), budget)) {
    result = 0;
  }
  ProgressMessage(h, "Merging multi-resolution planes");
  if (result && gHalfResolution && gHalfResolution->merge && !gHalfResolution->merge(plans, planCount, budget))
    result = 0;

  const bool sideBySide = threads > 1;
  if (result && sideBySide) {
    // The planes are coded side by side: each writes only its own buffer,
    // reconstruction and model. The sizes are taken in plane order up to
    // the first plane that failed, as one after the other would give.
    for (uint32_t i = 0; i < planCount; ++i) ProgressMessage(h, kEncodeText[plans[i].kind]);
    uint32_t bytes[kPlaneKinds] = {};
    WritePlanesOnPool(h, plans, planCount, next, idct, threads, bytes);
    for (uint32_t i = 0; result && i < planCount; ++i) {
      if (bytes[i] == 0) result = 0;
      sizes[plans[i].kind] = bytes[i];
    }
  }
  for (uint32_t i = 0; result && !sideBySide && i < planCount; ++i) {
    const PlaneStagePlan& plan = plans[i];
    ProgressMessage(h, kEncodeText[plan.kind]);
    const uint32_t bytes = EncodeOnePlane(h, plan, next, idct);
    if (bytes == 0) result = 0;
    sizes[plan.kind] = bytes;
  }
  if (result) {
    h->currentReference = next;
    for (uint32_t i = 0; i < planCount; ++i) CorrectPlaneTarget(plans[i].model);
  }
  MemFreeAligned(frameBlock);
  return result;
}

// The frame writer's entry to the plane stages.
int CompressPlanes(VexoMakeHandle* h, uint32_t slot, uint32_t budget, uint32_t sizes[4]) {
  return CompressFramePlanes(h, slot, budget, sizes);
}
