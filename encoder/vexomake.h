// The encoder library's exported interface, include/vexomake.h, as the
// encoder's own code and its callers in the tree name it.
#pragma once

#include "include/vexomake.h"
#include "platform/zel_platform.h"
