// The list and sequence reader: the names of a list file's lines or of a
// sequence's members, with their frame ranges and repeats.
#include "media/input/list_file_reader.h"

#include <cstring>

#include "media/input/gfile_reader.h"

void ListFileRewind(ListInput& list) { ListWalkRewind(list.walk); }

bool ListFileNextName(char* name, GFileHandle* h, uint32_t* first, uint32_t* last) {
  ListRange range;
  const ListStep step = ListWalkNext(GFileStateOf<ListInput>(h)->walk, h->name, h->internals->callback, name, &range);
  ListRangeAsFrames(range, first, last);
  return step == ListStep::Member || step == ListStep::Repeat;
}

GFileHandle* GFileOpenListEntry(GFileHandle* h, const char* name, uint32_t first, uint32_t last) {
  const GFileInternals& in = *h->internals;
  if (std::strlen(name) >= kGFileNameBytes) {
    GFileReportOpenError(in.callback, name);
    return nullptr;
  }
  const bool stepsItself = GFileStateOf<ListInput>(h)->entriesStepThemselves != 0;
  return GFileOpen(name, in.entryFlags, in.playRateNumAsked, in.playRateDenAsked,
                   stepsItself ? in.outRateNumAsked : 0, stepsItself ? in.outRateDenAsked : 0, h->scaleWidthAsked,
                   h->scaleHeightAsked, 0, 0, 0, 0, first, last, 0x10000, 0, 256, 0, 0, 2, nullptr, "", in.callback);
}
