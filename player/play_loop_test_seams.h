// The play loop's test seam: the decoder calls of the loop and the
// controls (null fields and a null record mean the real ones).
#pragma once

#include <cstdint>

#include "include/vexo_runtime.h"

struct PlayerDecoderOps {
  uint32_t (*ShouldWait)(VexoHandle* handle);
  int32_t (*Pause)(VexoHandle* handle, int32_t pause);
  void (*GetSummary)(VexoSummary* summary, VexoHandle* handle);
};
const PlayerDecoderOps* PlayerSetDecoderOpsForTest(const PlayerDecoderOps* ops);
