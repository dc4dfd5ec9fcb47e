// Where there are no program resources to read, no self-playing program
// holds a video the program input could find.
#include "media/input/gfile_probe.h"

bool GFileFindEmbeddedVideo(const char*, uint64_t*) { return false; }
