// The per-kind source readers of the frame fetch: each reads the next
// source frame into the frame in flight, skipping to the first frame of the
// range on the first fetch. The readers that may crash on a damaged file
// run under the crash guard; a crash is reported and the frame is still
// delivered.
#include <cstdio>
#include <cstring>

#include "base/vexo_memory.h"
#include "media/formats/dshow/dshow_files.h"
#include "media/formats/flic/flic.h"
#include "media/formats/quicktime/qtfile.h"
#include "media/formats/rla/rla_reader.h"
#include "media/input/gfile_fetch.h"
#include "media/input/gfile_guard.h"
#include "media/input/gfile_internal.h"
#include "media/input/vexo_ops.h"
#include "media/pixels/palette.h"
#include "plenker/plenk_reader.h"
#include "runtime/vexo_handle.h"
#include "runtime/vexo_runtime.h"
#include "util/zel_file.h"

namespace {

// Each call of GFileFetchSource picks one reader by the handle's kind, and that reader brings in
// the next source frame. The result is left in the handle: SetFrame records where the top row
// lies, its pitch and depth, while GFileKeepOutputFrame marks that no new frame came and the
// output buffer's picture stands. The returned bool speaks of the input palette only, not of
// success. Readers that must skip to the range's start, or seek there, do so while firstFetchDone
// is still zero. Guarded decoders go through GFileGuardedRead, whose false answer leads to
// GFileReportCrash.
GFileFetchFault gFault = nullptr;
// One flag per crash place, shared by all handles of the process, so a long warning is shown once
// and not again for the next damaged file.
bool gWarned[size_t(GFileCrashPlace::Count)] = {};

// Indexed by the numeric value of GFileCrashPlace, so the texts must stand in the order of its
// enumerators. The assertion below catches a missing text, but not two that changed places.
constexpr const char* kCrashWarnings[] = {
    "Crashed while reading this Plenker file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work "
    "around the crash.",
    "Crashed while reading this Vexo file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work around "
    "the crash.",
    "Crashed while reading this RLA file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work around "
    "the crash.",
    "Windows crashed while reading this AVI file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work "
    "around the crash.",
    "QuickTime crashed while reading this file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work "
    "around the crash.",
    "DirectShow crashed while reading this file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work "
    "around the crash.",
    "Crashed while reading this file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work around the "
    "crash.",
};
static_assert(sizeof kCrashWarnings / sizeof kCrashWarnings[0] == size_t(GFileCrashPlace::Count));

// Carries the call through the guard by reference; injected tells a fault raised on purpose apart
// from a routine that simply answered false.
struct GuardedCall {
  GFileHandle* h;
  bool (*call)(void*);
  void* context;
  bool injected;
};

// The buffer is made on the first call and handed back unchanged afterwards, whatever size is then
// asked, so a reader must ask for the same size each time. It starts zeroed because a decoder that
// crashes on its first frame still has this buffer delivered. Asking for at least one byte leaves
// null to mean failure.
uint8_t* FrameBuffer(GFileHandle* h, size_t bytes) {
  if (!h->frameBuffer) {
    h->frameBuffer = static_cast<uint8_t*>(MemAllocAligned(bytes ? bytes : 1));
    if (h->frameBuffer) std::memset(h->frameBuffer, 0, bytes);
  }
  return h->frameBuffer;
}

// Rows must point at the topmost picture row; a bottom-up source passes its last stored row and a
// negative pitch. Clearing frameInOutput ends the state GFileKeepOutputFrame sets.
void SetFrame(GFileHandle* h, uint8_t* rows, int32_t pitch, uint32_t depth) {
  h->currentRows = rows;
  h->sourcePitch = pitch;
  h->currentDepth = depth;
  h->frameInOutput = 0;
}

// False is also what a good fetch with an unchanged palette returns, so the failure itself is told
// only through the callback's message.
bool NoMemory(GFileHandle* h) {
  GFileReport(h->callback, GFileMessage::Error, "Out of memory");
  if (!h->currentRows) GFileKeepOutputFrame(h);
  return false;
}

// Skips frames of the range's start with one reader step each.
template <typename Step>
void Skip(GFileHandle* h, Step&& step) {
  // The index counts from 0: with firstFrameIndex 4, four steps run, reported as frames 1 to 4,
  // and the read after them delivers the fifth frame.
  for (uint32_t i = 0; i < h->firstFrameIndex; ++i) {
    GFileReportSkip(h, i + 1);
    step();
  }
}

bool FetchFlic(GFileHandle* h) {
  uint8_t* buffer = FrameBuffer(h, size_t(h->sourceWidth) * h->sourceHeight);
  if (!buffer) return NoMemory(h);
  bool changed = false;
  if (!h->firstFetchDone) {
    // FLIC frames can hold only the differences from the frame before, so the skipped ones must be
    // decoded into the same buffer, not passed over.
    Skip(h, [&] { ZELFlicGetNext(h->flic, buffer); });
    changed = true;
  }
  // Value 2 in the reader's answer is taken as a palette change. On the first fetch the palette is
  // copied regardless, since a skipped frame may have been the one that set it.
  if (ZELFlicGetNext(h->flic, buffer) & 2) changed = true;
  // The reader keeps the palette of every frame it went through, the
  // skipped ones included.
  if (changed) std::memcpy(h->inputPalette, h->flic->palette, 768);
  h->frameBytes = h->flic->lastFrameSize;
  SetFrame(h, buffer, int32_t(h->sourceWidth), 8);
  return changed;
}

bool FetchPlenker(GFileHandle* h) {
  Plenk* p = h->plenk;
  uint8_t* buffer = h->frameBuffer;
  // The decoder is told its output buffer once, when the buffer is made. That holds for later
  // fetches because FrameBuffer never replaces it.
  if (!buffer) {
    buffer = FrameBuffer(h, size_t(h->sourceWidth) * h->sourceHeight);
    if (!buffer) return NoMemory(h);
    PlenkSetOutputBuffer(p, 0, 0, int32_t(h->sourceWidth), h->sourceHeight, buffer, 0);
  }
  bool changed = false;
  if (!h->firstFetchDone) {
    Skip(h, [&] {
      // The advance stands outside the guarded call, so a crash in one frame does not stop the
      // skip from moving on to the next.
      if (!GFileGuardedReadOf(h, [&] { PlenkDecodeFrame(p); })) GFileReportCrash(h, GFileCrashPlace::Plenker);
      PlenkAdvanceFrame(p);
    });
    changed = true;
  }
  if (!GFileGuardedReadOf(h, [&] { PlenkDecodeFrame(p); })) GFileReportCrash(h, GFileCrashPlace::Plenker);
  // After a skip the flag alone is not enough, as it may describe just the last decoded frame; the
  // first fetch therefore copies the palette in any case. Palette and frame size are taken before
  // the decoder advances.
  if (p->newPalette || changed) {
    std::memcpy(h->inputPalette, p->palette, 768);
    changed = true;
  }
  h->frameBytes = p->frameSize;
  PlenkAdvanceFrame(p);
  SetFrame(h, buffer, int32_t(h->sourceWidth), 8);
  return changed;
}

// One RAWB frame: palette tags, then the picture tag.
bool ReadRawbFrame(GFileHandle* h, uint8_t* buffer) {
  bool changed = false;
  const uint32_t bytes = h->sourceWidth * h->sourceHeight;
  // Past the end of the data every frame leaves the buffer as it is; a
  // header promising far more frames than the file holds then costs no
  // further reads.
  while (!h->rawEnded) {
    uint8_t tag[4];
    if (ZELFileGet(h->rawFile, tag, 4) != 4) {
      h->rawEnded = 1;
      break;
    }
    // Built byte by byte as little-endian, so 01 00 00 00 gives 1 on every host. The casts keep
    // the shift by 24 out of a signed int's sign bit.
    const uint32_t value = uint32_t(tag[0]) | uint32_t(tag[1]) << 8 | uint32_t(tag[2]) << 16 | uint32_t(tag[3]) << 24;
    if (value == 0) {
      ZELFileGet(h->rawFile, h->inputPalette, 768);
      changed = true;
      continue;
    }
    if (value == 1) {
      const uint32_t got = ZELFileGet(h->rawFile, buffer, bytes);
      h->frameBytes = got;
    }
    break;
  }
  return changed;
}

bool FetchRawb(GFileHandle* h) {
  uint8_t* buffer = FrameBuffer(h, size_t(h->sourceWidth) * h->sourceHeight);
  if (!buffer) return NoMemory(h);
  bool changed = false;
  // The frames before the range are read over as well, keeping their palettes.
  if (!h->firstFetchDone) Skip(h, [&] { changed |= ReadRawbFrame(h, buffer); });
  changed |= ReadRawbFrame(h, buffer);
  SetFrame(h, buffer, int32_t(h->sourceWidth), 8);
  return changed;
}

bool FetchVexo(GFileHandle* h) {
  VexoHandle* v = h->vexo;
  const size_t pitch = size_t(h->sourceWidth) * 4;
  uint8_t* buffer = FrameBuffer(h, pitch * h->sourceHeight);
  if (!buffer) return NoMemory(h);
  bool changed = false;
  uint32_t copyFlags = 5;
  if (!h->firstFetchDone) {
    Skip(h, [&] {
      // Skipped frames are decoded but not copied; the buffer first receives the frame that is
      // delivered.
      if (!GFileGuardedReadOf(h, [&] { VexoDecodeFrame(v); })) GFileReportCrash(h, GFileCrashPlace::Vexo);
      VexoAdvanceFrame(v);
    });
    changed = true;
    copyFlags |= 0x80000000u;
  }
  // Decode and copy share one guarded call, so a crash in the decode also leaves out the copy and
  // the buffer keeps its earlier picture. The code after it still advances and delivers that
  // buffer.
  const bool ran = GFileGuardedReadOf(h, [&] {
    VexoDecodeFrame(v);
    VexoCopyFrame(v, copyFlags, buffer, int32_t(pitch), int32_t(h->sourceHeight), 0, 0);
  });
  if (!ran) GFileReportCrash(h, GFileCrashPlace::Vexo);
  h->frameBytes = v->FrameSize;
  VexoAdvanceFrame(v);
  SetFrame(h, buffer, int32_t(pitch), 32);
  return changed;
}

// There is no skip and no advance: each fetch decodes the picture again, and the whole file counts
// as the frame's size.
bool FetchRla(GFileHandle* h) {
  const size_t pitch = size_t(h->sourceWidth) * 4;
  uint8_t* buffer = FrameBuffer(h, pitch * h->sourceHeight);
  if (!buffer) return NoMemory(h);
  if (!GFileGuardedReadOf(h, [&] { RLADecodeFrame(reinterpret_cast<uint32_t*>(buffer), int32_t(pitch), h->rla); }))
    GFileReportCrash(h, GFileCrashPlace::Rla);
  h->frameBytes = uint32_t(h->fileSize);
  SetFrame(h, buffer, int32_t(pitch), 32);
  return false;
}

bool FetchSoundOnly(GFileHandle* h) {
  // Sixteen zero bytes at a pitch of 4 make four rows of index 0, which the palette cleared on the
  // first fetch shows as black.
  uint8_t* buffer = FrameBuffer(h, 16);
  if (!buffer) return NoMemory(h);
  const bool changed = !h->firstFetchDone;
  if (changed) std::memset(h->inputPalette, 0, 768);
  SetFrame(h, buffer, 4, 8);
  return changed;
}

// The movie layer draws into top-down rows of its own; the first fetch
// moves it to the start of the range.
bool FetchQuickTime(GFileHandle* h) {
  auto* qt = static_cast<QTFileHandle*>(h->quickTime);
  const bool seek = !h->firstFetchDone;
  const bool ran = GFileGuardedReadOf(h, [&] {
    // The seek sits inside the guard with the read, as either may crash on a damaged movie.
    if (seek) QTFileGoto(qt, h->firstFrameIndex);
    QTFileGet(qt);
  });
  if (!ran) GFileReportCrash(h, GFileCrashPlace::QuickTime);
  if (!ran || !qt->pixels) {
    GFileKeepOutputFrame(h);
    return false;
  }
  const uint32_t depth = qt->bitsPerPixel;
  // The depth test must come first: it keeps the shift small, 8 bits giving 256 entries and 1 bit
  // giving 2, and leaves the palette alone for deeper pictures.
  const bool changed = depth <= 8 && PaletteFromBGRA(qt->palette, 1u << depth, h->inputPalette);
  h->frameBytes = qt->frameBytes;
  SetFrame(h, qt->pixels, int32_t(qt->pitch), depth);
  return changed;
}

// DirectShow's frames are bottom-up like a DIB; the reader fetches the
// frame its next-frame number names, so the first fetch sets it.
bool FetchDirectShow(GFileHandle* h) {
  auto* f = static_cast<DSVideoFile*>(h->directShow);
  if (!h->firstFetchDone) f->nextFrame = h->firstFrameIndex;
  const bool ran = GFileGuardedReadOf(h, [f] { DSVideoGetFrame(f); });
  if (!ran) GFileReportCrash(h, GFileCrashPlace::DirectShow);
  // A height of 0 has to be turned away here, because height - 1 below would wrap to a huge row
  // number.
  if (!ran || !f->pixels || f->height == 0) {
    GFileKeepOutputFrame(h);
    return false;
  }
  const uint32_t depth = f->bitCount;
  const bool changed = depth <= 8 && f->palette && PaletteFromBGRA(f->palette, 256, h->inputPalette);
  h->frameBytes = f->averageFrameBytes;
  const int32_t pitch = int32_t(f->pitch);
  // With a pitch of 640 and 480 rows the top row starts 640 x 479 = 306560 bytes in, and the pitch
  // of -640 then walks down the picture.
  uint8_t* top = const_cast<uint8_t*>(f->pixels) + size_t(pitch) * (f->height - 1);
  SetFrame(h, top, -pitch, depth);
  return changed;
}

// The kit's BGRA table as RGB triplets; true when a byte changed.
bool PaletteFromTable(const ImagePaletteEntry* table, uint8_t* palette) {
  bool changed = false;
  for (int i = 0; i < 256; ++i) {
    const uint8_t rgb[3] = {table[i].red, table[i].green, table[i].blue};
    if (std::memcmp(palette + 3 * i, rgb, 3) != 0) {
      std::memcpy(palette + 3 * i, rgb, 3);
      changed = true;
    }
  }
  return changed;
}

// Images of the previous fetch are released first and the picture is loaded anew, so rows handed
// out earlier do not outlive the next call.
bool FetchStill(GFileHandle* h) {
  GFileReleaseStill(h);
  const uint32_t depth = h->sourceDepth <= 8 ? 8 : 24;
  const bool withAlpha = h->keepAlpha && h->stillAlphaLoader;
  const int32_t width = int32_t(h->sourceWidth) + 1, height = int32_t(h->sourceHeight);
  // The alpha image is allocated only when it is wanted. If the second allocation fails, the
  // release also frees the first.
  if (allocimage(&h->image, width, height, int32_t(depth)) != kImageOk ||
      (withAlpha && allocimage(&h->alphaImage, width, height, 8) != kImageOk)) {
    GFileReleaseStill(h);
    return NoMemory(h);
  }
  int result = -1;
  const bool ran = GFileGuardedReadOf(h, [&] {
    // The loader's answer leaves through the captured result, since ran tells only whether the
    // call got through without a crash.
    result = withAlpha ? h->stillAlphaLoader(h->name, &h->image, &h->alphaImage) : h->stillLoader(h->name, &h->image);
  });
  h->frameBytes = h->totalFrames ? uint32_t(h->fileSize / h->totalFrames) : 0;
  if (!ran || result != kImageOk) {
    // Nothing trustworthy was loaded: the output buffer's picture stands in.
    if (!ran) GFileReportCrash(h, GFileCrashPlace::Still);
    else GFileReportOpenError(h->callback, h->name);
    GFileKeepOutputFrame(h);
    return false;
  }
  const int32_t pitch = int32_t(h->image.pitch);
  uint8_t* top = h->image.pixels + size_t(pitch) * size_t(height - 1);
  bool changed = false;
  if (depth == 8 && h->image.palette) changed = PaletteFromTable(h->image.palette, h->inputPalette);
  if (!withAlpha) {
    SetFrame(h, top, -pitch, depth);
    return changed;
  }
  // Colour and alpha merged into one 32-bit frame, top row first.
  const size_t pixels = size_t(h->sourceWidth) * h->sourceHeight;
  h->mergedImage = static_cast<uint32_t*>(MemAllocAligned(pixels * 4));
  if (!h->mergedImage) return NoMemory(h);
  const int32_t alphaPitch = int32_t(h->alphaImage.pitch);
  // Both images are stored bottom-up, so output row 0 of a three-row picture comes from stored row
  // 2. With 24-bit colour, stored bytes 10 20 30 and alpha 80 (hex) pack into 80302010.
  for (uint32_t y = 0; y < h->sourceHeight; ++y) {
    const uint8_t* colour = top - intptr_t(y) * pitch;
    const uint8_t* alpha = h->alphaImage.pixels + size_t(alphaPitch) * (h->sourceHeight - 1 - y);
    uint32_t* out = h->mergedImage + size_t(y) * h->sourceWidth;
    for (uint32_t x = 0; x < h->sourceWidth; ++x)
      out[x] = uint32_t(alpha[x]) << 24 | uint32_t(colour[3 * x + 2]) << 16 | uint32_t(colour[3 * x + 1]) << 8 |
               colour[3 * x];
  }
  SetFrame(h, reinterpret_cast<uint8_t*>(h->mergedImage), int32_t(h->sourceWidth * 4), 32);
  return changed;
}

}  // namespace

void GFileSetFetchFaultForTest(GFileFetchFault fault) { gFault = fault; }
void GFileResetCrashWarningsForTest() {
  for (bool& w : gWarned) w = false;
}

// The routine's own answer is dropped: true means it ran to its end, even if it answered false. An
// injected fault skips the call and is reported just like a crash.
bool GFileGuardedRead(GFileHandle* h, bool (*call)(void* context), void* context) {
  GuardedCall g{h, call, context, false};
  bool crashed = false;
  GFileGuarded(
      [&g] {
        if (gFault && gFault(g.h->kind)) {
          g.injected = true;
          return false;
        }
        return g.call(g.context);
      },
      &crashed);
  return !crashed && !g.injected;
}

// The long warning goes out on a place's first crash only, the short progress line on each one.
void GFileReportCrash(GFileHandle* h, GFileCrashPlace place) {
  bool& warned = gWarned[size_t(place)];
  if (!warned) {
    warned = true;
    GFileReport(h->callback, GFileMessage::Warning, kCrashWarnings[size_t(place)]);
  }
  GFileReport(h->callback, GFileMessage::Progress, "Crash while reading input file...");
}

void GFileReportSkip(GFileHandle* h, uint32_t frameNumber) {
  char text[64];
  std::snprintf(text, sizeof text, "Skipping frame %li...", long(frameNumber));
  GFileReport(h->callback, frameNumber == 1 ? GFileMessage::FirstLine : GFileMessage::Progress, text);
}

// The true size of a frame is unknown here, so the average stands in: 1,000,000 bytes over 50
// frames give 20000. An input without frames gives 0 instead of a division by zero.
void GFileKeepOutputFrame(GFileHandle* h) {
  h->frameInOutput = 1;
  h->frameBytes = h->totalFrames ? uint32_t(h->fileSize / h->totalFrames) : 0;
}

bool GFileFetchSource(GFileHandle* h, const GFileFilterValues& values) {
  switch (h->kind) {
    case kGFileFlic: return FetchFlic(h);
    case kGFilePlenker: return FetchPlenker(h);
    case kGFileRawb: return FetchRawb(h);
    case kGFileVexo: return FetchVexo(h);
    case kGFileRla: return FetchRla(h);
    case kGFileSoundOnly: return FetchSoundOnly(h);
    case kGFileList: return GFileFetchList(h, values);
    case kGFileAvi: return GFileFetchAvi(h);
    case kGFileQuickTime: return FetchQuickTime(h);
    case kGFileDirectShow: return FetchDirectShow(h);
    default:
      // Reached only by kinds not matched above, so the still limit may be a plain comparison.
      if (h->kind < kGFileStillLimit) return FetchStill(h);
      // A kind whose reader is not part of the library: no frame.
      GFileKeepOutputFrame(h);
      return false;
  }
}
