// What the probe of a chosen file decides from its bytes: the codec from
// the first four bytes at the video's offset, and for a self-playing
// program the offset and player switches kept in its string resource.
#pragma once

#include <cstddef>
#include <cstdint>

enum ProbeKind { kProbeOther = 0, kProbeVexo = 1, kProbePlenk = 2, kProbeOldVexo = 16 };

// "VXOf".."VXOi" Vexo, other "VXO?" an old or beta revision, "PLK2"/"PLK4" Plenker.
int ClassifyVideoMagic(const uint8_t magic[4]);

// The record's text from a string block's 16-bit units: at most 1023
// units, the low byte of each whose low byte is not zero.
void RecordTextFromStringUnits(const uint16_t* units, size_t count, char* out, size_t size);

// Trailing '~' removed; the number after the first ':' that a digit
// follows is the offset (0 when none); every ':' with its digits taken
// out leaves the switches, cut to 255 characters.
void ParseEmbeddedRecord(const char* text, uint32_t* offset, char* switches, size_t switchesSize);
