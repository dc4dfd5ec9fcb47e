// Feeds arbitrary packets to the audio decoder. The first byte picks the
// processor features, the second the track (rate, channels, coding
// variant); the rest is the packet's frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio_decoder.h"
#include "base/vexo_memory.h"
#include "fuzz/fuzz_features.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  FuzzTakeFeatureWord(data, size);
  static const uint32_t kRates[8] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 65535};
  const uint8_t pick = data[0];
  const uint32_t rate = kRates[pick & 7];
  const uint32_t channels = (pick & 8) ? 2 : 1;
  const uint32_t flags = (pick & 16) ? kAudioDecoderSeparate : 0;
  AudioDecoder* d = AudioDecoderCreate(rate, channels, flags);
  if (!d) return 0;
  // An exact-size heap copy, so any read past the packet is caught.
  const size_t words = (size - 1) / 4;
  std::vector<uint32_t> packet(words);
  if (words) std::memcpy(packet.data(), data + 1, words * 4);
  const uint32_t* frame = packet.data();
  const uint32_t* end = packet.data() + words;
  uint32_t sum = 0;
  while (frame < end) {
    int16_t* samples = nullptr;
    uint32_t bytes = 0;
    const uint32_t* next = nullptr;
    if (!AudioDecodeFrame(d, &samples, &bytes, frame, end, &next)) break;
    if (next <= frame || next > end || bytes != d->blockBytes - d->overlapBytes) __builtin_trap();
    for (uint32_t i = 0; i < bytes / 2; ++i) sum += static_cast<uint16_t>(samples[i]);
    frame = next;
  }
  MemFreeAligned(d);
  return static_cast<int>(sum & 0);
}
