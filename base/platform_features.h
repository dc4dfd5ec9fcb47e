// The exported control over the processor feature word, shared by both
// libraries (vexomake.dll and zelutil.dll export it under this name):
// VexoControlPlatformFeatures in include/zel_common.h.
#pragma once

#include <cstdint>

#include "include/zel_common.h"
#include "platform/zel_platform.h"
