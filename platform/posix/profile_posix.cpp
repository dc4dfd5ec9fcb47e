// The win.ini settings on POSIX: an INI file of ours in the user's
// configuration folder, read and written with the rules of the Win32
// profile functions. Every write rewrites the whole file through a
// temporary file and a rename, so readers never see half a file.
#include "platform/zel_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Held for a whole lookup or a whole read-change-write, so two threads of this process cannot lose
// each other's changes. It is not recursive: PlatProfileGetInt takes no lock itself because
// PlatProfileGetString does.
std::mutex gProfileLock;

// A relative XDG_CONFIG_HOME is ignored and HOME is tried next. With neither usable the result is
// empty, which readers treat as a file without lines and the writer as a failure.
std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/zelvideo";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != 0) return std::string(home) + "/.config/zelvideo";
  return std::string();
}

// An empty folder stays empty; appending the name to it would point at the root directory.
std::string ProfilePath() {
  const std::string folder = ConfigFolder();
  return folder.empty() ? folder : folder + "/win.ini";
}

bool IsSpaceTabOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpaceTabOrLineEnd(text[begin])) ++begin;
  while (end > begin && IsSpaceTabOrLineEnd(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char Fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool SameName(const std::string& a, const char* b) {
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// A file that cannot be opened gives no lines, just like an empty one. CR before LF is dropped,
// and WriteLines ends lines with LF alone, so a rewrite also converts CRLF files.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  if (path.empty()) return lines;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return lines;
  std::string line;
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(char(c));
    }
  }
  // Keeps a last line that has no line end; a file that ends in LF gets no extra empty line.
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::fclose(file);
  return lines;
}

// A section header gives its trimmed name; other lines give false.
bool SectionName(const std::string& line, std::string* name) {
  const std::string text = Trim(line);
  if (text.size() < 2 || text[0] != '[') return false;
  // Text after the first closing bracket is ignored: "[a] x" names section a.
  const size_t close = text.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(text.substr(1, close - 1));
  return true;
}

// A "key=value" line gives its trimmed key and raw value.
bool KeyLine(const std::string& line, std::string* key, std::string* value) {
  // The first equals sign splits the line, so "a=b=c" has key a and value "b=c".
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  *key = Trim(line.substr(0, equals));
  if (key->empty() || (*key)[0] == ';') return false;
  if (value != nullptr) *value = line.substr(equals + 1);
  return true;
}

// Trims first, then takes off one pair of matching quotes, so spaces inside the quotes survive.
// The size check keeps a lone quote from counting as both ends of a pair.
std::string CleanValue(const std::string& raw) {
  std::string value = Trim(raw);
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return value;
}

// Cuts text that is too long and returns the length without the final zero: "hello" into 4 bytes
// gives "hel" and 3. Zero outBytes must be refused first, or outBytes - 1 would wrap.
uint32_t CopyOut(const std::string& text, char* out, uint32_t outBytes) {
  if (out == nullptr || outBytes == 0) return 0;
  const uint32_t length = text.size() < outBytes - 1 ? uint32_t(text.size()) : outBytes - 1;
  std::memcpy(out, text.data(), length);
  out[length] = 0;
  return length;
}

// A list of names, each ended by a zero, and one more zero. When it does
// not fit, as much as fits is kept, ended by two zeros, and the result is
// outBytes - 2, as the Win32 function answers.
uint32_t CopyList(const std::vector<std::string>& names, char* out, uint32_t outBytes) {
  if (out == nullptr || outBytes == 0) return 0;
  std::string packed;
  for (const std::string& name : names) {
    packed += name;
    packed.push_back(0);
  }
  // Names "ab" and "c" pack into 5 bytes and need 6 with the closing zero; the result is then 5.
  // With outBytes 5, three bytes are kept, two zeros follow and the result is 3.
  if (packed.size() + 1 <= outBytes) {
    std::memcpy(out, packed.data(), packed.size());
    out[packed.size()] = 0;
    return uint32_t(packed.size());
  }
  // A one-byte buffer has no room for two zeros, and outBytes - 2 would wrap in the copy below.
  if (outBytes < 2) {
    out[0] = 0;
    return 0;
  }
  std::memcpy(out, packed.data(), outBytes - 2);
  out[outBytes - 2] = 0;
  out[outBytes - 1] = 0;
  return outBytes - 2;
}

bool MakeFolder(const std::string& folder) {
  // Creates each missing level of the path.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    // EEXIST is also reported when a plain file has the name, hence the folder check after the
    // loop.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  const std::string folder = ConfigFolder();
  if (path.empty() || !MakeFolder(folder)) return false;
  // The temporary file sits beside its target because rename cannot cross file systems. mkstemp
  // fills in the X's in place, so the string then holds the real name for the rename or unlink.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  bool good = true;
  size_t done = 0;
  while (good && done < text.size()) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, otherwise the loop could spin forever.
    if (put <= 0) good = false;
    else done += size_t(put);
  }
  // The data is flushed before the rename, so the final name is not given to contents still
  // unwritten. On any failure up to the rename the old file stays as it was.
  if (good && fsync(fd) != 0) good = false;
  fchmod(fd, 0600);
  if (close(fd) != 0) good = false;
  if (good && rename(temporary.c_str(), path.c_str()) != 0) good = false;
  if (!good) unlink(temporary.c_str());
  return good;
}

}  // namespace

// A null section lists the section names, a null key lists the keys of the section, and otherwise
// the first matching key wins. The fallback loses its trailing spaces but keeps its quotes, unlike
// a value from the file.
uint32_t PlatProfileGetString(const char* section, const char* key, const char* fallback,
                              char* out, uint32_t outBytes) {
  std::lock_guard<std::mutex> hold(gProfileLock);
  const std::vector<std::string> lines = ReadLines(ProfilePath());
  std::string name, lineKey, value;
  if (section == nullptr) {
    std::vector<std::string> sections;
    for (const std::string& line : lines)
      if (SectionName(line, &name)) sections.push_back(name);
    return CopyList(sections, out, outBytes);
  }
  std::vector<std::string> keys;
  bool inSection = false;
  for (const std::string& line : lines) {
    if (SectionName(line, &name)) {
      // Set anew at each header, so sections that repeat a name are searched as one, and keys
      // before the first header belong to none.
      inSection = SameName(name, section);
      continue;
    }
    if (!inSection || !KeyLine(line, &lineKey, &value)) continue;
    if (key == nullptr) {
      keys.push_back(lineKey);
    } else if (SameName(lineKey, key)) {
      return CopyOut(CleanValue(value), out, outBytes);
    }
  }
  if (key == nullptr) return CopyList(keys, out, outBytes);
  std::string text = fallback != nullptr ? fallback : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return CopyOut(text, out, outBytes);
}

int32_t PlatProfileGetInt(const char* section, const char* key, int32_t fallback) {
  if (section == nullptr || key == nullptr) return fallback;
  char text[64];
  // An empty value gives the fallback just as a missing key does, but text without leading digits,
  // such as "abc", gives 0.
  if (PlatProfileGetString(section, key, "", text, sizeof text) == 0) return fallback;
  const char* at = text;
  bool negative = false;
  if (*at == '-' || *at == '+') negative = *at++ == '-';
  // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967295" comes out as
  // -1. Parsing stops at the first non-digit, so "12px" is 12.
  uint32_t value = 0;
  while (*at >= '0' && *at <= '9') value = value * 10u + uint32_t(*at++ - '0');
  return int32_t(negative ? 0u - value : value);
}

// A null value deletes the key and a null key deletes every section of that name, with all lines
// up to the next header. Other lines are carried over in their order.
bool PlatProfileWriteString(const char* section, const char* key, const char* value) {
  if (section == nullptr) return false;
  std::lock_guard<std::mutex> hold(gProfileLock);
  const std::string path = ProfilePath();
  if (path.empty()) return false;
  std::vector<std::string> lines = ReadLines(path);
  std::vector<std::string> result;
  result.reserve(lines.size() + 2);
  std::string name, lineKey;
  bool inSection = false;
  bool written = false;
  // Where a new key of the first matching section goes: after its last key.
  size_t insertAt = std::string::npos;
  const std::string entry = key != nullptr && value != nullptr ? std::string(key) + "=" + value : "";
  for (const std::string& line : lines) {
    if (SectionName(line, &name)) {
      inSection = SameName(name, section);
      if (inSection && key == nullptr) continue;  // the section goes
      // The header is pushed just below, so size + 1 is the place right after it, which serves a
      // section without lines.
      if (inSection && insertAt == std::string::npos && !written) insertAt = result.size() + 1;
      result.push_back(line);
      continue;
    }
    if (inSection) {
      if (key == nullptr) continue;
      if (KeyLine(line, &lineKey, nullptr) && SameName(lineKey, key)) {
        // The new entry takes the place of the first match, keeping the order of keys; for a
        // deletion nothing is pushed.
        if (value != nullptr && !written) {
          result.push_back(entry);
          written = true;
        }
        continue;  // deleted, or a later copy of a key just written
      }
      result.push_back(line);
      // Blank lines do not move the place: with "[a]", "x=1", "" and "[b]", a new key goes in at
      // index 2, before the blank line.
      if (!written && insertAt != std::string::npos && !Trim(line).empty()) insertAt = result.size();
      continue;
    }
    result.push_back(line);
  }
  if (key != nullptr && value != nullptr && !written) {
    if (insertAt != std::string::npos) {
      result.insert(result.begin() + std::ptrdiff_t(insertAt), entry);
    } else {
      result.push_back("[" + std::string(section) + "]");
      result.push_back(entry);
    }
  }
  // Setting a key to the line it already has also ends here, without touching the disk.
  if (result == lines) return true;  // a deletion of nothing
  return WriteLines(path, result);
}
