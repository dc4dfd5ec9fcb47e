// The player's size and place arithmetic: the display size of a file, the
// doubling that replaces stretching, the window's position and the room
// for the statistics line.
#pragma once

#include <cstdint>

#include "player/player_settings.h"

// The display size along one axis from a /W or /H value a/d; ORs the
// stretch class (bit << 3 a whole multiple, bit << 1 an exact fraction,
// bit << 2 larger, bit smaller) into flags.
uint32_t PlayerScaleDimension(int32_t a, uint32_t bit, uint32_t* flags, uint32_t d, uint32_t video,
                              uint32_t screen);

// The size that fits a video into the screen keeping its aspect.
void PlayerFitToScreen(uint32_t width, uint32_t height, int32_t screenWidth, int32_t screenHeight,
                       uint32_t* outWidth, uint32_t* outHeight);

struct PlayerFileSize {
  uint32_t Width, Height;  // the destination size (VexoSurfaceSetScale)
  uint32_t SurfaceFlags;   // this file's surface flags (base plus stretch bits)
  uint32_t DoublingMode;   // 0, or the scaling mode (1, 3, 4) to put in the handle
};

// The per-file size decision from the settings, the base surface flags
// (recomputed for every file so that one file's stretch bits never reach
// the next) and the handle's size; hasScaling: the handle already has a
// scaling mode.
PlayerFileSize PlayerDecideSize(const PlayerSettingsRecord& settings, uint32_t baseSurfaceFlags, uint32_t width,
                                uint32_t height, bool hasScaling);

// One coordinate of the window: pos, or centred for kPlayerCentred (X
// rounded down to a multiple of 4), or -clientOffset when the window is
// larger than the screen.
int32_t PlayerWindowCoordinate(int32_t pos, int32_t screen, int32_t outer, int32_t clientOffset, bool roundTo4);

// The statistics line's room: with a text of lineWidth x textHeight the
// window of the given width and height grows, the video's offset
// (posX, posY) moves and the line's rectangle is set.
void PlayerMakeStatsRoom(int32_t lineWidth, int32_t textHeight, int32_t* width, int32_t* height, int32_t* posX,
                         int32_t* posY, PlayerRect* rect);
