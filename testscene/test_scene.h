// Synthetic test scenes: deterministic RGBA frames for tests, benchmarks,
// the example programs and the demo. Every pixel is computed with integer
// arithmetic and our own hash, so a frame is bit-identical on every
// compiler and processor. Frames come in the encoder's input layout: one
// little-endian u32 per pixel (blue in bits 0-7, green 8-15, red 16-23,
// alpha 24-31), row r starting r x rowPitch bytes after row 0.
#pragma once

#include <cstdint>
#include <vector>

enum class TestSceneKind : uint32_t {
  Pan,        // a procedural texture moving 3 pixels right and 1 down a frame
  Sprites,    // shapes bouncing over a still background
  Zoom,       // the texture zooming in and out about the centre
  FadeCut,    // fade in, hard cut to unrelated content, fade out, in shots
  FlatText,   // flat panels with text being typed and a frame counter
  Noise,      // fresh full-range noise every frame
  Gradient,   // slowly moving smooth gradients
  AlphaClip,  // a soft-edged disc and an alpha ramp over transparency
  Tour,       // the built-in demo: segments of the other scenes in turn
};
constexpr uint32_t kTestSceneKindCount = 9;

struct TestScene {
  TestSceneKind kind = TestSceneKind::Pan;
  uint32_t width = 320;
  uint32_t height = 240;
  uint32_t seed = 1;
};

// Shot structure of FadeCut: each shot is kFadeCutShotFrames long; a shot
// with even number fades in over its first kFadeCutFadeFrames frames, one
// with odd number fades out over its last ones. Frames k x shot - 1 and
// k x shot are a hard cut between unrelated pictures.
constexpr uint32_t kFadeCutShotFrames = 24;
constexpr uint32_t kFadeCutFadeFrames = 8;
// Frames each scene of the tour lasts.
constexpr uint32_t kTourSegmentFrames = 30;

// "pan", "sprites", ... as in the enum, lower case; null for a bad kind.
const char* TestSceneName(TestSceneKind kind);
bool TestSceneKindFromName(const char* name, TestSceneKind* kind);
// Only the alpha clip has alpha other than 255.
bool TestSceneHasAlpha(TestSceneKind kind);

// Renders frame `frame` (from 0) of the scene. Exactly width x 4 bytes of
// each row are written; bytes between rows are left alone. Sizes of 0 write
// nothing.
void TestSceneRender(const TestScene& scene, uint32_t frame, uint32_t* pixels, int32_t rowPitch);
// The same into a fresh buffer of pitch width x 4.
std::vector<uint32_t> TestSceneFrame(const TestScene& scene, uint32_t frame);

// A 64-bit FNV-1a hash of the frame's pixel bytes (little-endian, row by
// row, padding excluded): the golden values of the tests.
uint64_t TestSceneHash(const uint32_t* pixels, uint32_t width, uint32_t height, int32_t rowPitch);

// The built-in 5 x 7 font: rows top first, bit 4 the leftmost column.
// Lower case letters draw as upper case; anything else outside ' '..'Z'
// draws as '?'.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // one column of space between letters
const uint8_t* TestSceneGlyph(char c);
// Draws text with its top-left corner at (x, y), each font pixel a
// scale x scale square of `colour`, clipped to the frame.
void TestSceneDrawText(uint32_t* pixels, int32_t rowPitch, uint32_t width, uint32_t height, int32_t x, int32_t y,
                       int32_t scale, const char* text, uint32_t colour);

// The scenes' integer hash, exposed for tests of its stability.
uint32_t TestSceneMix(uint32_t x);
