// Numbered file series ("clip0001.bmp", "clip0002.bmp", ...) and the name
// that stands for one: the file name with '?' at the digits that vary, '*',
// the first number, '-' and the last number (e.g. "img0???.bmp*1-120").
// Whether a file exists is asked through the caller's test, so the rules
// run without a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

using FileExistsTest = std::function<bool(const char* name)>;

// The template with the number written into its '?' places from the right:
// missing digits are '0', extra digits go in at the leftmost '?'. False
// when out is too small.
bool SequenceFillDigits64(const char* pattern, char* out, size_t outSize, uint64_t number);

// Looks for the numbered neighbours of name on disk. On success out holds
// the series name and first/last (when not null) its trimmed numbers.
bool DetectFileSequence(char* out, size_t outSize, int32_t* first, int32_t* last, const char* name,
                        const FileExistsTest& exists);

// The variant used while a list is built from a selection: the first run
// of digits, zero-padded to its width. Every other entry of `list` that
// names a member met while probing gets the member mark inside its opening
// quote; entries are matched whole, and marking stops when the list would
// no longer fit its capacity (terminator included).
bool DetectFileSequenceInList(const char* name, char* out, size_t outSize, int32_t* first, int32_t* last,
                              char* list, size_t listCapacity, const FileExistsTest& exists);

// After a Yes to "Treat as sequence?": every marked entry of the list is
// overwritten with blanks up to the next entry; a marked last entry cuts
// the list where it starts.
void BlankMarkedEntries(char* list);

// The question's text for a series found at name.
void FormatTreatAsSequenceQuestion(char* out, size_t size, const char* name, int32_t first, int32_t last);
