/*
 * Writes the header, the track tables and the frame index, and later refreshes them in place with
 * the counts gathered since. WriteFileHeader takes the file lock itself; RewriteFileHeaderLocked
 * does not, so its caller must hold it.
 */
#include "encoder/vexo_file_writer.h"

#include "encoder/make_handle.h"
#include "include/vexo_format.h"
#include "platform/zel_platform.h"
#include "util/zel_file.h"

void LockFile(VexoMakeHandle* h) { PlatMutexLock(h->fileLock); }
bool LockFileWithin(VexoMakeHandle* h, uint32_t ms) {
  // The infinite wait takes the plain lock and reports true; after false from the timed one the
  // lock is not held and must not be released.
  if (ms == kPlatInfinite) {
    PlatMutexLock(h->fileLock);
    return true;
  }
  return PlatMutexTimedLock(h->fileLock, ms);
}
void UnlockFile(VexoMakeHandle* h) { PlatMutexUnlock(h->fileLock); }

namespace {

void PutTrackTables(VexoMakeHandle* h, bool atCreation) {
  for (uint32_t i = 0; i < h->trackCount; ++i)
    ZELFilePut32(h->file, atCreation ? 0 : h->tracks[i].largestDecoded);
  for (uint32_t i = 0; i < h->trackCount; ++i) ZELFilePut32(h->file, h->tracks[i].flags);
  for (uint32_t i = 0; i < h->trackCount; ++i) ZELFilePut32(h->file, h->tracks[i].id);
}

void PutIndex(VexoMakeHandle* h) {
  // Sized by the planned frames, not the written ones, so a rewrite covers the same bytes.
  ZELFilePut(h->file, h->frameIndex, uint32_t(VexoIndexBytes(h->framesPlanned)));
}

}  // namespace

void WriteFileHeader(VexoMakeHandle* h) {
  LockFile(h);
  VexoHeader header{};
  header.Magic = kVexoMagicI;
  header.FramesPlanned = h->framesPlanned;
  header.Width = h->width;
  header.Height = h->height;
  header.RateNum = h->rateNumerator;
  header.RateDiv = h->rateDivisor;
  header.Flags = VexoScalingBits(h->scalingMode) | h->flags;
  header.Tracks = h->trackCount;
  uint8_t bytes[kVexoHeaderBytes];
  VexoHeaderToBytes(header, bytes);
  ZELFilePut(h->file, bytes, kVexoHeaderBytes);
  PutTrackTables(h, true);
  PutIndex(h);
  UnlockFile(h);
}

void RewriteFileHeaderLocked(VexoMakeHandle* h) {
  const uint64_t position = ZELFileGetPos(h->file);
  const uint64_t size = ZELFileSize(h->file);
  ZELFileSetPos(h->file, 4);
  // Counts the bytes after the first 8: a file of 1000 bytes stores 992.
  ZELFilePut32(h->file, uint32_t(size - 8));
  ZELFilePut32(h->file, h->framesWritten);
  ZELFilePut32(h->file, h->largestFrame);
  ZELFileSetPos(h->file, VexoTablesOffset());
  PutTrackTables(h, false);
  PutIndex(h);
  // The seeks above moved the position; putting it back lets the caller go on writing where it
  // was.
  ZELFileSetPos(h->file, position);
}
