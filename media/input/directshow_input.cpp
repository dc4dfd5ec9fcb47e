// The DirectShow input: any video the system can render, its frames
// through DSVideoGetFrame (bottom-up like a DIB). Where there is no
// DirectShow the open declines and the probe order goes on. The reader's
// own record, the DSVideoFile, is the state.
#include <cstdio>
#include <utility>

#include "media/formats/dshow/dshow_files.h"
#include "media/input/gfile_reader.h"
#include "media/input/gfile_test_seams.h"
#include "media/pixels/palette.h"

namespace {

// Still images the image kit reads after DirectShow's turn: a system whose
// DirectShow also decodes them (Wine's, through GStreamer) would otherwise
// take them as one-frame videos, without their alpha and unlike systems
// whose DirectShow does not.
bool KitStillName(const char* name) {
  return GFileHasExtension(name, ".png") || GFileHasExtension(name, ".tif") || GFileHasExtension(name, ".tiff");
}

// Movies go to the QuickTime input: Wine's DirectShow, through GStreamer,
// can stall for minutes on a movie file instead of refusing it.
bool MovieName(const char* name) { return GFileHasExtension(name, ".mov") || GFileHasExtension(name, ".qt"); }

GFileProbeResult Open(GFileProbe& p) {
  if (KitStillName(p.name) || MovieName(p.name)) return GFileProbeResult::Declined;
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".wmv", name)) return GFileProbeResult::Declined;
  DSVideoFile* f = DSVideoOpen(name);
  if (!f) return GFileProbeResult::Declined;
  if (f->width == 0 || f->height == 0 || f->width > kGFileMaxSide || f->height > kGFileMaxSide ||
      f->frameCount == 0) {
    DSVideoClose(f);
    return GFileProbeResult::Declined;
  }
  GFileAccept(p, kGFileDirectShow, "DirectShow", f->width, f->height, f->frameCount, f->rateNum, f->rateDen,
              f->bitCount);
  p.h->hasSound = f->hasSound ? 1 : 0;
  p.h->hasAlpha = f->argb ? 1 : 0;
  std::snprintf(p.opened, sizeof p.opened, "%s", name);
  GFileUseReader(p.h, kGFileDirectShowReader, f);
  return GFileProbeResult::Accepted;
}

GFileProbeResult (*gOpen)(GFileProbe&) = &Open;

GFileProbeResult Probe(GFileProbe& p) { return gOpen(p); }

// The reader fetches the frame its next-frame number names, so the first
// fetch sets it to the start of the range.
bool Read(GFileHandle* h, void* state, const GFileFilterValues&) {
  auto* f = static_cast<DSVideoFile*>(state);
  if (!h->internals->firstFetchDone) f->nextFrame = h->internals->firstFrameIndex;
  const bool ran = GFileGuardedReadAt(h, GFileCrashPlace::DirectShow, [f] { DSVideoGetFrame(f); });
  if (!ran || !f->pixels || f->height == 0) {
    GFileKeepOutputFrame(h);
    return false;
  }
  const uint32_t depth = f->bitCount;
  const bool changed = depth <= 8 && f->palette && PaletteFromBGRA(f->palette, 256, h->internals->inputPalette);
  h->frameBytes = f->averageFrameBytes;
  const int32_t pitch = int32_t(f->pitch);
  uint8_t* top = const_cast<uint8_t*>(f->pixels) + size_t(pitch) * (f->height - 1);
  GFileSetFrame(h, top, -pitch, depth);
  return changed;
}

void Close(GFileHandle*, void* state) { DSVideoClose(static_cast<DSVideoFile*>(state)); }

}  // namespace

GFileProbeSlot GFileSetDirectShowSlotForTest(GFileProbeSlot slot) {
  const GFileProbeSlot old = std::exchange(gOpen, slot ? slot : &Open);
  return old == &Open ? nullptr : old;
}

const GFileReader kGFileDirectShowReader{
    .step = "DirectShow", .probe = Probe, .read = Read, .close = Close, .guarded = true};
