// Files of the source tree for the tests (seeds, baselines). ZEL_SOURCE_DIR
// comes from the test program's build, so this stays in the header.
#pragma once

#include <string>

// Under Wine the Unix path is reached through the Z: drive, which maps the
// root of the Unix file system.
inline std::string SourceTreePath(const char* relative) {
  std::string root = ZEL_SOURCE_DIR;
#ifdef _WIN32
  if (!root.empty() && root[0] == '/') root = "Z:" + root;
#endif
  return root + "/" + relative;
}
