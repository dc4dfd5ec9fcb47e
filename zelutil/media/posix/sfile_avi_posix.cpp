// Without Video for Windows the sound input has no AVI reader.
#include "zelutil/media/sfile_internal.h"

const SFileStreamReader* SFileSystemAviReader() { return nullptr; }
