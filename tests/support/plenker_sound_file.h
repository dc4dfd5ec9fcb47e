// Plain PCM sound tracks put into a test writer's Plenker file: each
// frame's audio chunk inserted after its palette chunk, the frame's type
// bit and size set, and the track's flags written into the header.
// Header-only.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/little_endian_bytes.h"

namespace plenksound {

using Bytes = std::vector<uint8_t>;

using le_bytes::Get32;
using le_bytes::Set32;

// pcm[i]: frame i's sound of the track (no chunk when empty). flags: the
// track's PlenkTrackFlags (bit 31 clear: plain PCM).
inline Bytes AddTrack(const Bytes& file, uint32_t track, uint32_t flags, const std::vector<Bytes>& pcm) {
  const uint32_t frames = Get32(file, 12), headerFlags = Get32(file, 20), trees = Get32(file, 52);
  const uint32_t n = frames + (headerFlags & 1);
  const size_t sizesAt = 104, typesAt = 104 + 4 * size_t(n), dataAt = typesAt + n + trees;
  Bytes head(file.begin(), file.begin() + std::ptrdiff_t(dataAt));
  Set32(head, 72 + 4 * size_t(track), flags);
  Bytes body;
  size_t at = dataAt;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t size = Get32(file, sizesAt + 4 * size_t(i)) & ~3u;
    const Bytes frame(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + size));
    at += size;
    uint8_t type = head[typesAt + i];
    // Chunks of the tracks before this one stay in front of its chunk.
    size_t split = (type & 1) ? size_t(frame[0]) * 4 : 0;
    for (uint32_t t = 0; t < track; ++t)
      if (type & (2u << t)) split += Get32(frame, split);
    Bytes out(frame.begin(), frame.begin() + std::ptrdiff_t(split));
    if (i < pcm.size() && !pcm[i].empty()) {
      const uint32_t length = uint32_t(4 + pcm[i].size() + 3) & ~3u;
      const size_t chunkAt = out.size();
      out.resize(chunkAt + length, 0);
      Set32(out, chunkAt, length);
      std::memcpy(out.data() + chunkAt + 4, pcm[i].data(), pcm[i].size());
      type = uint8_t(type | (2u << track));
    }
    out.insert(out.end(), frame.begin() + std::ptrdiff_t(split), frame.end());
    head[typesAt + i] = type;
    Set32(head, sizesAt + 4 * size_t(i), uint32_t(out.size()));
    body.insert(body.end(), out.begin(), out.end());
  }
  head.insert(head.end(), body.begin(), body.end());
  return head;
}

}  // namespace plenksound
