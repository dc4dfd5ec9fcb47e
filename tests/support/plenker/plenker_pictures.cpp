/*
 * Makes random picture sequences and encodes them into files held in memory. RandomSequence keeps
 * one running picture and palette, alters part of them for each frame and stores a copy;
 * EncodeSequence then codes every frame against its predecessor. Both draw from the caller's
 * generator, so a seed repeats its result only while the number and order of draws stay the same.
 */
#include "tests/support/plenker/plenker_pictures.h"

namespace plenktest {
namespace {

void PaintBlock(Picture& p, uint32_t bx, uint32_t by, std::mt19937& rng) {
  uint8_t c[4];
  // Mostly values 0 to 11, so that the colours of a block often coincide and the same symbols
  // recur.
  for (uint8_t& v : c) v = uint8_t(rng() % 7 == 0 ? rng() : rng() % 12);
  const uint32_t kind = rng() % 6;
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t k = 0; k < 4; ++k) {
      uint8_t v;
      switch (kind) {
        case 0: v = c[0]; break;                                   // one colour
        case 1: v = c[(rng() & 1)]; break;                         // two colours
        case 2: v = c[(r / 2) * 2 + k / 2]; break;                 // squares
        // The sum wraps at 256: c = 250 gives 250, 11, 28, 45 across the row.
        case 3: v = uint8_t(c[r / 2] + k * 17); break;             // tall rows
        default: v = uint8_t(rng()); break;                        // noise
      }
      p.pixels[size_t(4 * by + r) * p.width + 4 * bx + k] = v;
    }
  }
}

}  // namespace

Sequence RandomSequence(uint32_t width, uint32_t height, uint32_t frames, std::mt19937& rng) {
  Sequence s;
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(size_t(width) * height);
  for (uint8_t& v : p.pixels) v = uint8_t(rng());
  std::array<uint8_t, 768> pal{};
  for (uint32_t f = 0; f < frames; ++f) {
    // A percentage of blocks: all of them in frame 0, later 0 to 59, where 0 repeats the picture
    // unchanged.
    const uint32_t changes = f == 0 ? 100 : uint32_t(rng() % 60);
    for (uint32_t by = 0; by < height / 4; ++by) {
      for (uint32_t bx = 0; bx < width / 4; ++bx) {
        if (rng() % 100 < changes) PaintBlock(p, bx, by, rng);
      }
    }
    const bool newPalette = f == 0 || rng() % 3 == 0;
    if (newPalette) {
      for (size_t i = 0; i < 768; ++i) {
        if (f == 0 || rng() % 8 == 0) pal[i] = uint8_t(rng() % 64);
      }
    }
    s.pictures.push_back(p);
    s.palettes6.push_back(pal);
    s.newPalette.push_back(newPalette);
  }
  return s;
}

TestFile EncodeSequence(const Sequence& s, bool plk4, const EncodeOptions& options, std::mt19937& rng) {
  TestFile file;
  file.plk4 = plk4;
  file.width = s.pictures[0].width;
  file.height = s.pictures[0].height;
  Palette shown{};
  for (size_t f = 0; f < s.pictures.size(); ++f) {
    TestFrame frame;
    if (s.newPalette[f]) {
      frame.paletteChunk = PaletteChunk(shown, s.palettes6[f]);
      // Only after the chunk is built, which needs the palette as it stood before this frame.
      shown = ScalePalette(s.palettes6[f]);
    }
    EncodeOptions o = options;
    o.plk4 = plk4;
    frame.runs = EncodePicture(s.pictures[f], f == 0 ? nullptr : &s.pictures[f - 1], o, rng);
    file.frames.push_back(std::move(frame));
  }
  return file;
}

}  // namespace plenktest
