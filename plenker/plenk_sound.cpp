#include "plenker/plenk_sound.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_decoder.h"
#include "base/int_helpers.h"
#include "base/vexo_memory.h"
#include "plenker/plenk_reader.h"
#include "plenker/plenk_trees.h"

namespace {

constexpr uint32_t kNoSound = 0xFFFFFFFF;
constexpr uint32_t kChunkHeader = 8;  // length and unpacked length

// The lowest track among bits 13-19, or kPlenkTracks when none is set.
uint32_t TrackOf(uint32_t trackBits) {
  const uint32_t t = PlenkTakeTrackBit(&trackBits);
  return t < kPlenkTracks ? t : kPlenkTracks;
}

bool IsVexoCoded(uint32_t flags) { return (flags & (kPlenkTrackVexo | kPlenkTrackVexoSplit)) != 0; }

// The track's chunk in the current frame, or null.
const uint8_t* CurrentChunk(const Plenk* p, uint32_t track, uint32_t* bytes) {
  if (p == nullptr || p->readError || track >= kPlenkTracks || p->frameMalformed) return nullptr;
  const uint8_t* chunk = p->parts.audio[track];
  if (chunk == nullptr) return nullptr;
  *bytes = p->parts.audioBytes[track];
  return *bytes >= 4 ? chunk : nullptr;
}

// The unpacked length of a compressed chunk, 0 when it carries no sound.
uint32_t UnpackedLength(const uint8_t* chunk, uint32_t bytes) {
  if (bytes < kChunkHeader) return 0;
  const uint32_t u = LoadLe32(chunk + 4);
  return u == kNoSound ? 0 : u;
}

uint32_t ReadVexo(Plenk* p, uint32_t track, const uint8_t* chunk, uint32_t bytes, uint32_t unpacked,
                  uint8_t* destination, uint32_t capacity) {
  const uint32_t flags = p->header.trackFlags[track];
  AudioDecoder*& decoder = p->soundDecoder[track];
  if (decoder == nullptr) {
    decoder = PlenkMakeVexoDecoder(flags);
    if (decoder == nullptr) return 0;
  }
  uint8_t* out = destination;
  return PlenkDecodeVexoChunk(decoder, chunk, bytes, unpacked, capacity,
                              [&out](const int16_t* samples, uint32_t got) {
                                std::memcpy(out, samples, got);
                                out += got;
                              });
}

// The bytes of one sample frame of a delta-coded chunk, from the format
// bits that follow its presence bit; 0 for an empty chunk.
uint32_t DeltaFrameBytes(const uint8_t* bits, uint32_t bitBytes) {
  if (bitBytes == 0 || (bits[0] & 1) == 0) return 0;
  return ((bits[0] & 2) ? 2 : 1) * ((bits[0] & 4) ? 2 : 1);
}

uint32_t ReadCompressed(const uint8_t* chunk, uint32_t bytes, uint32_t unpacked, uint8_t* destination,
                        uint32_t capacity) {
  // Whole sample frames, so that the decoder never wraps: a destination of
  // the unpacked length (whole frames) takes all of it.
  const uint32_t frameBytes = DeltaFrameBytes(chunk + kChunkHeader, bytes - kChunkHeader);
  if (frameBytes == 0) return 0;
  const uint32_t room = capacity - capacity % frameBytes;
  if (room == 0) return 0;
  uint32_t work[kPlenkSoundWorkBytes / 4];
  const uint32_t count = std::min(unpacked, room);
  const uint32_t written = PlenkUnpackAudio(chunk + kChunkHeader, bytes - kChunkHeader, count, work, destination,
                                            destination + room, destination);
  return std::min(written, unpacked);
}

}  // namespace

AudioDecoder* PlenkMakeVexoDecoder(uint32_t trackFlags) {
  return AudioDecoderCreate(trackFlags & kPlenkTrackRateMask, (trackFlags & kPlenkTrackStereo) ? 2 : 1,
                            (trackFlags & kPlenkTrackVexoSplit) ? kAudioDecoderSeparate : 0);
}

uint32_t PlenkChunkUnpackedLength(const uint8_t* chunk, uint32_t bytes) { return UnpackedLength(chunk, bytes); }

uint32_t PlenkDecodeVexoChunk(AudioDecoder* decoder, const uint8_t* chunk, uint32_t bytes, uint32_t unpacked,
                              uint32_t capacity, const PlenkSamplesSink& sink) {
  if (bytes < kChunkHeader) return 0;
  // The decoder reads whole words: packets whose chunk does not sit on a
  // word boundary are read from an aligned copy.
  const uint32_t packetBytes = (bytes - kChunkHeader) & ~3u;
  const uint8_t* packets = chunk + kChunkHeader;
  void* copy = nullptr;
  if (reinterpret_cast<uintptr_t>(packets) % 4 != 0) {
    copy = MemAllocAligned(std::max<uint32_t>(packetBytes, 4));
    if (copy == nullptr) return 0;
    std::memcpy(copy, packets, packetBytes);
    packets = static_cast<const uint8_t*>(copy);
  }
  const auto* at = reinterpret_cast<const uint32_t*>(packets);
  const auto* end = at + packetBytes / 4;
  const uint32_t perFrame = decoder->blockBytes - decoder->overlapBytes;
  uint32_t written = 0;
  while (written < unpacked && at < end && capacity - written >= perFrame) {
    int16_t* samples = nullptr;
    uint32_t got = 0;
    const uint32_t* next = end;
    if (!AudioDecodeFrame(decoder, &samples, &got, at, end, &next)) break;
    sink(samples, got);
    written += got;
    at = next;
  }
  MemFreeAligned(copy);
  return written;
}

uint32_t PlenkSoundTrackBytes(uint32_t trackBits, const Plenk* p) {
  const uint32_t track = TrackOf(trackBits);
  uint32_t bytes = 0;
  const uint8_t* chunk = CurrentChunk(p, track, &bytes);
  if (chunk == nullptr) return 0;
  const uint32_t flags = p->header.trackFlags[track];
  if (!(flags & kPlenkTrackCompressed)) return bytes - 4;
  const uint32_t unpacked = UnpackedLength(chunk, bytes);
  if (unpacked == 0) return 0;
  if (IsVexoCoded(flags)) {
    return unpacked > UINT32_MAX - kPlenkSoundFrameSlack ? UINT32_MAX : unpacked + kPlenkSoundFrameSlack;
  }
  // A length that is not a multiple of the sample frame is decoded up to
  // the end of the frame it stops in.
  return unpacked > UINT32_MAX - 4 ? UINT32_MAX : (unpacked + 3) & ~3u;
}

uint32_t PlenkReadSoundTrack(uint32_t trackBits, Plenk* p, uint8_t* destination, uint32_t capacity) {
  const uint32_t track = TrackOf(trackBits);
  uint32_t bytes = 0;
  const uint8_t* chunk = CurrentChunk(p, track, &bytes);
  if (chunk == nullptr || destination == nullptr || capacity == 0) return 0;
  const uint32_t flags = p->header.trackFlags[track];
  if (!(flags & kPlenkTrackCompressed)) {
    // The PCM runs to the chunk's end, padding included.
    const uint32_t frameBytes = ((flags & kPlenkTrackStereo) ? 2 : 1) * ((flags & kPlenkTrack16Bit) ? 2 : 1);
    uint32_t n = bytes - 4;
    if (n > capacity) n = capacity - capacity % frameBytes;
    std::memcpy(destination, chunk + 4, n);
    return n;
  }
  const uint32_t unpacked = UnpackedLength(chunk, bytes);
  if (unpacked == 0) return 0;
  if (IsVexoCoded(flags)) return ReadVexo(p, track, chunk, bytes, unpacked, destination, capacity);
  return ReadCompressed(chunk, bytes, unpacked, destination, capacity);
}

namespace {

// The delta decoder: one tree per byte lane of a sample frame.
struct SoundLanes {
  uint32_t channels;
  uint32_t sampleBytes;
  const uint32_t* tree[2][2];  // [channel][low, high]
};

}  // namespace

uint32_t PlenkUnpackAudio(const uint8_t* bits, uint32_t bitBytes, uint32_t count, uint32_t* work, uint8_t* ringStart,
                          uint8_t* ringEnd, uint8_t* writePos) {
  if (count == 0 || ringStart >= ringEnd || writePos < ringStart || writePos >= ringEnd) return 0;
  PlenkTreeBits in{bits, bitBytes, 0, false};
  if (in.Bit() == 0) return 0;  // an empty chunk
  const bool stereo = in.Bit() != 0;
  const bool sixteen = in.Bit() != 0;
  if (in.overrun) return 0;
  SoundLanes lanes{stereo ? 2u : 1u, sixteen ? 2u : 1u, {{nullptr, nullptr}, {nullptr, nullptr}}};
  const uint32_t frameBytes = lanes.channels * lanes.sampleBytes;
  // Trees in the order of the stream: per channel its low then its high bytes.
  uint32_t area = 0;
  for (uint32_t c = 0; c < lanes.channels; ++c) {
    for (uint32_t b = 0; b < lanes.sampleBytes; ++b) {
      uint32_t* tree = work + area * (kPlenkByteTreeArea / 4);
      ++area;
      if (in.Bit() == 1) {
        if (PlenkReadByteTree(&in, tree) == 0) return 0;
        lanes.tree[c][b] = tree;
      }
      if (in.overrun) return 0;
    }
  }

  // The first frame is stored from its highest byte to its lowest.
  uint8_t frame[4];
  for (uint32_t k = frameBytes; k-- > 0;) frame[k] = uint8_t(in.Bits(8));
  if (in.overrun) return 0;
  uint32_t previous[2] = {0, 0};
  for (uint32_t c = 0; c < lanes.channels; ++c) {
    previous[c] = sixteen ? uint32_t(frame[2 * c] | frame[2 * c + 1] << 8) : frame[c];
  }

  uint8_t* out = writePos;
  uint32_t written = 0;
  const uint32_t mask = sixteen ? 0xFFFF : 0xFF;
  for (;;) {
    for (uint32_t c = 0; c < lanes.channels; ++c) {
      for (uint32_t b = 0; b < lanes.sampleBytes; ++b) {
        *out++ = uint8_t(previous[c] >> (8 * b));
        if (out == ringEnd) out = ringStart;
      }
    }
    written += frameBytes;
    if (written >= count) break;
    for (uint32_t c = 0; c < lanes.channels; ++c) {
      uint32_t delta = 0;
      for (uint32_t b = 0; b < lanes.sampleBytes; ++b) {
        // A tree is left out only in a chunk of one sample frame.
        if (lanes.tree[c][b] == nullptr) return written;
        delta |= PlenkDecodeByteTree(&in, lanes.tree[c][b]) << (8 * b);
      }
      previous[c] = (previous[c] + delta) & mask;
    }
    if (in.overrun) return written;
  }
  return written;
}
