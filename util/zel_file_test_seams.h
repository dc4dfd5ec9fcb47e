// The buffered file layer's test seam: tests put their own system file
// operations under the layer to make writes fall short or seeks fail.
#pragma once

#include "util/zel_file.h"

const ZELFileSysOps* ZELFileSetSysOpsForTest(const ZELFileSysOps* ops);  // null: the system's own; gives back the old
