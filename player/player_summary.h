// The text of the playback summary box.
#pragma once
#include <cstddef>
#include <cstdint>

#include "include/vexo_runtime.h"

struct PlayerSurfaceInfo {
  const char* StyleName;  // the blitting style's name; null reads as ""
  int32_t ScreenWidth, ScreenHeight, BitsPerPixel;
};

// Fills out with the summary text. False (and out = "") when no frame was
// played: then there is no box. The text is cut to size.
bool PlayerFormatSummary(const VexoSummary& summary, const PlayerSurfaceInfo& surface, char* out, size_t size);
