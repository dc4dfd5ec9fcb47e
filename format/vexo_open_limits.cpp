/*
 * Turns byte counts into upper bounds through saturating subtraction and the audio codec's own
 * bound, and the table check stops at the first playable track whose entry exceeds its bound.
 */
#include "format/vexo_open_limits.h"

#include "audio/audio_bitstream.h"
#include "include/vexo_format.h"

uint64_t VexoFrameBytesLimit(uint64_t indexEnd, uint64_t held) { return held > indexEnd ? held - indexEnd : 0; }

uint64_t VexoTrackDecodedLimit(uint32_t flags, uint64_t frameBytes) {
  if (!VexoTrackPlayable(flags)) return 0;
  constexpr uint64_t kPacketWords = 8;  // size word and decoded-bytes word
  // A frame of 8 bytes or fewer leaves 0 coded bytes, where a plain unsigned subtraction would
  // wrap to a huge limit.
  const uint64_t coded = frameBytes > kPacketWords ? frameBytes - kPacketWords : 0;
  const bool separate = (flags & kVexoTrackDct) && !(flags & kVexoTrackFft);
  return AudioDecodedBound(coded, flags & kVexoTrackRateMask, (flags & kVexoTrackStereo) ? 2 : 1, separate);
}

bool VexoTrackTablesFit(const uint32_t* maxBytes, const uint32_t* flags, uint32_t tracks, uint64_t frameBytes) {
  for (uint32_t j = 0; j < tracks; ++j)
    if (VexoTrackPlayable(flags[j]) && maxBytes[j] > VexoTrackDecodedLimit(flags[j], frameBytes)) return false;
  return true;
}
