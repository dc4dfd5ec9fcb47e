// What the probes of the graphics open share: the name each one tries, the
// fields every accepted probe sets, and the source rate of a frame period.
#include "media/input/gfile_probe.h"

#include <cstdio>

#include "media/input/gfile_layout.h"
#include "util/zel_text.h"

bool GFileProbeName(const char* name, const char* extension, char* out) {
  const bool add = HasExtension(name) == nullptr;
  const int n = std::snprintf(out, kZELFileNameSize, "%s%s", name, add ? extension : "");
  return n >= 0 && uint32_t(n) < kZELFileNameSize;
}

bool GFileHasExtension(const char* name, const char* extension) {
  const char* dot = HasExtension(name);
  return dot && CompareNoCase(dot, extension) == 0;
}

bool GFileNameExists(const char* name) { return PlatFileExists(name); }

void GFileAccept(GFileProbe& p, uint32_t kind, const char* kindText, uint32_t width, uint32_t height,
                 uint32_t frames, uint32_t rateNum, uint32_t rateDen, uint32_t depth) {
  GFileHandle* h = p.h;
  h->kind = kind;
  std::snprintf(h->kindText, sizeof h->kindText, "%s", kindText);
  h->sourceWidth = width;
  h->sourceHeight = height;
  h->totalFrames = frames;
  h->sourceRateNum = rateNum;
  h->sourceRateDen = rateDen;
  h->sourceDepth = depth;
}

void GFileRateOrDefault(int32_t period, uint32_t* num, uint32_t* den) {
  SplitFramePeriod(period, num, den);
  if (*num == 0 || *den == 0) {
    *num = 15;
    *den = 1;
  }
}
