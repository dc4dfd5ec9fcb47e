// The seam between the frame writer and the plane compression: one call
// turns a queued frame and its byte budget into the compressed planes in
// the handle's output buffers and the new reference planes.
#pragma once

#include <cstdint>

struct VexoMakeHandle;

// Compresses the frame of queue slot `slot` within `budget` bytes. sizes
// gets the byte lengths (multiples of 4) of the Y, Cr, Cb and alpha
// bitstreams in h->compressed, 0 for planes that are not coded. Afterwards
// the reference planes hold the frame as a decoder rebuilds it. Returns 0
// when its work memory could not be had, else 1.
int CompressPlanes(VexoMakeHandle* h, uint32_t slot, uint32_t budget, uint32_t sizes[4]);

// What the frame writer calls: CompressPlanes unless a test put its own in
// (compress_planes_test_seams.h).
using CompressPlanesFn = int (*)(VexoMakeHandle* h, uint32_t slot, uint32_t budget, uint32_t sizes[4]);
CompressPlanesFn CurrentCompressPlanes();

// Gives `text` to the progress callback with progress -1 (the plane
// stages); a nonzero answer sets the stop field.
void ProgressMessage(VexoMakeHandle* h, const char* text);
