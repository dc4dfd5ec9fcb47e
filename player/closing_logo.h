// The closing logo clip built into the player: a 224 x 252 Vexo file of one
// key frame at 10 frames per second, without sound or alpha.
#pragma once
#include <cstddef>

// The file as a memory image ready for VexoOpen(image, 0x4000000): aligned
// and followed by the slack the memory open reads beyond the end.
const void* ClosingLogoImage();
// The file's own size in bytes (without the slack).
size_t ClosingLogoSize();

inline constexpr int kClosingLogoWidth = 224;
inline constexpr int kClosingLogoHeight = 252;
