// Probe slots for readers the operating system provides. DirectShow opens
// any video the system can render (its frames come through
// DSVideoGetFrame); where there is no DirectShow the open declines, as it
// does for QuickTime, which is not part of the library yet, and the chain
// goes on.
#include <cstdio>

#include "zelutil/media/dshow_files.h"
#include "zelutil/media/gfile_probe.h"

namespace {

// Still images the image kit reads after DirectShow's turn: a system whose
// DirectShow also decodes them (Wine's, through GStreamer) would otherwise
// take them as one-frame videos, without their alpha and unlike systems
// whose DirectShow does not.
bool KitStillName(const char* name) {
  return GFileHasExtension(name, ".png") || GFileHasExtension(name, ".tif") || GFileHasExtension(name, ".tiff");
}

GFileProbeResult OpenDirectShow(GFileProbe& p) {
  if (KitStillName(p.name)) return GFileProbeResult::Declined;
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
GFileProbeResult GFileSystemOpenQuickTime(GFileProbe&) { return GFileProbeResult::Declined; }

void GFileSystemCloseDirectShow(GFileHandle* h) {
  if (h->directShow) DSVideoClose(static_cast<DSVideoFile*>(h->directShow));
  h->directShow = nullptr;
}

void GFileSetDirectShowSlotForTest(GFileProbeResult (*slot)(GFileProbe&)) {
  gDirectShow = slot ? slot : &OpenDirectShow;
}
