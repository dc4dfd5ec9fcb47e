// A Plenker file's sound, frame by frame: the track's chunk of the current
// frame decoded into the read buffer, then the next frame. The reader's
// frames wrap after the last one; the input ends there instead.
#include "media/sound/sfile_plenker.h"

#include "plenker/plenk_reader.h"
#include "plenker/plenk_sound.h"

namespace {
// A Vexo-coded chunk may give one codec block beyond its length.
constexpr uint32_t kPacketSlack = 65536;
constexpr uint32_t kMostBlockBytes = 64u << 20;
}  // namespace

uint32_t SFilePlenkerBlockBytes(const SFileHandle* h) {
  const uint64_t byteRate = uint64_t(h->sourceRate) * h->sourceFrameBytes;
  const uint64_t perFrame = h->plenk ? byteRate * h->plenk->framePeriod / 100000 : 0;
  uint64_t bytes = 2 * byteRate;
  if (bytes < 2 * perFrame) bytes = 2 * perFrame;
  bytes += kPacketSlack;
  return uint32_t(bytes > kMostBlockBytes ? kMostBlockBytes : bytes);
}

uint32_t SFileReadPlenkerFrame(SFileHandle* h, uint8_t* dst, uint32_t capacity) {
  Plenk* p = h->plenk;
  if (!p || p->readError) {
    h->inputEnded = 1;
    return 0;
  }
  const bool last = p->frameNumber + 1 >= p->header.frameCount;
  const uint32_t got = PlenkReadSoundTrack(h->plenkTrackBit, p, dst, capacity);
  if (last) h->inputEnded = 1;
  else PlenkAdvanceFrame(p);
  return got;
}

void SFileRewindPlenker(SFileHandle* h) {
  Plenk* p = h->plenk;
  if (!p || p->readError || p->frameNumber == 0) return;
  p->frameNumber = 0;
  PlenkSeekFrame(p);
  PlenkPrepareFrame(p);
}
