// A Vexo audio frame with only the DC term, for the tests of the decoder
// and of the runtime's sound feeding: every sample becomes c0 / 2 x 2 /
// sqrt(n) through the real FFT, c0 x 2 / sqrt(n) through the DCT.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_decoder.h"
#include "tests/support/audio_test_writer.h"

inline std::vector<uint32_t> DcAudioFrame(const AudioDecoder& d, double c0) {
  std::vector<AudioTestTransform> list(d.transforms);
  for (auto& t : list) {
    t.c0 = AudioTestPackFloat(c0);
    t.bands.assign(d.bandCount, 0);
    t.groups = AudioTestSilentGroups(d.transformLength);
  }
  return AudioTestWriteFrame(d.flags & kAudioDecoderSeparate, list);
}
