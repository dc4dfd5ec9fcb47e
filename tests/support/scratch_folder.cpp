/*
 * Gives each test a directory of its own and moves whole files through memory with C stdio. The
 * constructor creates the directory and keeps its name, Path joins names onto it, and the
 * destructor deletes the tree. The file helpers report no error: a file that cannot be opened
 * reads as empty, and such a write does nothing.
 */
#include "tests/support/scratch_folder.h"

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "platform/zel_platform.h"

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  static std::atomic<uint32_t> counter{0};
  const uint32_t n = counter++;
  const fs::path base = fs::temp_directory_path();
  for (uint32_t attempt = 0;; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "zel-enc-%u-%u-%u", unsigned(PlatCurrentThreadId()), n, attempt);
    fs::path p = base / name;
    std::error_code ec;
    // create_directory gives false for a folder that already exists, so a leftover one is not
    // shared: after a name ending in -0-0 comes -0-1.
    if (fs::create_directory(p, ec)) {
      root_ = p.string();
      break;
    }
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // Read-only files (the Windows tests make some) would stop the removal.
  for (auto& e : fs::recursive_directory_iterator(root_, ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

std::string ScratchFolder::Path(const std::string& name) const { return (fs::path(root_) / name).string(); }

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}
