// The movie loop, one step of the probe order: DirectShow, AVI, TIFF, JPEG
// and QuickTime, run once, or twice for QuickTime names (".mov", ".qt"),
// whose first pass tries the still formats and QuickTime before the
// others. JPEG names skip the system's video readers. Every reader here
// runs under the crash guard: a crash counts as a refusal and the loop
// goes on.
#include "media/input/gfile_reader.h"
#include "util/zel_text.h"

namespace {

bool Accepted(const GFileReader& reader, GFileProbe& p) {
  return GFileRunProbe(reader, p) == GFileProbeResult::Accepted;
}

GFileProbeResult Probe(GFileProbe& p) {
  const bool jpegName = GFileHasExtension(p.name, ".jpg") || GFileHasExtension(p.name, ".jpeg");
  const bool quickTimeName = GFileHasExtension(p.name, ".qt") || GFileHasExtension(p.name, ".mov");
  const bool noExtension = HasExtension(p.name) == nullptr;
  for (int pass = 1; pass <= 2; ++pass) {
    const bool secondPass = quickTimeName && pass == 1;
    bool toQuickTime = false;
    if (!jpegName && !secondPass) {
      if (Accepted(kGFileDirectShowReader, p)) return GFileProbeResult::Accepted;
      if (Accepted(kGFileAviReader, p)) return GFileProbeResult::Accepted;
      if (!p.streamMissing) toQuickTime = true;  // no AVI to try, or its frames can't be had
      else if (pass == 2) return GFileProbeResult::Declined;
    }
    if (!toQuickTime) {
      if (Accepted(kGFileTiffReader, p)) return GFileProbeResult::Accepted;
      if (Accepted(kGFileJpegReader, p)) return GFileProbeResult::Accepted;
    }
    char mov[kZELFileNameSize];
    if (!GFileProbeName(p.name, ".mov", mov) || (noExtension && !GFileNameExists(mov)))
      return GFileProbeResult::Declined;
    if (Accepted(kGFileQuickTimeReader, p)) return GFileProbeResult::Accepted;
    if (!secondPass) break;
  }
  return GFileProbeResult::Declined;
}

}  // namespace

const GFileReader kGFileMovieReaders{.probe = Probe};
