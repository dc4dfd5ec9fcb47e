#include "plenker/plenk_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/vexo_memory.h"
#include "include/zel_common.h"
#include "plenker/plenk_reader_test_seams.h"

namespace {

// ---------------------------------------------------------------- file calls
void* SysOpenRead(const char* name) { return PlatFileOpenRead(name, true); }
void* SysWrap(PlatNativeFile handle) { return PlatFileWrap(handle); }
void SysClose(void* f) { PlatFileClose(static_cast<PlatFile*>(f)); }
int64_t SysRead(void* f, void* dst, uint32_t count) { return PlatFileRead(static_cast<PlatFile*>(f), dst, count); }
bool SysSeek(void* f, uint64_t pos) { return PlatFileSeek(static_cast<PlatFile*>(f), pos); }
uint64_t SysPosition(void* f) { return PlatFilePosition(static_cast<PlatFile*>(f)); }
uint64_t SysSize(void* f) { return PlatFileSize(static_cast<PlatFile*>(f)); }

const PlenkFileOps kSystemOps = {SysOpenRead, SysWrap, SysClose, SysRead, SysSeek, SysPosition, SysSize};
const PlenkFileOps* gOps = &kSystemOps;

int32_t gRateOverride = 0;
uint32_t gReadSpeed = 0;

// ---------------------------------------------------------------- debug texts
PlenkDebugSink gSink = nullptr;
int32_t gDebug = -1;  // -1: not read yet

void Debug(const char* a, const char* b = nullptr) {
  if (gDebug != 1) return;
  char line[600];
  std::snprintf(line, sizeof(line), "%s%s%s", a, b != nullptr ? b : "", b != nullptr ? "\r\n" : "");
  PlenkDebugText(line);
}
void DebugNumber(const char* a, uint64_t v) {
  char n[24];
  std::snprintf(n, sizeof(n), "%llu", static_cast<unsigned long long>(v));
  Debug(a, n);
}

// ---------------------------------------------------------------- memory
// Blocks are asked for only below this size.
constexpr uint64_t kPlenkBlockLimit = 0x7FFF0000u;

void* Alloc(Plenk* p, uint64_t bytes) {
  if (bytes == 0 || bytes >= kPlenkBlockLimit) return nullptr;
  void* block = MemAllocAligned(uint32_t(bytes));
  if (block != nullptr && p != nullptr) {
    p->memoryTotal += bytes;
    p->memoryPeak = std::max(p->memoryPeak, p->memoryTotal);
  }
  return block;
}

// ---------------------------------------------------------------- reading
// One read of the file, timed and throttled.
int64_t FileRead(Plenk* p, void* dst, uint32_t count) {
  PlenkPlaybackService();
  const uint32_t start = ZELTimerRead();
  const int64_t got = gOps->read(p->file, dst, count);
  if (p->readSpeed != 0 && got > 0) {
    const uint64_t wait = uint64_t(got) * 1000 / p->readSpeed;
    while (ZELTimerRead() - start < wait) PlatSleep(1);
  }
  p->stats.readTime += ZELTimerRead() - start;
  if (got > 0) p->stats.bytesRead += uint64_t(got);
  PlenkPlaybackService();
  return got;
}

// Reads count bytes straight from the file; false on a short read.
bool ReadStraight(Plenk* p, void* dst, uint64_t count) {
  auto* out = static_cast<uint8_t*>(dst);
  while (count > 0) {
    const uint32_t ask = uint32_t(std::min<uint64_t>(count, 1u << 30));
    const int64_t got = FileRead(p, out, ask);
    if (got <= 0) return false;
    out += got;
    count -= uint64_t(got);
  }
  return true;
}

// One 4096-byte block at the ring's write position.
void RingFill(Plenk* p) {
  PlenkRing& r = p->ring;
  if (r.ended || r.held + kPlenkRingBlock > r.size) return;
  const uint64_t at = r.filePos + r.held;
  const int64_t got = FileRead(p, r.base + at % r.size, kPlenkRingBlock);
  if (got < int64_t(kPlenkRingBlock)) r.ended = true;
  if (got > 0) r.held += uint32_t(got);
}

uint32_t RingTake(PlenkRing& r, uint8_t* dst, uint32_t count) {
  const uint32_t n = std::min(count, r.held);
  uint32_t done = 0;
  while (done < n) {
    const uint32_t index = uint32_t(r.filePos % r.size);
    const uint32_t part = std::min(n - done, r.size - index);
    if (dst != nullptr) std::memcpy(dst + done, r.base + index, part);
    done += part;
    r.filePos += part;
    r.held -= part;
  }
  return n;
}

// Reads through the ring: what it holds first, then whole blocks straight
// into the destination, then the last part through a refilled block.
void PlenkRead(Plenk* p, uint8_t* dst, uint32_t count) {
  PlenkRing& r = p->ring;
  const uint32_t took = RingTake(r, dst, count);
  dst += took;
  count -= took;
  while (count > kPlenkRingBlock) {
    const uint32_t ask = std::min<uint32_t>(16384, count & ~(kPlenkRingBlock - 1));
    const int64_t got = r.ended ? 0 : FileRead(p, dst, ask);
    if (got > 0) {
      r.filePos += uint64_t(got);
      dst += got;
      count -= uint32_t(got);
    }
    if (got < int64_t(ask)) {
      r.ended = true;
      p->readError = 1;
      return;
    }
  }
  if (count > 0) {
    RingFill(p);
    if (RingTake(r, dst, count) < count) p->readError = 1;
  }
}

// Moves the ring's read pointer to a file position.
void RingSeek(Plenk* p, uint64_t position) {
  PlenkRing& r = p->ring;
  if (position >= r.filePos && position <= r.filePos + r.held) {
    RingTake(r, nullptr, uint32_t(position - r.filePos));
    return;
  }
  // Start again from the block that holds the position, so that every
  // read stays on a block boundary.
  const uint64_t block = position & ~uint64_t(kPlenkRingBlock - 1);
  r.held = 0;
  r.ended = false;
  r.filePos = block;
  if (!gOps->seek(p->file, block)) {
    p->readError = 1;
    return;
  }
  if (position != block) {
    RingFill(p);
    if (RingTake(r, nullptr, uint32_t(position - block)) < position - block) p->readError = 1;
  }
}

void ReadAhead(Plenk* p) {
  if (p->ring.base == nullptr) return;
  while (!p->ring.ended && p->ring.held + kPlenkRingBlock <= p->ring.size && p->frameNumber < p->header.frameCount)
    RingFill(p);
}

bool WholeMode(const Plenk* p) { return (p->openFlags & kPlenkOpenWhole) != 0; }

// Makes the bytes of the current frame available at p->frame.
void LoadFrame(Plenk* p) {
  p->frameSize = PlenkFrameSize(p->frameSizes[p->frameNumber]);
  p->loadedFrame = int32_t(p->frameNumber);
  if (WholeMode(p)) {
    p->frame = p->frameBuffer + p->frameOffset;
    return;
  }
  PlenkRead(p, p->frameBuffer, p->frameSize);
  std::memset(p->frameBuffer + p->frameSize, 0, kPlenkFrameSlack);
  p->frame = p->frameBuffer;
}

// ---------------------------------------------------------------- open
struct Source {
  const uint8_t* image = nullptr;  // memory source
  uint64_t length = 0;
  uint64_t at = 0;
};

bool SourceRead(Plenk* p, Source& s, void* dst, uint64_t count) {
  if (s.image == nullptr) return ReadStraight(p, dst, count);
  if (count > s.length - s.at) return false;
  std::memcpy(dst, s.image + s.at, count);
  s.at += count;
  return true;
}

void FreeParts(Plenk* p) {
  PlenkCloseTracks(p);
  for (AudioDecoder*& d : p->soundDecoder) {
    MemFreeAligned(d);
    d = nullptr;
  }
  if (p->file != nullptr) gOps->close(p->file);
  PlenkFreeOutputDesc(p->output);
  PlenkFreeTreeSet(p->trees);
  MemFreeAligned(p->frameTypes);
  if (!(p->openFlags & kPlenkOpenMemory)) MemFreeAligned(p->frameBuffer);
  MemFreeAligned(p->ring.base);
}

Plenk* Fail(Plenk* p, const char* text) {
  if (text != nullptr) Debug(text);
  if (p != nullptr) {
    FreeParts(p);
    MemFreeAligned(p);
  }
  return nullptr;
}

// The busiest run of framesPerSecond consecutive frames.
void PeakSecond(Plenk* p, uint64_t framesPerSecond) {
  const uint64_t n = p->entries;
  if (n <= framesPerSecond) {
    p->stats.peakSecondBytes = p->stats.totalFrameBytes;
    p->stats.peakSecondFrame = 1;
    return;
  }
  uint64_t window = 0;
  for (uint64_t i = 0; i < framesPerSecond; ++i) window += PlenkFrameSize(p->frameSizes[i]);
  p->stats.peakSecondBytes = window;
  p->stats.peakSecondFrame = 1;
  for (uint64_t s = 1; s + framesPerSecond <= n; ++s) {
    window += PlenkFrameSize(p->frameSizes[s + framesPerSecond - 1]);
    window -= PlenkFrameSize(p->frameSizes[s - 1]);
    if (window > p->stats.peakSecondBytes) {
      p->stats.peakSecondBytes = window;
      p->stats.peakSecondFrame = uint32_t(s + 1);
    }
  }
}

// Texts of a failed open.
constexpr char kCannotOpen[] = "Couldn't open the Plenker file\r\n";
constexpr char kNotPlenk[] = "Wasn't a Plenker file\r\n";
constexpr char kNoRecord[] = "Couldn't allocate Plenk structure\r\n";
constexpr char kNoTables[] = "Couldn't allocate track table\r\n";
constexpr char kNoInputBuffer[] = "Couldn't allocate input buffer\r\n";
constexpr char kNoFrameBuffer[] = "Couldn't allocate I/O buffer\r\n";
// A step's answer for a failure that leaves no text.
constexpr char kNoText[] = "";

// The frame period counts in 1/100000 s.
constexpr uint64_t kPeriodUnitsPerSecond = 100000;
// A read-ahead sized from the file holds at least this much, and a ring
// at most kLargestRing.
constexpr uint64_t kSizedReadAheadFloor = 0x3000;
constexpr uint64_t kLargestRing = 1u << 26;
constexpr uint32_t kHeaderRowMapping = kPlenkInterlaced | kPlenkDoubled;

uint64_t RoundUp4(uint64_t n) { return (n + 3) & ~uint64_t(3); }
uint64_t RoundUpToBlock(uint64_t n) { return (n + kPlenkRingBlock - 1) & ~uint64_t(kPlenkRingBlock - 1); }

// What one open has learnt and made so far. The steps below fill it in the
// order of the open; AbandonOpen undoes whatever it holds.
struct OpenJob {
  const void* source;
  uint64_t imageLength;
  uint32_t flags;  // the caller's, with Whole set for a memory image only
  int32_t readAhead;
  uint32_t start;  // the open's start time
  Source src;
  void* file = nullptr;  // until the record holds it
  bool ownsFile = false;
  Plenk* p = nullptr;
  uint64_t headerPos = 0;  // file position of the header
  uint64_t available = 0;  // bytes from the header on
  uint32_t filePeriod = 0;  // the header's own frame period, before an override
  uint64_t framesPerSecond = 0;
  uint64_t tables = 0;   // bytes of the size and type tables
  uint64_t total = 0;    // bytes of all frames
  uint64_t largest = 0;  // of the largest frame
  uint64_t before = 0;   // bytes from the header to the first frame
  uint64_t ringBytes = 0;
};

OpenJob BeginOpen(const void* source, uint64_t imageLength, uint32_t flags, int32_t readAhead) {
  if (gDebug < 0) gDebug = PlatProfileGetInt("Plenker", "Debug", 0);
  OpenJob job;
  job.start = ZELTimerRead();
  job.source = source;
  job.flags = (flags & kPlenkOpenMemory) ? flags | kPlenkOpenWhole : flags & ~kPlenkOpenWhole;
  job.imageLength = imageLength;
  job.readAhead = readAhead;
  return job;
}

// Undoes an open that stops part-way: a file not yet handed to the record
// is closed, then the record and all it holds are freed.
Plenk* AbandonOpen(OpenJob& job, const char* text) {
  if (job.file != nullptr) gOps->close(job.file);
  job.file = nullptr;
  return Fail(job.p, text == kNoText ? nullptr : text);
}

// The image, the caller's handle or the named file.
const char* ReachSource(OpenJob& job) {
  const uint32_t flags = job.flags;
  if (job.source == nullptr || (flags & kPlenkOpenCallerRecord)) return kCannotOpen;
  if (flags & kPlenkOpenMemory) {
    job.src.image = static_cast<const uint8_t*>(job.source);
    job.src.length = job.imageLength;
    return nullptr;
  }
  if (flags & kPlenkOpenFileHandle) {
    const auto handle = reinterpret_cast<PlatNativeFile>(job.source);
    DebugNumber("PlenkOpen - file handle: ", uint64_t(handle));
    job.file = gOps->wrap(handle);
  } else {
    Debug("PlenkOpen - file: ", static_cast<const char*>(job.source));
    job.file = gOps->openRead(static_cast<const char*>(job.source));
    job.ownsFile = true;
  }
  return job.file == nullptr ? kCannotOpen : nullptr;
}

const char* MakeRecord(OpenJob& job) {
  auto* p = static_cast<Plenk*>(Alloc(nullptr, sizeof(Plenk)));
  if (p == nullptr) return kNoRecord;
  std::memset(p, 0, sizeof(*p));
  p->memoryTotal = p->memoryPeak = sizeof(Plenk);
  p->file = job.file;
  job.file = nullptr;
  p->ownsFile = job.ownsFile;
  p->openFlags = job.flags;
  p->playback.first = -1;
  p->loadedFrame = -1;
  p->readSpeed = (job.flags & kPlenkOpenThrottle) ? gReadSpeed : 0;
  job.p = p;
  return nullptr;
}

// Every size the header gives is checked against the bytes that follow it.
const char* ReadHeader(OpenJob& job) {
  Plenk* p = job.p;
  job.available = job.src.length;
  if (p->file != nullptr) {
    job.headerPos = gOps->position(p->file);
    const uint64_t size = gOps->size(p->file);
    if (size == UINT64_MAX || job.headerPos == UINT64_MAX || size < job.headerPos) return kNotPlenk;
    job.available = size - job.headerPos;
    p->fileEnd = size;
  }
  uint8_t raw[kPlenkHeaderBytes];
  if (job.available < kPlenkHeaderBytes || !SourceRead(p, job.src, raw, kPlenkHeaderBytes)) return kNotPlenk;
  p->kind = uint32_t(PlenkParseHeader(raw, sizeof(raw), &p->header));
  const PlenkHeader& h = p->header;
  // A picture without a row or a column has nothing a frame buffer could hold.
  if (p->kind == 0 || h.frameCount == 0 || h.width == 0 || h.height == 0 || h.width > kPlenkMaxDimension ||
      h.height > kPlenkMaxDimension)
    return kNotPlenk;
  return nullptr;
}

// The frame period, after the process-wide override. Never fails.
const char* SettleFrameRate(OpenJob& job) {
  Plenk* p = job.p;
  PlenkHeader& h = p->header;
  job.filePeriod = PlenkFramePeriod(h.frameRate);
  if ((job.flags & kPlenkOpenRateOverride) && gRateOverride != 0) h.frameRate = gRateOverride;
  p->framePeriod = PlenkFramePeriod(h.frameRate);
  job.framesPerSecond = p->framePeriod != 0 ? std::max<uint64_t>(1, kPeriodUnitsPerSecond / p->framePeriod)
                                            : kPeriodUnitsPerSecond;
  return nullptr;
}

// The size entries and the type bytes, in one block.
const char* ReadFrameTables(OpenJob& job) {
  Plenk* p = job.p;
  const uint64_t n = PlenkTableEntries(p->header);
  job.tables = 5 * n;
  if (job.tables > job.available - kPlenkHeaderBytes || job.tables >= kPlenkBlockLimit) return kNotPlenk;
  p->entries = uint32_t(n);
  // The type bytes (padded to 4), then the size entries.
  const uint64_t typeBytes = RoundUp4(n);
  p->frameTypes = static_cast<uint8_t*>(Alloc(p, typeBytes + 4 * n));
  if (p->frameTypes == nullptr) return kNoTables;
  p->frameSizes = reinterpret_cast<uint32_t*>(p->frameTypes + typeBytes);
  if (!SourceRead(p, job.src, p->frameSizes, 4 * n) || !SourceRead(p, job.src, p->frameTypes, n)) return kNotPlenk;
  return nullptr;
}

// The frames must fit in what follows the tables and the packed trees.
const char* MeasureFrames(OpenJob& job) {
  Plenk* p = job.p;
  uint64_t total = 0, largest = 0;
  for (uint64_t i = 0; i < p->entries; ++i) {
    const uint64_t size = PlenkFrameSize(p->frameSizes[i]);
    total += size;
    largest = std::max(largest, size);
  }
  job.before = kPlenkHeaderBytes + job.tables + p->header.packedTreeSize;
  if (job.before > job.available || total > job.available - job.before ||
      largest + kPlenkFrameSlack >= kPlenkBlockLimit)
    return kNotPlenk;
  job.total = total;
  job.largest = largest;
  p->largestFrame = uint32_t(largest);
  p->stats.totalFrameBytes = total;
  p->stats.averageFrameSize = uint32_t(total / p->entries);
  PeakSecond(p, job.framesPerSecond);
  return nullptr;
}

// The packed trees go through a scratch block that is freed again.
const char* UnpackTrees(OpenJob& job) {
  Plenk* p = job.p;
  const PlenkHeader& h = p->header;
  const uint32_t treeSetSize = PlenkTreeSetSize(h.nodeArraySize);
  if (treeSetSize == 0) return kNotPlenk;
  const uint64_t treeBytes = h.packedTreeSize;
  const uint64_t scratchBytes = std::max<uint64_t>(RoundUp4(kPlenkPackedOffset + treeBytes), kPlenkScratchBytes);
  auto* scratch = static_cast<uint8_t*>(Alloc(p, scratchBytes));
  if (scratch == nullptr) return kNoInputBuffer;
  bool treesOk = SourceRead(p, job.src, scratch + kPlenkPackedOffset, treeBytes);
  if (treesOk) {
    p->trees = static_cast<PlenkTreeSet*>(Alloc(p, treeSetSize));
    treesOk = p->trees != nullptr &&
              PlenkUnpackTrees(scratch, uint32_t(treeBytes), p->trees, h.nodeArraySize[0], h.nodeArraySize[1],
                               h.nodeArraySize[2], h.nodeArraySize[3]) != 0;
  }
  MemFreeAligned(scratch);
  p->memoryTotal -= scratchBytes;
  if (!treesOk) return p->trees == nullptr ? kNoText : kNotPlenk;
  p->dataStart = job.headerPos + job.before;
  return nullptr;
}

// The ring's size, and whether the frame data is small enough to hold
// whole (at most a quarter more than the ring). Never fails.
const char* SizeRing(OpenJob& job) {
  Plenk* p = job.p;
  uint64_t want;
  if (job.readAhead == -1) {
    want = p->framePeriod != 0 ? p->stats.peakSecondBytes : kSizedReadAheadFloor;
    want = std::max<uint64_t>(std::min<uint64_t>(want, job.total / 4), kSizedReadAheadFloor);
  } else {
    want = job.readAhead > 0 ? uint64_t(job.readAhead) : kPlenkMinReadAhead;
  }
  job.ringBytes = std::min<uint64_t>(std::max<uint64_t>(RoundUpToBlock(want), kPlenkMinReadAhead), kLargestRing);
  if (job.total * 4 <= job.ringBytes * 5) p->openFlags |= kPlenkOpenWhole;
  return nullptr;
}

// The frame data of a memory image is used where it lies.
const char* HoldImage(OpenJob& job) {
  Plenk* p = job.p;
  p->frameBuffer = const_cast<uint8_t*>(job.src.image) + job.before;
  p->frameBufferSize = uint32_t(std::min<uint64_t>(job.total, UINT32_MAX));
  return nullptr;
}

// All frames read at once; the file is not needed after.
const char* ReadWhole(OpenJob& job) {
  Plenk* p = job.p;
  p->frameBufferSize = uint32_t(job.total + kPlenkFrameSlack);
  p->frameBuffer = static_cast<uint8_t*>(Alloc(p, p->frameBufferSize));
  if (p->frameBuffer == nullptr) return kNoFrameBuffer;
  std::memset(p->frameBuffer + job.total, 0, kPlenkFrameSlack);
  if (!ReadStraight(p, p->frameBuffer, job.total)) p->readError = 1;
  gOps->close(p->file);  // a caller's handle is only unwrapped
  p->file = nullptr;
  return nullptr;
}

// A frame buffer for the largest frame and the ring, filled up to the
// next block boundary so that later reads start on one.
const char* MakeRing(OpenJob& job) {
  Plenk* p = job.p;
  p->frameBufferSize = uint32_t(job.largest + kPlenkFrameSlack);
  p->frameBuffer = static_cast<uint8_t*>(Alloc(p, p->frameBufferSize));
  if (p->frameBuffer == nullptr) return kNoFrameBuffer;
  p->ring.base = static_cast<uint8_t*>(Alloc(p, job.ringBytes + kPlenkRingBlock));
  if (p->ring.base == nullptr) return kNoText;
  p->ring.size = uint32_t(job.ringBytes);
  p->ring.filePos = p->dataStart;
  const uint32_t partial = uint32_t(p->dataStart & (kPlenkRingBlock - 1));
  if (partial != 0) {
    const uint32_t ask = kPlenkRingBlock - partial;
    const int64_t got = FileRead(p, p->ring.base + p->dataStart % p->ring.size, ask);
    if (got > 0) p->ring.held = uint32_t(got);
    if (got < int64_t(ask)) p->ring.ended = true;
  }
  return nullptr;
}

const char* PlaceFrameData(OpenJob& job) {
  if (job.p->openFlags & kPlenkOpenMemory) return HoldImage(job);
  return WholeMode(job.p) ? ReadWhole(job) : MakeRing(job);
}

// The steps that may fail, in order; a failure abandons the open.
using OpenStep = const char* (*)(OpenJob& job);
constexpr OpenStep kOpenSteps[] = {ReachSource,   MakeRecord,  ReadHeader, SettleFrameRate, ReadFrameTables,
                                   MeasureFrames, UnpackTrees, SizeRing,   PlaceFrameData};

// Frame 0 read and prepared, the requested sound tracks opened.
void LoadFirstFrame(OpenJob& job) {
  Plenk* p = job.p;
  p->shownPaletteFrame = -1;
  p->frameNumber = 0;
  LoadFrame(p);
  PlenkPrepareFrame(p);
  uint32_t requested = job.flags & kPlenkOpenTrackMask;
  p->openFlags &= ~(kPlenkOpenTrackMask | kPlenkOpenRowMask);
  for (uint32_t t = PlenkTakeTrackBit(&requested); t != 255; t = PlenkTakeTrackBit(&requested)) {
    if (PlenkTrackOpen(p, t, job.filePeriod)) p->openFlags |= 1u << (kPlenkOpenTrackShift + t);
  }
  if (job.flags & kPlenkOpenPreload) ReadAhead(p);
}

// The caller may override the header's row mapping; a mapped picture has
// twice the rows of the stored one.
void SettleRows(OpenJob& job) {
  Plenk* p = job.p;
  PlenkHeader& h = p->header;
  const uint32_t rows = job.flags & kPlenkOpenRowMask;
  if (rows != 0) {
    const uint32_t mapping = rows == kPlenkOpenInterlaced ? kPlenkInterlaced
                             : rows == kPlenkOpenDoubled  ? kPlenkDoubled
                                                          : kHeaderRowMapping;
    h.flags = (h.flags & ~kHeaderRowMapping) | mapping;
  }
  if ((h.flags & kHeaderRowMapping) == kPlenkInterlaced) p->openFlags |= kPlenkOpenInterlaced;
  if ((h.flags & kHeaderRowMapping) == kPlenkDoubled) p->openFlags |= kPlenkOpenDoubled;
  if (p->openFlags & kPlenkOpenRowMask) h.height *= 2;
}

// One open; imageLength is the image's size for a memory image of known
// length, UINT64_MAX for one trusted to tell its own.
Plenk* OpenSource(const void* source, uint64_t imageLength, uint32_t flags, int32_t readAhead) {
  OpenJob job = BeginOpen(source, imageLength, flags, readAhead);
  for (OpenStep step : kOpenSteps)
    if (const char* why = step(job)) return AbandonOpen(job, why);
  LoadFirstFrame(job);
  SettleRows(job);
  Plenk* p = job.p;
  p->stats.openTime = ZELTimerRead() - job.start;
  DebugNumber("PlenkOpen returned: ", uint64_t(reinterpret_cast<uintptr_t>(p)));
  return p;
}

}  // namespace

const PlenkFileOps* PlenkSystemFileOps() { return &kSystemOps; }
const PlenkFileOps* PlenkSetFileOpsForTest(const PlenkFileOps* ops) {
  const PlenkFileOps* previous = gOps;
  gOps = ops != nullptr ? ops : &kSystemOps;
  return previous;
}
void PlenkSetRateOverride(int32_t frameRate) { gRateOverride = frameRate; }
void PlenkSetSimulatedReadSpeed(uint32_t bytesPerSecond) { gReadSpeed = bytesPerSecond; }

PlenkDebugSink PlenkSetDebugSinkForTest(PlenkDebugSink sink) {
  const PlenkDebugSink previous = gSink;
  gSink = sink;
  return previous;
}
void PlenkRereadDebugSettingForTest() { gDebug = -1; }
void PlenkDebugText(const char* text) {
  if (gDebug != 1) return;
  if (gSink != nullptr) {
    gSink(text);
  } else {
    PlenkSystemDebugText(text);
  }
}

Plenk* PlenkOpen(const void* source, uint32_t flags, int32_t readAhead) {
  // A memory image given here has no length: its own header and tables say
  // how far it reaches.
  return OpenSource(source, UINT64_MAX, flags, readAhead);
}

Plenk* PlenkOpenMemory(const void* image, uint64_t length, uint32_t flags, int32_t readAhead) {
  return OpenSource(image, length, (flags | kPlenkOpenMemory) & ~kPlenkOpenFileHandle, readAhead);
}

void PlenkClose(Plenk* p) {
  if (p == nullptr) return;
  DebugNumber("PlenkClose: ", uint64_t(reinterpret_cast<uintptr_t>(p)));
  FreeParts(p);
  std::memset(p, 0, sizeof(*p));
  MemFreeAligned(p);
}

void PlenkSeekFrame(Plenk* p) {
  if (p == nullptr || p->readError) return;
  if (p->frameNumber == 0) {
    std::memset(p->palette, 0, sizeof(p->palette));
    PlenkResetTracks(p);
  }
  if (p->frameNumber >= p->entries) return;  // PlenkPrepareFrame wraps it
  uint64_t offset = 0;
  for (uint32_t i = 0; i < p->frameNumber; ++i) offset += PlenkFrameSize(p->frameSizes[i]);
  p->frameOffset = offset;
  if (!WholeMode(p)) {
    RingSeek(p, p->dataStart + offset);
    if (p->readError) return;
  }
  LoadFrame(p);
}

void PlenkPrepareFrame(Plenk* p) {
  if (p == nullptr || p->readError) return;
  const uint32_t count = p->header.frameCount;
  if (p->frameNumber >= count) {
    const bool ringFrame = (p->header.flags & kPlenkRingFrame) != 0;
    if (!ringFrame) {
      p->frameNumber = 0;
      PlenkSeekFrame(p);
    } else if (p->frameNumber > count) {
      p->frameNumber = 1;
      PlenkSeekFrame(p);
    }
  }
  if (p->readError) return;
  if (p->loadedFrame != int32_t(p->frameNumber)) LoadFrame(p);
  if (p->readError) return;

  const uint8_t type = p->frameTypes[p->frameNumber];
  p->frameMalformed = PlenkSplitFrame(p->frame, p->frameSize, type, &p->parts) == 0;
  p->newPalette = 0;
  if (p->frameMalformed) {
    // A frame whose chunks do not fit is neither shown nor heard.
    p->headerBytes = 0;
    ++p->stats.framesMalformed;
    return;
  }
  p->headerBytes = uint32_t(p->parts.video - p->frame);
  if (p->parts.palette != nullptr) {
    PlenkApplyPaletteChunk(p->parts.palette, p->parts.paletteBytes, p->palette, p->palette);
    if (p->shownPaletteFrame != int32_t(p->frameNumber)) {
      p->newPalette = 1;
      p->paletteChanged = 1;
    }
  }
}

int32_t PlenkDecodeFrame(Plenk* p) {
  if (p == nullptr || p->readError) return 0;
  if (p->newPalette) p->shownPaletteFrame = int32_t(p->frameNumber);
  PlenkFeedSound(p);
  const int32_t late = p->framePeriod != 0 ? PlenkCheckSkip(p) : 0;
  if (p->output != nullptr) {
    if (late && !(p->openFlags & kPlenkOpenNoSkip)) {
      ++p->stats.framesSkipped;
    } else if (!p->frameMalformed) {
      const uint32_t start = ZELTimerRead();
      if (p->stats.framesDecoded == 0) p->stats.firstDecodeTime = start;
      p->decoded = 1;
      const uint8_t format = p->output->pixelFormat & 0xC0;
      if (format != 0) {
        uint16_t* table = PlenkDescColourTable(p->output);
        if (p->paletteChanged) {
          if (format == kPlenkFormat565) PlenkPaletteTo565(table, p->palette);
          else PlenkPaletteTo555(table, p->palette);
        }
        std::memcpy(PlenkColor16Table, table, 512);
      }
      PlenkUnpackVideo(p->parts.video, p->parts.videoBytes, p->trees, p->output);
      const uint32_t spent = ZELTimerRead() - start;
      p->stats.decodeTime += spent;
      if (spent >= p->stats.slowestDecode) {
        p->stats.slowestDecode = spent;
        p->stats.slowestFrame = p->frameNumber;
      }
      ++p->stats.framesDecoded;
    }
  }
  PlenkPlaybackService();
  return late;
}

void PlenkAdvanceFrame(Plenk* p) {
  if (p == nullptr) return;
  if (p->readError) {
    ++p->frameNumber;
    return;
  }
  p->decoded = 0;
  p->frameOffset += p->frameSize;
  ++p->frameNumber;
  if (p->frameNumber < p->header.frameCount) LoadFrame(p);
  PlenkPrepareFrame(p);
}

void PlenkSetOutputBuffer(Plenk* p, uint32_t x, uint32_t y, int32_t pitch, uint32_t bufferHeight, uint8_t* buffer,
                          uint32_t outputFlags) {
  if (p == nullptr) return;
  const PlenkPicture picture{p->header.width, p->header.height, p->openFlags & kPlenkOpenRowMask, p->kind == 2};
  p->output = PlenkMakeOutputDesc(p->output, picture, x, y, pitch, bufferHeight, buffer, outputFlags);
  p->outputX = x;
  p->outputY = y;
}
