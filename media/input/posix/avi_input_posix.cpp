// Without Video for Windows no AVI opens (its stream is missing, as for a
// file that holds none), so no AVI frame is ever asked for.
#include "media/input/avi_input.h"

#include "media/input/gfile_reader.h"

GFileProbeResult GFileSystemOpenAvi(GFileProbe&, const char*, bool* streamMissing) {
  *streamMissing = true;
  return GFileProbeResult::Declined;
}

bool GFileSystemFetchAvi(GFileHandle* h, void*, const GFileFilterValues&) {
  GFileKeepOutputFrame(h);
  return false;
}

void GFileSystemCloseAvi(GFileHandle*, void*) {}

extern "C" void ZEL_STDCALL ZELAVIInit() {}
