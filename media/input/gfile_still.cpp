// The still-image probes of the graphics open, through the image kit: BMP,
// PCX, TGA and GIF before the movie loop, TIFF and JPEG inside it, PNG
// after it. Each reads only the file's header; the kit's loader for the
// kind is kept for the frame fetch. The kit's calls run under the guard
// (the movie loop guards TIFF and JPEG itself).
#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/gfile_guard.h"
#include "media/input/gfile_internal.h"
#include "media/input/gfile_probe.h"
#include "util/zel_text.h"

namespace {

// Recognises still images by their headers and sets the handle up as a one-frame input. Each probe
// builds the file name, has the image kit fill an ImageFileInfo, checks it against the kind's
// limits and passes it to AcceptStill, which stores the loaders for the later fetch. A refusal
// leaves the handle to the next probe. The public probes call ZELVICInit before anything else, and
// this flag keeps the kit's start to one run.
bool gKitReady = false;
constexpr uint64_t kJpegSizeLimit = 3500000;

using InfoRoutine = int (*)(const char* name, ImageFileInfo* info);

// The kit's information call on the name with the kind's extension.
bool ReadInfo(const GFileProbe& p, const char* extension, InfoRoutine info, char* name, ImageFileInfo* out) {
  // Fields that an information routine does not fill then read as zero, so the checks in the
  // probes never see leftover stack data.
  std::memset(out, 0, sizeof *out);
  return GFileProbeName(p.name, extension, name) && info(name, out) == kImageOk;
}

// A side equal to kGFileMaxSide still passes. Zero passes too, which is why NonzeroSides is a
// separate test.
bool WithinSides(const ImageFileInfo& info) {
  return int32_t(info.width) <= int32_t(kGFileMaxSide) && int32_t(info.height) <= int32_t(kGFileMaxSide);
}
bool NonzeroSides(const ImageFileInfo& info) { return info.width > 0 && info.height > 0; }

// Declines before the handle is touched, so a refused picture leaves nothing behind for the next
// probe.
GFileProbeResult AcceptStill(GFileProbe& p, const char* name, uint32_t kind, const char* kindText,
                             const ImageFileInfo& info, ImageLoadRoutine loader, ImageAlphaLoadRoutine alphaLoader) {
  // A zero side is nothing the fetch can deliver.
  if (!NonzeroSides(info)) return GFileProbeResult::Declined;
  // With an alpha loader the depth is 24 whatever loadBits says. Otherwise it is rounded up to 8
  // or 24: 4 bits give 8, 16 bits give 24.
  const uint32_t depth = alphaLoader ? 24 : info.loadBits <= 8 ? 8 : 24;
  // A still counts as one frame at a rate of 15/1.
  GFileAccept(p, kind, kindText, info.width, info.height, 1, 15, 1, depth);
  p.h->stillLoader = loader;
  p.h->stillAlphaLoader = alphaLoader;
  p.h->hasAlpha = alphaLoader ? 1 : 0;
  // Copies the full size, not just the text, so name must point to a buffer of kZELFileNameSize
  // bytes, as in each probe here.
  std::memcpy(p.opened, name, kZELFileNameSize);
  return GFileProbeResult::Accepted;
}

GFileProbeResult Bmp(GFileProbe& p) {
  char name[kZELFileNameSize];
  ImageFileInfo info;
  if (!ReadInfo(p, ".bmp", ImageBmpInfo, name, &info) || !WithinSides(info)) return GFileProbeResult::Declined;
  return AcceptStill(p, name, kGFileBmp, "BMP still image", info, ImageBmpLoad, nullptr);
}

GFileProbeResult Pcx(GFileProbe& p) {
  char name[kZELFileNameSize];
  ImageFileInfo info;
  if (!ReadInfo(p, ".pcx", ImagePcxInfo, name, &info) || !WithinSides(info)) return GFileProbeResult::Declined;
  return AcceptStill(p, name, kGFilePcx, "PCX still image", info, ImagePcxLoad, nullptr);
}

GFileProbeResult Tga(GFileProbe& p) {
  char name[kZELFileNameSize];
  ImageFileInfo info;
  if (!ReadInfo(p, ".tga", ImageTgaInfo, name, &info) || !NonzeroSides(info) || !WithinSides(info) ||
      info.bitsPerPixel > 32)
    return GFileProbeResult::Declined;
  // Alpha needs both a 24-bit load and 8 attribute bits; a file with 24-bit colour and 0 attribute
  // bits gets the plain loader only.
  const bool alpha = info.loadBits == 24 && info.tgaAttributeBits == 8;
  return AcceptStill(p, name, kGFileTga, "TGA still image", info, ImageTgaLoad,
                     alpha ? ImageTgaLoadWithAlpha : nullptr);
}

// Exactly one image is required, so a count of 0 declines just as 2 does.
GFileProbeResult Gif(GFileProbe& p) {
  char name[kZELFileNameSize];
  ImageFileInfo info;
  // An animation is no still image: the movie readers may take it.
  if (!ReadInfo(p, ".gif", ImageGifInfo, name, &info) || info.gifImageCount != 1 || !WithinSides(info))
    return GFileProbeResult::Declined;
  return AcceptStill(p, name, kGFileGif, "GIF still image", info, ImageGifLoad, nullptr);
}

// The step is traced before the guard is entered. A probe that declines and a guard that answers
// false both come out as Declined, so the chain goes on.
GFileProbeResult Guarded(const char* step, GFileProbeResult (*probe)(GFileProbe&), GFileProbe& p) {
  GFileTrace(step);
  return GFileGuarded([&] { return probe(p) == GFileProbeResult::Accepted; }) ? GFileProbeResult::Accepted
                                                                               : GFileProbeResult::Declined;
}

// No alpha loader is passed, so AcceptStill sets hasAlpha to 0 and takes the depth from loadBits.
GFileProbeResult PngProbe(GFileProbe& p) {
  char name[kZELFileNameSize];
  ImageFileInfo info;
  if (!ReadInfo(p, ".png", ImagePngInfo, name, &info) || !WithinSides(info)) return GFileProbeResult::Declined;
  return AcceptStill(p, name, kGFilePng, "PNG still image", info, ImagePngLoad, nullptr);
}

}  // namespace

// The first call gives back ImageKitInit's own result, later calls give 1. The probes do not look
// at it.
extern "C" int32_t ZEL_STDCALL ZELVICInit() {
  if (gKitReady) return 1;
  gKitReady = true;
  return ImageKitInit();
}

GFileProbeResult GFileProbeStills(GFileProbe& p) {
  ZELVICInit();
  const struct {
    const char* step;
    GFileProbeResult (*probe)(GFileProbe&);
  } stills[] = {{"BMP", Bmp}, {"PCX", Pcx}, {"TGA", Tga}, {"GIF", Gif}};
  // The table's order is the probe order, and the first acceptance ends the search.
  for (const auto& s : stills)
    if (Guarded(s.step, s.probe, p) == GFileProbeResult::Accepted) return GFileProbeResult::Accepted;
  return GFileProbeResult::Declined;
}

GFileProbeResult GFileProbeTiff(GFileProbe& p) {
  ZELVICInit();
  char name[kZELFileNameSize];
  ImageFileInfo info;
  // Samples of 2 to 15 bits are taken: 8 passes, while 1 and 16 decline.
  if (!ReadInfo(p, ".tif", ImageTiffInfo, name, &info) || info.tiffBitsPerSample < 2 || info.tiffBitsPerSample > 15)
    return GFileProbeResult::Declined;
  // Alpha is assumed for RGB (photometric 2) with a fourth sample, or greyscale (0 or 1) with a
  // second one. Three RGB samples get the plain loader.
  const bool alpha = (info.tiffSamplesPerPixel == 4 && info.tiffPhotometric == 2) ||
                     (info.tiffSamplesPerPixel == 2 && info.tiffPhotometric <= 1);
  if (!WithinSides(info)) return GFileProbeResult::Declined;
  return AcceptStill(p, name, kGFileTiff, "TIF still image", info, ImageTiffLoad,
                     alpha ? ImageTiffLoadWithAlpha : nullptr);
}

GFileProbeResult GFileProbeJpeg(GFileProbe& p) {
  ZELVICInit();
  if (GFileHasExtension(p.name, ".mov") || GFileHasExtension(p.name, ".qt")) return GFileProbeResult::Declined;
  char name[kZELFileNameSize];
  ImageFileInfo info;
  // The size test must come after ReadInfo, which writes name. A file of 3499999 bytes passes, one
  // of 3500000 declines.
  if (!ReadInfo(p, ".jpg", ImageJpegInfo, name, &info) || !info.jpegHasFrame || !NonzeroSides(info) ||
      !WithinSides(info) || zelfilesize(name) >= kJpegSizeLimit)
    return GFileProbeResult::Declined;
  // AcceptStill derives the depth from loadBits, so it is set from the component count here: 1
  // gives 8 bits, 3 gives 24.
  info.loadBits = info.jpegComponents == 1 ? 8 : 24;
  return AcceptStill(p, name, kGFileJpeg, "JPEG still image", info, ImageJpegLoad, nullptr);
}

GFileProbeResult GFileProbePng(GFileProbe& p) {
  ZELVICInit();
  return Guarded("PNG", PngProbe, p);
}

// An image is freed when either its pixels or its header is set, so a still that was never loaded
// is skipped.
void GFileReleaseStill(GFileHandle* h) {
  if (h->image.pixels || h->image.header) freeimage(&h->image);
  if (h->alphaImage.pixels || h->alphaImage.header) freeimage(&h->alphaImage);
  MemFreeAligned(h->mergedImage);
  h->mergedImage = nullptr;
}
