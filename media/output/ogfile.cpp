// The output handle: the writer from the name's extension (the one table of
// kinds), the names and temporary files every writer shares, the overwrite
// question, and the exports that hand each call to the handle's writer.
#include "media/output/ogfile.h"

#include <cstdio>
#include <cstring>

#include "base/int_helpers.h"
#include "base/vexo_memory.h"
#include "media/output/ogfile_writer.h"
#include "util/zel_text.h"

namespace {

constexpr char kUnsupported[] = "Unsupported output file type or color depth.";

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

void FreeHandle(OGFileHandle* h) {
  if (h->packedFrame) MemFreeAligned(h->packedFrame);
  std::memset(h, 0, sizeof *h);
  MemFreeAligned(h);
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

const OGFileWriter* OGFileWriterFor(const char* extension, uint32_t bits, uint32_t* outputBits) {
  const bool palettised = bits == 8;
  for (const OGFileExtension& entry : kOGFileExtensions) {
    if (std::strcmp(extension, entry.extension) != 0) continue;
    const OGFileWriter* writer = entry.writer;
    if (writer->palettisedOnly && !palettised) return nullptr;
    *outputBits = writer->fixedBits ? writer->fixedBits : palettised ? 8 : 24;
    return writer;
  }
  return nullptr;
}

const OGFileWriter& OGFileWriterOf(const OGFileHandle* h) {
  for (const OGFileExtension& entry : kOGFileExtensions)
    if (entry.writer->kind == h->kind) return *entry.writer;
  return *kOGFileExtensions[0].writer;  // not met: every handle's kind came from the table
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
  const OGFileWriter* writer = OGFileWriterFor(extension, h->trueColour ? 24 : 8, &h->outputBits);
  if (!writer) {
    if (!(flags & OGFileFlags::DialogShell)) OGFileMessage(h, kUnsupported, GFileMessage::Error);
    FreeHandle(h);
    return nullptr;
  }
  h->kind = writer->kind;
  // Every name must fit the handle's fields and the file layer with its
  // temporary suffix; sizes beyond what any reader takes are refused.
  if (std::strlen(name) >= kOGFileNameBytes || width == 0 || height == 0 || width > kGFileMaxSide ||
      height > kGFileMaxSide) {
    OGFileMessage(h, writer->createFailed, GFileMessage::Error);
    FreeHandle(h);
    return nullptr;
  }
  std::snprintf(h->name, sizeof h->name, "%s", name);
  if (writer->numbered) {
    h->digits = OGFileNumberDigits(frameCount);
    h->stemLength = StemLength(h->name, extension);
  }

  if (!(flags & OGFileFlags::Overwrite)) {
    char target[kZELFileNameSize];
    if (!writer->firstTarget(h, target) || !overwrite(target, (flags & OGFileFlags::DialogShell) ? 1 : 0)) {
      OGFileMessage(h, "", GFileMessage::Stopped);
      FreeHandle(h);
      return nullptr;
    }
  }
  // A write of the same output that was stopped half way leaves its
  // temporary files behind; this one removes them.
  writer->removeLeftovers(h);

  if (!writer->create(h, parent)) {
    FreeHandle(h);
    return nullptr;
  }
  return h;
}

void ZEL_STDCALL OGFilePut(OGFileHandle* h, const void* pixels, const uint8_t* palette) {
  if (!h || !pixels) return;
  OGFileWriterOf(h).put(h, pixels, palette);
}

uint32_t ZEL_STDCALL OGFilePutSoundAmount(OGFileHandle* h, uint32_t rate, uint32_t bits, uint32_t channels) {
  if (!h) return 0;
  const OGFileWriter& writer = OGFileWriterOf(h);
  return writer.soundDue ? writer.soundDue(h, rate, bits, channels) : 0;
}

int32_t ZEL_STDCALL OGFilePutSound(OGFileHandle* h, const void* pcm, uint32_t bytes) {
  if (!h) return 0;
  const OGFileWriter& writer = OGFileWriterOf(h);
  return writer.putSound ? writer.putSound(h, pcm, bytes) : 0;
}

uint64_t ZEL_STDCALL OGFileClose(OGFileHandle* h) {
  if (!h) return 0;
  const uint64_t size = OGFileWriterOf(h).close(h);
  FreeHandle(h);
  return size;
}

}  // extern "C"
