// The plane compression's test seam: tests put their own in to drive plane
// sizes and failures.
#pragma once

#include "encoder/compress_planes.h"

// Null restores CompressPlanes; gives back the old.
CompressPlanesFn SetCompressPlanesForTest(CompressPlanesFn fn);
