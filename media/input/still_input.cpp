// The still-image input through the image kit: BMP, PCX, TGA and GIF
// before the movie loop, TIFF and JPEG inside it, PNG after it. Each probe
// reads only the file's header and keeps the kit's loader of the kind; the
// fetch loads the whole image, with its alpha plane merged in when kept.
// The kit's calls run under the crash guard.
#include "media/input/still_input.h"

#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/gfile_reader.h"
#include "util/zel_text.h"

namespace {

// Raised by the first ZELVICInit call, so the kit is started once however many probes run.
bool gKitReady = false;
// Jpeg declines files of this many bytes or more.
constexpr uint64_t kJpegSizeLimit = 3500000;

using InfoRoutine = int (*)(const char* name, ImageFileInfo* info);

// The kit's information call on the name with the kind's extension.
bool ReadInfo(const GFileProbe& p, const char* extension, InfoRoutine info, char* name, ImageFileInfo* out) {
  // Any probe may be the first to need the kit; later calls return at once.
  ZELVICInit();
  // Fields the kind's routine leaves alone then read as zero in the probes' checks.
  std::memset(out, 0, sizeof *out);
  return GFileProbeName(p.name, extension, name) && info(name, out) == kImageOk;
}

// A side equal to kGFileMaxSide still passes. Zero passes too, so NonzeroSides has to be checked
// separately.
bool WithinSides(const ImageFileInfo& info) {
  return int32_t(info.width) <= int32_t(kGFileMaxSide) && int32_t(info.height) <= int32_t(kGFileMaxSide);
}
bool NonzeroSides(const ImageFileInfo& info) { return info.width > 0 && info.height > 0; }

// The common end of the seven probes. The state is allocated before GFileAccept runs, so running
// out of memory declines the file with nothing yet entered for it. A still counts as one frame at
// a rate of 15/1.
GFileProbeResult Accept(GFileProbe& p, const GFileReader& reader, const char* name, uint32_t kind,
                        const char* kindText, const ImageFileInfo& info, ImageLoadRoutine loader,
                        ImageAlphaLoadRoutine alphaLoader) {
  // A zero side is nothing the fetch can deliver.
  if (!NonzeroSides(info)) return GFileProbeResult::Declined;
  auto* s = GFileNewState<StillInput>();
  if (!s) return GFileProbeResult::Declined;
  // The kit loads 8 or 24 bits: a loadBits of 4 gives 8, and 16 gives 24. With an alpha loader the
  // colour is always 24 bits, since the merge in Read steps through three bytes a pixel.
  const uint32_t depth = alphaLoader ? 24 : info.loadBits <= 8 ? 8 : 24;
  GFileAccept(p, kind, kindText, info.width, info.height, 1, 15, 1, depth);
  s->loader = loader;
  // A null alphaLoader is how Read knows that there is no alpha plane to load; hasAlpha follows
  // the same pointer.
  s->alphaLoader = alphaLoader;
  p.h->hasAlpha = alphaLoader ? 1 : 0;
  std::memcpy(p.opened, name, kZELFileNameSize);
  GFileUseReader(p.h, reader, s);
  return GFileProbeResult::Accepted;
}

GFileProbeResult Bmp(GFileProbe& p) {
  char name[kZELFileNameSize];
  ImageFileInfo info;
  if (!ReadInfo(p, ".bmp", ImageBmpInfo, name, &info) || !WithinSides(info)) return GFileProbeResult::Declined;
  return Accept(p, kGFileBmpReader, name, kGFileBmp, "BMP still image", info, ImageBmpLoad, nullptr);
}

GFileProbeResult Pcx(GFileProbe& p) {
  char name[kZELFileNameSize];
  ImageFileInfo info;
  if (!ReadInfo(p, ".pcx", ImagePcxInfo, name, &info) || !WithinSides(info)) return GFileProbeResult::Declined;
  return Accept(p, kGFilePcxReader, name, kGFilePcx, "PCX still image", info, ImagePcxLoad, nullptr);
}

GFileProbeResult Tga(GFileProbe& p) {
  char name[kZELFileNameSize];
  ImageFileInfo info;
  if (!ReadInfo(p, ".tga", ImageTgaInfo, name, &info) || !NonzeroSides(info) || !WithinSides(info) ||
      info.bitsPerPixel > 32)
    return GFileProbeResult::Declined;
  // Alpha counts only when all 8 attribute bits are there and the colour loads as 24 bits, the
  // layout the merge in Read expects.
  const bool alpha = info.loadBits == 24 && info.tgaAttributeBits == 8;
  return Accept(p, kGFileTgaReader, name, kGFileTga, "TGA still image", info, ImageTgaLoad,
                alpha ? ImageTgaLoadWithAlpha : nullptr);
}

GFileProbeResult Gif(GFileProbe& p) {
  char name[kZELFileNameSize];
  ImageFileInfo info;
  // An animation is no still image: the movie readers may take it.
  if (!ReadInfo(p, ".gif", ImageGifInfo, name, &info) || info.gifImageCount != 1 || !WithinSides(info))
    return GFileProbeResult::Declined;
  return Accept(p, kGFileGifReader, name, kGFileGif, "GIF still image", info, ImageGifLoad, nullptr);
}

GFileProbeResult Tiff(GFileProbe& p) {
  char name[kZELFileNameSize];
  ImageFileInfo info;
  // From 2 to 15 bits a sample are taken, so 8 passes while 1 and 16 are declined.
  if (!ReadInfo(p, ".tif", ImageTiffInfo, name, &info) || info.tiffBitsPerSample < 2 || info.tiffBitsPerSample > 15)
    return GFileProbeResult::Declined;
  // Photometric 2 is RGB, so a fourth sample is taken as alpha; 0 and 1 are greyscale, where a
  // second sample is. Grey with alpha is therefore loaded as 24-bit colour too.
  const bool alpha = (info.tiffSamplesPerPixel == 4 && info.tiffPhotometric == 2) ||
                     (info.tiffSamplesPerPixel == 2 && info.tiffPhotometric <= 1);
  if (!WithinSides(info)) return GFileProbeResult::Declined;
  return Accept(p, kGFileTiffReader, name, kGFileTiff, "TIF still image", info, ImageTiffLoad,
                alpha ? ImageTiffLoadWithAlpha : nullptr);
}

GFileProbeResult Jpeg(GFileProbe& p) {
  // Movies named as such are QuickTime's, whatever their first bytes.
  if (GFileHasExtension(p.name, ".mov") || GFileHasExtension(p.name, ".qt")) return GFileProbeResult::Declined;
  char name[kZELFileNameSize];
  ImageFileInfo info;
  if (!ReadInfo(p, ".jpg", ImageJpegInfo, name, &info) || !info.jpegHasFrame || !NonzeroSides(info) ||
      !WithinSides(info) || zelfilesize(name) >= kJpegSizeLimit)
    return GFileProbeResult::Declined;
  // Accept takes the depth from loadBits, so it is set here from the components: one is grey at 8
  // bits, three or four give 24.
  info.loadBits = info.jpegComponents == 1 ? 8 : 24;
  return Accept(p, kGFileJpegReader, name, kGFileJpeg, "JPEG still image", info, ImageJpegLoad, nullptr);
}

GFileProbeResult Png(GFileProbe& p) {
  char name[kZELFileNameSize];
  ImageFileInfo info;
  if (!ReadInfo(p, ".png", ImagePngInfo, name, &info) || !WithinSides(info)) return GFileProbeResult::Declined;
  // No alpha loader is passed, so a PNG is delivered without its transparency and hasAlpha is 0.
  return Accept(p, kGFilePngReader, name, kGFilePng, "PNG still image", info, ImagePngLoad, nullptr);
}

// The image loaded before: each fetch loads the file again.
void ReleaseImage(StillInput& s) {
  // This also runs before the first load and after a failed allocation, so either record may hold
  // nothing.
  if (s.image.pixels || s.image.header) freeimage(&s.image);
  if (s.alphaImage.pixels || s.alphaImage.header) freeimage(&s.alphaImage);
  MemFreeAligned(s.mergedImage);
  s.mergedImage = nullptr;
}

// The kit's BGRA table as RGB triplets; true when a byte changed.
bool PaletteFromTable(const ImagePaletteEntry* table, uint8_t* palette) {
  bool changed = false;
  for (int i = 0; i < 256; ++i) {
    const uint8_t rgb[3] = {table[i].red, table[i].green, table[i].blue};
    // Only entries that differ are written, so fetching an unchanged picture again reports no
    // palette change.
    if (std::memcmp(palette + 3 * i, rgb, 3) != 0) {
      std::memcpy(palette + 3 * i, rgb, 3);
      changed = true;
    }
  }
  return changed;
}

bool Read(GFileHandle* h, void* state, const GFileFilterValues&) {
  auto& s = *static_cast<StillInput*>(state);
  ReleaseImage(s);
  const uint32_t depth = h->sourceDepth <= 8 ? 8 : 24;
  const bool withAlpha = h->keepAlpha && s.alphaLoader;
  // The kit's image is one column wider than the picture. Rows must be stepped by the kit's pitch,
  // never by the source width.
  const int32_t width = int32_t(h->sourceWidth) + 1, height = int32_t(h->sourceHeight);
  // The alpha plane is allocated only when wanted; if that fails, the colour image already
  // allocated is released below.
  if (allocimage(&s.image, width, height, int32_t(depth)) != kImageOk ||
      (withAlpha && allocimage(&s.alphaImage, width, height, 8) != kImageOk)) {
    ReleaseImage(s);
    return GFileFrameOutOfMemory(h);
  }
  int result = -1;
  const bool ran = GFileGuardedReadOf(
      h, [&] { result = withAlpha ? s.alphaLoader(h->name, &s.image, &s.alphaImage) : s.loader(h->name, &s.image); });
  // With the single frame Accept announces, this is the size of the whole file.
  h->frameBytes = h->totalFrames ? uint32_t(h->fileSize / h->totalFrames) : 0;
  if (!ran || result != kImageOk) {
    // Nothing trustworthy was loaded: the output buffer's picture stands in.
    if (!ran) GFileReportCrash(h, GFileCrashPlace::Still);
    else GFileReportOpenError(h->internals->callback, h->name);
    GFileKeepOutputFrame(h);
    return false;
  }
  const int32_t pitch = int32_t(s.image.pitch);
  // The kit stores rows bottom-up, so the top row is last: with 4 rows and a pitch of 32 it starts
  // at byte 96, and the next row down at 64. Hence the negative pitch below.
  uint8_t* top = s.image.pixels + size_t(pitch) * size_t(height - 1);
  bool changed = false;
  if (depth == 8 && s.image.palette) changed = PaletteFromTable(s.image.palette, h->internals->inputPalette);
  if (!withAlpha) {
    // The frame points into the kit's own pixels, which must stay allocated until the next fetch
    // or Close.
    GFileSetFrame(h, top, -pitch, depth);
    return changed;
  }
  // Colour and alpha merged into one 32-bit frame, top row first.
  const size_t pixels = size_t(h->sourceWidth) * h->sourceHeight;
  s.mergedImage = static_cast<uint32_t*>(MemAllocAligned(uint32_t(pixels * 4)));
  if (!s.mergedImage) return GFileFrameOutOfMemory(h);
  const int32_t alphaPitch = int32_t(s.alphaImage.pitch);
  for (uint32_t y = 0; y < h->sourceHeight; ++y) {
    const uint8_t* colour = top - intptr_t(y) * pitch;
    // The alpha plane is bottom-up as well and has its own pitch: of 4 rows, y = 0 reads stored
    // row 3.
    const uint8_t* alpha = s.alphaImage.pixels + size_t(alphaPitch) * (h->sourceHeight - 1 - y);
    uint32_t* out = s.mergedImage + size_t(y) * h->sourceWidth;
    // Colour bytes lie blue, green, red. Bytes 10, 20, 30 with alpha 128 become 0x801E140A.
    for (uint32_t x = 0; x < h->sourceWidth; ++x)
      out[x] = uint32_t(alpha[x]) << 24 | uint32_t(colour[3 * x + 2]) << 16 | uint32_t(colour[3 * x + 1]) << 8 |
               colour[3 * x];
  }
  GFileSetFrame(h, reinterpret_cast<uint8_t*>(s.mergedImage), int32_t(h->sourceWidth * 4), 32);
  return changed;
}

void Close(GFileHandle*, void* state) {
  auto* s = static_cast<StillInput*>(state);
  // The images go first, as the state holds the only pointers to them.
  ReleaseImage(*s);
  GFileFreeState(s);
}

// Every kind reads alike once its probe took the file.
constexpr GFileReader Still(const char* step, GFileProbeResult (*probe)(GFileProbe&)) {
  return {.step = step, .probe = probe, .read = Read, .close = Close, .guarded = true};
}

}  // namespace

// The first call returns ImageKitInit's result, later ones 1.
extern "C" int32_t ZEL_STDCALL ZELVICInit() {
  if (gKitReady) return 1;
  gKitReady = true;
  return ImageKitInit();
}

const GFileReader kGFileBmpReader = Still("BMP", Bmp);
const GFileReader kGFilePcxReader = Still("PCX", Pcx);
const GFileReader kGFileTgaReader = Still("TGA", Tga);
const GFileReader kGFileGifReader = Still("GIF", Gif);
const GFileReader kGFileTiffReader = Still("TIFF", Tiff);
const GFileReader kGFileJpegReader = Still("JPEG", Jpeg);
const GFileReader kGFilePngReader = Still("PNG", Png);
