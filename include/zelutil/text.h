// zelutil: text helpers for names, paths and numbers. Texts are
// zero-terminated 8-bit strings changed in place. A blank is a byte up to
// 0x20: bytes from 0x80 up are letters of the ANSI code page, not blanks.
#pragma once

#include <stdint.h>

#include "../zel_api.h"
#include "switches.h"

// Output sizes, terminator included.
ZEL_CONSTANT(uint32_t, kZelCommaNumSize, 27);
ZEL_CONSTANT(uint32_t, kZelElapsedTimeSize, 64);
ZEL_CONSTANT(uint32_t, kZelNumberSize, 12);

#ifdef __cplusplus
extern "C" {
#endif
// Numbers.
char* ZEL_STDCALL U32toa(char* out, uint32_t value);  // out: kZelNumberSize bytes; -> its terminator
int32_t ZEL_STDCALL atoU32(const char* text);         // saturates at the 32-bit limits
char* ZEL_STDCALL CommaNum(char* out, uint64_t value);
char* ZEL_STDCALL GetElapsedTime(char* out, uint32_t milliseconds);

// Tokens and trimming. token: kZelTextSize bytes.
char* ZEL_STDCALL Trim(char* text);  // -> last kept character, one before text when none
void ZEL_STDCALL TrimL(char* text);
void ZEL_STDCALL TrimAscii(char* text);
void ZEL_STDCALL RemoveQuotes(char* text);
void ZEL_STDCALL GetAndRemoveFirst(char* token, char* line);
void ZEL_STDCALL GetAndRemoveFirstQuoted(char* token, char* line);
char* ZEL_STDCALL findchar(const char* text, int32_t character);
int32_t ZEL_STDCALL CompareNoCase(const char* a, const char* b);

// Paths: every path buffer holds kZelTextSize bytes.
void ZEL_STDCALL AddBackslash(char* path);
char* ZEL_STDCALL HasExtension(const char* path);
void ZEL_STDCALL ExpandFileName(char* path);
int32_t ZEL_STDCALL IsDirectory(char* path, int32_t stay);
void ZEL_STDCALL GetFilePieces(char* path, int32_t keepDrive, int32_t keepDirectory, int32_t keepName,
                               int32_t keepExtension);
int32_t ZEL_STDCALL GetDrive(char* path);
char* ZEL_STDCALL GetTempName(char* out, const char* directory, const char* prefix, uint32_t number);
uint64_t ZEL_STDCALL zelfilesize(const char* name);
int32_t ZEL_STDCALL CheckForDup(const char* inputName, const char* outputName);
int32_t ZEL_STDCALL overwrite(const char* name, int32_t useDialogShell);

// Other.
void* ZEL_STDCALL utilmalloc(uint32_t size);
void ZEL_STDCALL utilfree(void* block);
// target and sender are window handles; nothing is sent on other systems.
intptr_t ZEL_STDCALL CopyData(void* target, void* sender, uint32_t tag, uint32_t size, const void* data);
// True when the process runs under 64-bit Windows: always in the x86_64
// build, through IsWow64Process in the i686 build, never elsewhere.
int32_t ZEL_STDCALL is_64bit(void);
#ifdef __cplusplus
}
#endif
