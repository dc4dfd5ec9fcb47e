// Without DirectShow the sound input has no DirectShow reader.
#include "media/sound/sfile_internal.h"

const SFileStreamReader* SFileSystemDirectShowReader() { return nullptr; }
