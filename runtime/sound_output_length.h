// The length of a handle's whole sound in bytes of an output format.
#pragma once

#include <cstdint>

// frames * frameRateDiv * bytesPerSecond / frameRate without wrapping,
// saturated to 32 bits; `fallback` when the handle has no frame rate.
inline uint32_t SoundWholeLength(uint32_t frames, uint32_t frameRate, uint32_t frameRateDiv,
                                 uint32_t bytesPerSecond, uint32_t fallback) {
  if (!frameRate || !frameRateDiv) return fallback;
  const uint64_t q = uint64_t{frames} * frameRateDiv;
  const uint64_t whole = q / frameRate;
  if (whole > 0xFFFFFFFFu / (bytesPerSecond ? bytesPerSecond : 1)) return 0xFFFFFFFFu;
  const uint64_t n = whole * bytesPerSecond + (q % frameRate) * bytesPerSecond / frameRate;
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
}
