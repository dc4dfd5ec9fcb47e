// Names as the front end holds them: one chosen name, or several in
// double quotes separated by blanks (a SelectionList), and the helpers
// every tool uses on names: extensions, relative names, quoting and the
// output name a tool proposes. Folders are written with '\' and drives
// with ':', whatever the system the code is built for.
#pragma once

#include <cstddef>
#include <cstdint>

// The selection buffer of the main window (CDM_GETSPEC writes into it).
constexpr size_t kSelectionListSize = 0xFC00;
// Names, folders and switch strings of the front end, terminator included.
constexpr size_t kFrontNameSize = 256;
// The mark put before a name of a list that belongs to a numbered series.
constexpr char kSequenceMemberMark = '\xFF';

// A blank between names: a byte up to 0x20. Bytes from 0x80 up are letters.
inline bool IsNameBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
inline bool IsFolderMark(char c) { return c == '\\' || c == ':'; }

// Byte comparison with 'a'-'z' folded: <0, 0 or >0.
int CompareNamesNoCase(const char* a, const char* b);
bool NamesEqualNoCase(const char* a, const char* b);

// The '.' that starts the extension of the last path part, or the end of
// the text when that part has none.
const char* FindExtension(const char* name);
// True when the extension (a closing double quote left out) is ext, e.g.
// ".LST", compared without regard to case.
bool ExtensionIs(const char* name, const char* ext);
// Replaces the text after the last '.' of the last path part by ext, or
// appends '.' and ext. False (name unchanged) when the result does not fit.
bool ChangeExtension(char* name, size_t size, const char* ext);
// dst = the file-name part of path when its folder part equals folder
// (with or without a trailing '\'), else the whole path. dst may be path.
// Returns the position of dst's terminator.
char* MakeNameRelative(char* dst, size_t size, const char* path, const char* folder);
// The name in double quotes when it holds a blank, else as it is. Returns
// the length written, or -1 (dst empty) when it does not fit. dst may be name.
int QuoteIfBlank(char* dst, size_t size, const char* name);
// Copies text leaving out every c with the decimal digits after it. dst
// may be text; it needs no more room than text.
void StripCharAndDigits(const char* text, char c, char* dst);
// A full path: a drive ("C:") or a leading '\' (root or network name).
bool IsFullPath(const char* name);

// The next name of a SelectionList into dst; returns the rest of the list,
// or null at its end. A quoted name runs to the next double quote (or the
// end); an unquoted one is the whole rest, its trailing blanks left out. A
// name that does not fit dst is given as "".
const char* NextSelectionName(const char* list, char* dst, size_t dstSize);
// How many names the list holds.
size_t CountSelectionNames(const char* list);

// Turns an Open dialog result with several files (folder, 0, name, 0, ...,
// 0, 0) into a SelectionList of quoted names, each followed by a blank;
// names in folder `path` stay bare. False when it does not fit (out empty).
bool SelectionFromMultiSelect(char* out, size_t size, const char* result, const char* path);
// dst = the names of src sorted (CompareNamesNoCase), each quoted and
// followed by a blank, when src holds at least `minimum` names; else src.
// dst may be src. False when the result does not fit (dst unchanged).
bool SortSelectionList(char* dst, size_t size, const char* src, size_t minimum);

// Output kinds of the tools' Save dialogs (0 "vxo" .. 14 "scr").
constexpr int kOutputKindCount = 15;
const char* OutputKindExtension(int kind);
// The Save dialog's filter: text, patterns, "All files (*.*)", "*.*", each
// ended by a zero, and a last zero.
const char* OutputKindFilter(int kind);
// The output name a tool proposes: the kind's extension, every '?' taken
// out; when that gives the name back, "New_" before its file-name part.
bool DeriveOutputName(char* name, size_t size, int kind);
