// Numbered still images: each frame is converted into the handle's image
// and written by the kit under a temporary name; the close puts every
// temporary file in its target's place, all of them or none: when a write
// or a replace failed the targets stay as they were and the temporary files
// are removed.
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <vector>

#include "media/output/ogfile_internal.h"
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

int WriteStill(const OGFileHandle* h, const char* name) {
  const ImageDescriptor* image = &h->image;
  switch (h->kind) {
    case kOGFileBmp: return ImageBmpSave(name, image, 0);
    case kOGFileJpg: return ImageJpegSave(name, image, h->jpegQuality);
    case kOGFileTga: return ImageTgaSave(name, image, 1);
    case kOGFileTif: return ImageTiffSave(name, image, 1);
    case kOGFilePcx: return ImagePcxSave(name, image);
    case kOGFileGif: return ImageGifSave(name, image);
    case kOGFilePng: return ImagePngSave(name, image, 0);
    default: return kImageErrArgument;
  }
}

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

bool OGFileStillCreate(OGFileHandle* h) {
  if (allocimage(&h->image, int32_t(h->width), int32_t(h->height), int32_t(h->outputBits)) != kImageOk) {
    OGFileMessage(h, "Out of memory.", GFileMessage::Error);
    return false;
  }
  h->still = &h->image;
  h->stillPitch = -int32_t(h->image.pitch);
  h->stillTop = ImageRowFromTop(&h->image, 0);
  return true;
}

void OGFileStillPut(OGFileHandle* h, const void* pixels, const uint8_t* palette) {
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
  if (WriteStill(h, temporary) != kImageOk) h->error = 1;
  h->bytesWritten += zelfilesize(temporary);
  if (number == 0) {
    JoinCut(h->firstStill, sizeof h->firstStill, {BareName(name)});
    JoinCut(h->description, sizeof h->description, {h->firstStill});
  } else {
    JoinCut(h->description, sizeof h->description, {h->firstStill, " to ", BareName(name)});
  }
}

namespace {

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

}  // namespace

uint64_t OGFileStillClose(OGFileHandle* h) {
  freeimage(&h->image);
  h->still = nullptr;
  const uint32_t names = NamesWritten(h);
  const bool complete = h->error == 0 && ReplaceSeries(h, names);
  if (!complete) RemoveTemporaries(h, names);
  return complete ? h->bytesWritten : 0;
}
