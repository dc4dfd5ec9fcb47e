// Test-side model of the output layouts: the colour formulas of the two
// converter families written out directly, a hand-built frame of planes
// in a handle, and the expected destination of a copy, so the converters
// and the copy are checked against arithmetic of the tests' own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "runtime/copy_to_buffer.h"
#include "runtime/surface_types.h"
#include "runtime/vexo_handle.h"
#include "tests/support/guarded_buffer.h"

namespace convref {

struct TypeLayout {
  int shift[3];
  int mmxLoss[3];
  int plainLoss[3];
  int alphaShift, alphaLoss;
};

inline TypeLayout LayoutOf(int type) {
  switch (type) {
    case 1: case 3: case 5: return {{16, 8, 0}, {4, 4, 4}, {0, 0, 0}, 24, 0};
    case 2: case 4: case 6: return {{0, 8, 16}, {4, 4, 4}, {0, 0, 0}, 24, 0};
    case 7: return {{8, 4, 0}, {8, 8, 8}, {4, 4, 4}, 12, 4};
    case 8: case 9: return {{10, 5, 0}, {7, 7, 7}, {3, 3, 3}, 15, 7};
    case 10: return {{11, 5, 0}, {7, 6, 7}, {3, 2, 3}, 0, 8};
    case 11: return {{10, 5, 0}, {6, 7, 7}, {2, 3, 3}, 0, 8};
    case 12: return {{10, 4, 0}, {6, 6, 8}, {2, 2, 4}, 0, 8};
    default: return {{0, 3, 6}, {9, 9, 10}, {5, 5, 6}, 0, 8};  // 0
  }
}

inline int BytesOf(int type) {
  if (type == 0 || type == 15) return 1;
  if (type <= 2) return 3;
  if (type <= 6) return 4;
  return 2;
}

inline bool IsRgb(int type) { return type >= 0 && type <= 12; }

// 2x2 ordered dither offset for step d.
inline int Dither(int d, int lane, int drow) {
  if (drow == 0) return (lane & 1) ? d / 2 : 0;
  return (lane & 1) ? 3 * d / 4 : d / 4;
}

inline int FloorDiv(int64_t n, int64_t d) { return int(n >= 0 ? n / d : -((-n + d - 1) / d)); }

// The 12-bit channel values of the MMX arithmetic (offsets plus dither).
inline void Mmx12(int y, int u, int v, const int dith[3], int out[3]) {
  const int yt = (y * 64 * 0x4A89) >> 16;
  const int ut = (u * 16 * 0x6810) >> 16;
  const int vt = (v * 32 * 0x6810) >> 16;
  const int raw[3] = {2 * vt + yt, yt - ut - vt, 5 * ut + yt};
  const int off[3] = {0x61D0, 0x78A7, 0x5E8D};
  for (int c = 0; c < 3; ++c) {
    int s = raw[c] + off[c] + dith[c];
    s = std::min(std::max(s, -32768), 32767);
    const int us = s < 0 ? s + 65536 : s;
    out[c] = std::max(us - 0x7000, 0);
  }
}

inline int PlainLuma(int y) { return y < 16 ? 0 : y > 234 ? 255 : ((y - 16) * 76392) >> 16; }
inline int PlainChroma(int c) { return FloorDiv(int64_t(c - 128) * 26572, 65536); }
inline int Clamp255(int v) { return std::min(std::max(v, 0), 255); }

// The pixel value (little-endian integer of the layout's width) of an RGB
// layout. alphaPlane: the frame has one (types 5-8 then carry it).
inline uint32_t RgbPixel(int type, bool mmx, int y, int u, int v, int a, bool alphaPlane, int x, int drow) {
  const TypeLayout l = LayoutOf(type);
  const int lane = x & 3;
  const bool wide = type >= 1 && type <= 6;
  uint32_t p = 0;
  if (mmx) {
    int d[3] = {0, 0, 0};
    if (!wide)
      for (int c = 0; c < 3; ++c) d[c] = Dither(1 << l.mmxLoss[c], lane, drow);
    int ch[3];
    Mmx12(y, u, v, d, ch);
    for (int c = 0; c < 3; ++c) p |= uint32_t(ch[c] >> l.mmxLoss[c]) << l.shift[c];
  } else {
    const int yl = PlainLuma(y), cu = PlainChroma(u), cv = PlainChroma(v);
    const int raw[3] = {yl + 4 * cv - 2, yl - cu - 2 * cv + 1, yl + 5 * cu - 1};
    if (wide) {
      for (int c = 0; c < 3; ++c) p |= uint32_t(Clamp255(raw[c])) << l.shift[c];
    } else if (type == 0) {
      for (int c = 0; c < 3; ++c)
        p |= uint32_t(Clamp255(raw[c] + Dither(1 << l.plainLoss[c], lane, drow)) >> l.plainLoss[c]) << l.shift[c];
    } else {
      const int L = std::max({l.plainLoss[0], l.plainLoss[1], l.plainLoss[2]});
      const int dd = Dither(1 << L, lane, drow);
      for (int c = 0; c < 3; ++c)
        p |= uint32_t(Clamp255(raw[c] + dd) >> L) << (l.shift[c] - l.plainLoss[c] + L);
    }
  }
  if (alphaPlane && (type == 5 || type == 6)) p |= uint32_t(a) << 24;
  if (alphaPlane && (type == 7 || type == 8)) p |= uint32_t(a >> l.alphaLoss) << l.alphaShift;
  return p;
}

// A frame of planes inside a handle, filled by hand.
struct Frame {
  uint32_t w = 0, h = 0;
  int32_t pitchY = 0, pitchC = 0;
  std::vector<uint8_t> Y, Cr, Cb, A;
  std::vector<uint8_t> map;
  PlaneLayout layout{};
  VexoHandle handle{};

  Frame(uint32_t width, uint32_t height, bool alpha, uint32_t mode, uint32_t seed) : w(width), h(height) {
    pitchY = int32_t(w + 3);
    pitchC = int32_t((w + 1) / 2 + 5);
    const uint32_t ch = (h + 1) / 2;
    std::mt19937 rng(seed);
    auto fill = [&](std::vector<uint8_t>& v, size_t n) {
      v.resize(n);
      for (auto& b : v) b = uint8_t(rng());
    };
    fill(Y, size_t(pitchY) * h);
    fill(Cr, size_t(pitchC) * ch);
    fill(Cb, size_t(pitchC) * ch);
    if (alpha) fill(A, size_t(pitchY) * h);
    layout.SetCount = 1;
    layout.YWidth = int32_t(w), layout.YHeight = int32_t(h);
    layout.ChromaWidth = int32_t((w + 1) / 2), layout.ChromaHeight = int32_t(ch);
    PlaneSet& s = layout.Sets[0];
    s.Planes[PlaneY] = {1, Y.data(), pitchY};
    s.Planes[PlaneCr] = {1, Cr.data(), pitchC};
    s.Planes[PlaneCb] = {1, Cb.data(), pitchC};
    s.Planes[PlaneAlpha] = {alpha ? 1 : 0, alpha ? A.data() : nullptr, pitchY};
    handle.Layout = &layout;
    handle.NaturalWidth = w, handle.NaturalHeight = h;
    handle.Width = (mode == 3 || mode == 4 || mode == 5) ? 2 * w : w;
    handle.Height = (mode == 1 || mode == 2 || mode == 4 || mode == 5) ? 2 * h : h;
    handle.OpenFlags = mode << 28;
    handle.BlocksAcross = (w + 15) / 16;
    handle.BlockCount = handle.BlocksAcross * ((h + 15) / 16);
    map.assign(handle.BlockCount + 1, 1);
    handle.ChangeMap = map.data();
    handle.QuarterBlocks = handle.BlockCount / 4;
    handle.DecodeResult = 0;  // everything changed: the full walk
    handle.FrameNum = 1;
  }
  int y(int x, int r) const { return Y[size_t(r) * pitchY + x]; }
  int u(int x, int r) const { return Cb[size_t(r / 2) * pitchC + x / 2]; }
  int v(int x, int r) const { return Cr[size_t(r / 2) * pitchC + x / 2]; }
  int a(int x, int r) const { return A.empty() ? 0 : A[size_t(r) * pitchY + x]; }
};

// A destination with guard bytes around it.
using Dest = GuardedBuffer;

// What a copy of plane rectangle (px0, py0, pw, ph) in mode `mode` must
// leave in a top-down destination (pitch > 0) that starts as `canvas`.
// flags carry grayscale, alpha display and the chroma swap.
struct Expect {
  int type;
  bool mmx;
  uint32_t mode;
  uint32_t flags;
  int destX, destY;
  int pitch, bufferHeight;
};

inline void ExpectedCopy(const Frame& f, const Expect& e, int px0, int py0, int pw, int ph, uint8_t* out) {
  const bool grey = (e.flags & VexoCopyFlags::Grayscale) != 0;
  const bool alphaPlane = !f.A.empty();
  const bool alphaSwap = alphaPlane && (e.flags & VexoCopyFlags::AlphaAsPicture);
  const bool swap = (e.flags & VexoCopyFlags::ChromaSwap) != 0;
  const uint32_t m = e.mode;
  const int k = (m == 3 || m == 4 || m == 5) ? 2 : 1;
  const int bpp = BytesOf(e.type);
  const int rows = m == 6 ? ph / 2 : ph;
  const int row0 = m == 6 ? (py0 / 2) * 2 : py0;
  for (int r = 0; r < rows; ++r) {
    const int pr = m == 6 ? row0 + 2 * r : row0 + r;
    const int drow = m == 6 ? ((row0 / 2 + r) & 1) : (pr & 1);
    int destRows[2] = {0, -1};
    if (m == 0 || m == 3) destRows[0] = e.destY + r;
    else destRows[0] = e.destY + 2 * r;
    if (m == 1 || m == 4) destRows[1] = destRows[0] + 1;
    // Rows that would reach past the buffer are left out whole.
    if (std::max(destRows[0], destRows[1]) >= e.bufferHeight) break;
    for (int px = px0; px < px0 + pw; ++px) {
      const int yv = alphaSwap ? f.a(px, pr) : f.y(px, pr);
      const int av = alphaSwap ? f.y(px, pr) : f.a(px, pr);
      int uv = grey ? 128 : (swap ? f.v(px, pr) : f.u(px, pr));
      int vv = grey ? 128 : (swap ? f.u(px, pr) : f.v(px, pr));
      for (int j = 0; j < k; ++j) {
        uint8_t px8[4] = {0, 0, 0, 0};
        if (IsRgb(e.type)) {
          const uint32_t p = RgbPixel(e.type, e.mmx, yv, uv, vv, av, alphaPlane, px, drow);
          std::memcpy(px8, &p, 4);
        } else if (e.type == 13 || e.type == 14) {
          // The word of this destination pixel: its luma and the chroma of
          // its side of the pair. A lone pixel at a piece edge keeps its own
          // side in both halves when doubled.
          int side = k == 2 ? j : (px & 1);
          const bool lone = k == 2 && ((px == px0 && (px & 1)) || (px == px0 + pw - 1 && !(px & 1)));
          if (lone) side = px & 1;
          const int c = side ? vv : uv;
          px8[0] = uint8_t(e.type == 13 ? yv : c);
          px8[1] = uint8_t(e.type == 13 ? c : yv);
        } else {
          px8[0] = uint8_t(yv);
        }
        for (int dr : destRows) {
          if (dr < 0) continue;
          uint8_t* d = out + size_t(dr) * e.pitch + size_t(e.destX) * bpp + size_t(px - px0) * k * bpp + j * bpp;
          std::memcpy(d, px8, size_t(bpp));
        }
      }
    }
    if (e.type == 15) {
      // Each chroma sample goes with a pair of destination columns and rows;
      // the pair's left column and top row decide it, from the chroma of the
      // plane pixel that lands there.
      const int cpitch = e.pitch / 2;
      const int crows = e.bufferHeight / 2;
      uint8_t* vplane = out + size_t(e.pitch) * e.bufferHeight;
      uint8_t* uplane = vplane + size_t(cpitch) * crows;
      for (int dr : destRows) {
        if (dr < 0 || (dr & 1) || dr / 2 >= crows) continue;
        for (int px = px0; px < px0 + pw; ++px)
          for (int j = 0; j < k; ++j) {
            const int dc = e.destX + (px - px0) * k + j;
            if (dc & 1) continue;
            const size_t at = size_t(dr / 2) * cpitch + size_t(dc / 2);
            vplane[at] = uint8_t(grey ? 128 : (swap ? f.u(px, pr) : f.v(px, pr)));
            uplane[at] = uint8_t(grey ? 128 : (swap ? f.v(px, pr) : f.u(px, pr)));
          }
      }
    }
  }
}

// Runs the body with the MMX routines allowed or not.
struct MmxScope {
  uint32_t saved;
  explicit MmxScope(bool mmx) {
    ProbePlatformFeatures();
    saved = PlatformFeaturesEnabled;
    const uint32_t detected = PlatformFeaturesDetected;
    InitPlatformTwins(mmx ? (detected | kCpuMMX) : (detected & ~kCpuMMX));
  }
  ~MmxScope() { InitPlatformTwins(saved); }
};

inline bool HaveMmx() {
  ProbePlatformFeatures();
  return (PlatformFeaturesDetected & kCpuMMX) != 0;
}

}  // namespace convref
