// Writer side of the Vexo container: the header, track tables and index at
// creation, and their rewrite as frames are added, through the encoder's
// output file and under its file lock.
#pragma once

#include <cstdint>

struct VexoMakeHandle;

// Writes header (magic "VXOi", zero counts), the three track tables and
// the zeroed index at the start of the output.
void WriteFileHeader(VexoMakeHandle* h);

// Brings size, frame count, largest frame, the track tables and the whole
// index on disk up to date and returns to where the file was. The caller
// holds the file lock, so that the flush that follows goes out with it.
void RewriteFileHeaderLocked(VexoMakeHandle* h);

// The file lock of a handle.
void LockFile(VexoMakeHandle* h);
bool LockFileWithin(VexoMakeHandle* h, uint32_t milliseconds);
void UnlockFile(VexoMakeHandle* h);
