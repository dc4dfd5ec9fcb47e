/*
 * Works on command-line and path text in the caller's own buffers, formats numbers and times, and
 * asks the user before a file is overwritten. Tokens are cut off the line by ZelGetAndRemoveFirst,
 * and the path calls rely on ZelExpandFileName, which makes a full path in place. The exported
 * token and path forms take no size, so a buffer whose text may grow must hold kZelTextSize bytes.
 * A token that does not fit becomes empty instead of being cut. Message boxes go through a
 * replaceable function.
 */
#include "util/zel_text.h"

#include <cstdio>
#include <cstring>

#include "base/int_helpers.h"
#include "base/vexo_memory.h"
#include "util/zel_file.h"
#include "util/zel_text_test_seams.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Copies when it fits; otherwise out becomes empty.
void CopyBounded(char* out, uint32_t size, const char* from, size_t length) {
  if (out == nullptr || size == 0) return;
  if (length >= size) length = 0;
  memmove(out, from, length);
  out[length] = 0;
}

// Cuts both ends and gives the new length, which spares callers another strlen. The text is moved
// down with memmove because source and target overlap.
size_t TrimInPlace(char* text) {
  size_t start = 0;
  while (text[start] != 0 && IsSpaceOrControl(text[start])) ++start;
  size_t length = strlen(text + start);
  while (length > 0 && IsSpaceOrControl(text[start + length - 1])) --length;
  memmove(text, text + start, length);
  text[length] = 0;
  return length;
}

ZelMessageBoxFn gBox = nullptr;

const char kNoticeCaption[] = "Notice...";

}  // namespace

ZelMessageBoxFn ZelSetMessageBoxForTest(ZelMessageBoxFn box) {
  const ZelMessageBoxFn previous = gBox;
  gBox = box;
  return previous;
}

int32_t ZelMessageBox(const char* text, const char* caption, int32_t kind) {
  return gBox ? gBox(text, caption, kind) : ZelOsMessageBox(text, caption, kind);
}

// A comma after blanks belongs to the plain token: "abc , def" gives "abc ," and leaves "def". The
// quoted form takes "a b" as one token without its quotes. An empty pair of quotes gives an empty
// token though more may follow, so the line and not the token tells the end.
void ZelGetAndRemoveFirst(char* token, uint32_t tokenSize, char* line, bool quoted) {
  if (line == nullptr) {
    CopyBounded(token, tokenSize, "", 0);
    return;
  }
  TrimL(line);
  if (line[0] == 0) {
    CopyBounded(token, tokenSize, "", 0);
    return;
  }
  if (quoted && line[0] == '"') {
    const char* close = strchr(line + 1, '"');
    // Without a closing quote the whole rest, quote included, is the token.
    size_t from = close ? 1 : 0;
    size_t to = close ? static_cast<size_t>(close - line) : strlen(line);
    size_t rest = close ? to + 1 : to;
    // The text between the quotes is copied out before the memmove below writes over it.
    char piece[kZelTextSize];
    size_t length = to - from;
    if (length >= sizeof(piece)) length = 0;
    memcpy(piece, line + from, length);
    piece[length] = 0;
    memmove(line, line + rest, strlen(line + rest) + 1);
    TrimInPlace(piece);
    CopyBounded(token, tokenSize, piece, strlen(piece));
    TrimInPlace(line);
    return;
  }
  size_t i = 0;
  while (line[i] != 0 && !IsSpaceOrControl(line[i])) ++i;
  size_t j = i;
  while (line[j] != 0 && IsSpaceOrControl(line[j])) ++j;
  if (line[j] == ',') ++j;
  // The token is trimmed: its kept length is i, or j with a comma.
  size_t kept = (j > i && line[j - 1] == ',') ? j : i;
  size_t tokenEnd = kept;
  bool fits = tokenEnd < tokenSize;
  if (token != nullptr && tokenSize > 0) {
    size_t length = fits ? tokenEnd : 0;
    memmove(token, line, length);
    token[length] = 0;
    TrimInPlace(token);
  }
  memmove(line, line + j, strlen(line + j) + 1);
  if (quoted) {
    TrimInPlace(line);
  } else {
    TrimL(line);
  }
}

bool ZelExpandFileName(char* path, uint32_t size) {
  if (path == nullptr) return false;
  char full[kZelTextSize];
  // The system's full-path function is asked for at most 256 characters.
  uint32_t limit = size < 257 ? size : 257;
  if (!ZelOsFullPath(path, full, limit)) return false;
  memcpy(path, full, strlen(full) + 1);
  return true;
}

extern "C" {

// Printed as signed, so 0xFFFFFFFF gives "-1". The result points at the closing zero, ready for
// more text to be added.
char* ZEL_STDCALL U32toa(char* out, uint32_t value) {
  int length = snprintf(out, kZelNumberSize, "%d", static_cast<int32_t>(value));
  return out + length;
}

int32_t ZEL_STDCALL atoU32(const char* text) {
  if (text == nullptr) return 0;
  while (*text != 0 && IsSpaceOrControl(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t v = 0;
  while (*text >= '0' && *text <= '9') {
    v = v * 10 + static_cast<uint64_t>(*text - '0');
    // Clamped at each digit: "3000000000" gives 2147483647, and longer numbers cannot overflow v.
    if (v > limit) v = limit;
    ++text;
  }
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

char* ZEL_STDCALL CommaNum(char* out, uint64_t value) {
  char digits[24];
  int count = snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>(value));
  char* at = out;
  for (int i = 0; i < count; ++i) {
    // A comma goes in wherever a multiple of three digits is left: 1234567 gets them with 6 and 3
    // to go. The largest value has 20 digits and 6 commas, so out needs 27 bytes with the closing
    // zero.
    if (i > 0 && (count - i) % 3 == 0) *at++ = ',';
    *at++ = digits[i];
  }
  *at = 0;
  return out;
}

// Rounds down and shows at most two units: 3725000 ms gives "1 hour 2 minutes", and its 5 seconds
// are dropped.
char* ZEL_STDCALL GetElapsedTime(char* out, uint32_t ms) {
  auto plural = [](uint32_t n) { return n == 1 ? "" : "s"; };
  if (ms < 1000) {
    snprintf(out, kZelElapsedTimeSize, "%u millisecond%s", ms, plural(ms));
  } else if (ms < 60000) {
    uint32_t s = ms / 1000;
    snprintf(out, kZelElapsedTimeSize, "%u second%s", s, plural(s));
  } else if (ms < 3600000) {
    uint32_t m = ms / 60000;
    uint32_t s = (ms % 60000) / 1000;
    snprintf(out, kZelElapsedTimeSize, "%u minute%s %u second%s", m, plural(m), s, plural(s));
  } else {
    uint32_t h = ms / 3600000;
    uint32_t m = (ms % 3600000) / 60000;
    snprintf(out, kZelElapsedTimeSize, "%u hour%s %u minute%s", h, plural(h), m, plural(m));
  }
  return out;
}

char* ZEL_STDCALL Trim(char* text) {
  if (text == nullptr) return nullptr;
  size_t length = TrimInPlace(text);
  // One before the text when nothing is left; computed without forming
  // an out-of-range pointer.
  return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(text) + length - 1);
}

void ZEL_STDCALL TrimL(char* text) {
  if (text == nullptr) return;
  size_t start = 0;
  while (text[start] != 0 && IsSpaceOrControl(text[start])) ++start;
  if (start > 0) memmove(text, text + start, strlen(text + start) + 1);
}

void ZEL_STDCALL TrimAscii(char* text) {
  if (text != nullptr) TrimInPlace(text);
}

void ZEL_STDCALL RemoveQuotes(char* text) {
  if (text == nullptr) return;
  size_t length = TrimInPlace(text);
  // Only one outer pair goes, and a lone quote stays; blanks inside the quotes are kept.
  if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
    memmove(text, text + 1, length - 2);
    text[length - 2] = 0;
  }
}

void ZEL_STDCALL GetAndRemoveFirst(char* token, char* line) {
  ZelGetAndRemoveFirst(token, kZelTextSize, line, false);
}

void ZEL_STDCALL GetAndRemoveFirstQuoted(char* token, char* line) {
  ZelGetAndRemoveFirst(token, kZelTextSize, line, true);
}

char* ZEL_STDCALL findchar(const char* text, int32_t character) {
  if (text == nullptr) return nullptr;
  // Stops before the closing zero, so looking for 0 gives null, unlike strchr.
  for (const char* at = text; *at != 0; ++at) {
    if (*at == static_cast<char>(character)) return const_cast<char*>(at);
  }
  return nullptr;
}

int32_t ZEL_STDCALL CompareNoCase(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const auto* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++x, ++y) {
    int cx = AsciiUpper(*x);
    int cy = AsciiUpper(*y);
    if (cx != cy) return cx < cy ? -1 : 1;
    if (cx == 0) return 0;
  }
}

void ZEL_STDCALL AddBackslash(char* path) {
  if (path == nullptr) return;
  size_t length = TrimInPlace(path);
  if (length == 0) return;
  char last = path[length - 1];
  // "C:" is left alone, since a separator would make it the root instead of the drive's current
  // directory.
  if (last == ':' || IsSeparator(last)) return;
  if (length + 2 > kZelTextSize) return;
  path[length] = kZelPathSeparator;
  path[length + 1] = 0;
}

char* ZEL_STDCALL HasExtension(const char* path) {
  if (path == nullptr) return nullptr;
  // From the end, so a dot in a directory name does not count: "a.b/c" has no extension.
  for (size_t i = strlen(path); i > 0; --i) {
    char c = path[i - 1];
    if (c == '.') return const_cast<char*>(path + i - 1);
    if (c == ':' || IsSeparator(c)) return nullptr;
  }
  return nullptr;
}

void ZEL_STDCALL ExpandFileName(char* path) { ZelExpandFileName(path, kZelTextSize); }

int32_t ZEL_STDCALL IsDirectory(char* path, int32_t stay) {
  if (path == nullptr) return 0;
  // Room for a name of kZelTextSize - 1 characters, a separator, the star and the closing zero.
  char work[kZelTextSize + 2];
  size_t length = strlen(path);
  if (length >= kZelTextSize) return 0;
  memcpy(work, path, length + 1);
  length = TrimInPlace(work);
  if (length > 0 && work[length - 1] != ':' && !IsSeparator(work[length - 1])) work[length++] = kZelPathSeparator;
  work[length++] = '*';
  work[length] = 0;
  if (!ZelExpandFileName(work, kZelTextSize)) return 0;
  length = strlen(work);
  if (length > 0 && work[length - 1] == '*') work[--length] = 0;
  // A root keeps its separator.
  if (length > 3 && IsSeparator(work[length - 1])) work[--length] = 0;
  // Only "stay" changes the process-wide current directory; the question
  // alone is answered from the attributes.
  if (stay) return ZelOsChangeDirectory(work) ? 1 : 0;
  return ZelOsIsDirectory(work) ? 1 : 0;
}

// Rebuilds path from the parts asked for, after making it a full path. In "C:\a\b.txt" the drive
// ends at 2, the name starts at 5 and the extension at 6, so name and extension alone give
// "b.txt". An existing directory counts as directory through to its last part and has no name.
void ZEL_STDCALL GetFilePieces(char* path, int32_t keepDrive, int32_t keepDirectory, int32_t keepName,
                               int32_t keepExtension) {
  if (path == nullptr) return;
  if (TrimInPlace(path) == 0) return;
  ExpandFileName(path);
  size_t length = strlen(path);
  size_t driveEnd = (length >= 2 && path[1] == ':') ? 2 : 0;
  char out[kZelTextSize];
  size_t n = 0;
  auto append = [&](const char* from, size_t count) {
    // A part that does not fit is left out whole; the < keeps a byte for the closing zero.
    if (n + count < sizeof(out)) {
      memcpy(out + n, from, count);
      n += count;
    }
  };
  if (IsDirectory(path, 0)) {
    if (keepDrive) append(path, driveEnd);
    if (keepDirectory) {
      append(path + driveEnd, length - driveEnd);
      if (length == driveEnd || !IsSeparator(path[length - 1])) append(&kZelPathSeparator, 1);
    }
  } else {
    size_t nameStart = driveEnd;
    for (size_t i = driveEnd; i < length; ++i) {
      if (IsSeparator(path[i])) nameStart = i + 1;
    }
    const char* dot = HasExtension(path);
    size_t extStart = (dot && static_cast<size_t>(dot - path) >= nameStart) ? static_cast<size_t>(dot - path) : length;
    if (keepDrive) append(path, driveEnd);
    if (keepDirectory) append(path + driveEnd, nameStart - driveEnd);
    if (keepName) append(path + nameStart, extStart - nameStart);
    if (keepExtension) append(path + extStart, length - extStart);
  }
  out[n] = 0;
  memcpy(path, out, n + 1);
}

int32_t ZEL_STDCALL GetDrive(char* path) {
  if (path == nullptr) return 0;
  ExpandFileName(path);
  return AsciiUpper(static_cast<unsigned char>(path[0]));
}

char* ZEL_STDCALL GetTempName(char* out, const char* directory, const char* prefix, uint32_t number) {
  if (out == nullptr) return out;
  char name[13];
  for (int k = 0; k < 12; ++k) {
    // The number goes in as 8 letters from A to P, lowest four bits first: 0x21 gives B, C and
    // then six times A.
    name[k] = static_cast<char>('A' + (k < 8 ? (number >> (4 * k)) & 15 : 0));
  }
  if (prefix != nullptr) {
    for (int k = 0; k < 12 && prefix[k] != 0; ++k) name[k] = prefix[k];
  }
  // Set after the prefix, which may be long enough to run over this place.
  name[8] = '.';
  name[12] = 0;
  const char* dir = directory ? directory : "";
  size_t dirLength = strlen(dir);
  if (dirLength + 12 >= kZelTextSize) {
    out[0] = 0;
    return out;
  }
  // The directory must bring its own separator, as none is added. memmove allows out to be the
  // directory's own buffer.
  memmove(out, dir, dirLength);
  memcpy(out + dirLength, name, 13);
  return out;
}

// A file that cannot be opened gives 0, just like an empty one.
uint64_t ZEL_STDCALL zelfilesize(const char* name) {
  ZELFileHandle* h = ZELFileOpen(-4096, name, kZELFileOpenRead);
  if (h == nullptr) return 0;
  uint64_t size = ZELFileSize(h);
  ZELFileClose(h);
  return size;
}

// Gives 1 when the names differ. Both are made full paths first, so "x" and "./x" count as the
// same, as do names that differ only in case.
int32_t ZEL_STDCALL CheckForDup(const char* inputName, const char* outputName) {
  char a[kZelTextSize];
  char b[kZelTextSize];
  CopyBounded(a, sizeof(a), inputName ? inputName : "", inputName ? strlen(inputName) : 0);
  CopyBounded(b, sizeof(b), outputName ? outputName : "", outputName ? strlen(outputName) : 0);
  ExpandFileName(a);
  ExpandFileName(b);
  if (CompareNoCase(a, b) != 0) return 1;
  ZelMessageBox("Output filename must be different than the input filename.", kNoticeCaption, 0);
  return 0;
}

// Gives 1 to go ahead, without asking when the file cannot be opened for reading. The handle is
// closed before the box waits for an answer.
int32_t ZEL_STDCALL overwrite(const char* name, int32_t useDialogShell) {
  ZELFileHandle* h = ZELFileOpen(-4096, name, kZELFileOpenRead);
  if (h == nullptr) return 1;
  ZELFileClose(h);
  char text[kZelTextSize + 40];
  snprintf(text, sizeof(text), "File %s exists, overwrite?", name);
  return ZelMessageBox(text, kNoticeCaption, useDialogShell ? 2 : 1) == 1 ? 1 : 0;
}

void* ZEL_STDCALL utilmalloc(uint32_t size) { return MemAllocAligned(size); }

void ZEL_STDCALL utilfree(void* block) {
  if (block != nullptr) MemFreeAligned(block);
}

intptr_t ZEL_STDCALL CopyData(void* target, void* sender, uint32_t tag, uint32_t size, const void* data) {
  return ZelOsCopyData(target, sender, tag, size, data);
}

int32_t ZEL_STDCALL is_64bit() {
  // The system is asked once; later calls reuse the answer.
  static const int32_t answer = ZelOsIs64BitWindows() ? 1 : 0;
  return answer;
}

}  // extern "C"
