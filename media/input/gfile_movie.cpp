// The movie loop of the graphics open: DirectShow, AVI, TIFF, JPEG and
// QuickTime, run once, or twice for QuickTime names (".mov", ".qt"), whose
// first pass tries the still formats and QuickTime before the others. The
// readers of the operating system run under the crash guard: a crash
// counts as a refusal and the loop goes on.
#include "media/input/gfile_guard.h"
#include "media/input/gfile_probe.h"
#include "util/zel_text.h"

namespace {

bool Guarded(const char* step, GFileProbeResult (*probe)(GFileProbe&), GFileProbe& p) {
  GFileTrace(step);
  return GFileGuarded([&] { return probe(p) == GFileProbeResult::Accepted; });
}

}  // namespace

GFileProbeResult GFileProbeMovies(GFileProbe& p) {
  const bool jpegName = GFileHasExtension(p.name, ".jpg") || GFileHasExtension(p.name, ".jpeg");
  const bool quickTimeName = GFileHasExtension(p.name, ".qt") || GFileHasExtension(p.name, ".mov");
  const bool noExtension = HasExtension(p.name) == nullptr;
  for (int pass = 1; pass <= 2; ++pass) {
    const bool secondPass = quickTimeName && pass == 1;
    bool toQuickTime = false;
    if (!jpegName && !secondPass) {
      if (Guarded("DirectShow", GFileSystemOpenDirectShow, p)) return GFileProbeResult::Accepted;
      char avi[kZELFileNameSize];
      if (!GFileProbeName(p.name, ".avi", avi) || (noExtension && !GFileNameExists(avi))) {
        toQuickTime = true;
      } else {
        bool streamMissing = false;
        GFileTrace("AVI");
        const bool opened = GFileGuarded([&] {
          return GFileSystemOpenAvi(p, avi, &streamMissing) == GFileProbeResult::Accepted;
        });
        if (opened) return GFileProbeResult::Accepted;
        if (!streamMissing) toQuickTime = true;     // the stream opened, its frames can't be had
        else if (pass == 2) return GFileProbeResult::Declined;
      }
    }
    if (!toQuickTime) {
      if (Guarded("TIFF", GFileProbeTiff, p)) return GFileProbeResult::Accepted;
      if (Guarded("JPEG", GFileProbeJpeg, p)) return GFileProbeResult::Accepted;
    }
    char mov[kZELFileNameSize];
    if (!GFileProbeName(p.name, ".mov", mov) || (noExtension && !GFileNameExists(mov)))
      return GFileProbeResult::Declined;
    if (Guarded("QuickTime", GFileSystemOpenQuickTime, p)) return GFileProbeResult::Accepted;
    if (!secondPass) break;
  }
  return GFileProbeResult::Declined;
}
