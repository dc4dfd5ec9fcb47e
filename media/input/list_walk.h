// The one walk over a series, for both series inputs (the pictures'
// list_file_reader.cpp and the sound's media/sound/list_sound.cpp): the
// lines of a list file, or the members of a numbered-sequence name, one
// input name at a time with the /S and /E of its line. Comments, blank
// lines, /L repeats, sequences up and down, a line too long, a member name
// that can't be made and a switch no reader knows come out the same for
// both. What they take /S and /E for is where they differ: the two ranges
// at the end of this header.
#pragma once

#include <cstdint>

#include "media/input/gfile.h"
#include "media/input/list_line.h"

struct ZELFileHandle;

// Where a series stands. Zeroed, it starts at the first line or member.
struct ListWalk {
  ZELFileHandle* listFile;  // null for a bare sequence name (the handle's name)
  char sequenceTemplate[kGFileLineBytes];
  ListSequence sequence;
  int32_t loopCounter;  // repeats of the remembered line still to come
  char rememberedLine[kGFileLineBytes];
  int32_t rememberedStart, rememberedEnd;
  uint32_t lineRefused;  // a line had a switch no reader knows: the series ends
};

// What a step of the walk gave.
enum class ListStep {
  End,     // the end of the series (an empty name); the next step starts over
  Line,    // a line of the list file, or a bare name without '?'
  Repeat,  // the remembered line again, as its /L asks
  Member,  // a member of a sequence
};

// A line's /S and /E as it wrote them; 0 where it has none (and for a
// member, whose range is the whole input).
struct ListRange {
  int32_t start, end;
};

// The next name of the series into name (kGFileLineBytes bytes), with the
// range of its line. bareName is the series itself when no list file is
// open; messages (a line too long, an unknown switch) go to callback.
//
// A line of at most kGFileLineBytes - 1 characters is one name; a longer
// one is reported and what fits is kept (it names no file, so the entry
// fails with its name shown). A '#' line is a comment, blank lines are
// skipped, the end of the list file is the end marker and rewinds it. A
// line with a '?' names a sequence: its members count from 1 (or its /S)
// up to its /E (or the end of the numbers), after a "*first-last" on the
// name (list_line.h); a /S or /E of 0 or below counts as none there. A
// member whose name can't be made in the buffer gives the template, so
// its entry fails with the template shown.
ListStep ListWalkNext(ListWalk& walk, const char* bareName, GFileCallback callback, char* name, ListRange* range);

// Back to the first line or member (the list file rewound).
void ListWalkRewind(ListWalk& walk);

// The template with the decimal digits of value in its '?' places, right to
// left; digits left over after the leftmost '?' are inserted there, so the
// number is never cut. False (and out empty) when the result would not fit
// in outSize bytes.
bool SequenceFillDigits(uint32_t value, char* out, const char* pattern, uint32_t outSize = kGFileLineBytes);

// ---------------------------------------------------------------- the one difference
// What a line's /S and /E mean to each input.
// Pictures: the first and last frame (0, 0: the whole input); a negative
// value becomes a very large frame number, which the open holds to the
// last frame of the entry.
void ListRangeAsFrames(const ListRange& range, uint32_t* first, uint32_t* last);
// Sound: the start and end as SFileOpen takes them, a frame number with a
// minus sign; a negative value, passed on positive, is milliseconds. 0 none.
void ListRangeAsSoundTimes(const ListRange& range, int32_t* start, int32_t* end);
