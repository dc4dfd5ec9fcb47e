// Without Video for Windows the sound input has no AVI reader.
#include "media/sound/sfile_internal.h"

const SFileStreamReader* SFileSystemAviReader() { return nullptr; }
