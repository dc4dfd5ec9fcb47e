/*
 * Parses, compares and rewrites file names held in the caller's character buffers.
 * NextSelectionName is the one parser of selection lists; counting and sorting loop over it, and
 * both look past the blanks first, since it returns null for the last name as well as for an empty
 * list. Results are mostly built in a local string and then copied out by CopyBounded, so source
 * and target may be the same buffer where the header allows it. DeriveOutputName combines the
 * extension table with ChangeExtension.
 */
#include "frontend/selection_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/int_helpers.h"

namespace {

// The start of the last path part: after the last '\' or ':'.
size_t FileNameStart(const char* name) {
  size_t start = 0;
  for (size_t i = 0; name[i] != 0; ++i) {
    if (IsFolderMark(name[i])) start = i + 1;
  }
  return start;
}

// Writes nothing on failure, so each caller decides whether its target is emptied or kept. The
// move allows for overlapping buffers.
bool CopyBounded(char* dst, size_t size, const char* src, size_t length) {
  if (length + 1 > size) return false;
  memmove(dst, src, length);
  dst[length] = 0;
  return true;
}

}  // namespace

int CompareNamesNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Compared as unsigned bytes, so characters from 0x80 up sort after the ASCII letters even
    // where char is signed.
    unsigned char x = static_cast<unsigned char>(AsciiUpper(*a));
    unsigned char y = static_cast<unsigned char>(AsciiUpper(*b));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

bool NamesEqualNoCase(const char* a, const char* b) { return CompareNamesNoCase(a, b) == 0; }

const char* FindExtension(const char* name) {
  size_t start = FileNameStart(name);
  // The search starts at the last path part, so the dot in "C:\a.b\clip" is not taken for an
  // extension.
  const char* dot = strrchr(name + start, '.');
  return dot != nullptr ? dot : name + strlen(name);
}

bool ExtensionIs(const char* name, const char* ext) {
  // Trailing blanks go first and then one quote, so the end of a quoted selection such as "a.lst"
  // followed by a blank still matches ".lst".
  std::string text(name);
  while (!text.empty() && IsNameBlank(text.back())) text.pop_back();
  if (!text.empty() && text.back() == '"') text.pop_back();
  return NamesEqualNoCase(FindExtension(text.c_str()), ext);
}

bool ChangeExtension(char* name, size_t size, const char* ext) {
  size_t start = FileNameStart(name);
  char* dot = strrchr(name + start, '.');
  size_t keep = dot != nullptr ? static_cast<size_t>(dot - name) : strlen(name);
  size_t extLength = strlen(ext);
  // Room for the kept part, the dot, ext and the terminator: "clip.avi" to "vxo" needs 4 + 1 + 3 +
  // 1 = 9 bytes. Here ext comes without its dot, unlike in ExtensionIs.
  if (keep + 1 + extLength + 1 > size) return false;
  name[keep] = '.';
  memcpy(name + keep + 1, ext, extLength + 1);
  return true;
}

char* MakeNameRelative(char* dst, size_t size, const char* path, const char* folder) {
  std::string whole(path);
  size_t slash = whole.find_last_of('\\');
  size_t colon = whole.find_last_of(':');
  std::string part;  // the folder part: before the last '\', or up to and with the last ':'
  size_t nameStart = 0;
  // A '\' after the last ':' is left out of the folder part, while a ':' stays in it.
  // "C:\clips\a.avi" gives "C:\clips" and "C:a.avi" gives "C:"; the second comparison below adds
  // the '\' for folders written with one.
  if (slash != std::string::npos && (colon == std::string::npos || slash > colon)) {
    part = whole.substr(0, slash);
    nameStart = slash + 1;
  } else if (colon != std::string::npos) {
    part = whole.substr(0, colon + 1);
    nameStart = colon + 1;
  }
  bool inFolder = nameStart > 0 && (NamesEqualNoCase(part.c_str(), folder) ||
                                    NamesEqualNoCase((part + "\\").c_str(), folder));
  const std::string& result = inFolder ? whole.substr(nameStart) : whole;
  if (!CopyBounded(dst, size, result.c_str(), result.size())) {
    if (size > 0) dst[0] = 0;
    return dst;
  }
  return dst + result.size();
}

int QuoteIfBlank(char* dst, size_t size, const char* name) {
  std::string text(name);
  // Only a space calls for quotes; other blanks such as a tab do not.
  if (text.find(' ') != std::string::npos) text = "\"" + text + "\"";
  if (!CopyBounded(dst, size, text.c_str(), text.size())) {
    if (size > 0) dst[0] = 0;
    return -1;
  }
  return static_cast<int>(text.size());
}

void StripCharAndDigits(const char* text, char c, char* dst) {
  // The write position never passes the read position, which makes working in place possible. With
  // '#' as c, "a#12b" becomes "ab".
  size_t out = 0;
  for (size_t i = 0; text[i] != 0;) {
    if (text[i] == c) {
      ++i;
      while (text[i] >= '0' && text[i] <= '9') ++i;
      continue;
    }
    dst[out++] = text[i++];
  }
  dst[out] = 0;
}

bool IsFullPath(const char* name) {
  // The test for an empty name keeps name[1] from being read past the terminator.
  return name[0] == '\\' || (name[0] != 0 && name[1] == ':');
}

const char* NextSelectionName(const char* list, char* dst, size_t dstSize) {
  // Emptied before the list is read, so dst must not be the list itself.
  if (dstSize > 0) dst[0] = 0;
  if (list == nullptr) return nullptr;
  while (*list != 0 && IsNameBlank(*list)) ++list;
  if (*list == 0) return nullptr;
  const char* start;
  const char* end;
  const char* rest;
  if (*list == '"') {
    start = list + 1;
    end = strchr(start, '"');
    // Without a closing quote the name runs to the end, and rest then stays on the terminator
    // instead of stepping past it.
    if (end == nullptr) end = start + strlen(start);
    rest = *end == '"' ? end + 1 : end;
  } else {
    start = list;
    rest = start + strlen(start);
    end = rest;
    while (end > start && IsNameBlank(end[-1])) --end;
  }
  if (!CopyBounded(dst, dstSize, start, static_cast<size_t>(end - start)) && dstSize > 0) dst[0] = 0;
  while (*rest != 0 && IsNameBlank(*rest)) ++rest;
  // Blanks after the last name do not count as a rest, so the blank that the list builders put
  // after each name yields no extra empty one.
  return *rest != 0 ? rest : nullptr;
}

size_t CountSelectionNames(const char* list) {
  size_t count = 0;
  std::vector<char> name(kSelectionListSize);
  const char* at = list;
  while (at != nullptr) {
    const char* before = at;
    while (*before != 0 && IsNameBlank(*before)) ++before;
    // Stops on a list of blanks only. A quoted empty name gets past this test and is counted.
    if (*before == 0) break;
    at = NextSelectionName(at, name.data(), name.size());
    ++count;
  }
  return count;
}

bool SelectionFromMultiSelect(char* out, size_t size, const char* result, const char* path) {
  if (size > 0) out[0] = 0;
  // An empty result is an empty selection, not a failure; it also guarantees that prefix.back()
  // below has a character.
  if (result[0] == 0) return true;
  std::string prefix(result);
  if (NamesEqualNoCase(prefix.c_str(), path)) {
    prefix.clear();
  } else if (!IsFolderMark(prefix.back())) {
    prefix += '\\';
  }
  std::string list;
  // Names start after the folder's zero and end at an empty one. A result holding a single string
  // therefore gives an empty list.
  for (const char* name = result + strlen(result) + 1; *name != 0; name += strlen(name) + 1) {
    list += "\"" + prefix + name + "\" ";
  }
  return CopyBounded(out, size, list.c_str(), list.size());
}

bool SortSelectionList(char* dst, size_t size, const char* src, size_t minimum) {
  std::vector<std::string> names;
  std::vector<char> name(kSelectionListSize);
  for (const char* at = src; at != nullptr;) {
    const char* probe = at;
    while (*probe != 0 && IsNameBlank(*probe)) ++probe;
    if (*probe == 0) break;
    at = NextSelectionName(at, name.data(), name.size());
    names.emplace_back(name.data());
  }
  std::string result;
  if (names.size() >= minimum) {
    // The stable sort keeps names that differ only in case in the order they were chosen.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return CompareNamesNoCase(a.c_str(), b.c_str()) < 0;
    });
    for (const std::string& n : names) result += "\"" + n + "\" ";
  } else {
    // Below the minimum the text is kept exactly, with its own quotes and blanks.
    result = src;
  }
  return CopyBounded(dst, size, result.c_str(), result.size());
}

namespace {

struct OutputKindRow {
  const char* extension;
  const char* filter;
};

#define ZEL_ALL_FILES "All files (*.*)\0*.*\0"
// The kind is the index, so the order of rows matters, and a missing row would compile but leave
// null pointers. The zeros inside each literal separate the filter's parts; the literal's own
// terminator supplies the last one.
constexpr OutputKindRow kOutputKinds[kOutputKindCount] = {
    {"vxo", "Vexo Video files (*.vxo)\0*.vxo\0" ZEL_ALL_FILES},
    {"plk", "Plenker Video files (*.plk)\0*.plk\0" ZEL_ALL_FILES},
    {"lst", "List files (*.lst)\0*.lst;*.list\0" ZEL_ALL_FILES},
    {"avi", "AVI files (*.avi)\0*.avi\0" ZEL_ALL_FILES},
    {"wav", "WAV files (*.wav)\0*.wav\0" ZEL_ALL_FILES},
    {"flc", "FLC files (*.flc)\0*.flc\0" ZEL_ALL_FILES},
    {"bmp", "BMP files (*.bmp)\0*.bmp\0" ZEL_ALL_FILES},
    {"gif", "GIF files (*.gif)\0*.gif\0" ZEL_ALL_FILES},
    {"jpg", "JPG files (*.jpg)\0*.jpg\0" ZEL_ALL_FILES},
    {"tga", "TGA files (*.tga)\0*.tga\0" ZEL_ALL_FILES},
    {"tif", "TIFF files (*.tif*)\0*.tif;*.tiff\0" ZEL_ALL_FILES},
    {"pcx", "PCX files (*.pcx)\0*.pcx\0" ZEL_ALL_FILES},
    {"png", "PNG files (*.png)\0*.png\0" ZEL_ALL_FILES},
    {"exe", "EXE files (*.exe)\0*.exe\0" ZEL_ALL_FILES},
    {"scr", "Screen savers (*.scr)\0*.scr\0" ZEL_ALL_FILES},
};
#undef ZEL_ALL_FILES

// A kind out of range falls back to row 0, so the lookups never leave the table.
int ClampKind(int kind) { return (kind >= 0 && kind < kOutputKindCount) ? kind : 0; }

}  // namespace

const char* OutputKindExtension(int kind) { return kOutputKinds[ClampKind(kind)].extension; }
const char* OutputKindFilter(int kind) { return kOutputKinds[ClampKind(kind)].filter; }

bool DeriveOutputName(char* name, size_t size, int kind) {
  std::string original(name);
  // ChangeExtension adds at most a dot, the extension and a terminator, so the spare room covers a
  // name without an extension.
  std::vector<char> work(original.size() + 16 + strlen(OutputKindExtension(kind)));
  memcpy(work.data(), original.c_str(), original.size() + 1);
  if (!ChangeExtension(work.data(), work.size(), OutputKindExtension(kind))) return false;
  std::string changed;
  for (const char* c = work.data(); *c != 0; ++c) {
    if (*c != '?') changed += *c;
  }
  if (NamesEqualNoCase(changed.c_str(), original.c_str())) {
    changed = original;
    changed.insert(FileNameStart(original.c_str()), "New_");
  }
  return CopyBounded(name, size, changed.c_str(), changed.size());
}
