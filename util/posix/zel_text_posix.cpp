// The system's side of the path helpers on POSIX: full paths are made
// from the current directory with "." and ".." resolved by text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/zel_text.h"

bool ZelOsFullPath(const char* path, char* out, uint32_t size) {
  if (path == nullptr || size == 0) return false;
  std::string whole;
  if (path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return false;
    whole = cwd;
    whole += '/';
  }
  whole += path;
  bool trailing = !whole.empty() && whole.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < whole.size()) {
    size_t j = whole.find('/', i);
    if (j == std::string::npos) j = whole.size();
    std::string part = whole.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (result.empty() || trailing) result += '/';
  if (result.size() >= size) return false;
  memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

bool ZelOsIsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool ZelOsChangeDirectory(const char* path) { return chdir(path) == 0; }

// No desktop to ask: a message is dropped, a question is answered No.
int32_t ZelOsMessageBox(const char*, const char*, int32_t) { return 0; }

intptr_t ZelOsCopyData(void*, void*, uint32_t, uint32_t, const void*) { return 0; }

bool ZelOsIs64BitWindows() { return false; }
