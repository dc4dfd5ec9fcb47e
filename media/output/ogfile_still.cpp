// Numbered still images (BMP, JPEG, TGA, TIFF, PCX, GIF, PNG): one writer
// record a kind, differing in the depth rules and the kit's save. Each frame
// is converted into the handle's image and written by the kit under a
// temporary name; the close puts every temporary file in its target's place,
// all of them or none: when a write or a replace failed the targets stay as
// they were and the temporary files are removed.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "media/output/ogfile_writer.h"
#include "util/zel_text.h"

namespace {

// Writes the pieces one after the other into out, cut to its size: these
// names are for the description line, where a cut name still reads.
void JoinCut(char* out, size_t size, std::initializer_list<const char*> pieces) {
  size_t used = 0;
  for (const char* piece : pieces)
    for (; *piece != 0 && used + 1 < size; ++piece) out[used++] = *piece;
  out[used] = 0;
}

// The name without its folder.
const char* BareName(const char* path) {
  const char* bare = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\' || *c == ':') bare = c + 1;
  return bare;
}

// Each kind's save through the kit, at the options the output uses.
using StillSave = int (*)(const OGFileHandle* h, const char* name);
int SaveBmp(const OGFileHandle* h, const char* name) { return ImageBmpSave(name, &h->image, 0); }
int SaveJpg(const OGFileHandle* h, const char* name) { return ImageJpegSave(name, &h->image, h->jpegQuality); }
int SaveTga(const OGFileHandle* h, const char* name) { return ImageTgaSave(name, &h->image, 1); }
int SaveTif(const OGFileHandle* h, const char* name) { return ImageTiffSave(name, &h->image, 1); }
int SavePcx(const OGFileHandle* h, const char* name) { return ImagePcxSave(name, &h->image); }
int SaveGif(const OGFileHandle* h, const char* name) { return ImageGifSave(name, &h->image); }
int SavePng(const OGFileHandle* h, const char* name) { return ImagePngSave(name, &h->image, 0); }

// The distinct names written: one when the names carry no number.
uint32_t NamesWritten(const OGFileHandle* h) {
  return h->digits == 0 && h->framesWritten > 0 ? 1 : h->framesWritten;
}

}  // namespace

void OGFileConvertRows(const OGFileHandle* h, const void* pixels, const uint8_t* palette, uint8_t* top,
                       int32_t pitch, uint32_t bits) {
  for (uint32_t y = 0; y < h->height; ++y) {
    uint8_t* out = top + int64_t(y) * pitch;
    if (h->trueColour) {
      const uint32_t* in = static_cast<const uint32_t*>(pixels) + size_t(y) * h->sourcePitch;
      for (uint32_t x = 0; x < h->width; ++x, out += 3) {
        out[0] = uint8_t(in[x]);
        out[1] = uint8_t(in[x] >> 8);
        out[2] = uint8_t(in[x] >> 16);
      }
      continue;
    }
    const uint8_t* in = static_cast<const uint8_t*>(pixels) + size_t(y) * h->sourcePitch;
    if (bits == 8) {
      std::memcpy(out, in, h->width);
    } else {
      // Palette indices through the palette (a missing palette: grey).
      for (uint32_t x = 0; x < h->width; ++x, out += 3) {
        const uint8_t* rgb = palette ? palette + 3 * in[x] : nullptr;
        out[0] = rgb ? rgb[2] : in[x];
        out[1] = rgb ? rgb[1] : in[x];
        out[2] = rgb ? rgb[0] : in[x];
      }
    }
  }
}

namespace {

bool StillCreate(OGFileHandle* h, void*) {
  if (allocimage(&h->image, int32_t(h->width), int32_t(h->height), int32_t(h->outputBits)) != kImageOk) {
    OGFileMessage(h, "Out of memory.", GFileMessage::Error);
    return false;
  }
  h->still = &h->image;
  h->stillPitch = -int32_t(h->image.pitch);
  h->stillTop = ImageRowFromTop(&h->image, 0);
  return true;
}

void StillPut(OGFileHandle* h, const void* pixels, const uint8_t* palette, StillSave save) {
  char name[kZELFileNameSize], temporary[kZELFileNameSize];
  const uint32_t number = h->framesWritten++;
  // Once a still failed the series cannot be completed: nothing more is
  // written.
  if (h->error) return;
  if (!OGFileStillName(h, number, name) || !OGFileTempName(name, temporary)) {
    h->error = 1;
    return;
  }
  OGFileConvertRows(h, pixels, palette, h->stillTop, h->stillPitch, h->outputBits);
  if (h->outputBits == 8 && palette) {
    for (uint32_t i = 0; i < 256; ++i) {
      h->image.palette[i].blue = palette[3 * i + 2];
      h->image.palette[i].green = palette[3 * i + 1];
      h->image.palette[i].red = palette[3 * i];
    }
    h->image.colourCount = 256;
  }
  h->image.flags = 0;
  ZELVICInit();
  if (save(h, temporary) != kImageOk) h->error = 1;
  h->bytesWritten += zelfilesize(temporary);
  if (number == 0) {
    JoinCut(h->firstStill, sizeof h->firstStill, {BareName(name)});
    JoinCut(h->description, sizeof h->description, {h->firstStill});
  } else {
    JoinCut(h->description, sizeof h->description, {h->firstStill, " to ", BareName(name)});
  }
}

// The names of a member of a series: its target, its temporary file and the
// name its old file is kept under while the series is replaced.
struct MemberNames {
  char target[kZELFileNameSize], temporary[kZELFileNameSize], keep[kZELFileNameSize];
};
bool NamesOf(const OGFileHandle* h, uint32_t number, MemberNames* n) {
  return OGFileStillName(h, number, n->target) && OGFileTempName(n->target, n->temporary) &&
         OGFileKeepName(n->target, n->keep);
}

// Puts every written member in its target's place, or none. With more than
// one member each old target is first kept under a second name; a target
// that cannot be kept (a folder in its place) fails the series before
// anything changed, and when a replace fails the members replaced before it
// get their old files back (or, where there was none, are removed).
bool ReplaceSeries(const OGFileHandle* h, uint32_t names) {
  MemberNames n;
  std::vector<uint8_t> kept(names, 0);
  bool complete = true;
  for (uint32_t i = 0; i < names && names > 1 && complete; ++i) {
    const int keep = NamesOf(h, i, &n) ? PlatFileKeep(n.target, n.keep) : 2;
    kept[i] = keep == 0;
    complete = keep == 0 || keep == 1;  // kept, or there was no old file
  }
  uint32_t replaced = 0;
  while (complete && replaced < names) {
    complete = NamesOf(h, replaced, &n) && OGFileReplace(n.target, n.temporary);
    if (complete) ++replaced;
  }
  for (uint32_t i = 0; i < names; ++i) {
    if (!kept[i] && complete) continue;
    if (!NamesOf(h, i, &n)) continue;
    if (!complete && i < replaced) {
      // Back to the old file; one that cannot be moved back stays under
      // its kept name rather than be lost.
      if (kept[i]) PlatFileReplace(n.keep, n.target);
      else ZELFileErase(n.target);
    } else if (kept[i]) {
      ZELFileErase(n.keep);
    }
  }
  return complete;
}

void RemoveTemporaries(const OGFileHandle* h, uint32_t names) {
  MemberNames n;
  for (uint32_t i = 0; i < names; ++i)
    if (NamesOf(h, i, &n)) ZELFileErase(n.temporary);
}

uint64_t StillClose(OGFileHandle* h) {
  freeimage(&h->image);
  h->still = nullptr;
  const uint32_t names = NamesWritten(h);
  const bool complete = h->error == 0 && ReplaceSeries(h, names);
  if (!complete) RemoveTemporaries(h, names);
  return complete ? h->bytesWritten : 0;
}

// The kit writes JPEG at the quality the user set.
bool JpgCreate(OGFileHandle* h, void* parent) {
  const int32_t level = PlatProfileGetInt("ZEL Video Tools", "JPEGLevel", 100);
  h->jpegQuality = level < 1 ? 1 : level > 100 ? 100 : level;
  return StillCreate(h, parent);
}

bool FirstStillName(const OGFileHandle* h, char* out) { return OGFileStillName(h, 0, out); }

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

// A series is looked for in its folder, whatever its frame count.
void RemoveSeriesLeftovers(const OGFileHandle* h) {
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

template <StillSave save>
void PutAs(OGFileHandle* h, const void* pixels, const uint8_t* palette) {
  StillPut(h, pixels, palette, save);
}

// A still kind's record: its kind, depth rules, create and save.
constexpr OGFileWriter StillWriter(uint32_t kind, bool palettisedOnly, uint32_t fixedBits,
                                   bool (*create)(OGFileHandle*, void*),
                                   void (*put)(OGFileHandle*, const void*, const uint8_t*)) {
  return {
      .kind = kind,
      .palettisedOnly = palettisedOnly,
      .fixedBits = fixedBits,
      .numbered = true,
      .createFailed = "Error creating the output file.",
      .firstTarget = &FirstStillName,
      .removeLeftovers = &RemoveSeriesLeftovers,
      .create = create,
      .put = put,
      .soundDue = nullptr,
      .putSound = nullptr,
      .close = &StillClose,
  };
}

}  // namespace

const OGFileWriter kOGFileBmpWriter = StillWriter(kOGFileBmp, false, 0, &StillCreate, &PutAs<SaveBmp>);
const OGFileWriter kOGFileJpgWriter = StillWriter(kOGFileJpg, false, 0, &JpgCreate, &PutAs<SaveJpg>);
// TGA is always written in 24 bits, 8-bit frames through their palette.
const OGFileWriter kOGFileTgaWriter = StillWriter(kOGFileTga, false, 24, &StillCreate, &PutAs<SaveTga>);
const OGFileWriter kOGFileTifWriter = StillWriter(kOGFileTif, false, 0, &StillCreate, &PutAs<SaveTif>);
const OGFileWriter kOGFilePcxWriter = StillWriter(kOGFilePcx, true, 0, &StillCreate, &PutAs<SavePcx>);
const OGFileWriter kOGFileGifWriter = StillWriter(kOGFileGif, true, 0, &StillCreate, &PutAs<SaveGif>);
const OGFileWriter kOGFilePngWriter = StillWriter(kOGFilePng, false, 0, &StillCreate, &PutAs<SavePng>);
