// The command lines the front end starts the players and tools with. The
// program's path is always written in double quotes, so a program folder
// with blanks starts the right program. Every builder is bounded: false
// (out empty) when the line does not fit its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// Buffer sizes of the lines, terminator included.
constexpr size_t kToolLineSize = 1024;
constexpr size_t kPlayerListSize = 8192;

// out = the text made by the format; false (out empty) when it is cut.
bool FormatBounded(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Appends the formatted text; false (out unchanged) when it does not fit.
bool AppendBounded(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A window handle as the "/#" switch carries it.
int32_t OwnerNumber(const void* window);

// "\"<folder><program>\" <list> /! /#<owner> ": the quick play of a player.
bool FormatQuickPlayCommand(char* out, size_t size, const char* folder, const char* program, const char* list,
                            int32_t owner);
// "\"<folder>ZELAna.EXE\" \"<name>|<offset>\"".
bool FormatAnalyzerCommand(char* out, size_t size, const char* folder, const char* name, int32_t offset);
// "\"<folder>ZELInfo.EXE\" /#<owner> \"<name>\"".
bool FormatFileInfoCommand(char* out, size_t size, const char* folder, const char* name, int32_t owner);
// "\"<folder>ZELSIw.EXE\" /#<owner>".
bool FormatSystemInfoCommand(char* out, size_t size, const char* folder, int32_t owner);
// "\"<folder>ZELBatch.EXE\" \"<list file>\" /#<owner>".
bool FormatBatchEditorCommand(char* out, size_t size, const char* folder, const char* listFile, int32_t owner);
// "\"<folder>ZELBatch.EXE\" \"<folder>Default.zlst\" /#<owner> /D".
bool FormatDefaultBatchEditorCommand(char* out, size_t size, const char* folder, int32_t owner);
// "\"<folder>VexoPl<ay|64>.exe\" <q><list><q> <switches> /#<owner> ", q a
// blank when the list starts with a double quote, else a double quote.
bool FormatAdvancedVexoPlayCommand(char* out, size_t size, const char* folder, bool is64, const char* list,
                                   const char* switches, int32_t owner);
bool FormatAdvancedPlenkPlayCommand(char* out, size_t size, const char* folder, const char* list,
                                    const char* switches, int32_t owner);
// "\"<folder><program>\" <names> <switches> <hint> /#<owner>" of the compressors.
bool FormatCompressorCommand(char* out, size_t size, const char* folder, const char* program, const char* names,
                             const char* switches, const char* hint, int32_t owner);
// "\"<folder><program>\" \"<a>\" \"<b>\" ... <switches> /#<owner>" of the mixers (three names) and the
// converter (two names; c null).
bool FormatQuotedNamesCommand(char* out, size_t size, const char* folder, const char* program, const char* a,
                              const char* b, const char* c, const char* switches, int32_t owner);
// "cd <path>", the first line of every hand-over to the batch editor.
bool FormatBatchFolderLine(char* out, size_t size, const char* path);

// The command as the Shift/Ctrl preview shows it: without "/#" and its value.
void RemoveOwnerSwitch(char* command);
// Adds " \"<name>\"" (or " \"<name>|<offset>\"" for a video at an offset)
// to a player list; false (list unchanged) when it would not fit.
bool AppendPlayerListName(char* list, size_t size, const char* name, int32_t offset);
