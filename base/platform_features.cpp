// The encoder's control over the processor feature word. The encoder's
// output never depends on it; the converters and decoders built in do.
#include "include/zel_common.h"
#include "base/cpu_features.h"
#include "base/processor_twins.h"

extern "C" uint32_t ZEL_STDCALL VexoControlPlatformFeatures(uint32_t use, uint32_t avoid) {
  ProbePlatformFeatures();
  const uint32_t detected = PlatformFeaturesDetected.load();
  const uint32_t enabled = PlatformFeaturesEnabled.load();
  return InitPlatformTwins((enabled | (use & detected)) & ~(avoid & detected));
}
