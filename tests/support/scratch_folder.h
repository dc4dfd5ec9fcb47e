// A scratch folder for the files a test writes, and whole files read and
// written in one call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its
// files at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  std::string Path(const std::string& name) const;
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

std::vector<uint8_t> ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
