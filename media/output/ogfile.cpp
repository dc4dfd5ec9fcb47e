// The output handle: the kind and depth from the name, the overwrite
// question, the FLC output, and the dispatch to the still and AVI outputs.
#include "media/output/ogfile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/vexo_memory.h"
#include "include/zelutil/flic.h"
#include "media/output/ogfile_internal.h"
#include "util/zel_text.h"

namespace {

constexpr char kUnsupported[] = "Unsupported output file type or color depth.";
constexpr char kFlicFailed[] = "Error creating the output flic.";
constexpr char kSettingsSection[] = "ZEL Video Tools";

// The extension of the name in upper case, with its dot ("" without one).
void UpperExtension(const char* name, char* out) {
  char path[kZelTextSize];
  std::snprintf(path, sizeof path, "%s", name);
  GetFilePieces(path, 0, 0, 0, 1);
  for (char* c = path; *c; ++c) *c = AsciiUpper(*c);
  std::snprintf(out, kZelTextSize, "%s", path);
}

// Where the extension starts in the name as given: the last dot whose rest
// equals the extension, compared without regard to case.
uint32_t StemLength(const char* name, const char* extension) {
  const size_t length = std::strlen(name);
  if (extension[0] == 0) return uint32_t(length);
  for (size_t i = length; i > 0; --i) {
    if (name[i - 1] == '.' && CompareNoCase(name + i - 1, extension) == 0) return uint32_t(i - 1);
  }
  return uint32_t(length);
}

bool FlicCreate(OGFileHandle* h) {
  const uint32_t paddedWidth = (h->width + 3) & ~3u;
  const uint64_t period = MulDivU64(100000, h->rateDen, h->rateNum);
  if (h->rateNum == 0 || h->rateDen == 0 || period > 0x7FFFFFFF) {
    OGFileMessage(h, kFlicFailed, GFileMessage::Error);
    return false;
  }
  if (h->sourcePitch != paddedWidth) {
    // The writer takes rows at its own width: frames at other pitches are
    // repacked, their padding columns left zero.
    h->packedFrame = static_cast<uint8_t*>(MemAllocAligned(paddedWidth * h->height));
    if (!h->packedFrame) {
      OGFileMessage(h, "Out of memory.", GFileMessage::Error);
      return false;
    }
    std::memset(h->packedFrame, 0, size_t(paddedWidth) * h->height);
  }
  h->flic = ZELOFlicCreate(h->name, paddedWidth, h->height, -int32_t(period));
  if (!h->flic) {
    OGFileMessage(h, kFlicFailed, GFileMessage::Error);
    return false;
  }
  std::snprintf(h->description, sizeof h->description, "%s", h->name);
  return true;
}

void FlicPut(OGFileHandle* h, const void* pixels, const uint8_t* palette) {
  const uint8_t* frame = static_cast<const uint8_t*>(pixels);
  if (h->packedFrame) {
    const uint32_t paddedWidth = (h->width + 3) & ~3u;
    for (uint32_t y = 0; y < h->height; ++y)
      std::memcpy(h->packedFrame + size_t(y) * paddedWidth, frame + size_t(y) * h->sourcePitch, h->width);
    frame = h->packedFrame;
  }
  if (ZELOFlicPutNext(h->flic, frame, palette) == 0) h->error = 1;
  h->bytesWritten = ZELFileGetPos(h->flic->file);
  ++h->framesWritten;
}

void FreeHandle(OGFileHandle* h) {
  if (h->packedFrame) MemFreeAligned(h->packedFrame);
  std::memset(h, 0, sizeof *h);
  MemFreeAligned(h);
}

// The name whose existence the overwrite question is about.
bool FirstTarget(const OGFileHandle* h, char* out) {
  if (h->kind < kOGFileStillLimit && h->kind != kOGFileFlc) return OGFileStillName(h, 0, out);
  const bool flcNamed = h->kind == kOGFileFlc && !HasExtension(h->name);
  const int n = std::snprintf(out, kZELFileNameSize, "%s%s", h->name, flcNamed ? ".flc" : "");
  return n > 0 && uint32_t(n) < kZELFileNameSize;
}

// The characters of a name up to and with its last folder separator.
size_t FolderLength(const char* name) {
  size_t length = 0;
  for (size_t i = 0; name[i]; ++i)
    if (name[i] == '/' || name[i] == '\\' || name[i] == ':') length = i + 1;
  return length;
}

// The temporary files of a series' members in its folder: the stem, a
// number of at least the series' digits (none for a single frame), the
// rest of the name, then ".tmp" or ".old.tmp".
struct SeriesLeftovers {
  std::string stem, rest;
  uint32_t digits;
  std::vector<std::string> found;
};
void SeeSeriesLeftover(void* context, const char* name) {
  auto* search = static_cast<SeriesLeftovers*>(context);
  std::string_view n(name);
  if (!n.starts_with(search->stem)) return;
  n.remove_prefix(search->stem.size());
  size_t digits = 0;
  while (digits < n.size() && n[digits] >= '0' && n[digits] <= '9') ++digits;
  if (search->digits == 0 ? digits != 0 : digits < search->digits) return;
  n.remove_prefix(digits);
  if (!n.starts_with(search->rest)) return;
  n.remove_prefix(search->rest.size());
  if (n == ".tmp" || n == ".old.tmp") search->found.emplace_back(name);
}

// A write of the same output that was stopped half way leaves its
// temporary files behind; the next write of it removes them. A series is
// looked for in its folder, whatever its frame count.
void RemoveLeftovers(const OGFileHandle* h) {
  char target[kZELFileNameSize];
  if (h->kind == kOGFileFlc || h->kind == kOGFileAvi) {
    if (FirstTarget(h, target)) OGFileRemoveLeftovers(target);
    // The AVI compressor choice's scratch file.
    const int n = std::snprintf(target, sizeof target, "%s.opt", h->name);
    if (h->kind == kOGFileAvi && n > 0 && uint32_t(n) < sizeof target) OGFileRemoveLeftovers(target);
    return;
  }
  const size_t folderLength = FolderLength(h->name);
  if (folderLength > h->stemLength) return;
  SeriesLeftovers search;
  search.stem.assign(h->name + folderLength, h->name + h->stemLength);
  search.rest = h->name + h->stemLength;
  search.digits = h->digits;
  const std::string folder(h->name, folderLength);
  if (!PlatFolderNames(folder.c_str(), &SeeSeriesLeftover, &search)) return;
  for (const std::string& name : search.found) ZELFileErase((folder + name).c_str());
}

}  // namespace

void OGFileMessage(const OGFileHandle* h, const char* text, int32_t kind) {
  if (h && h->callback) h->callback(text, kind);
}

bool OGFileTempName(const char* target, char* out) {
  const int n = std::snprintf(out, kZELFileNameSize, "%s.tmp", target);
  return n > 0 && uint32_t(n) < kZELFileNameSize;
}

bool OGFileKeepName(const char* target, char* out) {
  const int n = std::snprintf(out, kZELFileNameSize, "%s.old.tmp", target);
  return n > 0 && uint32_t(n) < kZELFileNameSize;
}

void OGFileRemoveLeftovers(const char* target) {
  char name[kZELFileNameSize];
  if (OGFileTempName(target, name)) ZELFileErase(name);
  if (OGFileKeepName(target, name)) ZELFileErase(name);
}

bool OGFileReplace(const char* target, const char* temporary) {
  return PlatFileReplace(temporary, target) == 0;
}

bool OGFileKindFor(const char* extension, uint32_t bits, uint32_t* kind, uint32_t* outputBits) {
  const bool palettised = bits == 8;
  *outputBits = palettised ? 8 : 24;
  struct Rule {
    const char* extension;
    uint32_t kind;
    bool palettisedOnly;
  };
  static const Rule rules[] = {
      {".AVI", kOGFileAvi, false}, {".BMP", kOGFileBmp, false}, {".JPG", kOGFileJpg, false},
      {".PNG", kOGFilePng, false}, {".TGA", kOGFileTga, false}, {".TIF", kOGFileTif, false},
      {".PCX", kOGFilePcx, true},  {".GIF", kOGFileGif, true},
  };
  if (palettised && (extension[0] == 0 || std::strcmp(extension, ".FLC") == 0)) {
    *kind = kOGFileFlc;
    return true;
  }
  for (const Rule& rule : rules) {
    if (std::strcmp(extension, rule.extension) != 0) continue;
    if (rule.palettisedOnly && !palettised) return false;
    *kind = rule.kind;
    if (rule.kind == kOGFileTga) *outputBits = 24;  // written from the palette
    return true;
  }
  return false;
}

uint32_t OGFileNumberDigits(uint32_t frameCount) {
  if (frameCount >= 10000) return 5;
  if (frameCount >= 1000) return 4;
  if (frameCount >= 100) return 3;
  if (frameCount >= 10) return 2;
  if (frameCount >= 2) return 1;
  return 0;
}

bool OGFileStillName(const OGFileHandle* h, uint32_t number, char* out) {
  // The number goes in as digits; no other character of the name is
  // taken for anything but itself.
  char digits[16] = "";
  if (h->digits) std::snprintf(digits, sizeof digits, "%0*u", int(h->digits), unsigned(number));
  const int n = std::snprintf(out, kZELFileNameSize, "%.*s%s%s", int(h->stemLength), h->name, digits,
                              h->name + h->stemLength);
  return n > 0 && uint32_t(n) < kZELFileNameSize;
}

extern "C" {

OGFileHandle* ZEL_STDCALL OGFileCreate(void* parent, const char* name, uint32_t frameCount, uint32_t rateNum,
                                       uint32_t rateDen, uint32_t width, uint32_t height, uint32_t sourcePitch,
                                       GFileCallback callback, uint32_t flags, uint32_t paletteMode) {
  if (!name) return nullptr;
  OGFileHandle* h = static_cast<OGFileHandle*>(MemAllocAligned(sizeof(OGFileHandle)));
  if (!h) {
    if (callback) callback("Out of memory.", GFileMessage::Error);
    return nullptr;
  }
  std::memset(h, 0, sizeof *h);
  h->callback = callback;
  h->flags = flags;
  h->trueColour = (paletteMode & GFileFlags::PaletteModeMask) ? 0 : 1;
  h->frameCount = frameCount;
  h->rateNum = rateNum;
  h->rateDen = rateDen;
  h->width = width;
  h->height = height;
  h->sourcePitch = sourcePitch ? sourcePitch : width;

  char extension[kZelTextSize];
  UpperExtension(name, extension);
  if (!OGFileKindFor(extension, h->trueColour ? 24 : 8, &h->kind, &h->outputBits)) {
    if (!(flags & OGFileFlags::DialogShell)) OGFileMessage(h, kUnsupported, GFileMessage::Error);
    FreeHandle(h);
    return nullptr;
  }
  const char* failure = h->kind == kOGFileFlc   ? kFlicFailed
                        : h->kind == kOGFileAvi ? "Error creating the output AVI file."
                                                : "Error creating the output file.";
  // Every name must fit the handle's fields and the file layer with its
  // temporary suffix; sizes beyond what any reader takes are refused.
  if (std::strlen(name) >= kOGFileNameBytes || width == 0 || height == 0 || width > kGFileMaxSide ||
      height > kGFileMaxSide) {
    OGFileMessage(h, failure, GFileMessage::Error);
    FreeHandle(h);
    return nullptr;
  }
  std::snprintf(h->name, sizeof h->name, "%s", name);
  if (h->kind == kOGFileJpg) {
    const int32_t level = PlatProfileGetInt(kSettingsSection, "JPEGLevel", 100);
    h->jpegQuality = level < 1 ? 1 : level > 100 ? 100 : level;
  }
  if (h->kind != kOGFileFlc && h->kind != kOGFileAvi) {
    h->digits = OGFileNumberDigits(frameCount);
    h->stemLength = StemLength(h->name, extension);
  }

  if (!(flags & OGFileFlags::Overwrite)) {
    char target[kZELFileNameSize];
    if (!FirstTarget(h, target) || !overwrite(target, (flags & OGFileFlags::DialogShell) ? 1 : 0)) {
      OGFileMessage(h, "", GFileMessage::Stopped);
      FreeHandle(h);
      return nullptr;
    }
  }
  RemoveLeftovers(h);

  bool made;
  if (h->kind == kOGFileFlc) made = FlicCreate(h);
  else if (h->kind == kOGFileAvi) made = OGFileAviCreate(h, parent);
  else made = OGFileStillCreate(h);
  if (!made) {
    FreeHandle(h);
    return nullptr;
  }
  return h;
}

void ZEL_STDCALL OGFilePut(OGFileHandle* h, const void* pixels, const uint8_t* palette) {
  if (!h || !pixels) return;
  if (h->kind == kOGFileFlc) FlicPut(h, pixels, palette);
  else if (h->kind == kOGFileAvi) OGFileAviPut(h, pixels, palette);
  else OGFileStillPut(h, pixels, palette);
}

uint64_t ZEL_STDCALL OGFileClose(OGFileHandle* h) {
  if (!h) return 0;
  uint64_t size;
  if (h->kind == kOGFileFlc) size = ZELOFlicClose(h->flic);
  else if (h->kind == kOGFileAvi) size = OGFileAviClose(h);
  else size = OGFileStillClose(h);
  FreeHandle(h);
  return size;
}

}  // extern "C"
