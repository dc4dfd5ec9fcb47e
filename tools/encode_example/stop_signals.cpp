// What both systems' stop handling shares: the state of the guard and the
// texts, filled before the handlers go in (a handler may only use what is
// ready). The handlers are in win32/ and posix/.
#include "tools/encode_example/stop_signals_state.h"

#include <cstdio>

std::atomic<int> gStopState{kStopIdle};
char gStopTemporary[4096];
char gStopNotWritten[8192];
size_t gStopNotWrittenLength = 0;
std::string gStopTarget;

std::string StoppedText(bool written) {
  if (written) return "vexo_encode_example: stopped after '" + gStopTarget + "' was written\n";
  return "vexo_encode_example: stopped; '" + gStopTarget +
         "' was not written, an older file of that name is left as it was\n";
}

void StopGuardFill(const std::string& temporary, const std::string& target) {
  std::snprintf(gStopTemporary, sizeof gStopTemporary, "%s", temporary.c_str());
  gStopTarget = target;
  gStopNotWrittenLength =
      size_t(std::snprintf(gStopNotWritten, sizeof gStopNotWritten, "%s", StoppedText(false).c_str()));
  if (gStopNotWrittenLength >= sizeof gStopNotWritten) gStopNotWrittenLength = sizeof gStopNotWritten - 1;
  gStopState.store(kStopCompressing);
}

void StopGuard::Finishing() { gStopState.store(kStopFinishing); }
