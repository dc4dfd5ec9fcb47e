// The rules of one line of a list file or a numbered-sequence name, which
// the series walk (list_walk.h) of both series inputs (pictures and sound)
// follows: where its /S, /E and /L are, the repeats its /L asks for, the
// check for switches they do not know, and the members of a sequence
// ("img????.tga*5-8", counting down when first > last).
#pragma once

#include <cstddef>
#include <cstdint>

// Takes the /S, /E or /L switch (letter) out of the line and returns its
// number, or fallback when the line has none. A switch starts where one
// can: at the start of the line or after a blank, or glued to the switch
// before it ("clip.flc /S10/E20"); its number ends at a blank, the end of
// the line or the next switch. So a '/' inside a name is a path separator
// and never a switch: "/data/s01/pic??.bmp" and "e5/pic??.bmp" keep their
// folders.
int32_t ListLineTakeSwitch(char* line, char letter, int32_t fallback);

// The plays after the first that a /L value asks for: /L n plays the line
// n times, so n - 1 repeats; n of 1 or less (or no /L) plays it once.
uint32_t ListLineRepeats(int32_t loopSwitch);

// A switch the readers do not know, left in a line after its /S, /E and
// /L were taken out: a '/' after a blank, with what follows it up to the
// next blank. A '/' inside a name (a path separator) is no switch. Writes
// the switch into found (size bytes) and returns true when there is one.
bool ListLineUnknownSwitch(const char* line, char* found, size_t size);
// The error text for such a line (size bytes).
void ListLineUnknownSwitchText(const char* line, const char* found, char* text, size_t size);

// The members of a sequence, one at a time.
struct ListSequence {
  uint32_t counter;  // the next member
  uint32_t last;     // the last member, itself a member (it may be 0)
  uint32_t sum;      // first + last of a run counting down (modulo 2^32)
  uint32_t descending;
  uint32_t running;  // members are left
  uint32_t started;  // a bare sequence name has been walked: its next read ends the series
};

// Starts the sequence of a line holding a '?': cuts the line at a '*'
// after the first '?' and takes the number n after it (and a limit after
// a following '-'); members then count from n, so first and last move up
// by n - 1 (saturating), and last is held to the limit. first and last
// are the line's /S and /E as members. The line becomes the template.
void ListSequenceStart(ListSequence* s, char* line, uint32_t first, uint32_t last);
// The number of the next member, or false when none is left.
bool ListSequenceNext(ListSequence* s, uint32_t* member);
// Forgets the sequence and that a bare name was walked (a rewind).
void ListSequenceStop(ListSequence* s);
