// Draws the player's closing logo and compresses it with our encoder. Used
// by tools/make_closing_logo (which writes player/closing_logo_data.inc)
// and by the test that checks the built-in copy still matches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kLogoWidth = 224;
constexpr uint32_t kLogoHeight = 252;
constexpr uint32_t kLogoRate = 10;  // frames per second
// What the one key frame may take: the clip stays a small part of the player.
constexpr uint32_t kLogoTargetBytes = 12000;
constexpr uint32_t kLogoMaxBytes = 14848;

// The logo picture in the encoder's input layout, rows kLogoWidth x 4 bytes
// apart. Integer arithmetic only, so it is the same on every build.
std::vector<uint32_t> DrawClosingLogo();

// Compresses the picture into a Vexo file at path (one key frame, 10
// frames per second, no sound, no alpha). False with error set on failure.
bool MakeClosingLogoFile(const char* path, std::string* error);

// The same file's bytes; scratchPath is written and erased again.
bool MakeClosingLogoBytes(const char* scratchPath, std::vector<uint8_t>* bytes, std::string* error);
