// AVI input through Video for Windows: the video stream with its frame
// getter, the figures of its stream header and first frame, and whether a
// sound stream goes with it.
#include <windows.h>
#include <vfw.h>

#include <cstdio>
#include <cstdlib>

#include "media/input/gfile_probe.h"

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
  if (!usable) {
    if (frames) AVIStreamGetFrameClose(frames);
    AVIStreamRelease(video);
    return GFileProbeResult::Declined;
  }
  GFileAccept(p, kGFileAvi, "AVI", width, height, info.dwLength, info.dwRate, info.dwScale, first->biBitCount);
  bool hasSound = false;
  p.h->aviSoundBytesPerFrame = SoundBytesPerFrame(name, info.dwLength, &hasSound);
  p.h->hasSound = hasSound ? 1 : 0;
  p.h->aviStart = info.dwStart;
  p.h->aviStream = video;
  p.h->aviFrames = frames;
  std::snprintf(p.opened, sizeof p.opened, "%s", name);
  return GFileProbeResult::Accepted;
}

void GFileSystemCloseAvi(GFileHandle* h) {
  if (h->aviFrames) AVIStreamGetFrameClose(static_cast<PGETFRAME>(h->aviFrames));
  if (h->aviStream) AVIStreamRelease(static_cast<PAVISTREAM>(h->aviStream));
  h->aviFrames = nullptr;
  h->aviStream = nullptr;
}
