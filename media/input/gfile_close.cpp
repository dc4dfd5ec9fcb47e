// GFileClose and the one release that frees a handle, whether it is
// finished or was left half built by a failed open.
#include <cstring>

#include "base/vexo_memory.h"
#include "media/formats/flic/flic.h"
#include "media/formats/rla/rla_reader.h"
#include "media/input/gfile_guard.h"
#include "media/input/gfile_internal.h"
#include "media/input/gfile_probe.h"
#include "media/pixels/resampler.h"
#include "plenker/plenk_reader.h"
#include "runtime/vexo_runtime.h"

namespace {

template <typename T>
void FreeBlock(T*& block) {
  MemFreeAligned(block);
  block = nullptr;
}

// The readers: every one the handle holds, whatever its kind, so that a
// handle whose probe stopped half way is released as well.
void ReleaseReaders(GFileHandle* h) {
  GFileSystemCloseAvi(h);
  GFileSystemCloseQuickTime(h);
  GFileSystemCloseDirectShow(h);
  if (h->flic) ZELFlicClose(h->flic);
  if (h->plenk) PlenkClose(h->plenk);
  if (h->rawFile) ZELFileClose(h->rawFile);
  if (h->vexo) VexoClose(h->vexo);
  if (h->rla) RLAClose(h->rla);
  h->flic = nullptr;
  h->plenk = nullptr;
  h->rawFile = nullptr;
  h->vexo = nullptr;
  h->rla = nullptr;
  FreeBlock(h->frameBuffer);
  GFileReleaseStill(h);
  if (h->programFile) PlatFileClose(h->programFile);
  h->programFile = nullptr;
}

bool ReleaseAll(GFileHandle* h) {
  ReleaseReaders(h);
  FreeBlock(h->outputBuffer);
  FreeBlock(h->remapTable);
  FreeBlock(h->nearestCache);
  if (h->paletteSource) GFileRelease(h->paletteSource);
  if (h->listFile) ZELFileClose(h->listFile);
  if (h->nested) GFileRelease(h->nested);
  h->paletteSource = nullptr;
  h->listFile = nullptr;
  h->nested = nullptr;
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
  std::memset(h, 0, sizeof *h);
  MemFreeAligned(h);
}

extern "C" void ZEL_STDCALL GFileClose(GFileHandle* h) { GFileRelease(h); }
