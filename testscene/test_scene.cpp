// The synthetic scenes. Integer arithmetic only (no floating point, no
// library random numbers), so that every platform renders the same bits.
#include "testscene/test_scene.h"

#include <algorithm>
#include <cstring>

#include "base/int_helpers.h"

namespace {

// ---------------------------------------------------------------- helpers

uint32_t* Row(uint32_t* pixels, int32_t rowPitch, uint32_t y) {
  // The pitch counts bytes, not pixels, hence the detour over a byte pointer. Both factors are
  // widened to intptr_t first, so a large picture does not overflow 32 bits and a negative pitch
  // steps upwards in memory.
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + intptr_t(rowPitch) * intptr_t(y));
}
const uint32_t* Row(const uint32_t* pixels, int32_t rowPitch, uint32_t y) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                           intptr_t(rowPitch) * intptr_t(y));
}

// Blue sits in the lowest byte and alpha in the highest. Each channel is masked, not clamped: 256
// becomes 0, so callers must keep computed colours within 0..255. RenderSprites relies on the mask
// to cut channels out of a hash.
constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return (b & 255) | (g & 255) << 8 | (r & 255) << 16 | (a & 255) << 24;
}
constexpr uint32_t RedOf(uint32_t p) { return (p >> 16) & 255; }
constexpr uint32_t GreenOf(uint32_t p) { return (p >> 8) & 255; }
constexpr uint32_t BlueOf(uint32_t p) { return p & 255; }

// Each step can be undone (xor with a shifted copy, multiplication by an odd number), so different
// inputs never collide. Every scene's pixels depend on these exact constants.
uint32_t Mix(uint32_t x) {
  // A well-mixing 32-bit finaliser: every input bit reaches every output bit.
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

uint32_t Lattice(uint32_t seed, int64_t ix, int64_t iy) {
  // The position is hashed before the seed enters, and then hashed again, so neighbouring points
  // and related seeds give unrelated values. The unsigned casts make negative coordinates wrap in
  // a defined way.
  return Mix(seed ^ Mix(uint32_t(ix) * 0x9E3779B1u + uint32_t(iy) * 0x85EBCA77u)) & 255;
}

// 3t^2 - 2t^3 in 1/256 steps, so cells blend without visible creases.
int64_t Smooth(int64_t f) { return (f * f * (768 - 2 * f)) >> 16; }

// Value noise with cells of 2^shift pixels at (u, v) in 1/256 pixel. The
// four lattice values of the last cell are kept: along a row most samples
// fall in the cell of the one before or in the next one.
class Octave {
 public:
  Octave(uint32_t seed, int shift) : seed_(seed), shift_(shift) {}
  // The result depends on the seed and (u, v) alone; the kept cell only saves hashing. Sampling
  // changes the members, so one Octave must not be used by two threads at once.
  int64_t Sample(int64_t u, int64_t v) {
    // p and q count 1/256 of a cell. With shift 6, pixel 100 is u = 25600 and p = 400, which is
    // cell 1 with fraction 144. The right shift rounds down, so cells continue evenly below zero.
    const int64_t p = u >> shift_, q = v >> shift_;
    const int64_t ix = p >> 8, iy = q >> 8;
    // On a lattice point the blend is that point's value alone.
    if (((p | q) & 255) == 0) return ix == ix_ && iy == iy_ && valid_ ? a_ : Lattice(seed_, ix, iy);
    // The shortcut above does not move the kept cell. A row that lands on a lattice point
    // therefore still finds the previous cell here, and its next sample takes the cheap step to
    // the right.
    if (!valid_ || iy != iy_) {
      Load(ix, iy);
    } else if (ix != ix_) {
      if (ix == ix_ + 1) {
        // The old right-hand column becomes the left one. This must happen before b_ and d_ are
        // overwritten; only two new lattice values are then needed instead of four.
        a_ = b_, c_ = d_;
        b_ = Lattice(seed_, ix + 1, iy), d_ = Lattice(seed_, ix + 1, iy + 1);
        ix_ = ix;
      } else {
        Load(ix, iy);
      }
    }
    const int64_t fx = Smooth(p & 255), fy = Smooth(q & 255);
    // Each pair of weights sums to 256, so the two blends scale by 65536 and a single shift at the
    // end removes it. With a_ = c_ = 0, b_ = d_ = 200 and fx = 151, both rows give 30200 and the
    // result is 117.
    const int64_t top = a_ * (256 - fx) + b_ * fx;
    const int64_t bottom = c_ * (256 - fx) + d_ * fx;
    return (top * (256 - fy) + bottom * fy) >> 16;
  }

 private:
  void Load(int64_t ix, int64_t iy) {
    a_ = Lattice(seed_, ix, iy), b_ = Lattice(seed_, ix + 1, iy);
    c_ = Lattice(seed_, ix, iy + 1), d_ = Lattice(seed_, ix + 1, iy + 1);
    ix_ = ix, iy_ = iy, valid_ = true;
  }
  uint32_t seed_;
  int shift_;
  bool valid_ = false;
  int64_t ix_ = 0, iy_ = 0;
  int64_t a_ = 0, b_ = 0, c_ = 0, d_ = 0;
};

// 0..255: coarse shapes with finer detail on top.
class Fractal {
 public:
  explicit Fractal(uint32_t seed)
      : o_{{seed, 6}, {seed ^ 0x1234567u, 4}, {seed ^ 0x2345678u, 2}, {seed ^ 0x3456789u, 0}} {}
  uint32_t operator()(int64_t u, int64_t v) {
    // The cells are 64, 16, 4 and 1 pixels wide, and each finer octave has half the weight. The
    // weights sum to 15, so the largest sum is 15 x 255 = 3825 and the division brings it back to
    // 255.
    const int64_t sum = 8 * o_[0].Sample(u, v) + 4 * o_[1].Sample(u, v) + 2 * o_[2].Sample(u, v) + o_[3].Sample(u, v);
    return uint32_t(sum / 15);
  }

 private:
  Octave o_[4];
};

// The textured picture that pans and zooms: two noise fields with a grid
// of dark lines every 32 texture pixels, which gives motion search edges.
class Texture {
 public:
  explicit Texture(uint32_t seed) : f0_(seed), f1_(seed ^ 0x5bd1e995u) {}
  uint32_t operator()(int64_t u, int64_t v) {
    const uint32_t t0 = f0_(u, v), t1 = f1_(u, v);
    // Each channel stays within 0..255 without clamping: green is a weighted mean of the two
    // fields, and blue is the second field inverted.
    uint32_t r = t0, g = (3 * t0 + t1) / 4, b = 255 - t1;
    const int64_t x = u >> 8, y = v >> 8;
    // The mask also works for negative coordinates, so the grid keeps its period across zero.
    // Lines are two texture pixels wide and are widened along with the texture when the scene
    // zooms in.
    if ((x & 31) < 2 || (y & 31) < 2) r /= 2, g /= 2, b /= 2;
    return Pack(r, g, b);
  }

 private:
  Fractal f0_, f1_;
};

// Position in 0..range that travels p and reflects at both ends.
int64_t Bounce(int64_t p, int64_t range) {
  // An object that fills its span or exceeds it has no room to move and stays at 0. This also
  // keeps the modulo below from dividing by zero.
  if (range <= 0) return 0;
  const int64_t period = 2 * range;
  int64_t m = p % period;
  // The remainder of a negative p is negative in C++ and is lifted into 0..period - 1. With range
  // 10, p = 13 gives 13 and reflects to 7; p = -3 gives 17 and reflects to 3.
  if (m < 0) m += period;
  return m <= range ? m : period - m;
}

// A triangle wave of period 512 over 0..255.
uint32_t Tri(uint32_t v) {
  // 512 divides 2^32, so the wave stays continuous even when the caller's unsigned phase wraps.
  // Both ends are held for two steps: 255 and 256 give 255, 511 and 512 give 0.
  v &= 511;
  return v < 256 ? v : 511 - v;
}

// The square root rounded down, found one binary digit at a time from the largest power of four
// not above n. For n = 10 the steps are 4 and 1: root becomes 4, then 2 + 1 = 3. For n = 0 the
// first loop runs bit down to 0 and the result is 0.
uint64_t ISqrt(uint64_t n) {
  uint64_t root = 0, bit = uint64_t{1} << 62;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

uint32_t Scale(uint32_t pixel, uint32_t level) {  // level 0..256
  // Level 256 returns the pixel unchanged and 128 halves it, rounding down (255 becomes 127).
  // Alpha is carried over unscaled, so darkening does not make a pixel transparent.
  return Pack(RedOf(pixel) * level >> 8, GreenOf(pixel) * level >> 8, BlueOf(pixel) * level >> 8, pixel >> 24);
}

// Fills x0..x1 - 1 by y0..y1 - 1. The corners are signed and may lie outside the picture: the part
// within w x h is drawn, and a rectangle wholly outside leaves both loops empty.
void FillRect(uint32_t* pixels, int32_t pitch, uint32_t w, uint32_t h, int64_t x0, int64_t y0, int64_t x1,
              int64_t y1, uint32_t colour) {
  x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, w), y1 = std::min<int64_t>(y1, h);
  for (int64_t y = y0; y < y1; ++y) {
    uint32_t* row = Row(pixels, pitch, uint32_t(y));
    for (int64_t x = x0; x < x1; ++x) row[x] = colour;
  }
}

// ---------------------------------------------------------------- font

// ' ' to 'Z'.
constexpr uint8_t kFont[59][kGlyphHeight] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},  // !
    {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00},  // "
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},  // #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04},  // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},  // %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D},  // &
    {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},  // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},  // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00},  // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // +
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},  // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // .
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},  // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},  // :
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},  // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02},  // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08},  // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},  // ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E},  // @
    {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11},  // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},  // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},  // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},  // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // X
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},  // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // Z
};

// ---------------------------------------------------------------- scenes

void RenderPan(const TestScene& s, uint32_t frame, uint32_t* px, int32_t pitch) {
  // The texture window moves three pixels right and one down per frame, so the picture appears to
  // move left and up by whole pixels. The offset comes from the frame number, so frames can be
  // rendered in any order.
  const int64_t ox = int64_t{frame} * 3, oy = int64_t{frame};
  Texture texture(s.seed);
  for (uint32_t y = 0; y < s.height; ++y) {
    uint32_t* row = Row(px, pitch, y);
    for (uint32_t x = 0; x < s.width; ++x) row[x] = texture((x + ox) << 8, (y + oy) << 8);
  }
}

void RenderZoom(const TestScene& s, uint32_t frame, uint32_t* px, int32_t pitch) {
  // In for 120 frames, out for 120, up to 4.75 times.
  const uint32_t t = frame % 240;
  // At t = 0 the scale is 256 (1:1), at t = 120 it is 256 + 960 = 1216, which is 4.75 times. The
  // way back starts at 119 steps, so the turning frame is not shown twice.
  const int64_t scale = 256 + int64_t(t < 120 ? t : 240 - t) * 8;  // 1/256
  const int64_t centre = int64_t{1000} << 8;
  Texture texture(s.seed ^ 0x9E3779B9u);
  for (uint32_t y = 0; y < s.height; ++y) {
    uint32_t* row = Row(px, pitch, y);
    // 2y + 1 - height is the distance of the pixel's centre from the picture's centre in half
    // pixels; 32768 is half a pixel in 1/256 units times the scale's 256. With height 100, y = 99
    // and scale 512 the offset is 99 x 32768 / 512 = 6336, or 24.75 texture pixels.
    const int64_t v = centre + (int64_t{2} * y + 1 - s.height) * 32768 / scale;
    for (uint32_t x = 0; x < s.width; ++x) {
      const int64_t u = centre + (int64_t{2} * x + 1 - s.width) * 32768 / scale;
      row[x] = texture(u, v);
    }
  }
}

uint32_t SpriteBackground(Fractal& noise, uint32_t x, uint32_t y, uint32_t h) {
  const uint32_t n = noise(int64_t{x} << 8, int64_t{y} << 8);
  // The ramp runs from 0 in the top row to 64 in the bottom row; a single row would divide by zero
  // and gets 0. Red then peaks at 175 and blue stays within 64..159, so Pack wraps nothing.
  const uint32_t ramp = h > 1 ? y * 64 / (h - 1) : 0;
  return Pack(48 + n / 4 + ramp, 64 + n / 4, 96 + n / 4 - ramp / 2);
}

void RenderSprites(const TestScene& s, uint32_t frame, uint32_t* px, int32_t pitch) {
  const uint32_t w = s.width, h = s.height;
  Fractal noise(s.seed ^ 0xB5297A4Du);
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t* row = Row(px, pitch, y);
    for (uint32_t x = 0; x < w; ++x) row[x] = SpriteBackground(noise, x, y, h);
  }
  const int64_t minDim = std::min(w, h);
  for (uint32_t i = 0; i < 6; ++i) {
    // Size, speed, start and colour come from the seed and the sprite's index, not from the frame.
    // A sprite thus keeps its looks through the clip, and only the frame term in Bounce moves it.
    const uint32_t k = Mix(s.seed * 31u + i + 1);
    const uint32_t k2 = Mix(k ^ 0x68E31DA4u);
    // Between 3/16 and 6/16 of the shorter side, and at least one pixel in tiny pictures.
    const int64_t size = std::max<int64_t>(1, minDim * (3 + k % 4) / 16);
    // The remainders are converted to signed before the subtraction, giving -3..3 and -2..2. Zero
    // is replaced below, so no sprite stands still on an axis where it has room.
    int64_t vx = int64_t((k >> 8) % 7) - 3, vy = int64_t((k >> 12) % 5) - 2;
    if (vx == 0) vx = 2;
    if (vy == 0) vy = -1;
    const int64_t x0 = Bounce(int64_t((k >> 16) % 1024) + vx * frame, int64_t{w} - size);
    const int64_t y0 = Bounce(int64_t((k2 >> 4) % 1024) + vy * frame, int64_t{h} - size);
    const uint32_t colour = Pack(k2 >> 16, k2 >> 8, k2);
    const uint32_t other = Pack(255 - RedOf(colour), 255 - GreenOf(colour), 255 - BlueOf(colour));
    const int64_t x1 = std::min<int64_t>(x0 + size, w), y1 = std::min<int64_t>(y0 + size, h);
    for (int64_t y = y0; y < y1; ++y) {
      uint32_t* row = Row(px, pitch, uint32_t(y));
      for (int64_t x = x0; x < x1; ++x) {
        const int64_t lx = x - x0, ly = y - y0;
        // The index picks the shape, so each of the three shapes occurs twice. Later sprites are
        // drawn over earlier ones where they meet.
        switch (i % 3) {
          case 0: {  // a block with a darker frame
            const bool edge = lx == 0 || ly == 0 || lx == size - 1 || ly == size - 1;
            row[x] = edge ? Scale(colour, 128) : colour;
            break;
          }
          case 1: {  // the inscribed disc
            // Offsets are doubled because the centre of an even size falls between pixels. For
            // size 4 a corner has dx = dy = -3 and 18 > 16 leaves it out; its neighbour has 1 + 9
            // = 10 and is drawn.
            const int64_t dx = 2 * lx + 1 - size, dy = 2 * ly + 1 - size;
            if (dx * dx + dy * dy <= size * size) row[x] = colour;
            break;
          }
          default:  // a checkerboard of 4-pixel squares
            row[x] = ((lx >> 2) + (ly >> 2)) & 1 ? other : colour;
            break;
        }
      }
    }
  }
}

void RenderFadeCut(const TestScene& s, uint32_t frame, uint32_t* px, int32_t pitch) {
  const uint32_t shot = frame / kFadeCutShotFrames, local = frame % kFadeCutShotFrames;
  uint32_t level = 256;
  // Even shots fade in and odd shots fade out, so an even shot meets the next odd one in a hard
  // cut, while an odd shot hands over in the dark. Adding 1 to the divisor keeps the steps
  // strictly between black and full level.
  if (shot % 2 == 0 && local < kFadeCutFadeFrames) level = (local + 1) * 256 / (kFadeCutFadeFrames + 1);
  if (shot % 2 == 1 && local >= kFadeCutShotFrames - kFadeCutFadeFrames)
    level = (kFadeCutShotFrames - local) * 256 / (kFadeCutFadeFrames + 1);
  // Warm shots keep red at 64 and up and blue below 64, cool shots the other
  // way round, so that no pixel survives a cut.
  const bool warm = shot % 2 == 0;
  // Each shot gets its own noise fields, so a cut changes the picture's structure as well as its
  // colours.
  const uint32_t seed = s.seed + shot * 7919u;
  Fractal f0(seed), f1(seed ^ 0x27D4EB2Fu);
  for (uint32_t y = 0; y < s.height; ++y) {
    uint32_t* row = Row(px, pitch, y);
    for (uint32_t x = 0; x < s.width; ++x) {
      // Within a shot the picture pans by one pixel a frame. The grid test below uses the same
      // shifted x, so the lines travel with the noise.
      const int64_t u = int64_t{x + local} << 8, v = int64_t{y} << 8;
      const uint32_t t0 = f0(u, v), t1 = f1(u, v);
      // hi is 128..255, lo 0..63 and mid 32..159. Halving on a grid line leaves hi at 64 or more,
      // still above every lo value.
      uint32_t hi = 128 + t0 / 2, lo = t1 / 4, mid = 32 + (t0 + t1) / 4;
      if (((x + local) & 31) < 2 || (y & 31) < 2) hi /= 2, lo /= 2, mid /= 2;
      const uint32_t p = warm ? Pack(hi, mid, lo) : Pack(lo, mid, hi);
      row[x] = level == 256 ? p : Scale(p, level);
    }
  }
}

void RenderFlatText(const TestScene& s, uint32_t frame, uint32_t* px, int32_t pitch) {
  const uint32_t w = s.width, h = s.height;
  // One text pixel becomes one screen pixel per full 120 rows: height 720 gives 6, and anything
  // below 240 gives 1.
  const int32_t scale = int32_t(std::max(1u, h / 120));
  const int64_t bar = std::max(1u, h / 6);
  const int64_t panel = int64_t{w} - w / 4;
  // The three rectangles cover the whole picture between them, so nothing left in the caller's
  // buffer shows through.
  FillRect(px, pitch, w, h, 0, 0, w, bar, Pack(0x20, 0x30, 0x60));
  FillRect(px, pitch, w, h, 0, bar, panel, h, Pack(0xD8, 0xD8, 0xD0));
  FillRect(px, pitch, w, h, panel, bar, w, h, Pack(0xE0, 0x80, 0x20));
  // The title is centred in the bar. In a very low picture the offset turns negative and FillRect
  // clips the letters.
  TestSceneDrawText(px, pitch, w, h, 2 * scale, int32_t((bar - kGlyphHeight * scale) / 2), scale, "VEXO TEST SCENE",
                    Pack(255, 255, 255));

  static const char* const kLines[] = {"THE QUICK BROWN FOX", "JUMPS OVER THE LAZY DOG.", "0123456789 +-*/=<>?!",
                                       "PACK MY BOX WITH FIVE", "DOZEN LIQUOR JUGS;"};
  uint32_t total = 0;
  for (const char* line : kLines) total += uint32_t(std::strlen(line));
  // Two letters a frame, then a pause of ten frames before typing again.
  uint32_t shown = (frame * 2) % (total + 20);
  const uint32_t textColour = Pack(0x10, 0x10, 0x10);
  const int32_t left = 4 * scale;
  int32_t cursorX = left, cursorY = int32_t(bar) + 4 * scale;
  for (uint32_t n = 0; n < 5; ++n) {
    const int32_t y = int32_t(bar) + 4 * scale + int32_t(n) * 10 * scale;
    const uint32_t len = uint32_t(std::strlen(kLines[n]));
    const uint32_t take = std::min(len, shown);
    // The zero fill ends the copied part of the line as a string. The longest line has 24
    // characters; a line of 32 or more would overrun the buffer or lose its terminator.
    char buffer[32] = {};
    std::memcpy(buffer, kLines[n], take);
    TestSceneDrawText(px, pitch, w, h, left, y, scale, buffer, textColour);
    // The cursor follows the last line handled, just behind its last typed letter. With nothing
    // typed yet it waits at the start of the first line.
    if (take > 0 || n == 0) cursorX = left + int32_t(take) * kGlyphAdvance * scale, cursorY = y;
    shown -= take;
    if (shown == 0) break;
  }
  // The cursor is a solid block, shown for eight frames and hidden for eight, also during the
  // pause.
  if ((frame / 8) % 2 == 0)
    FillRect(px, pitch, w, h, cursorX, cursorY, cursorX + kGlyphWidth * scale, cursorY + kGlyphHeight * scale,
             textColour);

  char counter[8] = "F00000";
  // Digits are written from the right. Frame 1234 gives F01234; only the last five digits are
  // kept, so 123456 gives F23456.
  for (uint32_t i = 0, f = frame; i < 5; ++i, f /= 10) counter[5 - i] = char('0' + f % 10);
  TestSceneDrawText(px, pitch, w, h, int32_t(panel) + 2 * scale, int32_t(bar) + 4 * scale, scale, counter,
                    Pack(0, 0, 0));
}

void RenderNoise(const TestScene& s, uint32_t frame, uint32_t* px, int32_t pitch) {
  // The key changes with the frame, so neither neighbouring pixels nor successive frames help to
  // predict one another.
  const uint32_t key = Mix(s.seed + frame * 0x9E3779B9u);
  for (uint32_t y = 0; y < s.height; ++y) {
    uint32_t* row = Row(px, pitch, y);
    // The top byte is forced to 255, since hashed alpha would make an opaque scene transparent.
    for (uint32_t x = 0; x < s.width; ++x) row[x] = Mix(key ^ (x * 0x85EBCA6Bu + y * 0xC2B2AE35u)) | 0xFF000000u;
  }
}

void RenderGradient(const TestScene& s, uint32_t frame, uint32_t* px, int32_t pitch) {
  const uint32_t w = s.width, h = s.height;
  // The divisors are the last coordinates, so the ramps reach their ends exactly. A picture one
  // pixel wide or high would give 0, which is raised to 1.
  const uint32_t wd = std::max(1u, w - 1), hd = std::max(1u, h - 1), dd = std::max(1u, w + h - 2);
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t* row = Row(px, pitch, y);
    // The span of 510 takes green up and down again once over the height. The product is formed in
    // 64 bits so that it cannot overflow; the frame shifts the wave by one step.
    const uint32_t g = Tri(uint32_t(uint64_t{y} * 510 / hd) + frame);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t r = Tri(uint32_t(uint64_t{x} * 510 / wd) + frame * 2);
      // Blue follows the diagonal over half a wave. Red, green and blue advance by 2, 1 and 3
      // steps a frame, so the colours drift against each other.
      const uint32_t b = Tri(uint32_t(uint64_t{x + y} * 255 / dd) + frame * 3 + 128);
      row[x] = Pack(r, g, b);
    }
  }
}

void RenderAlphaClip(const TestScene& s, uint32_t frame, uint32_t* px, int32_t pitch) {
  const uint32_t w = s.width, h = s.height;
  // The lowest quarter (at least one row) is a left-to-right alpha ramp;
  // above it a disc with a two-pixel soft edge moves over transparency.
  const uint32_t bandTop = h - (h + 3) / 4;
  const int64_t r = std::max<int64_t>(1, int64_t(std::min(w, bandTop)) / 4);
  const uint32_t k = Mix(s.seed ^ 0x3C6EF372u);
  // The centre stays at least r from both sides while the picture is wide enough. Otherwise the
  // range is not positive, Bounce gives 0 and the disc is cut off by the edge.
  const int64_t cx = r + Bounce(int64_t(k % 512) + 2 * int64_t{frame}, int64_t{w} - 2 * r);
  const int64_t cy = r + Bounce(int64_t((k >> 9) % 512) + frame, int64_t{bandTop} - 2 * r);
  Fractal noise(s.seed);
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t* row = Row(px, pitch, y);
    for (uint32_t x = 0; x < w; ++x) {
      if (y >= bandTop) {
        const uint32_t a = w > 1 ? x * 255 / (w - 1) : 255;
        // A fully transparent pixel is written as 0 in all channels, here and outside the disc, so
        // no hidden colour lies behind it.
        row[x] = a ? Pack(a, 255 - a, 128, a) : 0;
        continue;
      }
      const int64_t dx = 2 * int64_t{x} + 1 - 2 * cx, dy = 2 * int64_t{y} + 1 - 2 * cy;
      // dx and dy are in half pixels; the factor 64 becomes 8 under the root and turns them into
      // sixteenths. With dx = 7 and dy = 1, the root of 3200 is 56, or 3.5 pixels.
      const int64_t dist16 = int64_t(ISqrt(uint64_t(dx * dx + dy * dy) * 64));  // 1/16 pixel
      // Alpha is 0 at distance r and reaches 255 two pixels (32 units) further in. With r = 10, a
      // distance of 9 pixels gives (160 - 144) x 255 / 32 = 127.
      const int64_t a = std::clamp<int64_t>((r * 16 - dist16) * 255 / 32, 0, 255);
      if (a == 0) {
        row[x] = 0;
        continue;
      }
      const uint32_t n = noise(int64_t{x} << 8, int64_t{y} << 8);
      // The noise moves red within 200..251, green within 40..167 and blue within 128..255, so no
      // channel wraps in Pack.
      row[x] = Pack(200 + n / 5, 40 + n / 2, 255 - n / 2, uint32_t(a));
    }
  }
}

// Tour itself must stay out of this list, as TestSceneRender resolves it only once. AlphaClip is
// absent too, which keeps the tour opaque as TestSceneHasAlpha reports it.
constexpr TestSceneKind kTour[] = {TestSceneKind::Pan,     TestSceneKind::Sprites,  TestSceneKind::Zoom,
                                   TestSceneKind::FadeCut, TestSceneKind::FlatText, TestSceneKind::Gradient};

// Indexed by the numeric value of TestSceneKind, so the order must follow the enum. A missing name
// would leave a null entry that TestSceneKindFromName passes to strcmp.
constexpr const char* kNames[kTestSceneKindCount] = {"pan",      "sprites", "zoom",      "fadecut", "flattext",
                                                     "noise",    "gradient", "alphaclip", "tour"};

}  // namespace

const char* TestSceneName(TestSceneKind kind) {
  const uint32_t k = uint32_t(kind);
  return k < kTestSceneKindCount ? kNames[k] : nullptr;
}

// The match is exact, including case. When it fails, *kind keeps its value.
bool TestSceneKindFromName(const char* name, TestSceneKind* kind) {
  if (!name) return false;
  for (uint32_t k = 0; k < kTestSceneKindCount; ++k)
    if (std::strcmp(name, kNames[k]) == 0) {
      *kind = TestSceneKind(k);
      return true;
    }
  return false;
}

bool TestSceneHasAlpha(TestSceneKind kind) { return kind == TestSceneKind::AlphaClip; }

uint32_t TestSceneMix(uint32_t x) { return Mix(x); }

void TestSceneRender(const TestScene& scene, uint32_t frame, uint32_t* pixels, int32_t rowPitch) {
  // The renderers rely on this check: they subtract 1 from the width or height in unsigned
  // arithmetic, which would wrap for an empty picture.
  if (scene.width == 0 || scene.height == 0 || !pixels) return;
  TestSceneKind kind = scene.kind;
  // Only the kind changes; the renderer still gets the clip's own frame number. A segment
  // therefore starts in the middle of its scene's motion, and the list repeats after its last
  // entry.
  if (kind == TestSceneKind::Tour) kind = kTour[(frame / kTourSegmentFrames) % std::size(kTour)];
  switch (kind) {
    case TestSceneKind::Pan: RenderPan(scene, frame, pixels, rowPitch); break;
    case TestSceneKind::Sprites: RenderSprites(scene, frame, pixels, rowPitch); break;
    case TestSceneKind::Zoom: RenderZoom(scene, frame, pixels, rowPitch); break;
    case TestSceneKind::FadeCut: RenderFadeCut(scene, frame, pixels, rowPitch); break;
    case TestSceneKind::FlatText: RenderFlatText(scene, frame, pixels, rowPitch); break;
    case TestSceneKind::Noise: RenderNoise(scene, frame, pixels, rowPitch); break;
    case TestSceneKind::Gradient: RenderGradient(scene, frame, pixels, rowPitch); break;
    case TestSceneKind::AlphaClip: RenderAlphaClip(scene, frame, pixels, rowPitch); break;
    default: RenderPan(scene, frame, pixels, rowPitch); break;
  }
}

std::vector<uint32_t> TestSceneFrame(const TestScene& scene, uint32_t frame) {
  std::vector<uint32_t> pixels(size_t(scene.width) * scene.height);
  if (!pixels.empty()) TestSceneRender(scene, frame, pixels.data(), int32_t(scene.width * 4));
  return pixels;
}

// The 64-bit FNV-1a hash of the visible pixels; padding between rows is left out. The size is not
// hashed, so pictures with the same pixel sequence but different widths hash alike.
uint64_t TestSceneHash(const uint32_t* pixels, uint32_t width, uint32_t height, int32_t rowPitch) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* row = Row(pixels, rowPitch, y);
    for (uint32_t x = 0; x < width; ++x)
      for (int b = 0; b < 32; b += 8) {
        // Bytes are taken from the pixel's value, lowest first, and not from memory, so the hash
        // is the same on machines of either byte order.
        hash ^= (row[x] >> b) & 255;
        hash *= 0x100000001b3ull;
      }
  }
  return hash;
}

const uint8_t* TestSceneGlyph(char c) {
  c = AsciiUpper(c);
  // Bytes above 127 are negative where char is signed and above 'Z' where it is not; both cases
  // end as '?', so the table index stays within its 59 entries.
  if (c < ' ' || c > 'Z') c = '?';
  return kFont[c - ' '];
}

void TestSceneDrawText(uint32_t* pixels, int32_t rowPitch, uint32_t width, uint32_t height, int32_t x, int32_t y,
                       int32_t scale, const char* text, uint32_t colour) {
  if (!pixels || !text || scale < 1) return;
  int64_t left = x;
  for (const char* c = text; *c; ++c, left += int64_t{kGlyphAdvance} * scale) {
    // Everything further right would be clipped anyway, so the rest of the text is skipped.
    // Letters left of the picture still advance the position.
    if (left >= int64_t{width}) break;
    const uint8_t* glyph = TestSceneGlyph(*c);
    for (int gy = 0; gy < kGlyphHeight; ++gy)
      for (int gx = 0; gx < kGlyphWidth; ++gx)
        if (glyph[gy] & (0x10 >> gx)) {
          // Each set bit, with 0x10 as the leftmost column, becomes a square of scale x scale
          // pixels. Clear bits draw nothing, so the background shows through.
          const int64_t px = left + int64_t{gx} * scale, py = int64_t{y} + int64_t{gy} * scale;
          FillRect(pixels, rowPitch, width, height, px, py, px + scale, py + scale, colour);
        }
  }
}
