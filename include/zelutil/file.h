// zelutil: the buffered file layer. One handle over one system file with a
// page aligned buffer of at least 4096 bytes, 64-bit positions and sizes,
// little-endian value transfers and least-significant-bit-first bit
// transfers. Reads and writes may be mixed on one handle: each change of
// direction flushes or drops the buffer and re-seeks to the same place.
#pragma once

#include <stdint.h>

#include "../zel_api.h"

ZEL_CONSTANT(uint32_t, kZELFileNameSize, 260);  // the name field, terminator included
ZEL_CONSTANT(uint32_t, kZELFileMinBuffer, 4096);
ZEL_CONSTANT(uint32_t, kZELFileOpenRead, 250);
ZEL_CONSTANT(uint32_t, kZELFileOpenReadWrite, 251);
#ifdef __cplusplus
constexpr uint64_t kZELFileUnknown = ~0ull;
#else
#define kZELFileUnknown UINT64_MAX  // wider than an int: no enumerator in C
#endif

typedef struct ZELFileHandle ZELFileHandle;
struct ZELFileHandle {
  void* system;         // the system file; null while no file is open
  uint32_t writeError;  // 1 once any system write fell short; never cleared
  char name[kZELFileNameSize];
  void* bufferBlock;    // the allocation behind buffer
  uint8_t* buffer;      // bufferBlock rounded up to 4096; null until made
  uint32_t capacity;    // bytes the buffer holds; 0 when it could not be had
  uint32_t fill;        // read: valid bytes; write: bytes the buffer may take
  uint32_t offset;      // read: next unread byte; write: bytes waiting
  uint64_t systemPos;   // where the system file pointer was left
  uint64_t cachedSize;  // kZELFileUnknown until asked
  uint32_t bitCount;    // write: bits waiting; read: bits of the held byte taken
  uint32_t bitBuffer;   // write: the waiting bits; read: the held byte
  uint32_t mode;        // 1 write, 0 read
};

#ifdef __cplusplus
extern "C" {
#endif
// bufferSize: 0 makes a 4096-byte buffer at once; any other value asks for
// max(|bufferSize|, 4096) bytes, made at the first transfer. mode 250 reads,
// 251 reads and writes an existing file. Names of 260 or more characters
// are refused.
ZELFileHandle* ZEL_STDCALL ZELFileOpen(int32_t bufferSize, const char* name, uint32_t mode);
// Creates or truncates; no one else may open the file meanwhile.
ZELFileHandle* ZEL_STDCALL ZELFileCreate(int32_t bufferSize, const char* name);
// As ZELFileCreate, but others may read the file while it is written.
ZELFileHandle* ZEL_STDCALL ZELFileCreateWithRead(int32_t bufferSize, const char* name);
// Flushes, closes and frees. Returns 1 when every byte given to the handle
// reached the file, 0 when a system write fell short (or h is null).
int32_t ZEL_STDCALL ZELFileClose(ZELFileHandle* h);
// The write-error mark: 1 once any system write of this handle fell short.
uint32_t ZEL_STDCALL ZELFileWriteError(ZELFileHandle* h);

uint64_t ZEL_STDCALL ZELFileGetPos(ZELFileHandle* h);
uint64_t ZEL_STDCALL ZELFileSetPos(ZELFileHandle* h, uint64_t pos);  // -> position before
uint64_t ZEL_STDCALL ZELFileSize(ZELFileHandle* h);
int32_t ZEL_STDCALL ZELFileAtEnd(ZELFileHandle* h);
int32_t ZEL_STDCALL ZELFileIsInBuffer(ZELFileHandle* h, uint64_t pos);
uint64_t ZEL_STDCALL ZELFileBitPos(ZELFileHandle* h);
void ZEL_STDCALL ZELFileByteAlign(ZELFileHandle* h);
void ZEL_STDCALL ZELFileAlign(ZELFileHandle* h, uint32_t alignment);
void ZEL_STDCALL ZELFileFlush(ZELFileHandle* h, int32_t commit);

uint32_t ZEL_STDCALL ZELFileGetNB(ZELFileHandle* h, void* dst, uint32_t count);
uint32_t ZEL_STDCALL ZELFileGet(ZELFileHandle* h, void* dst, uint32_t count);
uint32_t ZEL_STDCALL ZELFileGet8(ZELFileHandle* h);
uint32_t ZEL_STDCALL ZELFileGet16(ZELFileHandle* h);
uint32_t ZEL_STDCALL ZELFileGet32(ZELFileHandle* h);
uint32_t ZEL_STDCALL ZELFilePutNB(ZELFileHandle* h, const void* src, uint32_t count);
uint32_t ZEL_STDCALL ZELFilePut(ZELFileHandle* h, const void* src, uint32_t count);
uint32_t ZEL_STDCALL ZELFilePut8(ZELFileHandle* h, uint32_t value);
uint32_t ZEL_STDCALL ZELFilePut16(ZELFileHandle* h, uint32_t value);
uint32_t ZEL_STDCALL ZELFilePut32(ZELFileHandle* h, uint32_t value);
// Values that the file ends before completing have 0 in the missing bits.
uint32_t ZEL_STDCALL ZELFileGetBits(ZELFileHandle* h, uint32_t count);
uint32_t ZEL_STDCALL ZELFilePutBits(ZELFileHandle* h, uint32_t value, uint32_t count);

char* ZEL_STDCALL ZELFileGetLine(ZELFileHandle* h, char* dst, uint32_t size);
// dst, when not null, needs kZELFileNameSize bytes.
const char* ZEL_STDCALL ZELFileGetName(ZELFileHandle* h, char* dst);
uint32_t ZEL_STDCALL ZELFileGetTime(ZELFileHandle* h);
void ZEL_STDCALL ZELFileSetTime(ZELFileHandle* h, uint32_t high);
// 0 done, 1 not found, 2 any other failure.
int32_t ZEL_STDCALL ZELFileErase(const char* name);
int32_t ZEL_STDCALL ZELFileRename(const char* newName, const char* oldName);
void ZEL_STDCALL LogString(const char* logName, const char* text);
#ifdef __cplusplus
}
#endif
