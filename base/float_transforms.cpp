#include "base/float_transforms.h"

#include <cmath>
#include <utility>

// Layout of w: the twiddle part (ip[0] = nw entries reserved) holds the
// quarter wave t[k] = cos(pi k / nw), k = 0 .. nw/2, which gives every twiddle
// of a complex FFT of up to 2 nw points. The cosine part (ip[1] = nc entries)
// holds c[j] = 0.5 cos(pi j / (2 nc)) for j = 1 .. nc-1 (c[0] = cos(pi/4));
// the sine of the same angle is 2 c[nc - j]. Shorter transforms use both
// parts with a stride.

namespace {

constexpr double kPi = 3.14159265358979323846264338327950288;

bool UsableLength(uint32_t n) { return n >= 8 && (n & (n - 1)) == 0; }

void BuildTwiddles(uint32_t nw, float* t) {
  for (uint32_t k = 0; k <= nw / 2; ++k) t[k] = static_cast<float>(std::cos(kPi * k / nw));
}

void BuildCosines(uint32_t nc, float* c) {
  const uint32_t nch = nc / 2;
  const long double delta = static_cast<long double>(kPi) / 4 / nch;
  const long double c0 = std::cos(delta * nch);
  c[0] = static_cast<float>(c0);
  c[nch] = static_cast<float>(0.5L * c0);
  for (uint32_t j = 1; j < nch; ++j) {
    c[j] = static_cast<float>(0.5L * std::cos(delta * j));
    c[nc - j] = static_cast<float>(0.5L * std::sin(delta * j));
  }
}

// Makes sure the twiddle part covers a complex FFT of n/2 points. Whenever
// it is rebuilt, the cosine part moves behind it and is marked unbuilt.
void EnsureTwiddles(uint32_t n, int* ip, float* w) {
  if (static_cast<int64_t>(ip[0]) * 4 < static_cast<int64_t>(n)) {
    ip[0] = static_cast<int>(n / 4);
    ip[1] = 0;
    BuildTwiddles(n / 4, w);
  }
}

void EnsureCosines(uint32_t nc, int* ip, float* w) {
  if (static_cast<int64_t>(ip[1]) < static_cast<int64_t>(nc)) {
    ip[1] = static_cast<int>(nc);
    BuildCosines(nc, w + ip[0]);
  }
}

// Unnormalised complex FFT of count points (interleaved re, im) in place;
// sign < 0 uses exp(-i...), sign > 0 exp(+i...).
void ComplexFft(float* z, uint32_t count, int sign, const float* t, uint32_t nw) {
  // Bit-reversal permutation without a table.
  for (uint32_t i = 0, j = 0; i < count - 1; ++i) {
    if (i < j) {
      std::swap(z[2 * i], z[2 * j]);
      std::swap(z[2 * i + 1], z[2 * j + 1]);
    }
    uint32_t m = count >> 1;
    while (m >= 1 && j >= m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  // First stage: twiddle 1.
  for (uint32_t j = 0; j < count; j += 2) {
    const float ur = z[2 * j], ui = z[2 * j + 1];
    const float vr = z[2 * j + 2], vi = z[2 * j + 3];
    z[2 * j] = ur + vr;
    z[2 * j + 1] = ui + vi;
    z[2 * j + 2] = ur - vr;
    z[2 * j + 3] = ui - vi;
  }
  const uint32_t quarter = nw / 2;
  for (uint32_t len = 4; len <= count; len <<= 1) {
    const uint32_t half = len / 2;
    const uint32_t step = 2 * nw / len;
    for (uint32_t k = 0; k < half; ++k) {
      const uint32_t idx = k * step;  // angle 2 pi idx / (2 nw), below pi
      float c, s;
      if (idx <= quarter) {
        c = t[idx];
        s = t[quarter - idx];
      } else {
        c = -t[nw - idx];
        s = t[idx - quarter];
      }
      const float wr = c, wi = sign < 0 ? -s : s;
      for (uint32_t j = k; j < count; j += len) {
        float* u = z + 2 * j;
        float* v = z + 2 * (j + half);
        const float vr = v[0] * wr - v[1] * wi;
        const float vi = v[0] * wi + v[1] * wr;
        v[0] = u[0] - vr;
        v[1] = u[1] - vi;
        u[0] += vr;
        u[1] += vi;
      }
    }
  }
}

// Real FFT with the tables already in place; cs is the cosine part.
void RealFftCore(uint32_t n, int direction, float* a, const int* ip, const float* w) {
  const uint32_t count = n / 2;
  const uint32_t nw = static_cast<uint32_t>(ip[0]);
  const uint32_t nc = static_cast<uint32_t>(ip[1]);
  const float* cs = w + nw;
  const uint32_t stride = 4 * nc / n;
  if (direction >= 0) {
    ComplexFft(a, count, -1, w, nw);
    const float zr = a[0], zi = a[1];
    a[0] = zr + zi;
    a[1] = zr - zi;
    for (uint32_t k = 1; k < count / 2; ++k) {
      const uint32_t m = count - k;
      const float c = 2 * cs[k * stride], s = 2 * cs[nc - k * stride];
      const float ar = a[2 * k], ai = a[2 * k + 1], br = a[2 * m], bi = a[2 * m + 1];
      const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
      const float orr = 0.5f * (ai + bi), oi = -0.5f * (ar - br);
      // W^k O with W^k = exp(-2 pi i k / n).
      const float pr = c * orr + s * oi, pi = c * oi - s * orr;
      a[2 * k] = er + pr;
      a[2 * k + 1] = -(ei + pi);
      a[2 * m] = er - pr;
      a[2 * m + 1] = ei - pi;
    }
    // Bin n/4 keeps its values: X = conj(Z) there, stored as (Re, -Im X).
  } else {
    const float x0 = a[0], xn = a[1];
    a[0] = 0.5f * (x0 + xn);
    a[1] = 0.5f * (x0 - xn);
    for (uint32_t k = 1; k < count / 2; ++k) {
      const uint32_t m = count - k;
      const float c = 2 * cs[k * stride], s = 2 * cs[nc - k * stride];
      const float rk = a[2 * k], ik = a[2 * k + 1], rm = a[2 * m], im = a[2 * m + 1];
      const float er = 0.5f * (rk + rm), ei = 0.5f * (im - ik);
      const float dr = rk - rm, di = -ik - im;
      const float orr = 0.5f * (dr * c - di * s), oi = 0.5f * (dr * s + di * c);
      a[2 * k] = er - oi;
      a[2 * k + 1] = ei + orr;
      a[2 * m] = er + oi;
      a[2 * m + 1] = orr - ei;
    }
    ComplexFft(a, count, +1, w, nw);
  }
}

void Reverse(float* a, uint32_t count) {
  for (uint32_t i = 0, j = count - 1; i < j; ++i, --j) std::swap(a[i], a[j]);
}

void SwapBlocks(float* x, float* y, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) std::swap(x[i], y[i]);
}

// e0 o0 e1 o1 ... -> e0 e1 ... o0 o1 ..., in place (count a power of two).
void Unshuffle(float* a, uint32_t count) {
  if (count <= 2) return;
  Unshuffle(a, count / 2);
  Unshuffle(a + count / 2, count / 2);
  SwapBlocks(a + count / 4, a + count / 2, count / 4);
}

// The inverse of Unshuffle.
void Shuffle(float* a, uint32_t count) {
  if (count <= 2) return;
  SwapBlocks(a + count / 4, a + count / 2, count / 4);
  Shuffle(a, count / 2);
  Shuffle(a + count / 2, count / 2);
}

}  // namespace

uint32_t FloatTransformIpCount(uint32_t n) {
  uint32_t r = 0;
  while (r * r < n / 2) ++r;
  return 2 + r;
}

void FloatRealFftPlain(uint32_t n, int direction, float* a, int* ip, float* w) {
  if (!UsableLength(n)) return;
  EnsureTwiddles(n, ip, w);
  if (static_cast<int64_t>(ip[1]) * 4 < static_cast<int64_t>(n)) EnsureCosines(n / 4, ip, w);
  RealFftCore(n, direction, a, ip, w);
}

// The DCT goes through a real FFT of the reordered sequence
// v = a[0], a[2], ..., a[n-2], a[n-1], ..., a[3], a[1], whose spectrum is
// rotated by exp(-i pi k / (2n)) bin by bin.
void FloatDctPlain(uint32_t n, int direction, float* a, int* ip, float* w) {
  if (!UsableLength(n)) return;
  EnsureTwiddles(n, ip, w);
  EnsureCosines(n, ip, w);
  const uint32_t nc = static_cast<uint32_t>(ip[1]);
  const float* cs = w + ip[0];
  const uint32_t stride = nc / n;
  const uint32_t half = n / 2;
  const float root = 2 * cs[nc / 2];  // cos(pi/4)
  if (direction < 0) {
    Unshuffle(a, n);
    Reverse(a + half, half);
    RealFftCore(n, 1, a, ip, w);
    a[1] *= root;
    for (uint32_t k = 1; k < half; ++k) {
      const float c = 2 * cs[k * stride], s = 2 * cs[nc - k * stride];
      const float r = a[2 * k], i = a[2 * k + 1];
      a[2 * k] = r * c - i * s;      // C[k]
      a[2 * k + 1] = r * s + i * c;  // C[n-k]
    }
    // a now holds C[0], C[n/2], then the pairs C[k], C[n-k].
    Unshuffle(a, n);
    Reverse(a + half + 1, half - 1);
  } else {
    Reverse(a + half + 1, half - 1);
    Shuffle(a, n);
    a[0] *= 2;
    a[1] *= 2 * root;
    for (uint32_t k = 1; k < half; ++k) {
      const float c = 2 * cs[k * stride], s = 2 * cs[nc - k * stride];
      const float dk = a[2 * k], dm = a[2 * k + 1];
      a[2 * k] = c * dk + s * dm;
      a[2 * k + 1] = c * dm - s * dk;
    }
    RealFftCore(n, -1, a, ip, w);
    Reverse(a + half, half);
    Shuffle(a, n);
  }
}

namespace {
const FloatTransformRoutines kFloatTransformPlainRoutines = {FloatRealFftPlain, FloatDctPlain};
}  // namespace

const TwinFamily<FloatTransformRoutines> FloatTransformTwins("float transforms", {
    {"plain", 0, &kFloatTransformPlainRoutines},
});

void FloatRealFft(uint32_t n, int direction, float* a, int* ip, float* w) {
  FloatTransformTwins.Active()->realFft(n, direction, a, ip, w);
}

void FloatDct(uint32_t n, int direction, float* a, int* ip, float* w) {
  FloatTransformTwins.Active()->dct(n, direction, a, ip, w);
}
