// The link check of include/vexo_runtime.h: built with include/ alone on
// its include path and linked against the runtime library, as a program
// that builds the runtime in (the player) does, it takes the address of
// every routine and variable of the public interface. A declaration that
// does not match its definition fails the link;
// vexo_runtime_header_test.cpp checks that every routine the header
// declares is taken here.
#include <cstdio>

#include "vexo_runtime.h"

namespace {

// Kept whole by the compiler, so every address is linked.
__attribute__((used)) const void* const kInterface[] = {
    reinterpret_cast<const void*>(&VexoOpenSettings),
    reinterpret_cast<const void*>(&VexoErrorText),
    reinterpret_cast<const void*>(&VexoSetErrorText),
    reinterpret_cast<const void*>(&VexoOpen),
    reinterpret_cast<const void*>(&VexoOpenMemory),
    reinterpret_cast<const void*>(&VexoClose),
    reinterpret_cast<const void*>(&VexoLoadFrame),
    reinterpret_cast<const void*>(&VexoDisplayWidth),
    reinterpret_cast<const void*>(&VexoDisplayHeight),
    reinterpret_cast<const void*>(&VexoFrameCount),
    reinterpret_cast<const void*>(&VexoCurrentFrame),
    reinterpret_cast<const void*>(&VexoScalingInForce),
    reinterpret_cast<const void*>(&VexoDirtyRectList),
    reinterpret_cast<const void*>(&VexoSetDisplayDoubling),
    reinterpret_cast<const void*>(&VexoDecodeFrame),
    reinterpret_cast<const void*>(&VexoAdvanceFrame),
    reinterpret_cast<const void*>(&VexoShouldWait),
    reinterpret_cast<const void*>(&VexoPause),
    reinterpret_cast<const void*>(&VexoStartClock),
    reinterpret_cast<const void*>(&VexoForegroundFill),
    reinterpret_cast<const void*>(&VexoGetSummary),
    reinterpret_cast<const void*>(&VexoGetRunStats),
    reinterpret_cast<const void*>(&VexoGetDirtyRects),
};

}  // namespace

int main() {
  unsigned linked = 0;
  for (const void* address : kInterface) linked += address != nullptr;
  std::printf("%u names of the decoder runtime declared\n", linked);
  return linked == sizeof kInterface / sizeof kInterface[0] ? 0 : 1;
}
