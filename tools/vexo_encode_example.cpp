// vexo_encode_example: compresses any picture, video or list input the
// media framework opens, or a built-in synthetic scene, into a Vexo file
// through the vexomake interface, with the input's sound or a separate
// sound file coded into a track. --help lists the switches and the exit
// codes.
#include <csignal>

#include "tools/encode_example/encode_example.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // A file size limit then fails the write like a full disk does, and the
  // failure is reported instead of the process being killed.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  return RunEncodeExample(argc, argv);
}
