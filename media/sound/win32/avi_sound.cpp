// The AVI kind: the sound of an AVI file through Video for Windows, the
// n-th PCM sound stream, read in whole sample blocks from the stream's
// start, with the frame period of the file's video stream for start and end
// frames.
#include <windows.h>
#include <vfw.h>

#include <cstring>
#include <new>

#include "base/vexo_memory.h"
#include "media/input/gfile.h"
#include "media/sound/stream_sound.h"

namespace {

struct AviSound {
  PAVISTREAM stream;
  LONG start, end, position;
  uint32_t block;
};

// The file's own figures must fit a movie or a sound file read as one (a
// picture size, or a file rate that is the sample rate); a file whose
// figures can't be read is taken as it is.
bool FileFiguresFit(const char* name, uint32_t rate) {
  PAVIFILE file = nullptr;
  if (AVIFileOpenA(&file, name, OF_READ, nullptr) != 0) return true;
  AVIFILEINFOA info{};
  bool fit = true;
  if (AVIFileInfoA(file, &info, sizeof info) == 0)
    fit = info.dwWidth || info.dwHeight || (info.dwScale && info.dwRate / info.dwScale == rate);
  AVIFileRelease(file);
  return fit;
}

uint32_t VideoPeriod(const char* name) {
  PAVISTREAM video = nullptr;
  if (AVIStreamOpenFromFileA(&video, name, streamtypeVIDEO, 0, OF_READ, nullptr) != 0) return 0;
  AVISTREAMINFOA info{};
  uint32_t period = 0;
  if (AVIStreamInfoA(video, &info, sizeof info) == 0 && info.dwRate)
    period = uint32_t(uint64_t(100000) * info.dwScale / info.dwRate);
  AVIStreamRelease(video);
  return period;
}

bool OpenStream(const char* name, uint32_t track, SFileStreamInfo* info, void** state) {
  ZELAVIInit();
  PAVISTREAM stream = nullptr;
  if (AVIStreamOpenFromFileA(&stream, name, streamtypeAUDIO, LONG(track), OF_READ, nullptr) != 0) return false;
  const LONG start = AVIStreamStart(stream);
  LONG size = 0;
  WAVEFORMATEX format{};
  bool ok = AVIStreamReadFormat(stream, start, nullptr, &size) == 0 && size >= 16;
  if (ok) {
    uint8_t bytes[64] = {};
    LONG take = size < LONG(sizeof bytes) ? size : LONG(sizeof bytes);
    // Some handlers insist on the whole format.
    uint8_t* whole = size > take ? static_cast<uint8_t*>(MemAllocAligned(uint32_t(size))) : bytes;
    if (whole != bytes) take = size;
    ok = whole && AVIStreamReadFormat(stream, start, whole, &take) == 0;
    if (ok) std::memcpy(&format, whole, 16);
    if (whole && whole != bytes) MemFreeAligned(whole);
  }
  const uint32_t block = format.nChannels * format.wBitsPerSample / 8;
  ok = ok && format.wFormatTag == WAVE_FORMAT_PCM && block && format.nBlockAlign == block &&
       FileFiguresFit(name, format.nSamplesPerSec);
  const LONG length = ok ? AVIStreamLength(stream) : 0;
  auto* s = ok && length >= 0 ? static_cast<AviSound*>(MemAllocAligned(sizeof(AviSound))) : nullptr;
  if (!s) {
    AVIStreamRelease(stream);
    return false;
  }
  *s = AviSound{stream, start, start + length, start, block};
  info->rate = format.nSamplesPerSec;
  info->bits = format.wBitsPerSample;
  info->channels = format.nChannels;
  info->totalBytes = uint64_t(length) * block;
  info->framePeriod = VideoPeriod(name);
  *state = s;
  return true;
}

uint32_t Read(void* state, void* destination, uint32_t bytes) {
  auto* s = static_cast<AviSound*>(state);
  LONG samples = LONG(bytes / s->block);
  if (samples > s->end - s->position) samples = s->end - s->position;
  if (samples <= 0) return 0;
  LONG gotBytes = 0, gotSamples = 0;
  if (AVIStreamRead(s->stream, s->position, samples, destination, LONG(bytes), &gotBytes, &gotSamples) != 0)
    return 0;
  if (gotSamples <= 0 || gotBytes <= 0 || uint32_t(gotBytes) > bytes) return 0;
  s->position += gotSamples;
  return uint32_t(gotBytes) - uint32_t(gotBytes) % s->block;
}

bool Seek(void* state, uint64_t byte) {
  auto* s = static_cast<AviSound*>(state);
  const uint64_t samples = byte / s->block;
  if (samples > uint64_t(s->end - s->start)) return false;
  s->position = s->start + LONG(samples);
  return true;
}

void Rewind(void* state) {
  auto* s = static_cast<AviSound*>(state);
  s->position = s->start;
}

void Close(void* state) {
  auto* s = static_cast<AviSound*>(state);
  AVIStreamRelease(s->stream);
  MemFreeAligned(s);
}

constexpr SFileSystemStream kVideoForWindows{&OpenStream, &Read, &Seek, &Rewind, &Close};

SFileProbe Probe(SFileHandle* h, const SFileOpenRequest& request) {
  return SFileOpenStream(h, request, {kSFileAvi, "AVI", ".avi", &kSFileAviSound, &kVideoForWindows});
}

}  // namespace

const SFileReader kSFileAviSound = SFileStreamedReader(&Probe);
