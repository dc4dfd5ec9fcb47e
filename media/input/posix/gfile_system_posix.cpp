// The system slots of the graphics input where there is no Video for
// Windows and no program resources to read: every one declines.
#include "media/input/gfile.h"
#include "media/input/gfile_probe.h"

bool GFileFindEmbeddedVideo(const char*, uint64_t*) { return false; }

GFileProbeResult GFileSystemOpenAvi(GFileProbe&, const char*, bool* streamMissing) {
  *streamMissing = true;
  return GFileProbeResult::Declined;
}

void GFileSystemCloseAvi(GFileHandle*) {}

extern "C" void ZEL_STDCALL ZELAVIInit() {}
