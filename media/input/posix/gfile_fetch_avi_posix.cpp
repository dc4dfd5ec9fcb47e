// Without Video for Windows no AVI opens, so no AVI frame is ever asked for.
#include "media/input/gfile_fetch.h"

bool GFileFetchAvi(GFileHandle* h) {
  GFileKeepOutputFrame(h);
  return false;
}
