// "Treat as sequence?": the series found on disk around a chosen name.
#include <windows.h>

#include <cstring>

#include "frontend/file_sequence.h"
#include "frontend/win32/front_shell.h"

namespace {

// Only Yes counts as agreement. The buffer leaves 256 bytes beyond a full name for the wording and
// the two numbers.
bool AskAbout(const char* name, int32_t first, int32_t last) {
  char question[kFrontNameSize + 256];
  FormatTreatAsSequenceQuestion(question, sizeof question, name, first, last);
  return MessageBoxA(ActivePopupOwner(), question, "Treat as sequence?", MB_ICONQUESTION | MB_YESNO) == IDYES;
}

// The terminator is counted: a series name of 260 characters needs 261 bytes, so with a size of
// 260 the old name stays.
void TakeSeriesName(char* name, size_t size, const char* series) {
  if (strlen(series) + 1 <= size) strcpy(name, series);
}

}  // namespace

// Tests by opening for reading, so a file that exists but cannot be opened this way, for instance
// while another program is writing to it, counts as absent.
bool FileExistsOnDisk(const char* name) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// The name changes only when a series is found and the user accepts it.
void AskTreatAsSequence(char* name, size_t size) {
  SetCursor(gFront.waitCursor);
  char series[kFrontNameSize + 32];
  int32_t first = 0, last = 0;
  if (!DetectFileSequence(series, sizeof series, &first, &last, name, FileExistsOnDisk)) return;
  if (AskAbout(name, first, last)) TakeSeriesName(name, size, series);
}

void AskTreatAsSequenceInList(char* list, size_t listCapacity, char* name, size_t size) {
  SetCursor(gFront.waitCursor);
  char series[kFrontNameSize + 32];
  int32_t first = 0, last = 0;
  if (!DetectFileSequenceInList(name, series, sizeof series, &first, &last, list, listCapacity, FileExistsOnDisk)) {
    return;
  }
  if (AskAbout(name, first, last)) {
    TakeSeriesName(name, size, series);
    // Entries are blanked only after a Yes.
    BlankMarkedEntries(list);
  }
}
