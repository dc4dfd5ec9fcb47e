// The AVI input's record: the name the probe tries (".avi" added to a bare
// name, which must then exist), the open through the system's reader
// (win32/), whose frames may have fewer than 8 bits a pixel, and the
// warning about files past 2 GB.
#include "media/input/avi_input.h"

#include "media/input/gfile_reader.h"
#include "util/zel_text.h"

namespace {

constexpr char kLargeAviWarning[] =
    "This AVI file is larger than 2 GB.\n\nYou need to install DirectShow to read these files.\n"
    "Otherwise, Windows will crash when the\nZEL Video Tools asks it to decompress the first frame past the "
    "2 GB limit.\n\nYou should re-create this file in a format that supports greater than 2 GB files\n"
    "(like QuickTime) or use a series of still images.\n\nThe ZEL Video Tools will try to use the file anyway "
    "unless you cancel the operation...";

// A name that gives no AVI to try declines with the stream not missing:
// the movie loop goes on to QuickTime.
GFileProbeResult Probe(GFileProbe& p) {
  p.streamMissing = false;
  char avi[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".avi", avi) || (HasExtension(p.name) == nullptr && !GFileNameExists(avi)))
    return GFileProbeResult::Declined;
  GFileTrace("AVI");
  return GFileSystemOpenAvi(p, avi, &p.streamMissing);
}

void WarnWhenLarge(GFileHandle* h) {
  if (h->fileSize >= (1ull << 31)) GFileReport(h->internals->callback, GFileMessage::Warning, kLargeAviWarning);
}

}  // namespace

const GFileReader kGFileAviReader{.probe = Probe,
                                  .opened = WarnWhenLarge,
                                  .read = GFileSystemFetchAvi,
                                  .close = GFileSystemCloseAvi,
                                  .guarded = true,
                                  .unpacksLowDepths = true};
