// Probe slots of the readers outside the probe files. DirectShow opens any
// video the system can render (its frames come through DSVideoGetFrame);
// where there is no DirectShow the open declines and the chain goes on.
// QuickTime opens through its own movie input.
#include <cstdio>

#include "media/formats/dshow/dshow_files.h"
#include "media/formats/quicktime/qtfile.h"
#include "media/input/gfile_probe.h"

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

GFileProbeResult OpenDirectShow(GFileProbe& p) {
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
  p.h->directShow = f;
  std::snprintf(p.opened, sizeof p.opened, "%s", name);
  return GFileProbeResult::Accepted;
}

GFileProbeResult (*gDirectShow)(GFileProbe&) = &OpenDirectShow;

}  // namespace

GFileProbeResult GFileSystemOpenDirectShow(GFileProbe& p) { return gDirectShow(p); }

// A movie the movie layer refuses declines like a machine without QuickTime.
GFileProbeResult GFileSystemOpenQuickTime(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".mov", name)) return GFileProbeResult::Declined;
  QTFileHandle* qt = QTFileOpen(name, p.playRateNum, p.playRateDen, p.h->callback);
  if (!qt) return GFileProbeResult::Declined;
  GFileAccept(p, kGFileQuickTime, "QuickTime", qt->width, qt->height, qt->frameCount, qt->rateNum, qt->rateDen,
              qt->bitsPerPixel);
  p.h->hasSound = qt->hasSound;
  p.h->hasAlpha = qt->hasAlpha;
  p.h->quickTime = qt;
  std::snprintf(p.opened, sizeof p.opened, "%s", name);
  return GFileProbeResult::Accepted;
}

void GFileSystemCloseQuickTime(GFileHandle* h) {
  QTFileClose(static_cast<QTFileHandle*>(h->quickTime));
  h->quickTime = nullptr;
}

void GFileSystemCloseDirectShow(GFileHandle* h) {
  if (h->directShow) DSVideoClose(static_cast<DSVideoFile*>(h->directShow));
  h->directShow = nullptr;
}

void GFileSetDirectShowSlotForTest(GFileProbeResult (*slot)(GFileProbe&)) {
  gDirectShow = slot ? slot : &OpenDirectShow;
}
