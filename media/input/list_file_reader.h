// The series of a list or sequence input: the lines of a list file, or the
// members of a numbered still-image sequence, one input name at a time with
// its frame range. The reader's state lives in the graphics handle.
#pragma once

#include <cstdint>

#include "media/input/gfile.h"

// Writes the next input name (kGFileLineBytes bytes; empty at the end of the
// series, after which the series starts over) and its frame range (0, 0:
// the whole input). True for a sequence member or a repeated line, false
// for a plain line or the end.
bool ListFileNextName(char* name, GFileHandle* h, uint32_t* first, uint32_t* last);

// The template with the decimal digits of value in its '?' places, right to
// left; digits left over after the leftmost '?' are inserted there, so the
// number is never cut. False (and out empty) when the result would not fit
// in outSize bytes.
bool SequenceFillDigits(uint32_t value, char* out, const char* pattern, uint32_t outSize = kGFileLineBytes);

// Back to the first line or member.
void ListFileRewind(GFileHandle* h);

// Opens one entry of the list h as the list opens its entries.
GFileHandle* GFileOpenListEntry(GFileHandle* h, const char* name, uint32_t first, uint32_t last);
