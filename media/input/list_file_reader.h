// The series of a list or sequence input: the lines of a list file, or the
// members of a numbered still-image sequence, one input name at a time with
// its frame range, through the walk both series inputs share
// (list_walk.h). The reader's state is the list input's (list_input.cpp).
#pragma once

#include <cstdint>

#include "media/input/gfile.h"
#include "media/input/list_walk.h"

// The list input's state: where the series stands, and the entry open now.
struct ListInput {
  ListWalk walk;
  GFileHandle* nested;  // the entry giving the frames now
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

// Back to the first line or member.
void ListFileRewind(ListInput& list);

// Opens one entry of the list h as the list opens its entries: at the play
// rate asked, and at that rate out. The list is one input made of its
// entries' frames; it steps them to the output rate itself, once, as one
// file is stepped.
GFileHandle* GFileOpenListEntry(GFileHandle* h, const char* name, uint32_t first, uint32_t last);
