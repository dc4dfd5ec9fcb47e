// Without Video for Windows there is no compressor to choose: AVI frames
// are stored as they are.
#include "media/output/ogfile_compress.h"

OGFileChoice OGFileSystemChooseCoder(void*, const uint8_t*, uint32_t, uint32_t, uint32_t, const char*,
                                     OGFileVideoCoder** coder) {
  *coder = nullptr;
  return OGFileChoice::Uncompressed;
}
