// Numbered still images: each frame is converted into the handle's image
// and written by the kit under a temporary name; the close puts every
// temporary file in its target's place, or removes them all when a write
// failed.
#include <cstdio>
#include <cstring>

#include "zelutil/core/zel_text.h"
#include "zelutil/media/ogfile_internal.h"

namespace {

// The name without its folder.
const char* BareName(const char* path) {
  // A colon ends a folder part too, so "C:a.bmp" gives "a.bmp". The result points into path and
  // lives only as long as it does.
  const char* bare = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\' || *c == ':') bare = c + 1;
  return bare;
}

// The format comes from h->kind, because the name passed in ends in ".tmp" and says nothing about
// it.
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
  // Without digits, five frames share one name and give 1; with digits they give 5. No frames give
  // 0 either way.
  return h->digits == 0 && h->framesWritten > 0 ? 1 : h->framesWritten;
}

}  // namespace

// top is the first visible row. The pitch is in bytes and may be negative, which is how a top-down
// source fills a bottom-up image.
void OGFileConvertRows(const OGFileHandle* h, const void* pixels, const uint8_t* palette, uint8_t* top,
                       int32_t pitch, uint32_t bits) {
  for (uint32_t y = 0; y < h->height; ++y) {
    uint8_t* out = top + int64_t(y) * pitch;
    if (h->trueColour) {
      // sourcePitch counts pixels here, since the pointer steps by 32-bit values; for 8-bit
      // sources below it counts bytes.
      const uint32_t* in = static_cast<const uint32_t*>(pixels) + size_t(y) * h->sourcePitch;
      for (uint32_t x = 0; x < h->width; ++x, out += 3) {
        // The lowest byte is blue: 0x00112233 is stored as 0x33, 0x22, 0x11, and the top byte is
        // dropped.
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
        // The palette holds red, green, blue triples, so index 5 reads bytes 15 to 17 and writes
        // them in reverse order.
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
  // The bottom row comes first in memory, so each step down the picture goes back by one pitch
  // from the top row.
  h->stillPitch = -int32_t(h->image.pitch);
  h->stillTop = ImageRowFromTop(&h->image, 0);
  return true;
}

void OGFileStillPut(OGFileHandle* h, const void* pixels, const uint8_t* palette) {
  char name[kZELFileNameSize], temporary[kZELFileNameSize];
  // Counted before the error check, so the close also visits the name of a frame that failed and
  // erases its temporary file.
  const uint32_t number = h->framesWritten++;
  // Once a still failed the series cannot be completed: nothing more is
  // written.
  if (h->error) return;
  if (!OGFileStillName(h, number, name) || !OGFileTempName(name, temporary)) {
    h->error = 1;
    return;
  }
  OGFileConvertRows(h, pixels, palette, h->stillTop, h->stillPitch, h->outputBits);
  // Without a palette the image keeps the entries it already has.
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
    std::snprintf(h->firstStill, sizeof h->firstStill, "%s", BareName(name));
    std::snprintf(h->description, sizeof h->description, "%s", h->firstStill);
  } else {
    std::snprintf(h->description, sizeof h->description, "%s to %s", h->firstStill, BareName(name));
  }
}

uint64_t OGFileStillClose(OGFileHandle* h) {
  freeimage(&h->image);
  h->still = nullptr;
  bool complete = h->error == 0;
  const uint32_t names = NamesWritten(h);
  char name[kZELFileNameSize], temporary[kZELFileNameSize];
  for (uint32_t i = 0; i < names; ++i) {
    if (!OGFileStillName(h, i, name) || !OGFileTempName(name, temporary)) continue;
    // The first failed replacement clears complete, so that temporary file and all later ones are
    // erased. If the second of three fails, the first target stays replaced and the call returns
    // 0.
    if (complete) complete = OGFileReplace(name, temporary);
    if (!complete) ZELFileErase(temporary);
  }
  return complete ? h->bytesWritten : 0;
}
