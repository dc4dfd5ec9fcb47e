#include "encoder/fdct.h"

namespace {

constexpr int64_t K1 = 1448;  // 0.7071 in 1/2048
constexpr int64_t K2 = 784;   // 0.3827
constexpr int64_t K3 = 1108;  // 0.5412
constexpr int64_t K4 = 2676;  // 1.3066

// Products are taken in 64 bits: column inputs reach about 2^21, which
// times K4 would pass 32 bits on ordinary high-contrast blocks.
inline int64_t Mul(int64_t x, int64_t k) { return (x * k) >> 11; }

// One 8-point pass on values already scaled for the pass.
inline void Fdct1d(int64_t s07, int64_t s16, int64_t s25, int64_t s34, int64_t d07, int64_t d16,
                   int64_t d25, int64_t d34, int64_t out[8]) {
  out[0] = s07 + s34 + s16 + s25;
  out[4] = s07 + s34 - s16 - s25;
  const int64_t z1 = Mul(s07 - s34 + s16 - s25, K1);
  out[2] = s07 - s34 + z1;
  out[6] = s07 - s34 - z1;
  const int64_t t10 = d34 + d25;
  const int64_t t11 = d25 + d16;
  const int64_t t12 = d16 + d07;
  const int64_t z5 = Mul(t10 - t12, K2);
  const int64_t z2 = z5 + Mul(t10, K3);
  const int64_t z4 = z5 + Mul(t12, K4);
  const int64_t z3 = Mul(t11, K1);
  const int64_t z11 = d07 + z3;
  const int64_t z13 = d07 - z3;
  out[5] = z13 + z2;
  out[3] = z13 - z2;
  out[1] = z11 + z4;
  out[7] = z11 - z4;
}

template <typename T>
void ForwardDct(const T* in, int32_t coefficients[64]) {
  int64_t rows[64];
  for (int r = 0; r < 8; ++r) {
    const T* p = in + r * 8;
    const int64_t p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3], p4 = p[4], p5 = p[5], p6 = p[6], p7 = p[7];
    Fdct1d((p0 + p7) * 256, (p1 + p6) * 256, (p2 + p5) * 256, (p3 + p4) * 256, (p0 - p7) * 256,
           (p1 - p6) * 256, (p2 - p5) * 256, (p3 - p4) * 256, rows + r * 8);
  }
  for (int c = 0; c < 8; ++c) {
    int64_t p[8], out[8];
    for (int r = 0; r < 8; ++r) p[r] = rows[r * 8 + c];
    Fdct1d(p[0] + p[7], p[1] + p[6], p[2] + p[5], p[3] + p[4], p[0] - p[7], p[1] - p[6], p[2] - p[5],
           p[3] - p[4], out);
    for (int r = 0; r < 8; ++r) coefficients[r * 8 + c] = int32_t(out[r]);
  }
}

}  // namespace

void ForwardDctIntra(const uint8_t pixels[64], int32_t coefficients[64]) { ForwardDct(pixels, coefficients); }

void ForwardDctResidue(const int8_t residue[64], int32_t coefficients[64]) { ForwardDct(residue, coefficients); }
