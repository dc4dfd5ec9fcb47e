// List files: one entry a line ending CR LF, a file name (or a series
// name) followed by optional " /S" start, " /E" end and " /L" loop
// switches. The editor shows names that lie in the list's folder bare and
// writes them back with the folder. Comment lines ('#' first after the
// blanks) and blank lines are kept as they stand.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A line that is no entry: empty, only blanks, or a comment.
bool IsListFileNote(const std::string& line);
// The line as the editor shows it (names in `folder` made bare).
std::string ListEntryFromLine(const std::string& line, const char* folder);
// The file text of the entries: bare names get `folder` (ending in '\')
// in front; every line ends in CR LF.
std::string ListFileText(const std::vector<std::string>& entries, const char* folder);

// The /S, /E and /L values of an entry ("" when absent).
struct EntrySwitches {
  std::string start, end, loop;
};
EntrySwitches ReadEntrySwitches(const std::string& entry);
// The entry without its /S, /E and /L switches, trimmed, with the three
// values appended in that order (empty values left out).
std::string StoreEntrySwitches(const std::string& entry, const EntrySwitches& values);
// Appends " /", the letter and the value (at most 31 characters, trailing
// blanks removed) to entry; nothing when the value is empty.
void AppendEntrySwitch(char letter, const std::string& value, std::string& entry);

// The name proposed by "Save As" for an untitled list: Path, '\' and "untitled".
std::string UntitledListName(const char* path);
