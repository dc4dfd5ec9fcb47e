#include "runtime/vexo_ops.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_decoder.h"
#include "base/float_transforms.h"
#include "base/int_helpers.h"
#include "base/vexo_memory.h"
#include "include/vexo_format.h"
#include "runtime/converter_select_library.h"
#include "runtime/copy_to_buffer.h"
#include "runtime/sound_track_feed.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"

namespace {

// frame counted from 1, inside 1 .. Frames.
bool IsKey(const VexoHandle* h, uint32_t frame) { return VexoIndexIsKey(h->FrameIndex[frame - 1]); }

void LockSound(VexoHandle* h) {
  if (h->SoundClient.Mutex) PlatMutexLock(h->SoundClient.Mutex);
}
void UnlockSound(VexoHandle* h) {
  if (h->SoundClient.Mutex) PlatMutexUnlock(h->SoundClient.Mutex);
}

// The clock counts again from the next decode, as after a pause.
void ResetTiming(VexoHandle* h) {
  h->ClockStart = 0;
  h->ClockDebt = 0;
  h->ClockDebtStep = 0;
  h->PauseOffset = 0;
  h->LateRun = 0;
}

// The decoded bytes a track's largest packet yields at 16 bits, as the
// track's table gives it, rounded up to whole words.
uint32_t LargestDecoded(const VexoHandle* h, uint32_t track) {
  return uint32_t(std::min<uint64_t>((uint64_t{h->TrackMaxBytesTable[track]} + 3) & ~uint64_t{3}, 0xFFFFFFFCu));
}

// Forgets the sound of the frame before: the next block is not cross-faded
// into a tail that belongs elsewhere in the track.
void RestartDecoder(AudioDecoder* d) {
  d->firstFrame = 1;
  std::memset(d->overlapTail, 0, d->overlapBytes);
}

// The track's packet in the current frame: its audio frames [frames, end)
// and the decoded-bytes word. False when the frame has no sound for the
// track or when a size word runs past the frame before the track's packet.
// *damaged tells whether any size word of the frame's packets runs past the
// frame, which the decoder takes for a failed read.
bool FindPacket(const VexoHandle* h, uint32_t track, const uint8_t** frames, const uint8_t** end, uint32_t* decoded,
                bool* damaged) {
  *damaged = false;
  if (!h->FrameData || h->ReadFailed) return false;
  const uint8_t* p = h->FrameData;
  const uint8_t* const frameEnd = h->FrameData + h->FrameSize;
  bool found = false;
  for (uint32_t k = 0; k < h->TrackCount; ++k) {
    if (frameEnd - p < 4 || LoadLe32(p) > uint64_t(frameEnd - p) - 4) {
      *damaged = true;
      return found;
    }
    const uint32_t size = LoadLe32(p);
    // An empty packet, or one too short for its decoded-bytes word, has no sound.
    if (k == track && size >= 4) {
      *decoded = LoadLe32(p + 4);
      *frames = p + 8;
      *end = p + 4 + size;
      found = true;
    }
    p += 4 + size;
  }
  return found;
}

}  // namespace

VexoClipFacts VexoClipFactsOf(const VexoHandle* h) {
  return VexoClipFacts{h->FrameRate,  h->FrameRateDiv,    (h->OpenFlags & VexoOpenFlags::Alpha) ? 1u : 0u,
                       h->TrackCount, h->TrackFlagsTable, h->TrackIdsTable};
}

int32_t VexoReadHasFailed(const VexoHandle* h) { return h->ReadFailed; }
uint32_t VexoCurrentFrameBytes(const VexoHandle* h) { return h->FrameSize; }
void VexoSetVideoOn(VexoHandle* h, int32_t on) { h->VideoOn = on; }

int32_t VexoCopyFrame(VexoHandle* h, uint32_t copyFlags, void* buffer, int32_t pitch, int32_t bufferHeight, int32_t x,
                      int32_t y) {
  if (!h) return 0;
  // The library's converters hold the 32-bit layouts only: its own table
  // decides whether the copy can be made, and a layout it does not take
  // leaves the buffer as it is. For the layouts it takes, the rectangle
  // copy's own choice lands on the same set-ups in the same order.
  int32_t alphaPresent = 0;
  if (const PlaneLayout* layout = h->Layout) {
    const int32_t set = layout->CurrentSet == 1 && layout->SetCount > 1 ? 1 : 0;
    const PlaneBuffer& alpha = layout->Sets[set].Planes[PlaneAlpha];
    alphaPresent = alpha.Present && alpha.Pixels ? 1 : 0;
  }
  if (!LibrarySelectConverter(copyFlags | (h->OpenFlags & VexoCopyFlags::FromHandle), alphaPresent)) return 0;
  return VexoCopyToBufferRect(h, buffer, pitch, bufferHeight, x, y, 0, 0, h->Width, h->Height, copyFlags);
}

uint32_t VexoFindKeyFrame(uint32_t frame, uint32_t mode, const VexoHandle* h) {
  namespace K = VexoKeySearch;
  // Only frames the index describes: 0 and numbers past the last frame
  // would read before the index or entries never written.
  if (!h || !h->FrameIndex || frame < 1 || frame > h->Frames) return 0;
  if (!(mode & K::NotItself) && IsKey(h, frame)) return frame;
  const uint64_t frames = h->Frames;
  switch (mode & K::DirectionMask) {
    case K::Previous:
      if (frame == 1) return 0;
      for (uint32_t f = frame - 1; f >= 2; --f)
        if (IsKey(h, f)) return f;
      return 1;  // decoding can always start at the first frame
    case K::Next:
      for (uint64_t f = uint64_t{frame} + 1; f <= frames; ++f)
        if (IsKey(h, uint32_t(f))) return uint32_t(f);
      return 0;
    case K::Closest:
      // At each distance the frame before wins.
      for (uint64_t d = 1; d < frame || frame + d <= frames; ++d) {
        if (d < frame && IsKey(h, uint32_t(frame - d))) return uint32_t(frame - d);
        if (frame + d <= frames && IsKey(h, uint32_t(frame + d))) return uint32_t(frame + d);
      }
      return 0;
    default:
      return 0;
  }
}

void VexoGotoFrame(uint32_t frame, VexoHandle* h, uint32_t flags) {
  namespace G = VexoGotoFlags;
  if (!h || h->Frames == 0 || !h->FrameIndex) return;
  const uint32_t target = std::clamp<uint32_t>(frame, 1, h->Frames);
  if (h->FrameNum == int32_t(target)) return;
  h->Reader.CallerBusy = 1;

  // Sound packets run ahead of the video: a second of frames before the
  // target refills the tracks' rings with the sound that plays with it.
  uint32_t start = target;
  if (!(flags & G::NoPreroll) && h->TrackCount && h->FileRateDiv) {
    const uint64_t second = (uint64_t{h->FileRate} + h->FileRateDiv - 1) / h->FileRateDiv;
    start = target > second ? uint32_t(target - second) : 1;
  }
  if ((flags & G::FromTarget) && (flags & G::NoPreroll)) {
    VexoLoadFrame(target, h);
    h->Reader.CallerBusy = 0;
    return;
  }
  // Pictures can only be rebuilt from a key frame (frame 1 when none).
  const uint32_t key = (flags & G::FromTarget)
                           ? target
                           : std::max<uint32_t>(VexoFindKeyFrame(target, VexoKeySearch::Previous, h), 1);
  start = std::min(start, key);

  const bool onTheWay = h->FrameNum >= int32_t(start) && h->FrameNum < int32_t(target);
  if (!onTheWay) {
    VexoLoadFrame(start, h);
    if (start == target) {
      h->Reader.CallerBusy = 0;
      return;
    }
  }

  // Sound goes off before the lock is taken: switching it takes the same
  // mutex, and a platform with plain mutexes would wait on itself.
  const int32_t soundWasOn = h->SoundPlaying;
  if (soundWasOn) VexoSetSoundOn(h, 0);
  LockSound(h);
  // Frames before the key frame only bring sound; a handle whose video the
  // caller switched off keeps it off.
  const int32_t videoWanted = h->VideoOn;
  auto videoForCurrent = [&] { h->VideoOn = uint32_t(h->FrameNum) >= key ? videoWanted : 0; };
  videoForCurrent();
  bool decoding = VexoDecodeFrame(h) == 0;
  while (decoding && h->FrameNum != int32_t(target)) {
    VexoAdvanceFrame(h);
    videoForCurrent();
    decoding = VexoDecodeFrame(h) == 0;
  }
  h->VideoOn = videoWanted;
  UnlockSound(h);
  ResetTiming(h);
  if (soundWasOn) VexoSetSoundOn(h, 1);
  h->Reader.CallerBusy = 0;
}

VexoAudioTrack* VexoAudioTrackOpen(VexoHandle* h, uint32_t trackIndex) {
  if (!h || trackIndex >= h->TrackCount || !h->TrackFlagsTable || !h->TrackMaxBytesTable) return nullptr;
  const uint32_t flags = h->TrackFlagsTable[trackIndex];
  if (!VexoTrackPlayable(flags)) return nullptr;
  const uint32_t rate = flags & kVexoTrackRateMask;
  const uint32_t channels = (flags & kVexoTrackStereo) ? 2 : 1;
  const uint32_t bits = (flags & kVexoTrack16Bit) ? 16 : 8;
  const bool dct = (flags & kVexoTrackDct) && !(flags & kVexoTrackFft);
  AudioDecoder* decoder = AudioDecoderCreate(rate, channels, dct ? kAudioDecoderSeparate : 0);
  if (!decoder) return nullptr;
  auto* track = static_cast<VexoAudioTrack*>(MemAllocAligned(sizeof(VexoAudioTrack)));
  if (!track) {
    MemFreeAligned(decoder);
    return nullptr;
  }
  const uint32_t largest = LargestDecoded(h, trackIndex);
  *track = VexoAudioTrack{rate, bits, channels, bits == 16 ? largest : largest / 2, h, decoder, trackIndex, 0, 0};
  h->MemoryUsed = SaturateU32(uint64_t{h->MemoryUsed} + decoder->blockTotal + sizeof(VexoAudioTrack));
  return track;
}

void VexoAudioTrackClose(VexoAudioTrack* track) {
  if (!track) return;
  MemFreeAligned(track->Decoder);
  std::memset(static_cast<void*>(track), 0, sizeof *track);
  MemFreeAligned(track);
}

uint32_t VexoAudioTrackDecode(VexoAudioTrack* track, void* destination) {
  if (!track || !track->Owner || !track->Decoder || !destination) return 0;
  const VexoHandle* h = track->Owner;
  if (track->TrackIndex >= h->TrackCount) return 0;
  const uint32_t current = h->FrameNum > 0 ? uint32_t(h->FrameNum) : 0;
  if (current != track->LastFrame + 1) RestartDecoder(track->Decoder);
  track->LastFrame = current;
  const uint8_t* frames = nullptr;
  const uint8_t* end = nullptr;
  uint32_t wanted = 0;
  bool damaged = false;
  const bool found = FindPacket(h, track->TrackIndex, &frames, &end, &wanted, &damaged);
  if (damaged) track->FrameDamaged = 1;
  if (!found) return 0;
  // The destination holds the largest packet the track's table announces;
  // a packet claiming more is damaged.
  if (wanted > LargestDecoded(h, track->TrackIndex)) return 0;
  // Audio frames are whole words.
  if ((reinterpret_cast<uintptr_t>(frames) & 3) || ((end - frames) & 3)) return 0;
  // Whole sample frames, so that a damaged count cannot swap the channels.
  const uint32_t sampleFrame = 2 * track->Channels;
  wanted -= wanted % sampleFrame;

  const uint32_t* frame = reinterpret_cast<const uint32_t*>(frames);
  const uint32_t* const stop = reinterpret_cast<const uint32_t*>(end);
  auto* out = static_cast<uint8_t*>(destination);
  const bool eight = track->Bits != 16;
  uint32_t taken = 0;
  while (taken < wanted && frame < stop) {
    int16_t* samples = nullptr;
    uint32_t m = 0;
    const uint32_t* next = stop;
    // A frame that does not fit the packet, or yields nothing, ends it.
    if (!AudioDecodeFrame(track->Decoder, &samples, &m, frame, stop, &next) || m == 0 || !samples) break;
    frame = next;
    m = std::min(m, wanted - taken);
    if (eight) {
      // Little-endian 16-bit samples: the high byte, moved to unsigned.
      const auto* src = reinterpret_cast<const uint8_t*>(samples);
      uint8_t* dst = out + taken / 2;
      for (uint32_t k = 0; k < m / 2; ++k) dst[k] = uint8_t(src[2 * k + 1] + 128);
    } else {
      std::memcpy(out + taken, samples, m);
    }
    taken += m;
  }
  return eight ? taken / 2 : taken;
}
