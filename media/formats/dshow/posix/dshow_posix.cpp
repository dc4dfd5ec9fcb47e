// No DirectShow here: every open answers none.
#include "media/formats/dshow/dshow_files.h"

// The null result is the caller's only sign of failure; the calls below ignore their arguments and
// keep no state.
DSVideoFile* DSVideoOpen(const char*) { return nullptr; }
int DSVideoGetFrame(DSVideoFile*) { return 0; }
void DSVideoClose(DSVideoFile*) {}
DSSoundFile* DSSoundOpen(const char*, uint32_t) { return nullptr; }
uint32_t DSSoundRead(DSSoundFile*, void*, uint32_t) { return 0; }
void DSSoundReset(DSSoundFile*) {}
void DSSoundClose(DSSoundFile*) {}
