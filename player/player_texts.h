// The player's own texts: the help box and the statistics line.
#pragma once

#include <cstddef>

#include "include/vexo_runtime.h"
#include "runtime/vexo_ops.h"

inline constexpr char kPlayerHelpCaption[] = "Vexo Video Player Help";
// Shown (caption "Vexo Error", exit code 1) when a frame cannot be read:
// the decoder's text, with which the framework's inputs warn as well.
inline constexpr auto& kPlayerReadErrorText = kVexoReadErrorText;

// The whole help text (lines ended by a line feed).
const char* PlayerHelpText();

// The sample whose width sizes the statistics line.
inline constexpr char kStatsSampleText[] =
    "Fre: 2000, FPS: 100.0, Buf: 100%, Vid: 55%, Aud: 55%, Blit: 55%, Read: 55%, Back: 55%, Rate: 1000000";

// The statistics line of the last second of frames.
void PlayerFormatStatsLine(const VexoRunStats& stats, char* out, size_t size);
