// Feeds arbitrary audio chunks to the Plenker reader's sound decoders.
// The first byte picks the track's coding and format, the second the
// destination's capacity; the rest is the chunk (its length word
// included). The chunk goes into a one-frame file image and is read with
// PlenkReadSoundTrack, and its bits are decoded once more by
// PlenkUnpackAudio into a small ring.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plenker/plenk_format.h"
#include "plenker/plenk_reader.h"
#include "plenker/plenk_sound.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

// A 4x4 file of one frame that holds the chunk for track 0 and no video.
std::vector<uint8_t> OneFrameImage(uint32_t trackFlags, const uint8_t* chunk, size_t size) {
  std::vector<uint8_t> image = {'P', 'L', 'K', '2'};
  Put32(image, 4);
  Put32(image, 4);
  Put32(image, 1);
  Put32(image, 40);
  Put32(image, 0);
  for (int k = 0; k < 7; ++k) Put32(image, 0);
  Put32(image, 1);  // the packed trees: four absent trees in one byte
  for (int k = 0; k < 4; ++k) Put32(image, 12);
  Put32(image, trackFlags);
  for (int k = 0; k < 7; ++k) Put32(image, 0);
  const uint32_t frame = uint32_t((size + 3) & ~size_t(3));
  Put32(image, frame);
  image.push_back(2);  // an audio chunk of track 0
  image.push_back(0);
  image.insert(image.end(), chunk, chunk + size);
  image.resize(image.size() + (frame - size), 0);
  return image;
}

constexpr uint32_t kFlags[8] = {
    11025 | kPlenkTrackPresent,
    22050 | kPlenkTrackPresent | kPlenkTrackStereo | kPlenkTrack16Bit,
    11025 | kPlenkTrackPresent | kPlenkTrackCompressed,
    22050 | kPlenkTrackPresent | kPlenkTrackCompressed | kPlenkTrackStereo | kPlenkTrack16Bit,
    22050 | kPlenkTrackPresent | kPlenkTrackCompressed | kPlenkTrack16Bit | kPlenkTrackVexoSplit,
    44100 | kPlenkTrackPresent | kPlenkTrackCompressed | kPlenkTrack16Bit | kPlenkTrackStereo | kPlenkTrackVexo,
    16000 | kPlenkTrackPresent | kPlenkTrackCompressed | kPlenkTrack16Bit | kPlenkTrackStereo | kPlenkTrackVexoSplit,
    0 | kPlenkTrackPresent | kPlenkTrackCompressed | kPlenkTrackVexo,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  const uint32_t flags = kFlags[data[0] & 7];
  const uint32_t capacity = (data[1] & 0x80) ? uint32_t(data[1] & 0x7F) : (uint32_t(data[1]) << 10);
  const uint8_t* chunk = data + 2;
  const size_t chunkSize = size - 2;

  const std::vector<uint8_t> image = OneFrameImage(flags, chunk, chunkSize);
  Plenk* p = PlenkOpenMemory(image.data(), image.size(), 0, 0);
  uint32_t sum = 0;
  if (p != nullptr) {
    // An exact-size heap buffer, so any write past the capacity is caught.
    std::vector<uint8_t> out(capacity);
    const uint32_t got = PlenkReadSoundTrack(1u << 13, p, out.data(), capacity);
    if (got > capacity) __builtin_trap();
    for (uint32_t i = 0; i < got; ++i) sum += out[i];
    PlenkClose(p);
  }

  // The delta decoder straight on the bytes, into a ring of odd size.
  if (chunkSize >= 1) {
    std::vector<uint8_t> bits(chunk + 1, chunk + chunkSize);
    std::vector<uint8_t> ring(1 + chunk[0] % 61);
    uint32_t work[kPlenkSoundWorkBytes / 4];
    const uint32_t count = uint32_t(chunk[0]) * 37;
    const uint32_t got = PlenkUnpackAudio(bits.data(), uint32_t(bits.size()), count, work, ring.data(),
                                          ring.data() + ring.size(), ring.data() + ring.size() / 2);
    if (got > count + 4) __builtin_trap();
    for (uint8_t b : ring) sum += b;
  }
  return static_cast<int>(sum & 0);
}
