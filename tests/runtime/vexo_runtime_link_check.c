// The link check of include/vexo_runtime.h: built as C and as C++ (from
// one source, a unit that includes this one) with include/ alone on its
// include path and linked against the runtime library, as a program that
// builds the runtime in (the player) does, it takes the address of every
// routine and variable of the public interface. A declaration that does
// not match its definition fails the link; vexo_runtime_header_test.cpp
// checks that every routine the header declares is taken here.
#include <stdio.h>

#include "vexo_runtime.h"

// Any routine's address: void (*)(void) converts to and from every routine
// type, in C and in C++.
typedef void (*ZelRoutine)(void);

// Kept whole by the compiler, so every address is linked.
__attribute__((used)) static const void* const kVariables[] = {
    &VexoOpenSettings,
    &VexoErrorText,
};
__attribute__((used)) static const ZelRoutine kRoutines[] = {
    (ZelRoutine)&VexoSetErrorText,
    (ZelRoutine)&VexoOpen,
    (ZelRoutine)&VexoOpenMemory,
    (ZelRoutine)&VexoClose,
    (ZelRoutine)&VexoLoadFrame,
    (ZelRoutine)&VexoDisplayWidth,
    (ZelRoutine)&VexoDisplayHeight,
    (ZelRoutine)&VexoFrameCount,
    (ZelRoutine)&VexoCurrentFrame,
    (ZelRoutine)&VexoScalingInForce,
    (ZelRoutine)&VexoDirtyRectList,
    (ZelRoutine)&VexoSetDisplayDoubling,
    (ZelRoutine)&VexoDecodeFrame,
    (ZelRoutine)&VexoAdvanceFrame,
    (ZelRoutine)&VexoShouldWait,
    (ZelRoutine)&VexoPause,
    (ZelRoutine)&VexoStartClock,
    (ZelRoutine)&VexoForegroundFill,
    (ZelRoutine)&VexoGetSummary,
    (ZelRoutine)&VexoGetRunStats,
    (ZelRoutine)&VexoGetDirtyRects,
};

int main(void) {
  unsigned linked = 0;
  for (size_t i = 0; i < sizeof kVariables / sizeof kVariables[0]; ++i) linked += kVariables[i] != NULL;
  for (size_t i = 0; i < sizeof kRoutines / sizeof kRoutines[0]; ++i) linked += kRoutines[i] != NULL;
  printf("%u names of the decoder runtime declared\n", linked);
  return linked == sizeof kVariables / sizeof kVariables[0] + sizeof kRoutines / sizeof kRoutines[0] ? 0 : 1;
}
