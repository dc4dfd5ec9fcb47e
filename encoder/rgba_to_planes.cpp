#include "encoder/rgba_to_planes.h"

#include <algorithm>
#include <cstring>

#include "encoder/worker_pool.h"
#include "include/vexo_format.h"

PlaneGeometry MakePlaneGeometry(uint32_t width, uint32_t height) {
  PlaneGeometry g;
  g.width = width;
  g.height = height;
  g.lumaWidth = VexoLumaSize(width);
  g.lumaHeight = VexoLumaSize(height);
  g.chromaWidth = VexoChromaSize(width);
  g.chromaHeight = VexoChromaSize(height);
  return g;
}

namespace {

inline uint32_t PixelAt(const uint8_t* row, uint32_t x) {
  uint32_t p;
  std::memcpy(&p, row + size_t(x) * 4, 4);  // rows need not be 4-byte aligned
  return p;
}

inline uint8_t LumaOf(uint32_t p) {
  const int32_t b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
  return uint8_t(((67371 * r + 132120 * g + 25690 * b + 131071) >> 18) + 16);
}

}  // namespace

namespace {

struct ConvertJob {
  const uint8_t* base;
  int32_t rowPitch;
  const PlaneGeometry* g;
  uint8_t *y, *cr, *cb, *alpha;
  uint32_t rowsPerBand;  // even
};

// Rows [r0, r1) of the picture (r0 even) into the planes, with the columns
// right of the picture filled from the last one in each row written.
void ConvertRows(const ConvertJob& j, uint32_t r0, uint32_t r1) {
  const PlaneGeometry& g = *j.g;
  const uint32_t w = g.width, h = g.height;
  const uint32_t lw = g.lumaWidth, cw = g.chromaWidth;
  const uint32_t halfW = (w + 1) / 2;
  uint8_t *y = j.y, *cr = j.cr, *cb = j.cb, *alpha = j.alpha;
  for (uint32_t r = r0; r < r1; r += 2) {
    const uint8_t* row0 = j.base + intptr_t(r) * j.rowPitch;
    // At an odd bottom edge the last row stands in for the missing one.
    const uint8_t* row1 = r + 1 < h ? row0 + j.rowPitch : row0;
    uint8_t* y0 = y + size_t(r) * lw;
    uint8_t* a0 = alpha + size_t(r) * lw;
    uint8_t* y1 = y0 + lw;
    uint8_t* a1 = a0 + lw;
    uint8_t* crRow = cr + size_t(r / 2) * cw;
    uint8_t* cbRow = cb + size_t(r / 2) * cw;
    for (uint32_t x = 0; x < w; x += 2) {
      const uint32_t x1 = x + 1 < w ? x + 1 : x;  // odd right edge: last column again
      const uint32_t p[4] = {PixelAt(row0, x), PixelAt(row0, x1), PixelAt(row1, x), PixelAt(row1, x1)};
      y0[x] = LumaOf(p[0]);
      a0[x] = uint8_t(p[0] >> 24);
      if (x + 1 < w) {
        y0[x + 1] = LumaOf(p[1]);
        a0[x + 1] = uint8_t(p[1] >> 24);
      }
      if (r + 1 < h) {
        y1[x] = LumaOf(p[2]);
        a1[x] = uint8_t(p[2] >> 24);
        if (x + 1 < w) {
          y1[x + 1] = LumaOf(p[3]);
          a1[x + 1] = uint8_t(p[3] >> 24);
        }
      }
      int32_t r4 = 0, g4 = 0, b4 = 0;
      for (uint32_t q : p) {
        b4 += q & 0xFF;
        g4 += (q >> 8) & 0xFF;
        r4 += (q >> 16) & 0xFF;
      }
      // Division truncates toward zero; only the low 8 bits are kept.
      crRow[x / 2] = uint8_t((115081 * r4 - 96468 * g4 - 18612 * b4 + 524287) / (1 << 20) + 128);
      cbRow[x / 2] = uint8_t((115081 * b4 - 38797 * r4 - 76283 * g4 + 524287) / (1 << 20) + 128);
    }
    // Edge replication of the columns.
    for (uint32_t k = r; k < r + 2 && k < h; ++k) {
      uint8_t* yr = y + size_t(k) * lw;
      uint8_t* ar = alpha + size_t(k) * lw;
      std::memset(yr + w, yr[w - 1], lw - w);
      std::memset(ar + w, ar[w - 1], lw - w);
    }
    std::memset(crRow + halfW, crRow[halfW - 1], cw - halfW);
    std::memset(cbRow + halfW, cbRow[halfW - 1], cw - halfW);
  }
}

void ConvertBand(void* context, uint32_t band) {
  const auto* j = static_cast<const ConvertJob*>(context);
  const uint32_t r0 = band * j->rowsPerBand;
  ConvertRows(*j, r0, std::min(j->g->height, r0 + j->rowsPerBand));
}

}  // namespace

void ConvertRGBAToPlanes(const uint32_t* pixels, int32_t rowPitch, const PlaneGeometry& g,
                         uint8_t* y, uint8_t* cr, uint8_t* cb, uint8_t* alpha) {
  ConvertRGBAToPlanesOnPool(pixels, rowPitch, g, y, cr, cb, alpha, 1);
}

void ConvertRGBAToPlanesOnPool(const uint32_t* pixels, int32_t rowPitch, const PlaneGeometry& g, uint8_t* y,
                               uint8_t* cr, uint8_t* cb, uint8_t* alpha, uint32_t threads) {
  const uint32_t h = g.height;
  const uint32_t lw = g.lumaWidth, cw = g.chromaWidth;
  const uint32_t halfH = (h + 1) / 2;
  ConvertJob job{reinterpret_cast<const uint8_t*>(pixels), rowPitch, &g, y, cr, cb, alpha, 32};
  // Bands of rows write only their own rows of every plane.
  const uint32_t bands = (h + job.rowsPerBand - 1) / job.rowsPerBand;
  if (threads > 1 && bands > 1)
    RunBandsOnPool(bands, &ConvertBand, &job, threads);
  else
    ConvertRows(job, 0, h);

  // Edge replication of whole rows below the picture.
  for (uint32_t r = h; r < g.lumaHeight; ++r) {
    std::memcpy(y + size_t(r) * lw, y + size_t(h - 1) * lw, lw);
    std::memcpy(alpha + size_t(r) * lw, alpha + size_t(h - 1) * lw, lw);
  }
  for (uint32_t r = halfH; r < g.chromaHeight; ++r) {
    std::memcpy(cr + size_t(r) * cw, cr + size_t(halfH - 1) * cw, cw);
    std::memcpy(cb + size_t(r) * cw, cb + size_t(halfH - 1) * cw, cw);
  }
}
