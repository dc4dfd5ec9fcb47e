// The link check of include/vexomake.h: built as C and as C++ (from one
// source, a unit that includes this one) with include/ alone on its
// include path and linked against vexomake.dll (the libraries it is made of
// where there is no DLL), it takes the address of every export through the
// public header only. A declaration that does not match the export (a
// missing routine, another calling convention or argument size on i686)
// fails the link; vexomake_def_test.cpp checks that every name of
// vexomake.def is taken here.
#include <stdio.h>

#include "vexomake.h"

// Any routine's address: void (*)(void) converts to and from every routine
// type, in C and in C++.
typedef void (*ZelRoutine)(void);

// Kept whole by the compiler, so every address is linked.
__attribute__((used)) static const ZelRoutine kExports[] = {
    (ZelRoutine)&VexoMake,
    (ZelRoutine)&VexoMakePutVideo,
    (ZelRoutine)&VexoMakeFlush,
    (ZelRoutine)&VexoMakeClose,
    (ZelRoutine)&VexoMakeSetMaxCPUs,
    (ZelRoutine)&VexoControlPlatformFeatures,
    (ZelRoutine)&VexoMix,
    (ZelRoutine)&ZELTimerRead,
};

int main(void) {
  unsigned linked = 0;
  for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) linked += kExports[i] != NULL;
  printf("%u exports of vexomake.dll declared\n", linked);
  return linked == sizeof kExports / sizeof kExports[0] ? 0 : 1;
}
