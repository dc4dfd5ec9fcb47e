// Without a window system there is no idle window to keep and no message
// to pump: the movie layer's work needs neither.
#include "media/formats/quicktime/qtfile.h"

namespace {
bool gIdleWindow = false;
}  // namespace

bool QTIdleWindowCreate() {
  gIdleWindow = true;
  return true;
}
void QTIdleWindowDestroy() { gIdleWindow = false; }
bool QTIdleWindowExists() { return gIdleWindow; }
void QTPumpMessages() {}
