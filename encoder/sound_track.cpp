#include "encoder/sound_track.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_encoder.h"
#include "base/int_helpers.h"
#include "base/vexo_memory.h"
#include "include/vexo_format.h"
#include "util/zel_file.h"

namespace {

// The PCM position that the packet of `frame` must reach: the frame's time
// plus the look-ahead, and for the video's last frame at least the video's
// end (which the look-ahead, rounded down, may miss by a few bytes).
uint64_t PacketTarget(const AudioTrackState* t, uint32_t frame, uint32_t rateNumerator, uint32_t rateDivisor,
                      bool endsVideo) {
  const uint64_t target = MulDivU64(uint64_t(frame) * t->bytesPerSecond, rateDivisor, rateNumerator) + t->lookAhead;
  if (!endsVideo) return target;
  return std::max(target, VideoSoundBytes(t, uint64_t(frame) + 1, rateNumerator, rateDivisor));
}

}  // namespace

uint64_t LookAheadBytes(uint32_t bytesPerSecond, uint32_t rateNumerator, uint32_t rateDivisor) {
  const uint64_t lead = uint64_t(bytesPerSecond) * 3 / 4;
  // A frame that lasts longer than the lead would see the sound of its
  // packet run out before the next frame brings more: its packet reaches
  // 0.75 s past the next frame instead.
  if (rateNumerator == 0 || uint64_t(rateDivisor) * 4 <= uint64_t(rateNumerator) * 3) return lead;
  return lead + MulDivU64(bytesPerSecond, rateDivisor, rateNumerator);
}

uint64_t VideoSoundBytes(const AudioTrackState* t, uint64_t frames, uint32_t rateNumerator, uint32_t rateDivisor) {
  if (rateNumerator == 0) return 0;
  return (MulDivU64(uint64_t(t->bytesPerSecond) * frames, rateDivisor, rateNumerator) + 3) & ~uint64_t{3};
}

uint32_t TrackFlagsOf(const VexoMakeTrack& t) {
  uint32_t flags = t.rate & kVexoTrackRateMask;
  if (t.bits == 16) flags |= kVexoTrack16Bit;
  if (t.channels == 2) flags |= kVexoTrackStereo;
  flags |= t.compression < 100 ? kVexoTrackDct : kVexoTrackFft;
  return flags;
}

bool SetupAudioTrack(const VexoMakeTrack* d, AudioTrackState* t, uint32_t frames,
                     uint32_t rateNumerator, uint32_t rateDivisor) {
  std::memset(t, 0, sizeof *t);
  t->id = d->id;
  t->rate = d->rate;
  t->bits = d->bits;
  t->channels = d->channels;
  t->pcmBytesIn = 45;
  t->codedBytesOut = 10;
  t->flags = TrackFlagsOf(*d);
  t->bytesPerSecond = d->rate * d->channels * 2;
  t->lookAhead = LookAheadBytes(t->bytesPerSecond, rateNumerator, rateDivisor);
  if (rateNumerator != 0) t->framePeriodBytes = MulDivU64(t->bytesPerSecond, rateDivisor, rateNumerator) + 1;
  t->bytesLeft = VideoSoundBytes(t, frames, rateNumerator, rateDivisor);
  t->quality = d->compression % 100;
  t->userData = d->userData;
  t->callback = d->callback;
  t->encoder = AudioEncoderCreate(d->rate, d->channels, d->compression < 100 ? kAudioEncoderSeparate : 0);
  return t->encoder != nullptr;
}

uint32_t WriteAudioPacket(ZELFileHandle* file, AudioTrackState* t, uint32_t frame,
                          uint32_t rateNumerator, VexoMakeHandle* handle, uint32_t rateDivisor,
                          bool endsVideo) {
  const uint64_t target = PacketTarget(t, frame, rateNumerator, rateDivisor, endsVideo);
  const uint64_t start = ZELFileGetPos(file);
  const uint64_t doneBefore = t->bytesDone;
  ZELFilePut32(file, 0);
  if (target <= t->bytesDone || t->bytesLeft == 0 || !t->encoder || rateNumerator == 0)
    return kVexoEmptyPacketBytes;
  ZELFilePut32(file, 0);

  bool ended = false;
  do {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    AudioEncoderInput(t->encoder, &buffer, &size);
    uint32_t got = t->callback ? t->callback(handle, t->userData, buffer, size) : 0;
    if (got > size) got = size;  // more than asked would be read past the buffer
    if (got < size && t->bytesLeft > got) {
      const uint64_t pad = size - got < t->bytesLeft - got ? size - got : t->bytesLeft - got;
      std::memset(buffer + got, 0, size_t(pad));
      got += uint32_t(pad);
    }
    if (got < size) ended = true;
    t->pcmBytesIn += t->bits == 8 ? got / 2 : got;

    uint8_t* coded = nullptr;
    uint32_t codedBytes = 0, used = 0;
    AudioEncodeBlock(got, t->encoder, t->quality, &coded, &codedBytes, &used);
    ZELFilePut(file, coded, codedBytes);
    t->codedBytesOut += codedBytes;

    const uint64_t taken = used < t->bytesLeft ? used : t->bytesLeft;
    t->bytesDone += taken;
    t->bytesLeft -= taken;
  } while (target > t->bytesDone && t->bytesLeft > 0 && !ended);
  if (ended) t->bytesLeft = 0;

  const uint64_t end = ZELFileGetPos(file);
  ZELFileSetPos(file, start);
  ZELFilePut32(file, uint32_t(end - start - 4));
  const uint64_t decoded = t->bytesDone - doneBefore;
  ZELFilePut32(file, uint32_t(decoded));
  if (decoded > t->largestDecoded) t->largestDecoded = uint32_t(decoded);
  ZELFileSetPos(file, end);
  return uint32_t(end - start);
}

uint64_t AudioPacketBound(const AudioTrackState* t, uint32_t frame, uint32_t rateNumerator, uint32_t rateDivisor,
                          bool endsVideo) {
  if (t->bytesLeft == 0 || !t->encoder) return kVexoEmptyPacketBytes;
  // A packet codes at most the look-ahead and one frame period beyond what
  // the packets before it reached, plus one frame started before the target;
  // the last one at most the rest of the video's sound.
  uint64_t reach = uint64_t(t->lookAhead) + t->framePeriodBytes;
  const uint64_t target = PacketTarget(t, frame, rateNumerator, rateDivisor, endsVideo);
  if (endsVideo && target > t->bytesDone) reach = std::max(reach, std::min(t->bytesLeft, target - t->bytesDone));
  const AudioEncoder* e = t->encoder;
  const uint64_t step = e->frameBytes - e->overlapBytes;
  const uint64_t frames = reach / step + 2;
  return 8 + frames * e->packetCapacity;
}

void FreeAudioTrack(AudioTrackState* t) {
  MemFreeAligned(t->encoder);
  t->encoder = nullptr;
}

uint32_t ZEL_STDCALL MixSilenceCallback(VexoMakeHandle* handle, uintptr_t track, void* buffer,
                                        uint32_t count) {
  AudioTrackState* t = reinterpret_cast<AudioTrackState*>(track);
  const uint32_t k = t->delaySilence < count ? uint32_t(t->delaySilence) : count;
  std::memset(buffer, 0, k);
  t->delaySilence -= k;
  uint32_t got = 0;
  if (count > k && t->callerCallback) {
    got = t->callerCallback(handle, t->callerUserData, static_cast<uint8_t*>(buffer) + k, count - k);
    if (got > count - k) got = count - k;
  }
  return k + got;
}
