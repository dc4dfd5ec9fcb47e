// A helper program for the graphics-open tests: opens the file named on
// its command line with GFileOpen and closes it again, in a process of its
// own, for inputs on which a system reader may end the whole process.
// Prints what happened; exit code 0 when the input opened, 1 when the open
// failed.
#include <cstdio>

#include "media/input/gfile.h"

namespace {
int32_t ZEL_STDCALL Print(const char* text, int32_t kind) {
  std::printf("message %d: %s\n", int(kind), text ? text : "");
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  GFileHandle* h = GFileOpen(argv[1], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0, nullptr, nullptr,
                             &Print);
  if (!h) {
    std::printf("failed\n");
    return 1;
  }
  std::printf("opened kind %u frames %u\n", unsigned(h->kind), unsigned(h->totalFrames));
  GFileClose(h);
  return 0;
}
