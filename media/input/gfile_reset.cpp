// GFileReset: back to the first frame of the range, as after the open.
#include <cstring>

#include "media/formats/flic/flic.h"
#include "media/input/gfile_fetch.h"
#include "media/input/gfile_internal.h"
#include "media/input/list_file_reader.h"
#include "media/input/vexo_ops.h"
#include "plenker/plenk_reader.h"
#include "runtime/vexo_runtime.h"
#include "util/zel_file.h"

namespace {
// Rewinds an open handle so that the next fetch starts over. Counters, palettes and the output
// picture are cleared first, then the reader chosen by the handle's kind is moved back, and last
// the nested handles are closed and the entry number is restored. A kind without a case gets only
// the shared steps.
constexpr uint64_t kRawbFirstFrame = 20;  // after the magic and the four header values
}

extern "C" int32_t ZEL_STDCALL GFileReset(GFileHandle* h) {
  if (!h) return 0;
  h->framesRead = 0;
  h->outputFramesDone = 0;
  h->done = 0;
  h->firstFetchDone = 0;
  h->paletteCountdown = 0;
  h->frameInOutput = 0;
  std::memset(h->outputPalette, 0, sizeof h->outputPalette);
  std::memset(h->inputPalette, 0, sizeof h->inputPalette);
  if (h->outputBuffer) std::memset(h->outputBuffer, 0, size_t(h->outputPitch) * h->outputHeight);
  // The frame in flight belonged to the reader's position.
  h->currentRows = nullptr;
  h->sourceRow = nullptr;
  switch (h->kind) {
    case kGFileFlic:
      if (h->flic && h->frameBuffer) ZELFlicGoto(h->flic, 0, h->frameBuffer);
      break;
    case kGFilePlenker:
      // A reader still at frame 0 needs no seek, and one with a read error is left alone. The
      // number is set first because PlenkSeekFrame gets no target of its own.
      if (h->plenk && !h->plenk->readError && h->plenk->frameNumber > 0) {
        h->plenk->frameNumber = 0;
        PlenkSeekFrame(h->plenk);
        PlenkPrepareFrame(h->plenk);
      }
      break;
    case kGFileRawb:
      if (h->rawFile) ZELFileSetPos(h->rawFile, kRawbFirstFrame);
      h->rawEnded = 0;
      break;
    case kGFileVexo:
      // Frames count from 1 in this call, while the FLIC and Plenker cases go to 0.
      if (h->vexo) VexoGotoFrame(1, h->vexo, VexoGotoFlags::FromTarget);
      break;
    default: break;
  }
  if (h->paletteSource) GFileClose(h->paletteSource);
  h->paletteSource = nullptr;
  ListFileRewind(h);
  if (h->nested) GFileClose(h->nested);
  h->nested = nullptr;
  h->rotationPhase = 0;
  h->firstEntry = h->firstEntryAsked;
  return h->firstEntryAsked;
}
