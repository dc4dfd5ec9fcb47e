// GFileClose and the one release that frees a handle, whether it is
// finished or was left half built by a failed open: the reader that took
// the input closes what it holds, then the frame fetch's own buffers go.
#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/gfile_guard.h"
#include "media/input/gfile_reader.h"
#include "media/pixels/resampler.h"

namespace {

template <typename T>
void FreeBlock(T*& block) {
  MemFreeAligned(block);
  block = nullptr;
}

bool ReleaseAll(GFileHandle* h) {
  GFileInternals& in = *h->internals;
  if (in.reader && in.reader->close) in.reader->close(h, in.readerState);
  in.reader = nullptr;
  in.readerState = nullptr;
  FreeBlock(h->outputBuffer);
  FreeBlock(in.remapTable);
  FreeBlock(in.nearestCache);
  if (in.paletteSource) GFileRelease(in.paletteSource);
  in.paletteSource = nullptr;
  FreeBlock(h->workFrames[0]);
  FreeBlock(h->workFrames[1]);
  ResamplerFree(h->firstStage);
  ResamplerFree(h->secondStage);
  h->firstStage = nullptr;
  h->secondStage = nullptr;
  return true;
}

}  // namespace

void GFileRelease(GFileHandle* h) {
  if (!h) return;
  // A reader that crashes while it closes is left as it is.
  GFileGuarded([h] { return ReleaseAll(h); });
  // The handle and its internals are one block (GFileOpen).
  std::memset(h->internals, 0, sizeof *h->internals);
  std::memset(h, 0, sizeof *h);
  MemFreeAligned(h);
}

extern "C" void ZEL_STDCALL GFileClose(GFileHandle* h) { GFileRelease(h); }
