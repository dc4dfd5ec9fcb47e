// The one seam between the portable code and the operating system: files,
// threads, locks, events, clocks, the heap and the profile settings. The
// portable core includes only this header; win32/ and posix/ implement it.
#pragma once

#include <cstddef>
#include <cstdint>

// ZEL_STDCALL and ZEL_CDECL: the calling conventions of the exports.
#include "include/zel_api.h"

// ---------------------------------------------------------------- heap
// One growable, serialised heap. Creating it never fails on POSIX.
struct PlatHeap;
PlatHeap* PlatHeapCreate(size_t initialBytes);
void* PlatHeapAlloc(PlatHeap* heap, size_t bytes);  // null on failure
void PlatHeapFree(PlatHeap* heap, void* block);

// ---------------------------------------------------------------- clocks
// The three time sources of the millisecond clock: the system's own unless
// a test replaced them (zel_platform_test_seams.h).
struct PlatClockSources {
  bool (*performanceFrequency)(uint64_t* out);  // false: no counter
  bool (*performanceCounter)(uint64_t* out);
  uint32_t (*tickCount)();       // GetTickCount
  uint32_t (*multimediaTime)();  // timeGetTime
};
bool PlatPerformanceFrequency(uint64_t* out);
bool PlatPerformanceCounter(uint64_t* out);
uint32_t PlatTickCount();
uint32_t PlatMultimediaTime();
// Asks for 1 ms scheduler granularity while a service thread exists
// (timeBeginPeriod/timeEndPeriod on Windows, nothing on POSIX).
void PlatBeginTimerPeriod();
void PlatEndTimerPeriod();

void PlatSleep(uint32_t milliseconds);  // 0 yields the rest of the slice
void PlatYield();

// ---------------------------------------------------------------- locks
// Recursive mutexes with an owner, as Win32 mutexes: only the owning
// thread may unlock; each lock needs its own unlock.
struct PlatMutex;
PlatMutex* PlatMutexCreate();  // null on failure
void PlatMutexDestroy(PlatMutex* mutex);
void PlatMutexLock(PlatMutex* mutex);
bool PlatMutexTryLock(PlatMutex* mutex);
bool PlatMutexTimedLock(PlatMutex* mutex, uint32_t milliseconds);
// false (and nothing changes) when the calling thread does not own it.
bool PlatMutexUnlock(PlatMutex* mutex);

constexpr int kPlatWaitMax = 16;
constexpr int kPlatWaitTimeout = -1;
// Takes the first mutex, in index order, that can be had within the time;
// returns its index or kPlatWaitTimeout. count is 1..kPlatWaitMax (other
// counts time out at once). kPlatInfinite waits without end here too.
int PlatMutexLockAny(PlatMutex* const* mutexes, int count, uint32_t milliseconds);
// Takes both mutexes, in whichever order they come free, without holding
// one while blocking on the other.
void PlatMutexLockBoth(PlatMutex* first, PlatMutex* second);

// Auto-reset events: a wait that succeeds resets the event.
struct PlatEvent;
PlatEvent* PlatEventCreate();  // null on failure
void PlatEventDestroy(PlatEvent* event);
void PlatEventSet(PlatEvent* event);
bool PlatEventWait(PlatEvent* event, uint32_t milliseconds);  // false: time-out
constexpr uint32_t kPlatInfinite = 0xFFFFFFFFu;

// ---------------------------------------------------------------- threads
enum class PlatThreadPriority { BelowNormal, Normal, AboveNormal, TimeCritical };
struct PlatThread;
using PlatThreadRoutine = uint32_t (*)(void* context);
// The thread is made gated: its routine runs only after PlatThreadStart.
PlatThread* PlatThreadCreate(PlatThreadRoutine routine, void* context, size_t stackBytes);
void PlatThreadStart(PlatThread* thread);
void PlatThreadSetPriority(PlatThread* thread, PlatThreadPriority priority);
// Waits for the routine to end (starting it first if it is still gated)
// and frees the thread record.
uint32_t PlatThreadJoin(PlatThread* thread);
uint32_t PlatCurrentThreadId();

// ---------------------------------------------------------------- files
struct PlatFile;
// Native handle of the system: a HANDLE on Windows, a descriptor on POSIX.
using PlatNativeFile = intptr_t;
// Existing file, read access; others may read (and, when no open allows
// only that, write) it. sequential asks for read-ahead.
PlatFile* PlatFileOpenRead(const char* name, bool sequential);
// Creates or truncates; read and write access; others may read it.
PlatFile* PlatFileOpenWrite(const char* name);
// Creates or truncates for reading and writing; shareRead false keeps
// others out while it is open (Windows; POSIX has no share modes).
PlatFile* PlatFileCreate(const char* name, bool shareRead);
// Existing file, read and write access, others may read it.
PlatFile* PlatFileOpenReadWrite(const char* name);
// Wraps a handle the caller owns; closing the wrapper leaves it open. The
// handle's position is shared: the wrapper starts where the handle is.
PlatFile* PlatFileWrap(PlatNativeFile handle);
PlatNativeFile PlatFileNativeHandle(PlatFile* file);
void PlatFileClose(PlatFile* file);
// Reads or writes up to bytes; returns the count moved, -1 on error.
int64_t PlatFileRead(PlatFile* file, void* buffer, uint64_t bytes);
int64_t PlatFileWrite(PlatFile* file, const void* buffer, uint64_t bytes);
bool PlatFileSeek(PlatFile* file, uint64_t position);
uint64_t PlatFilePosition(PlatFile* file);
uint64_t PlatFileSize(PlatFile* file);
// Writes what the system still holds for the file to the disk.
bool PlatFileCommit(PlatFile* file);
// Last-write time in 100 ns units since 1601-01-01 UTC (0 on failure);
// setting it sets the creation (where there is one), access and write times.
uint64_t PlatFileGetTime(PlatFile* file);
bool PlatFileSetTime(PlatFile* file, uint64_t time);
// True when the name opens as an existing file for reading (not a folder).
bool PlatFileExists(const char* name);
// 0 done, 1 not found, 2 other failure. Rename never replaces an existing
// target (2), as MoveFile.
int PlatFileErase(const char* name);
int PlatFileRename(const char* from, const char* to);
// Puts the file from in to's place in one step: an existing to is replaced
// whole (rename over it; MoveFileEx with MOVEFILE_REPLACE_EXISTING), so at
// every moment the name holds either the old or the new file. 0 done, 1
// from not found, 2 to is there and could not be replaced (a folder, a
// read-only or locked file; read-only: the attribute on Windows, no write
// permission on POSIX, for root too), 3 any other failure.
int PlatFileReplace(const char* from, const char* to);
// Makes keep a second name of the existing file name (a hard link where
// the file system has them, else a copy), so the file survives a later
// replace of name. 0 done, 1 name not found, 2 any other failure (name is
// a folder, keep exists, no room, or name is read-only as PlatFileReplace
// decides: it is never replaced, and on Windows a second name of it could
// not be erased).
int PlatFileKeep(const char* name, const char* keep);
// Calls visit once with each name in the folder (without the folder; "."
// and ".." left out), in no particular order. false when the folder cannot
// be read.
using PlatFolderVisit = void (*)(void* context, const char* name);
bool PlatFolderNames(const char* folder, PlatFolderVisit visit, void* context);

// ---------------------------------------------------------------- profile
// The win.ini settings: the profile functions on Windows, an INI file of
// ours in the user's configuration folder on POSIX, with the same rules
// (case-blind sections and keys, a null value deletes the key).
// GetString copies at most outBytes - 1 characters and a terminator and
// returns the count copied; blanks around a value and one pair of quotes
// around it are dropped; a missing key gives fallback (null: empty) without
// its trailing blanks. A null key lists the section's keys, a null section
// the section names, each ended by a zero, with one more zero at the end.
uint32_t PlatProfileGetString(const char* section, const char* key, const char* fallback,
                              char* out, uint32_t outBytes);
// A missing or empty value gives fallback; else its leading decimal number
// (0 when it has none).
int32_t PlatProfileGetInt(const char* section, const char* key, int32_t fallback);
// A null value deletes the key, a null key the whole section.
bool PlatProfileWriteString(const char* section, const char* key, const char* value);
