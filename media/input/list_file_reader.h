// The series of a list or sequence input: the lines of a list file, or the
// members of a numbered still-image sequence, one input name at a time with
// its frame range. The reader's state is the list input's (list_input.cpp).
#pragma once

#include <cstdint>

#include "media/input/gfile.h"
#include "media/input/list_line.h"

struct ZELFileHandle;

// The list input's state: where the series stands, and the entry open now.
struct ListInput {
  ZELFileHandle* listFile;  // null for a bare sequence name (the handle's name)
  GFileHandle* nested;      // the entry giving the frames now
  char sequenceTemplate[kGFileLineBytes];
  ListSequence sequence;
  int32_t loopCounter;      // repeats of the remembered line still to come
  char rememberedLine[kGFileLineBytes];
  uint32_t rememberedFirst, rememberedLast;
  uint32_t lineRefused;     // a line had a switch no reader knows: the series ends
  // Each entry steps itself to the output rate (entries of different
  // rates); otherwise entries give their frames at the play rate and the
  // list steps the whole series.
  uint32_t entriesStepThemselves;
};

// Writes the next input name (kGFileLineBytes bytes; empty at the end of the
// series, after which the series starts over) and its frame range (0, 0:
// the whole input). True for a sequence member or a repeated line, false
// for a plain line or the end. The series is h's list input.
bool ListFileNextName(char* name, GFileHandle* h, uint32_t* first, uint32_t* last);

// The template with the decimal digits of value in its '?' places, right to
// left; digits left over after the leftmost '?' are inserted there, so the
// number is never cut. False (and out empty) when the result would not fit
// in outSize bytes.
bool SequenceFillDigits(uint32_t value, char* out, const char* pattern, uint32_t outSize = kGFileLineBytes);

// Back to the first line or member.
void ListFileRewind(ListInput& list);

// Opens one entry of the list h as the list opens its entries: at the play
// rate asked, and at that rate out. The list is one input made of its
// entries' frames; it steps them to the output rate itself, once, as one
// file is stepped.
GFileHandle* GFileOpenListEntry(GFileHandle* h, const char* name, uint32_t first, uint32_t last);
