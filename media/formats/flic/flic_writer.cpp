// The FLC writer: a header, then per frame a palette chunk of the changed
// entries and the smallest picture chunk, and at the close a ring frame
// from the last frame back to the first. The file is written under a
// temporary name and takes the target's name only when it is complete.
#include <cstdio>
#include <cstring>

#include "base/vexo_memory.h"
#include "include/zelutil/flic.h"
#include "media/formats/flic/flic_encode.h"
#include "media/formats/flic/flic_format.h"
#include "util/zel_text.h"

using namespace flic;

namespace {

constexpr int32_t kWriteBuffer = 64000;
constexpr uint32_t kPaletteChunkMost = 2 + 2 * 256 + kPaletteBytes;

void WriteHeader(ZELOFlicHandle* h, int32_t period) {
  uint8_t header[kHeaderSize] = {};
  StoreLe16(header + kFieldMagic, kMagicFlc);
  StoreLe16(header + kFieldWidth, h->width);
  StoreLe16(header + kFieldHeight, h->height);
  StoreLe16(header + kFieldDepth, 8);
  StoreLe16(header + kFieldFlags, 3);
  StoreLe32(header + kFieldSpeed, period < 0 ? uint32_t(-int64_t(period) / 100) : uint32_t(period));
  StoreLe32(header + kFieldExactPeriod, period < 0 ? uint32_t(period) : 0);
  const bool vga = h->width == 320 && h->height == 200;
  StoreLe16(header + kFieldAspectX, vga ? 6 : 1);
  StoreLe16(header + kFieldAspectY, vga ? 5 : 1);
  StoreLe32(header + kFieldFirstFrame, kHeaderSize);
  if (ZELFilePut(h->file, header, kHeaderSize) != kHeaderSize) h->error = 1;
}

struct Chunk {
  uint32_t type;
  const uint8_t* data;
  uint32_t size;
};

void WriteFrame(ZELOFlicHandle* h, const Chunk* chunks, uint32_t count) {
  uint32_t size = kFrameHeaderSize;
  for (uint32_t i = 0; i < count; ++i) size += kChunkHeaderSize + chunks[i].size;
  uint8_t header[kFrameHeaderSize] = {};
  StoreLe32(header, size);
  StoreLe16(header + 4, kFrameType);
  StoreLe16(header + 6, count);
  bool ok = ZELFilePut(h->file, header, kFrameHeaderSize) == kFrameHeaderSize;
  for (uint32_t i = 0; i < count && ok; ++i) {
    uint8_t chunkHeader[kChunkHeaderSize];
    StoreLe32(chunkHeader, kChunkHeaderSize + chunks[i].size);
    StoreLe16(chunkHeader + 4, chunks[i].type);
    ok = ZELFilePut(h->file, chunkHeader, kChunkHeaderSize) == kChunkHeaderSize &&
         ZELFilePut(h->file, chunks[i].data, chunks[i].size) == chunks[i].size;
  }
  if (!ok || ZELFileWriteError(h->file)) h->error = 1;
}

// The picture chunk of a frame into the work buffer: none for an unchanged
// frame, else the smallest of the line delta (after the first frame), the
// byte run and the pixels themselves.
bool PictureChunk(ZELOFlicHandle* h, const uint8_t* pixels, Chunk& chunk) {
  const uint32_t w = h->width, hh = h->height;
  const uint64_t area = uint64_t(w) * hh;
  std::memset(h->work, 0, area);
  int64_t delta = -1;
  uint32_t deltaType = 0;
  if (h->framesWritten > 0) {
    if (std::memcmp(pixels, h->previous, area) == 0) return false;
    if (w == 320 && hh == 200) {
      deltaType = kChunkByteDelta;
      delta = EncodeByteDelta(pixels, h->previous, w, hh, h->work, area);
    } else {
      deltaType = kChunkWordDelta;
      delta = EncodeWordDelta(pixels, h->previous, w, hh, h->work, area);
    }
    if (delta >= int64_t(area)) delta = -1;
  }
  const uint64_t runLimit = delta >= 0 ? uint64_t(delta) : area;
  const int64_t run = EncodeByteRun(pixels, w, hh, nullptr, runLimit);
  if (run >= 0 && uint64_t(run) < runLimit) {
    EncodeByteRun(pixels, w, hh, h->work, area);
    chunk = Chunk{kChunkByteRun, h->work, uint32_t(run)};
  } else if (delta >= 0) {
    chunk = Chunk{deltaType, h->work, uint32_t(delta)};
  } else {
    chunk = Chunk{kChunkLiteral, pixels, uint32_t(area)};
  }
  return true;
}

void PutFrame(ZELOFlicHandle* h, const uint8_t* pixels, const uint8_t* palette) {
  Chunk chunks[2];
  uint32_t count = 0;
  uint8_t paletteData[kPaletteChunkMost];
  if (palette && std::memcmp(palette, h->previousPalette, kPaletteBytes) != 0) {
    const uint32_t size = EncodePalette(palette, h->previousPalette, h->framesWritten == 0, paletteData);
    chunks[count++] = Chunk{kChunkPalette8, paletteData, size};
    std::memcpy(h->previousPalette, palette, kPaletteBytes);
  }
  if (PictureChunk(h, pixels, chunks[count])) ++count;
  WriteFrame(h, chunks, count);

  const uint64_t area = uint64_t(h->width) * h->height;
  if (h->framesWritten == 0) {
    std::memcpy(h->first, pixels, area);
    std::memcpy(h->firstPalette, h->previousPalette, kPaletteBytes);
    h->secondFrameOffset = uint32_t(ZELFileGetPos(h->file));
  }
  if (pixels != h->previous) std::memcpy(h->previous, pixels, area);
  ++h->framesWritten;
}

void FreeHandle(ZELOFlicHandle* h) { MemFreeAligned(h); }

}  // namespace

extern "C" {

ZELOFlicHandle* ZEL_STDCALL ZELOFlicCreate(const char* name, uint32_t width, uint32_t height, int32_t period) {
  // Sizes the reader would refuse are refused here too.
  if (!name || width == 0 || height == 0 || (width & 1) || width > kMaxSide || height > kMaxSide) return nullptr;
  const uint64_t area = uint64_t(width) * height;
  const uint64_t total = ((sizeof(ZELOFlicHandle) + 31) & ~uint64_t(31)) + 3 * area;
  if (total >= 0xFFFFFF00u) return nullptr;
  ZELOFlicHandle* h = static_cast<ZELOFlicHandle*>(MemAllocAligned(uint32_t(total)));
  if (!h) return nullptr;
  std::memset(h, 0, size_t(total));
  const char* extension = HasExtension(name) ? "" : ".flc";
  const int n = std::snprintf(h->targetName, sizeof h->targetName, "%s%s", name, extension);
  if (n < 0 || size_t(n) >= sizeof h->targetName) {
    FreeHandle(h);
    return nullptr;
  }
  std::snprintf(h->tempName, sizeof h->tempName, "%s.tmp", h->targetName);
  h->width = width;
  h->height = height;
  h->previous = reinterpret_cast<uint8_t*>(h) + ((sizeof(ZELOFlicHandle) + 31) & ~size_t(31));
  h->first = h->previous + area;
  h->work = h->first + area;
  h->file = ZELFileCreate(kWriteBuffer, h->tempName);
  if (!h->file) {
    FreeHandle(h);
    return nullptr;
  }
  WriteHeader(h, period);
  return h;
}

uint8_t ZEL_STDCALL ZELOFlicPutNext(ZELOFlicHandle* h, const uint8_t* pixels, const uint8_t* palette) {
  if (!h || !h->file || !pixels || h->error) return 0;
  // The header counts frames in 16 bits: a frame more could not be found.
  if (h->framesWritten >= kZELOFlicMaxFrames) return 0;
  PutFrame(h, pixels, palette);
  return h->error ? 0 : 1;
}

uint32_t ZEL_STDCALL ZELOFlicClose(ZELOFlicHandle* h) {
  if (!h) return 0;
  const uint32_t frames = h->framesWritten;
  if (!h->error && frames > 0) PutFrame(h, h->first, h->firstPalette);  // the ring frame
  const uint64_t size = ZELFileGetPos(h->file);
  uint8_t fields[4];
  auto patch = [h](uint32_t at, const uint8_t* bytes, uint32_t count) {
    ZELFileSetPos(h->file, at);
    if (ZELFilePut(h->file, bytes, count) != count) h->error = 1;
  };
  StoreLe32(fields, uint32_t(size));
  patch(kFieldFileSize, fields, 4);
  StoreLe16(fields, frames);
  patch(kFieldFrames, fields, 2);
  StoreLe32(fields, h->secondFrameOffset);
  patch(kFieldSecondFrame, fields, 4);
  const bool complete = ZELFileClose(h->file) == 1 && !h->error && size <= 0xFFFFFFFFu;
  uint32_t result = 0;
  // Renamed over the target in one step: the old file stays whole until
  // the new one has its name.
  if (complete && PlatFileReplace(h->tempName, h->targetName) == 0) result = uint32_t(size);
  if (result == 0) ZELFileErase(h->tempName);
  FreeHandle(h);
  return result;
}

}  // extern "C"
