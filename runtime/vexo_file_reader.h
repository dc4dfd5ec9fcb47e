// The file access of a decoder handle: positioned reads of the header,
// tables and index at open, then the frames' bytes for the decoder. It reads
// a named file or a caller's file handle, in which case the handle's
// position at open is the Vexo file's first byte.
//
// Frames come from a read-ahead ring that fill steps (on the reading thread
// or the caller's) keep filled in aligned 128 KB granules of the file; a
// slot of the ring always holds one aligned 128 KB piece. The caller takes
// bytes out of the ring without the lock and locks only to seek or to read
// the rest straight from the file.
#pragma once

#include <cstdint>

#include "platform/zel_platform.h"
#include "runtime/service_client.h"

struct VexoReader;

// "At the current file position" for the position arguments.
constexpr uint32_t kVexoReadHere = 0xFFFFFFFFu;
// The ring is filled in granules of this many bytes.
constexpr uint32_t kVexoReadGranule = 131072;

struct VexoReaderOps {
  // Unbuffered read; position kVexoReadHere reads on from the file position.
  uint32_t (*ReadAt)(VexoReader* r, uint32_t position, void* dst, uint32_t size);
  // Buffered read for the decoder; the second word is ignored.
  uint32_t (*Read)(VexoReader* r, uint32_t ignored, uint32_t position, void* dst, uint32_t size);
  // Ring size to allocate for a read-ahead need.
  uint32_t (*BufferSize)(uint32_t flags, VexoReader* r, uint32_t need);
  // Gives the reader its ring (null, 0: none), the file end and a read speed.
  void (*SetBuffer)(VexoReader* r, void* ring, uint32_t size, uint32_t fileEnd, uint32_t speed);
  // One read-ahead step: bytes read, 0 when nothing was to do, -1 when busy.
  int32_t (*Fill)(VexoReader* r);
  void (*Close)(VexoReader* r);
  // Flag 1 suspends fill steps, flag 2 resumes; answers the suspended state.
  int32_t (*Suspend)(VexoReader* r, uint32_t flags);
};

// The lock around every operation that moves file positions or ring
// pointers: the IoClient mutex once the handle has a reading thread.
struct VexoReaderLockHooks {
  void (*Lock)(VexoReader* r);
  int32_t (*TryLock)(VexoReader* r);
  void (*Unlock)(VexoReader* r);
  void (*Yield)(VexoReader* r);
};

// Words that the caller's thread and the reading thread both touch are
// SharedWord; the rest change only under the lock or before the ring exists.
struct VexoReader {
  VexoReaderOps Ops;
  SharedWord<int32_t> ReadError;  // a file read or seek came up short
  SharedWord<int32_t> FillBusy;
  SharedWord<uint32_t> BytesRead;
  SharedWord<int32_t> CallerBusy;
  SharedWord<uint32_t> ReadMs;
  SharedWord<uint32_t> ForegroundReadMs;
  SharedWord<uint32_t> IdleReadMs;
  SharedWord<uint32_t> BusyReadMs;
  uint32_t RingSize;  // 0 = no ring
  SharedWord<uint32_t> PeakFill;
  SharedWord<uint32_t> Usable;
  SharedWord<uint32_t> Fill;
  SharedWord<int32_t> Suspended;
  PlatFile* File;
  SharedWord<uint32_t> FilePos;  // next byte to read from the file, from BaseOffset
  SharedWord<uint32_t> ReadPos;  // next byte the caller receives, from BaseOffset
  SharedWord<uint8_t*> ReadPtr;
  SharedWord<uint32_t> Free;
  uint8_t* RingStart;
  uint8_t* RingEnd;
  SharedWord<uint8_t*> WritePtr;
  int32_t GivenHandle;  // the system handle is the caller's and stays open
  uint64_t BaseOffset;  // file position of the Vexo file's first byte
  uint32_t FileEnd;
  uint32_t ReadSpeed;  // bytes per second; 0 = no throttling
  int32_t ThrottleDebt;
  VexoReaderLockHooks LockHooks;
  ServiceClient IoClient;
};

// The default reader-open routine of VexoOpen. The source is a file name,
// or with kVexoOpenFileHandle (0x800000) in flags a PlatNativeFile cast to
// a pointer. Returns 1 when opened, 0 when not.
int32_t VexoFileOpen(VexoReader* r, const void* source, uint32_t flags);

uint32_t VexoFileReadAt(VexoReader* r, uint32_t position, void* dst, uint32_t size);
uint32_t VexoFileRead(VexoReader* r, uint32_t ignored, uint32_t position, void* dst, uint32_t size);
uint32_t VexoFileBufferSize(uint32_t flags, VexoReader* r, uint32_t need);
void VexoFileSetBuffer(VexoReader* r, void* ring, uint32_t size, uint32_t fileEnd, uint32_t speed);
int32_t VexoFileFill(VexoReader* r);
void VexoFileClose(VexoReader* r);
int32_t VexoFileSuspend(VexoReader* r, uint32_t flags);

// Bytes of the Vexo file that the source holds from its first byte, or
// UINT64_MAX when the reader has no system file to ask.
uint64_t VexoFileAvailable(const VexoReader* r);

// Lock hooks over the IoClient mutex; without a mutex lock and unlock do
// nothing and try-lock succeeds.
void VexoIoLock(VexoReader* r);
int32_t VexoIoTryLock(VexoReader* r);
void VexoIoUnlock(VexoReader* r);
void VexoIoYield(VexoReader* r);
