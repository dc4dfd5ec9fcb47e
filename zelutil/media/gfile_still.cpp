// The still-image probes of the graphics open, through the image kit.
#include <initializer_list>

#include "zelutil/media/gfile_probe.h"

namespace {
bool gKitReady = false;
}

// Returns 1 on the first call and on each repeat, so callers such as OGFileStillPut may call it
// before every write without keeping track of whether it has run.
extern "C" int32_t ZEL_STDCALL ZELVICInit() {
  if (gKitReady) return 1;
  gKitReady = true;
  return 1;
}

// Runs ZELVICInit itself, so a caller need not prepare the kit before probing.
GFileProbeResult GFileProbeStills(GFileProbe&) {
  ZELVICInit();
  for (const char* step : {"BMP", "PCX", "TGA", "GIF"}) GFileTrace(step);
  return GFileProbeResult::Declined;
}

GFileProbeResult GFileProbeTiff(GFileProbe&) { return GFileProbeResult::Declined; }
GFileProbeResult GFileProbeJpeg(GFileProbe&) { return GFileProbeResult::Declined; }

GFileProbeResult GFileProbePng(GFileProbe&) {
  GFileTrace("PNG");
  return GFileProbeResult::Declined;
}

void GFileReleaseStill(GFileHandle*) {}
