// Without DirectShow the sound input has no DirectShow reader.
#include "zelutil/media/sfile_internal.h"

const SFileStreamReader* SFileSystemDirectShowReader() { return nullptr; }
