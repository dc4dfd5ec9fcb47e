// Sizes of the nine bundle buffers that the plane decoder shares between
// all planes of a handle, for a Y plane of the given width.
#pragma once

#include <cstdint>

constexpr int kPlaneBundleCount = 9;

void ComputeBundleSizes(uint32_t width, uint32_t sizes[kPlaneBundleCount]);
