// The FLI/FLC reader: header checks, frame period, frame by frame decoding
// with wrap-around, and seeking by decoding forward.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/vexo_memory.h"
#include "include/zelutil/flic.h"
#include "media/formats/flic/flic_decode.h"
#include "media/formats/flic/flic_format.h"
#include "util/zel_text.h"

using namespace flic;

namespace {

constexpr int32_t kReadBuffer = 4096;

ZELFileHandle* OpenWithExtension(const char* name) {
  if (HasExtension(name)) return ZELFileOpen(kReadBuffer, name, kZELFileOpenRead);
  char withExtension[kZELFileNameSize];
  for (const char* extension : {".flc", ".fli"}) {
    const int n = std::snprintf(withExtension, sizeof withExtension, "%s%s", name, extension);
    if (n < 0 || size_t(n) >= sizeof withExtension) return nullptr;
    if (ZELFileHandle* f = ZELFileOpen(kReadBuffer, withExtension, kZELFileOpenRead)) return f;
  }
  return nullptr;
}

// FLI speeds count 1/70 seconds in a 16-bit field.
int32_t FliPeriod(const uint8_t* header) {
  const uint64_t speed = LoadLe16(header + kFieldSpeed);
  if (speed == 0) return kDefaultPeriod;
  return -int32_t(speed * 100000 / 70);
}

// FLC speeds count milliseconds; this system's writer also keeps the exact
// period in the creator field, trusted when it agrees with the speed.
int32_t FlcPeriod(const uint8_t* header) {
  const uint32_t speed = LoadLe32(header + kFieldSpeed);
  const int64_t exact = int32_t(LoadLe32(header + kFieldExactPeriod));
  if (exact < 0 && exact / -100 == int64_t(speed)) return int32_t(exact);
  if (speed == 0 || speed > 30000) return kDefaultPeriod;
  return -100 * int32_t(speed);
}

FrameTarget TargetOf(ZELFlicHandle* h, uint8_t* buffer) {
  return FrameTarget{buffer, h->paddedWidth, h->paddedHeight, h->width, h->height, h->palette};
}

void StartOver(ZELFlicHandle* h) {
  h->currentFrame = 0;
  ZELFileSetPos(h->file, h->firstFrameOffset);
}

}  // namespace

extern "C" {

ZELFlicHandle* ZEL_STDCALL ZELFlicOpen(const char* name) {
  if (name == nullptr) return nullptr;
  ZELFileHandle* file = OpenWithExtension(name);
  if (!file) return nullptr;
  uint8_t header[kHeaderSize];
  const uint32_t magic = ZELFileGet(file, header, kHeaderSize) == kHeaderSize ? LoadLe16(header + kFieldMagic) : 0;
  const uint32_t width = LoadLe16(header + kFieldWidth);
  const uint32_t height = LoadLe16(header + kFieldHeight);
  // FLI is held to the same sizes as FLC: the buffers are sized from them.
  bool usable = width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
  if (magic == kMagicFlc) usable = usable && LoadLe16(header + kFieldDepth) == 8;
  else if (magic != kMagicFli) usable = false;
  ZELFlicHandle* h = usable ? static_cast<ZELFlicHandle*>(MemAllocAligned(sizeof(ZELFlicHandle))) : nullptr;
  if (!h) {
    ZELFileClose(file);
    return nullptr;
  }
  std::memset(h, 0, sizeof *h);
  h->file = file;
  h->fileSizeField = LoadLe32(header + kFieldFileSize);
  h->width = width;
  h->height = height;
  h->paddedWidth = PaddedSide(width);
  h->paddedHeight = PaddedSide(height);
  h->frames = LoadLe16(header + kFieldFrames);
  if (magic == kMagicFli) {
    h->firstFrameOffset = kHeaderSize;
    h->period = FliPeriod(header);
  } else {
    // An offset inside the header cannot be a frame's: such files put
    // their first frame right after the header.
    const uint32_t first = LoadLe32(header + kFieldFirstFrame);
    h->firstFrameOffset = first < kHeaderSize ? kHeaderSize : first;
    h->period = FlcPeriod(header);
  }
  StartOver(h);
  return h;
}

uint8_t ZEL_STDCALL ZELFlicGetNext(ZELFlicHandle* h, uint8_t* buffer) {
  if (!h || !h->file || !buffer) return 0;
  if (h->currentFrame >= h->frames) StartOver(h);
  const FrameTarget target = TargetOf(h, buffer);
  if (h->currentFrame == 0) std::memset(buffer, 0, uint64_t(h->paddedWidth) * h->paddedHeight);

  uint8_t frameHeader[kFrameHeaderSize];
  if (ZELFileGet(h->file, frameHeader, kFrameHeaderSize) < kFrameHeaderSize) return 1;
  const uint32_t frameSize = LoadLe32(frameHeader);
  const uint32_t chunkCount = LoadLe16(frameHeader + 6);
  uint64_t dataSize = frameSize > kFrameHeaderSize ? frameSize - kFrameHeaderSize : 0;
  // The frame's size field is not trusted further than the file goes.
  const uint64_t position = ZELFileGetPos(h->file);
  const uint64_t fileSize = ZELFileSize(h->file);
  const uint64_t left = fileSize != kZELFileUnknown && fileSize > position ? fileSize - position : 0;
  if (dataSize > left) dataSize = left;
  h->lastFrameSize = uint32_t(dataSize);

  bool palette = false;
  if (dataSize > 0) {
    uint8_t* data = static_cast<uint8_t*>(MemAllocAligned(uint32_t(dataSize)));
    if (data) {
      std::memset(data, 0, dataSize);
      if (ZELFileGet(h->file, data, uint32_t(dataSize)) == dataSize)
        palette = DecodeFrameChunks(data, uint32_t(dataSize), chunkCount, target);
      MemFreeAligned(data);
    } else {
      ZELFileSetPos(h->file, position + dataSize);
    }
  }
  ++h->currentFrame;
  ClearPadding(target);
  return palette ? 2 : 1;
}

uint8_t ZEL_STDCALL ZELFlicGoto(ZELFlicHandle* h, uint32_t frame, uint8_t* buffer) {
  if (!h || !h->file || !buffer) return 0;
  if (frame > h->frames) frame = h->frames;
  if (h->currentFrame >= frame) StartOver(h);
  bool palette = false;
  while (h->currentFrame < frame) {
    const uint32_t before = h->currentFrame;
    const uint8_t result = ZELFlicGetNext(h, buffer);
    // A frame header the file no longer holds leaves the count where it
    // was: the frame asked for cannot be reached.
    if (result == 0 || h->currentFrame == before) return 0;
    palette = palette || result == 2;
  }
  return palette ? 2 : 1;
}

uint8_t* ZEL_STDCALL ZELFlicGetPalette(ZELFlicHandle* h) { return h ? h->palette : nullptr; }

const char* ZEL_STDCALL ZELFlicGetName(ZELFlicHandle* h, char* out) {
  if (!h || !h->file) return nullptr;
  return ZELFileGetName(h->file, out);
}

void ZEL_STDCALL ZELFlicClose(ZELFlicHandle* h) {
  if (!h) return;
  if (h->file) ZELFileClose(h->file);
  MemFreeAligned(h);
}

}  // extern "C"
