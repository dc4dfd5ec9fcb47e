// Text helpers for names, paths and numbers: the exports are in
// include/zelutil/text.h; here the bounded forms behind them, the message
// boxes they show and the system's side of the path helpers.
#pragma once

#include <cstdint>

#include "include/zelutil/text.h"
#include "platform/zel_platform.h"
#include "util/zel_switches.h"

#if defined(_WIN32)
constexpr char kZelPathSeparator = '\\';
#else
constexpr char kZelPathSeparator = '/';
#endif

// Bounded forms behind the exports.
void ZelGetAndRemoveFirst(char* token, uint32_t tokenSize, char* line, bool quoted);
bool ZelExpandFileName(char* path, uint32_t size);

// The boxes of CheckForDup and overwrite. kind 0: a message (OK); kind 1:
// a Yes/No question with No as default, answering 1 for Yes; kind 2: the
// same question asked through the dialog shell's window (tests answer in
// its place: zel_text_test_seams.h).
int32_t ZelMessageBox(const char* text, const char* caption, int32_t kind);

// The system's side of the path helpers (win32/ and posix/).
bool ZelOsFullPath(const char* path, char* out, uint32_t size);  // false when it does not fit
bool ZelOsIsDirectory(const char* path);
bool ZelOsChangeDirectory(const char* path);
int32_t ZelOsMessageBox(const char* text, const char* caption, int32_t kind);
intptr_t ZelOsCopyData(void* target, void* sender, uint32_t tag, uint32_t size, const void* data);
bool ZelOsIs64BitWindows();
