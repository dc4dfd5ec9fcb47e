/*
 * Writes the tools' command lines into the caller's buffer. Every builder goes through
 * FormatBounded or AppendBounded, which share VFormat, so a line that was cut short is never left
 * for a caller to run. The folder is joined directly to the program name and must therefore end in
 * its separator. Most builders quote the names themselves, while those that take a ready list or
 * names write it as given.
 */
#include "frontend/tool_commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "util/zel_switches.h"

namespace {

bool VFormat(char* out, size_t size, const char* format, va_list args) {
  if (size == 0) return false;
  int n = vsnprintf(out, size, format, args);
  // vsnprintf returns the length the whole text would have, without the terminator, so n equal to
  // size already means a cut: 10 characters need a size of 11.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

}  // namespace

bool FormatBounded(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = VFormat(out, size, format, args);
  va_end(args);
  return ok;
}

bool AppendBounded(char* out, size_t size, const char* format, ...) {
  // The buffer must already hold a terminated string, if only an empty one.
  size_t used = strlen(out);
  if (used >= size) return false;
  va_list args;
  va_start(args, format);
  // Writing starts on the old terminator. A failure puts a zero back there, which restores the
  // earlier text.
  bool ok = VFormat(out + used, size - used, format, args);
  va_end(args);
  if (!ok) out[used] = 0;
  return ok;
}

int32_t OwnerNumber(const void* window) {
  // Goes through intptr_t because a pointer cannot be cast straight to a narrower integer; only
  // the low 32 bits of a wider handle are kept.
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(window));
}

bool FormatQuickPlayCommand(char* out, size_t size, const char* folder, const char* program, const char* list,
                            int32_t owner) {
  // The list gets no quotes here, so names with blanks must arrive quoted.
  return FormatBounded(out, size, "\"%s%s\" %s /! /#%i ", folder, program, list, owner);
}

bool FormatAnalyzerCommand(char* out, size_t size, const char* folder, const char* name, int32_t offset) {
  // Name and offset share one pair of quotes and so stay one argument; an offset of 0 is written
  // too.
  return FormatBounded(out, size, "\"%sZELAna.EXE\" \"%s|%i\"", folder, name, offset);
}

bool FormatFileInfoCommand(char* out, size_t size, const char* folder, const char* name, int32_t owner) {
  return FormatBounded(out, size, "\"%sZELInfo.EXE\" /#%i \"%s\"", folder, owner, name);
}

bool FormatSystemInfoCommand(char* out, size_t size, const char* folder, int32_t owner) {
  return FormatBounded(out, size, "\"%sZELSIw.EXE\" /#%i", folder, owner);
}

bool FormatBatchEditorCommand(char* out, size_t size, const char* folder, const char* listFile, int32_t owner) {
  return FormatBounded(out, size, "\"%sZELBatch.EXE\" \"%s\" /#%i", folder, listFile, owner);
}

bool FormatDefaultBatchEditorCommand(char* out, size_t size, const char* folder, int32_t owner) {
  return FormatBounded(out, size, "\"%sZELBatch.EXE\" \"%sDefault.zlst\" /#%i /D", folder, folder, owner);
}

bool FormatAdvancedVexoPlayCommand(char* out, size_t size, const char* folder, bool is64, const char* list,
                                   const char* switches, int32_t owner) {
  // A list that opens with a quote is already quoted and gets blanks around it. A bare name such
  // as my clip.vxo is wrapped in quotes to stay one argument.
  char q = list[0] == '"' ? ' ' : '"';
  return FormatBounded(out, size, "\"%sVexoPl%s.exe\" %c%s%c %s /#%i ", folder, is64 ? "64" : "ay", q, list, q,
                       switches, owner);
}

bool FormatAdvancedPlenkPlayCommand(char* out, size_t size, const char* folder, const char* list,
                                    const char* switches, int32_t owner) {
  char q = list[0] == '"' ? ' ' : '"';
  return FormatBounded(out, size, "\"%sPlenkPlw.exe\" %c%s%c %s /#%i ", folder, q, list, q, switches, owner);
}

bool FormatCompressorCommand(char* out, size_t size, const char* folder, const char* program, const char* names,
                             const char* switches, const char* hint, int32_t owner) {
  // Empty switches or an empty hint still leave their separating blanks in the line.
  return FormatBounded(out, size, "\"%s%s\" %s %s %s /#%i", folder, program, names, switches, hint, owner);
}

bool FormatQuotedNamesCommand(char* out, size_t size, const char* folder, const char* program, const char* a,
                              const char* b, const char* c, const char* switches, int32_t owner) {
  // A null c must not reach a %s, so two names have their own format.
  if (c != nullptr) {
    return FormatBounded(out, size, "\"%s%s\" \"%s\" \"%s\" \"%s\" %s /#%i", folder, program, a, b, c, switches,
                         owner);
  }
  return FormatBounded(out, size, "\"%s%s\" \"%s\" \"%s\" %s /#%i", folder, program, a, b, switches, owner);
}

bool FormatBatchFolderLine(char* out, size_t size, const char* path) {
  return FormatBounded(out, size, "cd %s", path);
}

void RemoveOwnerSwitch(char* command) {
  // The value read is thrown away; the call is made for the change to command.
  std::vector<char> value(kZelTextSize);
  GetSwitchStr(command, '#', value.data(), "");
}

bool AppendPlayerListName(char* list, size_t size, const char* name, int32_t offset) {
  // Offset 0 stands for a plain file and is not written. The leading blank separates the name from
  // the one before.
  if (offset != 0) return AppendBounded(list, size, " \"%s|%i\"", name, offset);
  return AppendBounded(list, size, " \"%s\"", name);
}
