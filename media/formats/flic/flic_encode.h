// The FLC writer's chunk encoders. Each writes a chunk's data (without its
// 6-byte header) into out and returns its size, or -1 when the data would
// pass `limit` bytes. out may be null to only measure.
#pragma once

#include <cstdint>

namespace flic {

// Byte run: every line a 0 packet-count byte, then runs of 2 to 127 equal
// bytes and stretches of up to 127 other bytes.
int64_t EncodeByteRun(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t* out, uint64_t limit);

// Byte-oriented line delta from the previous frame over the lines from the
// first changed one to the last.
int64_t EncodeByteDelta(const uint8_t* pixels, const uint8_t* previous, uint32_t width, uint32_t height,
                        uint8_t* out, uint64_t limit);

// Word-oriented line delta from the previous frame; width must be even.
int64_t EncodeWordDelta(const uint8_t* pixels, const uint8_t* previous, uint32_t width, uint32_t height,
                        uint8_t* out, uint64_t limit);

// Palette chunk (8-bit components): one packet of all 256 entries when
// `whole`, else one packet per run of entries that differ from previous.
// out needs 2 + 2 x 256 + 768 bytes.
uint32_t EncodePalette(const uint8_t* palette, const uint8_t* previous, bool whole, uint8_t* out);

}  // namespace flic
