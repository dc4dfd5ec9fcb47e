// Probe slots of the readers outside the probe files: DirectShow, not part
// of the library yet, declines, and the chain goes on as it does when the
// system has no such reader; QuickTime opens through its own input.
#include <cstdio>

#include "zelutil/media/gfile_probe.h"
#include "zelutil/media/qtfile.h"

namespace {
GFileProbeResult Decline(GFileProbe&) { return GFileProbeResult::Declined; }
GFileProbeResult (*gDirectShow)(GFileProbe&) = &Decline;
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

void GFileSetDirectShowSlotForTest(GFileProbeResult (*slot)(GFileProbe&)) { gDirectShow = slot ? slot : &Decline; }
