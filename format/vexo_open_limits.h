// Sizes that a Vexo file states about itself, checked against what its
// bytes can really hold before any buffer is sized by them. A header or a
// track table is outside input: a field changed by one bit must not make
// an open reserve gigabytes.
#pragma once

#include <cstdint>

// The largest frame a file can hold: every byte after the index, of the
// bytes the source really holds (held: the smaller of the header's file
// size and the source's own length). indexEnd <= held.
uint64_t VexoFrameBytesLimit(uint64_t indexEnd, uint64_t held);

// The most 16-bit sound bytes one packet of a track with these
// VexoTrackFlags can decode to when it lies in a frame of frameBytes (its
// size and decoded-bytes words take 8 of them). Tracks that no reader
// plays give 0.
uint64_t VexoTrackDecodedLimit(uint32_t trackFlags, uint64_t frameBytes);

// True when the largest-packet entry of every playable track is within
// VexoTrackDecodedLimit for frames of frameBytes.
bool VexoTrackTablesFit(const uint32_t* maxBytes, const uint32_t* trackFlags, uint32_t tracks,
                        uint64_t frameBytes);
