// The QuickTime input through the framework's own movie input (".mov"
// added to a bare name); a movie the movie layer refuses declines like a
// machine without QuickTime. The movie layer draws into top-down rows of
// its own. Its record, the QTFileHandle, is the state.
#include <cstdio>

#include "media/formats/quicktime/qtfile.h"
#include "media/input/gfile_reader.h"
#include "media/pixels/palette.h"

namespace {

GFileProbeResult Probe(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".mov", name)) return GFileProbeResult::Declined;
  QTFileHandle* qt = QTFileOpen(name, p.playRateNum, p.playRateDen, p.h->internals->callback);
  if (!qt) return GFileProbeResult::Declined;
  GFileAccept(p, kGFileQuickTime, "QuickTime", qt->width, qt->height, qt->frameCount, qt->rateNum, qt->rateDen,
              qt->bitsPerPixel);
  p.h->hasSound = qt->hasSound;
  p.h->hasAlpha = qt->hasAlpha;
  std::snprintf(p.opened, sizeof p.opened, "%s", name);
  GFileUseReader(p.h, kGFileQuickTimeReader, qt);
  return GFileProbeResult::Accepted;
}

// The first fetch moves the movie to the start of the range.
bool Read(GFileHandle* h, void* state, const GFileFilterValues&) {
  auto* qt = static_cast<QTFileHandle*>(state);
  const bool seek = !h->internals->firstFetchDone;
  const uint32_t first = h->internals->firstFrameIndex;
  const bool ran = GFileGuardedReadAt(h, GFileCrashPlace::QuickTime, [&] {
    if (seek) QTFileGoto(qt, first);
    QTFileGet(qt);
  });
  if (!ran || !qt->pixels) {
    GFileKeepOutputFrame(h);
    return false;
  }
  const uint32_t depth = qt->bitsPerPixel;
  const bool changed = depth <= 8 && PaletteFromBGRA(qt->palette, 1u << depth, h->internals->inputPalette);
  h->frameBytes = qt->frameBytes;
  GFileSetFrame(h, qt->pixels, int32_t(qt->pitch), depth);
  return changed;
}

void Close(GFileHandle*, void* state) { QTFileClose(static_cast<QTFileHandle*>(state)); }

}  // namespace

const GFileReader kGFileQuickTimeReader{
    .step = "QuickTime", .probe = Probe, .read = Read, .close = Close, .guarded = true};
