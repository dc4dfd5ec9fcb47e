// FLC output: an 8-bit animation written by the FLC writer at the frame
// rate, its rows at the writer's width (a multiple of four).
#include <cstdio>
#include <cstring>

#include "base/int_helpers.h"
#include "base/vexo_memory.h"
#include "include/zelutil/flic.h"
#include "media/output/ogfile_writer.h"
#include "util/zel_text.h"

namespace {

constexpr char kFlicFailed[] = "Error creating the output flic.";

uint32_t PaddedWidth(const OGFileHandle* h) { return (h->width + 3) & ~3u; }

// The writer adds ".flc" to a name without an extension.
bool FlcTarget(const OGFileHandle* h, char* out) {
  const int n = std::snprintf(out, kZELFileNameSize, "%s%s", h->name, HasExtension(h->name) ? "" : ".flc");
  return n > 0 && uint32_t(n) < kZELFileNameSize;
}

void FlcRemoveLeftovers(const OGFileHandle* h) {
  char target[kZELFileNameSize];
  if (FlcTarget(h, target)) OGFileRemoveLeftovers(target);
}

bool FlcCreate(OGFileHandle* h, void*) {
  const uint32_t paddedWidth = PaddedWidth(h);
  const uint64_t period = MulDivU64(100000, h->rateDen, h->rateNum);
  if (h->rateNum == 0 || h->rateDen == 0 || period > 0x7FFFFFFF) {
    OGFileMessage(h, kFlicFailed, GFileMessage::Error);
    return false;
  }
  if (h->sourcePitch != paddedWidth) {
    // The writer takes rows at its own width: frames at other pitches are
    // repacked, their padding columns left zero.
    h->packedFrame = static_cast<uint8_t*>(MemAllocAligned(paddedWidth * h->height));
    if (!h->packedFrame) {
      OGFileMessage(h, "Out of memory.", GFileMessage::Error);
      return false;
    }
    std::memset(h->packedFrame, 0, size_t(paddedWidth) * h->height);
  }
  h->flic = ZELOFlicCreate(h->name, paddedWidth, h->height, -int32_t(period));
  if (!h->flic) {
    OGFileMessage(h, kFlicFailed, GFileMessage::Error);
    return false;
  }
  std::snprintf(h->description, sizeof h->description, "%s", h->name);
  return true;
}

void FlcPut(OGFileHandle* h, const void* pixels, const uint8_t* palette) {
  const uint8_t* frame = static_cast<const uint8_t*>(pixels);
  if (h->packedFrame) {
    const uint32_t paddedWidth = PaddedWidth(h);
    for (uint32_t y = 0; y < h->height; ++y)
      std::memcpy(h->packedFrame + size_t(y) * paddedWidth, frame + size_t(y) * h->sourcePitch, h->width);
    frame = h->packedFrame;
  }
  if (ZELOFlicPutNext(h->flic, frame, palette) == 0) h->error = 1;
  h->bytesWritten = ZELFileGetPos(h->flic->file);
  ++h->framesWritten;
}

uint64_t FlcClose(OGFileHandle* h) { return ZELOFlicClose(h->flic); }

}  // namespace

const OGFileWriter kOGFileFlcWriter = {
    .kind = kOGFileFlc,
    .palettisedOnly = true,
    .fixedBits = 0,
    .numbered = false,
    .createFailed = kFlicFailed,
    .firstTarget = &FlcTarget,
    .removeLeftovers = &FlcRemoveLeftovers,
    .create = &FlcCreate,
    .put = &FlcPut,
    .soundDue = nullptr,
    .putSound = nullptr,
    .close = &FlcClose,
};
