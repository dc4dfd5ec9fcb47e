// The replace of a finished file over its target, with the seam through
// which tests stop at the moment just before and just after the move.
#include <atomic>

#include "platform/file_system_moves.h"
#include "platform/zel_platform.h"
#include "platform/zel_platform_test_seams.h"

namespace {
std::atomic<PlatReplaceWatch> gWatch{nullptr};
}  // namespace

PlatReplaceWatch PlatSetReplaceWatchForTest(PlatReplaceWatch watch) { return gWatch.exchange(watch); }

int PlatFileReplace(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || *from == 0 || *to == 0) return 3;
  const PlatReplaceWatch watch = gWatch.load();
  if (watch && !watch(PlatReplaceStep::Before, from, to)) return 3;
  const int result = PlatSystemReplace(from, to);
  if (watch && result == 0) watch(PlatReplaceStep::After, from, to);
  return result;
}
