// The front end's text readers on any bytes: selection lists, sorting,
// numbered-series marks in a full buffer, list-file lines and entry
// switches, and the player record of a self-playing program.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/file_sequence.h"
#include "frontend/list_file.h"
#include "frontend/selection_list.h"
#include "frontend/video_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first zero, as the texts are held

  // A list in a buffer only a little larger than the text, so marks fill it.
  std::vector<char> list(text.size() + 1 + (size % 7), 0);
  memcpy(list.data(), text.c_str(), text.size() + 1);
  char name[kFrontNameSize];
  for (const char* at = list.data(); at != nullptr;) at = NextSelectionName(at, name, sizeof name);
  CountSelectionNames(list.data());
  std::vector<char> sorted(2 * text.size() + 16);
  SortSelectionList(sorted.data(), sorted.size(), list.data(), 2);

  NextSelectionName(list.data(), name, sizeof name);
  int probes = 0;
  FileExistsTest exists = [&](const char*) { return ++probes < 40; };
  char series[kFrontNameSize + 64];
  DetectFileSequenceInList(name, series, sizeof series, nullptr, nullptr, list.data(), list.size(), exists);
  BlankMarkedEntries(list.data());
  probes = 0;
  DetectFileSequence(series, sizeof series, nullptr, nullptr, name, exists);
  DeriveOutputName(name, sizeof name, static_cast<int>(size % kOutputKindCount));

  uint32_t offset = 0;
  char switches[256];
  ParseEmbeddedRecord(text.c_str(), &offset, switches, sizeof switches);
  std::string entry = ListEntryFromLine(text, "C:\\v\\");
  EntrySwitches values = ReadEntrySwitches(entry);
  StoreEntrySwitches(entry, values);
  ListFileText({entry, text}, "C:\\v\\");
  return 0;
}
