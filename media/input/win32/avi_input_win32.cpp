// The AVI input through Video for Windows: the video stream with its frame
// getter, the figures of its stream header and first frame, whether a
// sound stream goes with it, and the frames as the getter's packed DIBs.
// Bitmaps of fewer than 8 bits a pixel are unpacked here into 8-bit frames
// (rows padded to 32 bits, the leftmost pixel in the highest bits); 16-bit
// bit fields and other layouts the fetch has no fetcher for are asked of
// the getter as 24 bits.
#include <windows.h>
#include <vfw.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/avi_input.h"
#include "media/input/gfile_reader.h"

extern "C" void ZEL_STDCALL ZELAVIInit() {
  static bool started = false;
  if (started) return;
  started = true;
  AVIFileInit();
}

namespace {

// Bytes of sound a frame carries: counted only for the plain 16-byte PCM
// format, as the sound input's figures are.
uint32_t SoundBytesPerFrame(const char* name, uint32_t frames, bool* hasSound) {
  PAVISTREAM audio = nullptr;
  *hasSound = false;
  if (AVIStreamOpenFromFileA(&audio, name, streamtypeAUDIO, 0, OF_READ, nullptr) != 0) return 0;
  *hasSound = true;
  uint32_t bytes = 0;
  LONG size = 0;
  const LONG start = AVIStreamStart(audio);
  if (AVIStreamReadFormat(audio, start, nullptr, &size) == 0 && size == 16) {
    PCMWAVEFORMAT format{};
    if (AVIStreamReadFormat(audio, start, &format, &size) == 0 && frames) {
      const uint64_t length = uint64_t(AVIStreamLength(audio) > 0 ? AVIStreamLength(audio) : 0);
      const uint64_t perFrame = length * format.wBitsPerSample * format.wf.nChannels / 8 / frames;
      bytes = perFrame > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(perFrame);
    }
  }
  AVIStreamRelease(audio);
  return bytes;
}

bool NeedsPlainFormat(const BITMAPINFOHEADER* b) {
  return (b->biCompression == BI_BITFIELDS) || (b->biBitCount < 8 && b->biCompression != BI_RGB) ||
         (b->biCompression != BI_RGB && b->biCompression != BI_BITFIELDS && b->biBitCount != 8 && b->biBitCount != 24 &&
          b->biBitCount != 32 && b->biBitCount != 16);
}

// Opens the frame getter again for a plain 8- or 24-bit bitmap; keeps the
// old one when the system can't.
void AskPlainFormat(AviInput& s, const BITMAPINFOHEADER* b) {
  BITMAPINFOHEADER wanted{};
  wanted.biSize = sizeof wanted;
  wanted.biWidth = b->biWidth;
  wanted.biHeight = b->biHeight < 0 ? -b->biHeight : b->biHeight;
  wanted.biPlanes = 1;
  wanted.biBitCount = 24;
  wanted.biCompression = BI_RGB;
  PGETFRAME plain = AVIStreamGetFrameOpen(static_cast<PAVISTREAM>(s.stream), &wanted);
  if (!plain) return;
  AVIStreamGetFrameClose(static_cast<PGETFRAME>(s.frames));
  s.frames = plain;
}

// 1, 2 or 4 bits a pixel into one byte a pixel, top row first.
uint8_t* Unpack(AviInput& s, const uint8_t* first, int32_t pitch, uint32_t depth, uint32_t width, uint32_t height) {
  if (!s.unpacked) {
    s.unpacked = static_cast<uint8_t*>(MemAllocAligned(width * height > 0 ? width * height : 1));
    if (!s.unpacked) return nullptr;
  }
  const uint32_t perByte = 8 / depth, mask = (1u << depth) - 1;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = first + intptr_t(y) * pitch;
    uint8_t* out = s.unpacked + size_t(y) * width;
    for (uint32_t x = 0; x < width; ++x)
      out[x] = uint8_t((row[x / perByte] >> (8 - depth * (x % perByte + 1))) & mask);
  }
  return s.unpacked;
}

struct Read {
  AviInput* s;
  LONG frame;
  const BITMAPINFOHEADER* bitmap;
  LONG bytes;
};

}  // namespace

GFileProbeResult GFileSystemOpenAvi(GFileProbe& p, const char* name, bool* streamMissing) {
  *streamMissing = false;
  ZELAVIInit();
  PAVISTREAM video = nullptr;
  if (AVIStreamOpenFromFileA(&video, name, streamtypeVIDEO, 0, OF_READ, nullptr) != 0) {
    *streamMissing = true;
    return GFileProbeResult::Declined;
  }
  PGETFRAME frames = AVIStreamGetFrameOpen(video, nullptr);
  AVISTREAMINFOA info{};
  const BITMAPINFOHEADER* first = nullptr;
  // A stream without frames or without a rate has nothing to deliver (and
  // its sound figure would divide by zero).
  bool usable = frames && AVIStreamInfoA(video, &info, sizeof info) == 0 && info.dwLength > 0 && info.dwRate > 0 &&
                info.dwScale > 0;
  if (usable) first = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(frames, LONG(info.dwStart)));
  const uint32_t width = first ? uint32_t(std::abs(first->biWidth)) : 0;
  const uint32_t height = first ? uint32_t(std::abs(first->biHeight)) : 0;
  usable = usable && first && width > 0 && height > 0 && width <= kGFileMaxSide && height <= kGFileMaxSide &&
           first->biBitCount > 0 && first->biBitCount <= 32;
  auto* s = usable ? GFileNewState<AviInput>() : nullptr;
  if (!s) {
    if (frames) AVIStreamGetFrameClose(frames);
    AVIStreamRelease(video);
    return GFileProbeResult::Declined;
  }
  GFileAccept(p, kGFileAvi, "AVI", width, height, info.dwLength, info.dwRate, info.dwScale, first->biBitCount);
  bool hasSound = false;
  s->soundBytesPerFrame = SoundBytesPerFrame(name, info.dwLength, &hasSound);
  p.h->hasSound = hasSound ? 1 : 0;
  s->start = info.dwStart;
  s->stream = video;
  s->frames = frames;
  std::snprintf(p.opened, sizeof p.opened, "%s", name);
  GFileUseReader(p.h, kGFileAviReader, s);
  return GFileProbeResult::Accepted;
}

bool GFileSystemFetchAvi(GFileHandle* h, void* state, const GFileFilterValues&) {
  auto& s = *static_cast<AviInput*>(state);
  Read r{&s, LONG(s.start + h->internals->firstFrameIndex + h->framesRead), nullptr, 0};
  const bool ran = GFileGuardedReadAt(h, GFileCrashPlace::Avi, [&r] {
    AVIStreamRead(static_cast<PAVISTREAM>(r.s->stream), r.frame, 1, nullptr, 0, &r.bytes, nullptr);
    r.bitmap = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(static_cast<PGETFRAME>(r.s->frames), r.frame));
    if (r.bitmap && NeedsPlainFormat(r.bitmap)) {
      AskPlainFormat(*r.s, r.bitmap);
      r.bitmap = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(static_cast<PGETFRAME>(r.s->frames), r.frame));
    }
  });
  const BITMAPINFOHEADER* b = ran ? r.bitmap : nullptr;
  if (!b || b->biBitCount == 0 || NeedsPlainFormat(b) || uint32_t(b->biWidth) != h->sourceWidth) {
    GFileKeepOutputFrame(h);
    return false;
  }
  h->frameBytes = uint32_t(r.bytes > 0 ? r.bytes : 0) + s.soundBytesPerFrame;
  const uint32_t depth = b->biBitCount;
  const int32_t stride = int32_t(((depth * uint32_t(b->biWidth) + 31) >> 5) * 4);
  uint32_t colours = 0;
  if (depth <= 8) colours = b->biClrUsed ? b->biClrUsed : (1u << depth);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(b) + b->biSize + colours * 4;
  bool changed = false;
  if (depth <= 8) {
    uint8_t* palette = h->internals->inputPalette;
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(b) + b->biSize);
    const uint32_t n = colours > 256 ? 256 : colours;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t rgb[3] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue};
      if (std::memcmp(palette + 3 * i, rgb, 3) != 0) {
        std::memcpy(palette + 3 * i, rgb, 3);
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
    uint8_t* unpacked = Unpack(s, first, pitch, depth, uint32_t(b->biWidth), height);
    if (!unpacked) {
      GFileKeepOutputFrame(h);
      return changed;
    }
    first = unpacked;
    pitch = b->biWidth;
  }
  GFileSetFrame(h, first, pitch, depth < 8 ? 8 : depth);
  return changed;
}

void GFileSystemCloseAvi(GFileHandle*, void* state) {
  auto* s = static_cast<AviInput*>(state);
  if (s->frames) AVIStreamGetFrameClose(static_cast<PGETFRAME>(s->frames));
  if (s->stream) AVIStreamRelease(static_cast<PAVISTREAM>(s->stream));
  MemFreeAligned(s->unpacked);
  GFileFreeState(s);
}
