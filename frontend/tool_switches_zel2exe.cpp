#include "frontend/tool_switches.h"

#include <cstdio>
#include <cstring>

#include "frontend/selection_list.h"

const char* PlayerStubName(int target, bool vexo) {
  if (vexo) return target == 1 ? "VexoPl64" : "VexoPlay";
  return target == 1 ? "PlenkPw6" : target == 2 ? "PlenkPly" : "PlenkPlw";
}

bool Zel2ExeBatchOutput(char* out, size_t size, const char* folder, const char* input) {
  char name[kFrontNameSize];
  if (strlen(input) >= sizeof name) return false;
  // The offset names where the video sits inside its EXE; the output is
  // named after the file alone, so it never comes out as its own input.
  StripCharAndDigits(input, '|', name);
  char work[kFrontNameSize];
  size_t folderLength = strlen(folder);
  bool needsMark = folderLength != 0 && !IsFolderMark(folder[folderLength - 1]);
  int length = snprintf(work, sizeof work, "%s%s%s", folder, needsMark ? "\\" : "", name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof work) return false;
  if (!DeriveOutputName(work, sizeof work, 13)) return false;
  if (strlen(work) >= size) return false;
  strcpy(out, work);
  return true;
}

std::string Zel2ExeQuotedSwitches(const std::string& switches) {
  std::string t = switches.substr(0, 254);
  while (!t.empty() && IsNameBlank(t.back())) t.pop_back();
  return "\"" + t + "\"";
}
