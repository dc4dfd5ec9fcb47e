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
void* Alloc(Plenk* p, uint64_t bytes) {
  if (bytes == 0 || bytes >= 0x7FFF0000u) return nullptr;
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

Plenk* OpenSource(const void* source, uint64_t imageLength, uint32_t flags, int32_t readAhead) {
  if (gDebug < 0) gDebug = PlatProfileGetInt("Plenker", "Debug", 0);
  const uint32_t start = ZELTimerRead();
  if (source == nullptr || (flags & kPlenkOpenCallerRecord)) return Fail(nullptr, "Couldn't open the Plenker file\r\n");
  if (flags & kPlenkOpenMemory) flags |= kPlenkOpenWhole;
  else flags &= ~kPlenkOpenWhole;

  Source src;
  void* file = nullptr;
  bool owns = false;
  if (flags & kPlenkOpenMemory) {
    src.image = static_cast<const uint8_t*>(source);
    src.length = imageLength;
  } else if (flags & kPlenkOpenFileHandle) {
    const auto handle = reinterpret_cast<PlatNativeFile>(source);
    DebugNumber("PlenkOpen - file handle: ", uint64_t(handle));
    file = gOps->wrap(handle);
  } else {
    Debug("PlenkOpen - file: ", static_cast<const char*>(source));
    file = gOps->openRead(static_cast<const char*>(source));
    owns = true;
  }
  if (src.image == nullptr && file == nullptr) return Fail(nullptr, "Couldn't open the Plenker file\r\n");

  auto* p = static_cast<Plenk*>(Alloc(nullptr, sizeof(Plenk)));
  if (p == nullptr) {
    if (file != nullptr) gOps->close(file);
    return Fail(nullptr, "Couldn't allocate Plenk structure\r\n");
  }
  std::memset(p, 0, sizeof(*p));
  p->memoryTotal = p->memoryPeak = sizeof(Plenk);
  p->file = file;
  p->ownsFile = owns;
  p->openFlags = flags;
  p->playback.first = -1;
  p->loadedFrame = -1;
  p->readSpeed = (flags & kPlenkOpenThrottle) ? gReadSpeed : 0;

  // Every size the header gives is checked against the bytes that follow it.
  uint64_t headerPos = 0, available = src.length;
  if (file != nullptr) {
    headerPos = gOps->position(file);
    const uint64_t size = gOps->size(file);
    if (size == UINT64_MAX || headerPos == UINT64_MAX || size < headerPos) return Fail(p, "Wasn't a Plenker file\r\n");
    available = size - headerPos;
    p->fileEnd = size;
  }
  uint8_t raw[kPlenkHeaderBytes];
  if (available < kPlenkHeaderBytes || !SourceRead(p, src, raw, kPlenkHeaderBytes)) return Fail(p, "Wasn't a Plenker file\r\n");
  p->kind = uint32_t(PlenkParseHeader(raw, sizeof(raw), &p->header));
  PlenkHeader& h = p->header;
  // A picture without a row or a column has nothing a frame buffer could hold.
  if (p->kind == 0 || h.frameCount == 0 || h.width == 0 || h.height == 0 || h.width > kPlenkMaxDimension ||
      h.height > kPlenkMaxDimension)
    return Fail(p, "Wasn't a Plenker file\r\n");

  const uint32_t filePeriod = PlenkFramePeriod(h.frameRate);
  if ((flags & kPlenkOpenRateOverride) && gRateOverride != 0) h.frameRate = gRateOverride;
  p->framePeriod = PlenkFramePeriod(h.frameRate);
  const uint64_t framesPerSecond = p->framePeriod != 0 ? std::max<uint64_t>(1, 100000 / p->framePeriod) : 100000;

  const uint64_t n = PlenkTableEntries(h);
  const uint64_t tables = 5 * n;
  if (tables > available - kPlenkHeaderBytes || tables >= 0x7FFF0000u) return Fail(p, "Wasn't a Plenker file\r\n");
  p->entries = uint32_t(n);
  // One block: the type bytes (padded to 4), then the size entries.
  const uint64_t typeBytes = (n + 3) & ~uint64_t(3);
  p->frameTypes = static_cast<uint8_t*>(Alloc(p, typeBytes + 4 * n));
  if (p->frameTypes == nullptr) return Fail(p, "Couldn't allocate track table\r\n");
  p->frameSizes = reinterpret_cast<uint32_t*>(p->frameTypes + typeBytes);
  if (!SourceRead(p, src, p->frameSizes, 4 * n) || !SourceRead(p, src, p->frameTypes, n))
    return Fail(p, "Wasn't a Plenker file\r\n");

  uint64_t total = 0, largest = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t size = PlenkFrameSize(p->frameSizes[i]);
    total += size;
    largest = std::max(largest, size);
  }
  const uint64_t treeBytes = h.packedTreeSize;
  const uint64_t before = kPlenkHeaderBytes + tables + treeBytes;
  if (before > available || total > available - before || largest + kPlenkFrameSlack >= 0x7FFF0000u)
    return Fail(p, "Wasn't a Plenker file\r\n");
  p->largestFrame = uint32_t(largest);
  p->stats.totalFrameBytes = total;
  p->stats.averageFrameSize = uint32_t(total / n);
  PeakSecond(p, framesPerSecond);

  const uint32_t treeSetSize = PlenkTreeSetSize(h.nodeArraySize);
  if (treeSetSize == 0) return Fail(p, "Wasn't a Plenker file\r\n");
  const uint64_t scratchBytes = std::max<uint64_t>((treeBytes + 4099) & ~uint64_t(3), kPlenkScratchBytes);
  auto* scratch = static_cast<uint8_t*>(Alloc(p, scratchBytes));
  if (scratch == nullptr) return Fail(p, "Couldn't allocate input buffer\r\n");
  bool treesOk = SourceRead(p, src, scratch + kPlenkPackedOffset, treeBytes);
  if (treesOk) {
    p->trees = static_cast<PlenkTreeSet*>(Alloc(p, treeSetSize));
    treesOk = p->trees != nullptr &&
              PlenkUnpackTrees(scratch, uint32_t(treeBytes), p->trees, h.nodeArraySize[0], h.nodeArraySize[1],
                               h.nodeArraySize[2], h.nodeArraySize[3]) != 0;
  }
  MemFreeAligned(scratch);
  p->memoryTotal -= scratchBytes;
  if (!treesOk) return Fail(p, p->trees == nullptr ? nullptr : "Wasn't a Plenker file\r\n");
  p->dataStart = headerPos + before;

  // Ring size, and whether the frame data is small enough to hold whole.
  uint64_t want;
  if (readAhead == -1) {
    want = p->framePeriod != 0 ? p->stats.peakSecondBytes : 0x3000;
    want = std::max<uint64_t>(std::min<uint64_t>(want, total / 4), 0x3000);
  } else {
    want = readAhead > 0 ? uint64_t(readAhead) : kPlenkMinReadAhead;
  }
  uint64_t ringBytes = std::max<uint64_t>((want + kPlenkRingBlock - 1) & ~uint64_t(kPlenkRingBlock - 1), kPlenkMinReadAhead);
  ringBytes = std::min<uint64_t>(ringBytes, 1u << 26);
  if (total * 4 <= ringBytes * 5) p->openFlags |= kPlenkOpenWhole;

  if (p->openFlags & kPlenkOpenMemory) {
    p->frameBuffer = const_cast<uint8_t*>(src.image) + before;
    p->frameBufferSize = uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
  } else if (WholeMode(p)) {
    p->frameBufferSize = uint32_t(total + kPlenkFrameSlack);
    p->frameBuffer = static_cast<uint8_t*>(Alloc(p, p->frameBufferSize));
    if (p->frameBuffer == nullptr) return Fail(p, "Couldn't allocate I/O buffer\r\n");
    std::memset(p->frameBuffer + total, 0, kPlenkFrameSlack);
    if (!ReadStraight(p, p->frameBuffer, total)) p->readError = 1;
    gOps->close(p->file);  // a caller's handle is only unwrapped
    p->file = nullptr;
  } else {
    p->frameBufferSize = uint32_t(largest + kPlenkFrameSlack);
    p->frameBuffer = static_cast<uint8_t*>(Alloc(p, p->frameBufferSize));
    if (p->frameBuffer == nullptr) return Fail(p, "Couldn't allocate I/O buffer\r\n");
    p->ring.base = static_cast<uint8_t*>(Alloc(p, ringBytes + kPlenkRingBlock));
    if (p->ring.base == nullptr) return Fail(p, nullptr);
    p->ring.size = uint32_t(ringBytes);
    p->ring.filePos = p->dataStart;
    // Up to the next block boundary, so that later reads start on one.
    const uint32_t partial = uint32_t(p->dataStart & (kPlenkRingBlock - 1));
    if (partial != 0) {
      const uint32_t ask = kPlenkRingBlock - partial;
      const int64_t got = FileRead(p, p->ring.base + p->dataStart % p->ring.size, ask);
      if (got > 0) p->ring.held = uint32_t(got);
      if (got < int64_t(ask)) p->ring.ended = true;
    }
  }

  p->shownPaletteFrame = -1;
  p->frameNumber = 0;
  LoadFrame(p);
  PlenkPrepareFrame(p);

  uint32_t requested = flags & kPlenkOpenTrackMask;
  p->openFlags &= ~(kPlenkOpenTrackMask | kPlenkOpenRowMask);
  for (uint32_t t = PlenkTakeTrackBit(&requested); t != 255; t = PlenkTakeTrackBit(&requested)) {
    if (PlenkTrackOpen(p, t, filePeriod)) p->openFlags |= 1u << (13 + t);
  }
  if (flags & kPlenkOpenPreload) ReadAhead(p);

  // The caller may override the header's row mapping.
  const uint32_t rows = flags & kPlenkOpenRowMask;
  if (rows != 0) h.flags = (h.flags & ~6u) | (rows == kPlenkOpenInterlaced ? 2u : rows == kPlenkOpenDoubled ? 4u : 6u);
  if ((h.flags & 6) == 2) p->openFlags |= kPlenkOpenInterlaced;
  if ((h.flags & 6) == 4) p->openFlags |= kPlenkOpenDoubled;
  if (p->openFlags & kPlenkOpenRowMask) h.height *= 2;

  p->stats.openTime = ZELTimerRead() - start;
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
