/*
 * Reads the header, table length, frame period and palette chunks from memory, and splits a frame
 * into its parts. Chunk lengths are compared with the bytes left before they are used, and nothing
 * is allocated. PlenkSplitFrame hands out pointers into the caller's frame, valid only as long as
 * that buffer; its palette part is what PlenkApplyPaletteChunk takes as chunk.
 */
#include "plenker/plenk_format.h"

#include <cstring>

#include "base/int_helpers.h"

int32_t PlenkParseHeader(const uint8_t* bytes, size_t size, PlenkHeader* header) {
  if (bytes == nullptr || size < kPlenkHeaderBytes) return 0;
  std::memcpy(header, bytes, kPlenkHeaderBytes);
  if (std::memcmp(header->signature, "PLK2", 4) == 0) return 1;
  if (std::memcmp(header->signature, "PLK4", 4) == 0) return 2;
  return 0;
}

uint64_t PlenkTableEntries(const PlenkHeader& header) {
  return uint64_t(header.frameCount) + ((header.flags & kPlenkRingFrame) ? 1 : 0);
}

uint32_t PlenkFramePeriod(int32_t frameRate) {
  if (frameRate > 0) return uint32_t(frameRate) * 100u;
  // Negated as unsigned, so INT32_MIN does not overflow; -4170 gives 4170.
  if (frameRate < 0) return uint32_t(0) - uint32_t(frameRate);
  return 0;
}

uint32_t PlenkApplyPaletteChunk(const uint8_t* chunk, uint32_t available, const uint8_t* previous, uint8_t* palette) {
  if (available == 0 || chunk[0] == 0) return 0;
  const uint32_t length = 4u * chunk[0];
  if (length > available) return 0;
  // Built aside because copy ops read previous, which may be palette itself; writing in place
  // would let a later copy pick up new colours.
  uint8_t result[768];
  std::memcpy(result, previous, sizeof(result));
  uint32_t entry = 0, at = 1;
  while (entry < 256 && at < length) {
    const uint8_t op = chunk[at++];
    if (op & 0x80) {
      const uint32_t n = (op & 0x7F) + 1u;
      if (entry + n > 256) break;
      entry += n;  // kept: result already holds the previous values
    } else if (op & 0x40) {
      if (at >= length) break;
      // Op 0x41 followed by 10 copies two old entries, 10 and 11, to the current position.
      const uint32_t n = (op & 0x3F) + 1u, from = chunk[at++];
      if (entry + n > 256 || from + n > 256) break;
      std::memcpy(result + 3 * entry, previous + 3 * from, 3 * n);
      entry += n;
    } else {
      if (at + 2 > length) break;
      result[3 * entry] = PlenkPaletteScale(op);
      result[3 * entry + 1] = PlenkPaletteScale(chunk[at]);
      result[3 * entry + 2] = PlenkPaletteScale(chunk[at + 1]);
      at += 2;
      ++entry;
    }
  }
  std::memcpy(palette, result, sizeof(result));
  return length;
}

int32_t PlenkSplitFrame(const uint8_t* frame, uint32_t size, uint8_t type, PlenkFrameParts* parts) {
  std::memset(parts, 0, sizeof(*parts));
  uint32_t at = 0;
  if (type & kPlenkFramePalette) {
    if (size == 0 || frame[0] == 0 || 4u * frame[0] > size) return 0;
    parts->palette = frame;
    parts->paletteBytes = 4u * frame[0];
    at = parts->paletteBytes;
  }
  for (uint32_t k = 0; k < kPlenkTracks; ++k) {
    if (!(type & (2u << k))) continue;
    if (size - at < 4) return 0;
    const uint32_t length = LoadLe32(frame + at);
    // The length counts its own 4 bytes, so 4 is an empty chunk. at never exceeds size, so size -
    // at cannot wrap.
    if (length < 4 || length > size - at) return 0;
    parts->audio[k] = frame + at;
    parts->audioBytes[k] = length;
    at += length;
  }
  parts->video = frame + at;
  parts->videoBytes = size - at;
  return 1;
}
