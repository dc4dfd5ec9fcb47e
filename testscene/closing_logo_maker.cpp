/*
 * Paints the logo with integer arithmetic into a 32-bit pixel canvas, shape by shape, later shapes
 * covering earlier ones. The finished picture goes to the encoder as a single frame, and success
 * is judged by the encoder's failure field and the size it returns on closing. The variant that
 * returns bytes goes through the same file route: it writes a scratch file, reads it back whole
 * and erases it.
 */
#include "testscene/closing_logo_maker.h"

#include <cstdio>

#include "include/vexomake.h"
#include "platform/zel_platform.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFF4F4F4u;
constexpr uint32_t kOrange = 0xFFF08A1Cu;
constexpr uint32_t kBlue = 0xFF2060C8u;

// Starts as opaque black, so whatever no shape covers is the background. Put drops points outside
// the picture, which lets the shapes scan their bounding boxes without clipping.
struct Canvas {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t{kLogoWidth} * kLogoHeight, kBlack);
  void Put(int32_t x, int32_t y, uint32_t colour) {
    // The range is tested on the signed values, before the casts to size_t would turn a negative
    // coordinate into a huge index.
    if (x >= 0 && y >= 0 && x < int32_t(kLogoWidth) && y < int32_t(kLogoHeight))
      pixels[size_t(y) * kLogoWidth + size_t(x)] = colour;
  }
};

// Whether (px, py) lies within `radius` of the segment a-b.
bool NearSegment(int64_t px, int64_t py, int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t radius) {
  const int64_t dx = bx - ax, dy = by - ay;
  const int64_t vx = px - ax, vy = py - ay;
  const int64_t length2 = dx * dx + dy * dy;
  const int64_t dot = vx * dx + vy * dy;
  const int64_t r2 = radius * radius;
  // The foot of the perpendicular lies at or before a, so the distance to a decides. A segment of
  // length zero also ends here and becomes a round dot.
  if (length2 == 0 || dot <= 0) return vx * vx + vy * vy <= r2;
  if (dot >= length2) return (px - bx) * (px - bx) + (py - by) * (py - by) <= r2;
  // The cross product is the distance from the line times the segment's length. Comparing squares
  // avoids both a root and a division. For (0,0)-(10,0), radius 4 and point (5,4), cross is -40
  // and 1600 <= 16 * 100 holds, so the edge itself is painted.
  const int64_t cross = vx * dy - vy * dx;
  return cross * cross <= r2 * length2;
}

// Tests each pixel of the segment's box grown by the radius, which is as far as the rounded ends
// can reach.
void Stroke(Canvas& c, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t radius, uint32_t colour) {
  const int32_t x0 = (ax < bx ? ax : bx) - radius, x1 = (ax > bx ? ax : bx) + radius;
  const int32_t y0 = (ay < by ? ay : by) - radius, y1 = (ay > by ? ay : by) + radius;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x)
      if (NearSegment(x, y, ax, ay, bx, by, radius)) c.Put(x, y, colour);
}

// A ring between radii inner and outer about (cx, cy); with gapBelowRight
// the lower-right eighth is left open (the bowl of an "e").
void Ring(Canvas& c, int32_t cx, int32_t cy, int32_t inner, int32_t outer, uint32_t colour, bool gapBelowRight) {
  for (int32_t y = cy - outer; y <= cy + outer; ++y)
    for (int32_t x = cx - outer; x <= cx + outer; ++x) {
      const int32_t dx = x - cx, dy = y - cy;
      const int32_t d2 = dx * dx + dy * dy;
      // Both limits are inclusive: a ring whose inner radius equals a disc's radius leaves no gap
      // between them.
      if (d2 > outer * outer || d2 < inner * inner) continue;
      // y grows downwards, so both offsets are positive at the lower right. The opening runs from
      // just below the middle row to a slope of 3/2: at dx 10, dy 14 is left out (28 < 30) and dy
      // 15 is drawn.
      if (gapBelowRight && dx > 0 && dy > 0 && dy * 2 < dx * 3) continue;
      c.Put(x, y, colour);
    }
}

void Disc(Canvas& c, int32_t cx, int32_t cy, int32_t radius, uint32_t colour) { Ring(c, cx, cy, 0, radius, colour, false); }

// A triangle pointing right, its left edge upright from (x0, y0) to (x0, y1).
void PlaySign(Canvas& c, int32_t x0, int32_t y0, int32_t y1, int32_t tipX, uint32_t colour) {
  // half divides below, so y1 must be at least y0 + 2.
  const int32_t mid = (y0 + y1) / 2, half = (y1 - y0) / 2;
  for (int32_t y = y0; y <= y1; ++y) {
    const int32_t off = y < mid ? mid - y : y - mid;
    // The row's length shrinks linearly from the tip's row to the corners. In the logo x0 is 92,
    // tipX 144 and half 30: row 86 reaches 144, row 71 reaches 118 and row 56 only 92.
    const int32_t reach = x0 + (tipX - x0) * (half - off) / half;
    for (int32_t x = x0; x <= reach; ++x) c.Put(x, y, colour);
  }
}

}  // namespace

std::vector<uint32_t> DrawClosingLogo() {
  Canvas c;
  // The emblem: a blue disc in an orange ring with a play sign.
  constexpr int32_t cx = 112, cy = 86;
  // The disc comes first, as the ring and then the play sign are painted over it.
  Disc(c, cx, cy, 56, kBlue);
  Ring(c, cx, cy, 56, 66, kOrange, false);
  PlaySign(c, cx - 20, cy - 30, cy + 30, cx + 32, kWhite);

  // "Vexo" below it, strokes 4 pixels from their middle line.
  constexpr int32_t r = 4;
  constexpr int32_t top = 172, base = 232, xTop = 196;  // cap height 60, x-height 36
  // This is row 214. With an outer radius of 18 the round letters span rows 196 to 232, exactly
  // the x-height.
  constexpr int32_t xMid = (xTop + base) / 2;
  // V
  Stroke(c, 24, top, 44, base, r, kWhite);
  Stroke(c, 64, top, 44, base, r, kWhite);
  // e: an open bowl crossed by its bar
  Ring(c, 94, xMid, 18 - 2 * r, 18, kWhite, true);
  Stroke(c, 80, xMid, 108, xMid, r - 1, kWhite);
  // x
  Stroke(c, 124, xTop + 2, 152, base - 2, r, kWhite);
  Stroke(c, 152, xTop + 2, 124, base - 2, r, kWhite);
  // o
  Ring(c, 182, xMid, 18 - 2 * r, 18, kWhite, false);
  // An orange underline ties the word to the ring's colour.
  Stroke(c, 24, base + 10, 200, base + 10, 2, kOrange);
  return c.pixels;
}

namespace {

// A missing text is replaced, since printing a null string with %s is undefined.
int ZEL_STDCALL MakerCallback(int kind, VexoMakeHandle*, const char* text) {
  if (kind == kVexoMakeMessage) std::fprintf(stderr, "closing logo: %s\n", text ? text : "");
  return 0;
}

}  // namespace

bool MakeClosingLogoFile(const char* path, std::string* error) {
  const std::vector<uint32_t> pixels = DrawClosingLogo();
  VexoMakeHandle* h = VexoMake(path, int32_t(kLogoWidth * 4), kLogoWidth, kLogoHeight, 1, 1, 0, kLogoRate, 1, 0,
                               nullptr, 8, &MakerCallback);
  if (!h) {
    if (error) *error = "the encoder refused the logo";
    return false;
  }
  VexoMakePutVideo(h, kLogoTargetBytes, kLogoMaxBytes, 1, pixels.data());
  // Read while the handle is still open. The result also decides the second argument of the close.
  const bool failed = VexoMakePublicOf(h)->failure != 0;
  const uint64_t size = VexoMakeClose(h, failed ? 1 : 0);
  if (failed || size == 0) {
    if (error) *error = "the logo could not be compressed or written";
    return false;
  }
  return true;
}

// On failure bytes is left empty, so a caller never sees an earlier or half-read file.
bool MakeClosingLogoBytes(const char* scratchPath, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  if (!MakeClosingLogoFile(scratchPath, error)) return false;
  PlatFile* file = PlatFileOpenRead(scratchPath, true);
  bool ok = false;
  if (file) {
    const uint64_t size = PlatFileSize(file);
    // An empty file and one of 16 MiB or more are refused before any memory is taken for them.
    if (size > 0 && size < (1u << 24)) {
      bytes->resize(size_t(size));
      ok = PlatFileRead(file, bytes->data(), size) == int64_t(size);
    }
    PlatFileClose(file);
  }
  // Erased only after the file is closed, because Windows may refuse to delete an open file, and
  // erased as well when reading failed.
  PlatFileErase(scratchPath);
  if (!ok) {
    bytes->clear();
    if (error) *error = "the logo file could not be read back";
  }
  return ok;
}
