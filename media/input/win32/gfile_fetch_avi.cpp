// The AVI frames of the frame fetch through Video for Windows: the frame
// getter's packed DIB as the frame in flight. Bitmaps of fewer than 8 bits
// a pixel are unpacked here into 8-bit frames (rows padded to 32 bits, the
// leftmost pixel in the highest bits); 16-bit bit fields and other layouts
// the fetch has no fetcher for are asked of the getter as 24 bits.
#include <windows.h>
#include <vfw.h>

#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/gfile_fetch.h"

namespace {

bool NeedsPlainFormat(const BITMAPINFOHEADER* b) {
  return (b->biCompression == BI_BITFIELDS) || (b->biBitCount < 8 && b->biCompression != BI_RGB) ||
         (b->biCompression != BI_RGB && b->biCompression != BI_BITFIELDS && b->biBitCount != 8 && b->biBitCount != 24 &&
          b->biBitCount != 32 && b->biBitCount != 16);
}

// Opens the frame getter again for a plain 8- or 24-bit bitmap; keeps the
// old one when the system can't.
void AskPlainFormat(GFileHandle* h, const BITMAPINFOHEADER* b) {
  BITMAPINFOHEADER wanted{};
  wanted.biSize = sizeof wanted;
  wanted.biWidth = b->biWidth;
  wanted.biHeight = b->biHeight < 0 ? -b->biHeight : b->biHeight;
  wanted.biPlanes = 1;
  wanted.biBitCount = 24;
  wanted.biCompression = BI_RGB;
  PGETFRAME plain = AVIStreamGetFrameOpen(static_cast<PAVISTREAM>(h->aviStream), &wanted);
  if (!plain) return;
  AVIStreamGetFrameClose(static_cast<PGETFRAME>(h->aviFrames));
  h->aviFrames = plain;
}

// 1, 2 or 4 bits a pixel into one byte a pixel, top row first.
uint8_t* Unpack(GFileHandle* h, const uint8_t* first, int32_t pitch, uint32_t depth, uint32_t width,
                uint32_t height) {
  if (!h->frameBuffer) {
    h->frameBuffer = static_cast<uint8_t*>(MemAllocAligned(width * height > 0 ? width * height : 1));
    if (!h->frameBuffer) return nullptr;
  }
  const uint32_t perByte = 8 / depth, mask = (1u << depth) - 1;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = first + intptr_t(y) * pitch;
    uint8_t* out = h->frameBuffer + size_t(y) * width;
    for (uint32_t x = 0; x < width; ++x)
      out[x] = uint8_t((row[x / perByte] >> (8 - depth * (x % perByte + 1))) & mask);
  }
  return h->frameBuffer;
}

struct Read {
  GFileHandle* h;
  LONG frame;
  const BITMAPINFOHEADER* bitmap;
  LONG bytes;
};

}  // namespace

bool GFileFetchAvi(GFileHandle* h) {
  Read r{h, LONG(h->aviStart + h->firstFrameIndex + h->framesRead), nullptr, 0};
  const bool ran = GFileGuardedReadOf(h, [&r] {
    AVIStreamRead(static_cast<PAVISTREAM>(r.h->aviStream), r.frame, 1, nullptr, 0, &r.bytes, nullptr);
    r.bitmap = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(static_cast<PGETFRAME>(r.h->aviFrames), r.frame));
    if (r.bitmap && NeedsPlainFormat(r.bitmap)) {
      AskPlainFormat(r.h, r.bitmap);
      r.bitmap = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(static_cast<PGETFRAME>(r.h->aviFrames), r.frame));
    }
  });
  if (!ran) GFileReportCrash(h, GFileCrashPlace::Avi);
  const BITMAPINFOHEADER* b = ran ? r.bitmap : nullptr;
  if (!b || b->biBitCount == 0 || NeedsPlainFormat(b) || uint32_t(b->biWidth) != h->sourceWidth) {
    GFileKeepOutputFrame(h);
    return false;
  }
  h->frameBytes = uint32_t(r.bytes > 0 ? r.bytes : 0) + h->aviSoundBytesPerFrame;
  const uint32_t depth = b->biBitCount;
  const int32_t stride = int32_t(((depth * uint32_t(b->biWidth) + 31) >> 5) * 4);
  uint32_t colours = 0;
  if (depth <= 8) colours = b->biClrUsed ? b->biClrUsed : (1u << depth);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(b) + b->biSize + colours * 4;
  bool changed = false;
  if (depth <= 8) {
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(b) + b->biSize);
    const uint32_t n = colours > 256 ? 256 : colours;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t rgb[3] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue};
      if (std::memcmp(h->inputPalette + 3 * i, rgb, 3) != 0) {
        std::memcpy(h->inputPalette + 3 * i, rgb, 3);
        changed = true;
      }
    }
  }
  const uint32_t height = uint32_t(b->biHeight < 0 ? -b->biHeight : b->biHeight);
  uint8_t* first = const_cast<uint8_t*>(base);
  int32_t pitch = stride;
  if (b->biHeight > 0) {  // bottom-up: the top row is the last in memory
    first += size_t(stride) * (height - 1);
    pitch = -stride;
  }
  if (depth < 8) {
    uint8_t* unpacked = Unpack(h, first, pitch, depth, uint32_t(b->biWidth), height);
    if (!unpacked) {
      GFileKeepOutputFrame(h);
      return changed;
    }
    first = unpacked;
    pitch = b->biWidth;
  }
  h->currentRows = first;
  h->sourcePitch = pitch;
  h->currentDepth = depth < 8 ? 8 : depth;
  h->frameInOutput = 0;
  return changed;
}
