// The link check of include/vexomake.h: built with include/ alone on its
// include path and linked against vexomake.dll (the libraries it is made of
// where there is no DLL), it takes the address of every export through the
// public header only. A declaration that does not match the export (a
// missing routine, another calling convention or argument size on i686)
// fails the link; vexomake_def_test.cpp checks that every name of
// vexomake.def is taken here.
#include <cstdio>

#include "vexomake.h"

namespace {

// Kept whole by the compiler, so every address is linked.
__attribute__((used)) const void* const kExports[] = {
    reinterpret_cast<const void*>(&VexoMake),
    reinterpret_cast<const void*>(&VexoMakePutVideo),
    reinterpret_cast<const void*>(&VexoMakeFlush),
    reinterpret_cast<const void*>(&VexoMakeClose),
    reinterpret_cast<const void*>(&VexoMakeSetMaxCPUs),
    reinterpret_cast<const void*>(&VexoControlPlatformFeatures),
    reinterpret_cast<const void*>(&VexoMix),
    reinterpret_cast<const void*>(&ZELTimerRead),
};

}  // namespace

int main() {
  unsigned linked = 0;
  for (const void* address : kExports) linked += address != nullptr;
  std::printf("%u exports of vexomake.dll declared\n", linked);
  return linked == sizeof kExports / sizeof kExports[0] ? 0 : 1;
}
