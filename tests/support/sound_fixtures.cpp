/*
 * Feeds PCM to the encoder through a callback and turns the audio packets of the written file back
 * into samples, so that the two can be compared. TrackFrom passes the PcmSource by address in
 * userData, so the source must outlive the track's use. ReadTrack and VideoBytesOfFrames both
 * locate their bytes with PacketOffsets: a frame holds one audio packet per track, then video.
 */
#include "support/sound_fixtures.h"

#include <cmath>
#include <cstring>

#include "runtime/audio_decoder.h"
#include "runtime/vexo_format.h"
#include "runtime/vexo_memory.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

uint32_t ZEL_STDCALL PcmSourceCallback(VexoMakeHandle* handle, uintptr_t userData, void* buffer,
                                       uint32_t byteCount) {
  auto* s = reinterpret_cast<PcmSource*>(userData);
  s->calls++;
  s->handles.push_back(handle);
  const uint64_t total = s->pcm.size() * 2;
  // The inner min keeps the remainder from wrapping when pos is past the end. With 200 bytes in
  // all, pos 150 and a request for 80, n is 50; the next call gives 0.
  const uint64_t n = std::min<uint64_t>(byteCount, total - std::min(total, s->pos));
  if (n) std::memcpy(buffer, reinterpret_cast<const uint8_t*>(s->pcm.data()) + s->pos, size_t(n));
  s->pos += n;
  // The false surplus is neither copied nor counted in pos, and the end still answers 0.
  return uint32_t(n) + (n ? s->extraBytes : 0);
}

VexoMakeTrack TrackFrom(PcmSource* source, uint32_t id, uint32_t rate, uint32_t channels, uint32_t compression,
                        uint32_t bits) {
  VexoMakeTrack t{};
  t.id = id;
  t.rate = rate;
  t.bits = bits;
  t.channels = channels;
  t.compression = compression;
  t.userData = reinterpret_cast<uintptr_t>(source);
  t.callback = source ? &PcmSourceCallback : nullptr;
  return t;
}

std::vector<int16_t> TonePcm(uint32_t rate, uint32_t channels, uint32_t frames, double amplitude) {
  std::vector<int16_t> pcm(size_t(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channels; ++c)
      pcm[size_t(i) * channels + c] =
          int16_t(std::lround(amplitude * std::sin(2 * kPi * (c ? 660.0 : 440.0) * i / rate)));
  return pcm;
}

namespace {
// Byte ranges of the packets of frame f: offsets of each packet.
bool PacketOffsets(const WrittenVexo& v, uint32_t f, std::vector<uint64_t>* at, uint64_t* video) {
  // Bit 0 of an index entry is the key-frame flag, so it is masked off the offset. The entry after
  // a frame's own marks its end.
  uint64_t p = v.index[f] & ~1u;
  const uint64_t end = v.index[f + 1] & ~1u;
  at->clear();
  for (uint32_t t = 0; t < v.tracks; ++t) {
    if (p + 4 > end) return false;
    at->push_back(p);
    // The size word does not count itself: size 12 at 1000 leads to 1016. The 64-bit sum cannot
    // wrap, so an oversized packet fails the checks against end.
    p += 4 + uint64_t(v.Word(p));
  }
  *video = p;
  return p <= end;
}
}  // namespace

TrackPackets ReadTrack(const WrittenVexo& v, uint32_t track) {
  TrackPackets r;
  const uint32_t flags = v.trackFlags[track];
  const uint32_t channels = flags & kVexoTrackStereo ? 2 : 1;
  const bool separate = (flags & kVexoTrackDct) && !(flags & kVexoTrackFft);
  AudioDecoder* d = AudioDecoderCreate(flags & kVexoTrackRateMask, channels, separate ? kAudioDecoderSeparate : 0);
  if (!d) {
    r.framesExact = false;
    return r;
  }
  std::vector<uint64_t> at;
  uint64_t video;
  for (uint32_t f = 0; f < v.framesWritten; ++f) {
    if (!PacketOffsets(v, f, &at, &video)) {
      r.framesExact = false;
      break;
    }
    const uint64_t p = at[track];
    const uint32_t size = v.Word(p);
    r.packetBytes.push_back(4 + size);
    r.packets.emplace_back(v.bytes.begin() + p, v.bytes.begin() + p + 4 + size);
    // An empty packet has no decoded-bytes word; p + 4 already belongs to whatever follows it.
    if (size == 0) {
      r.decodedBytes.push_back(0);
      continue;
    }
    const uint32_t decoded = v.Word(p + 4);
    r.decodedBytes.push_back(decoded);
    // size includes the decoded-bytes word, so a size of 20 leaves 4 words of coded frames.
    std::vector<uint32_t> words((size - 4) / 4);
    std::memcpy(words.data(), v.bytes.data() + p + 8, words.size() * 4);
    const uint32_t* frame = words.data();
    const uint32_t* end = words.data() + words.size();
    std::vector<int16_t> played;
    while (frame < end) {
      int16_t* out;
      uint32_t bytes;
      const uint32_t* next;
      if (!AudioDecodeFrame(d, &out, &bytes, frame, end, &next)) {
        r.framesExact = false;
        break;
      }
      played.insert(played.end(), out, out + bytes / 2);
      frame = next;
    }
    // Decoded frames may run past the packet's claim, and the surplus is cut: a claim of 3000
    // bytes keeps 1500 samples. Falling short counts as inexact.
    if (played.size() * 2 < decoded) r.framesExact = false;
    played.resize(std::min<size_t>(played.size(), decoded / 2));
    r.decoded.insert(r.decoded.end(), played.begin(), played.end());
  }
  MemFreeAligned(d);
  return r;
}

std::vector<std::vector<uint8_t>> VideoBytesOfFrames(const WrittenVexo& v) {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint64_t> at;
  uint64_t video;
  for (uint32_t f = 0; f < v.framesWritten; ++f) {
    if (!PacketOffsets(v, f, &at, &video)) break;
    frames.emplace_back(v.bytes.begin() + video, v.bytes.begin() + (v.index[f + 1] & ~1u));
  }
  return frames;
}

double PcmSnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, size_t from, size_t count) {
  double s = 0, e = 0;
  for (size_t i = from; i < from + count && i < ref.size() && i < got.size(); ++i) {
    s += double(ref[i]) * ref[i];
    e += (double(ref[i]) - got[i]) * (double(ref[i]) - got[i]);
  }
  // Equal samples, or an empty range, give 200 instead of a division by zero. A reference of 100
  // read back as 90 gives 20 dB.
  return e == 0 ? 200.0 : 10 * std::log10(s / e);
}
