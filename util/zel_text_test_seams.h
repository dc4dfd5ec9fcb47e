// The text helpers' test seam: tests answer the boxes of CheckForDup and
// overwrite in place of the system's box.
#pragma once

#include <cstdint>

// The box as ZelMessageBox shows it (util/zel_text.h): kind 0 a message,
// 1 a Yes/No question answering 1 for Yes, 2 the same through the dialog
// shell's window. Null restores the system's box; gives back the old.
using ZelMessageBoxFn = int32_t (*)(const char* text, const char* caption, int32_t kind);
ZelMessageBoxFn ZelSetMessageBoxForTest(ZelMessageBoxFn box);
