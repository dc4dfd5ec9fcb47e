#include "encoder/fdct.h"

namespace {

constexpr int32_t K1 = 1448;  // 0.7071 in 1/2048
constexpr int32_t K2 = 784;   // 0.3827
constexpr int32_t K3 = 1108;  // 0.5412
constexpr int32_t K4 = 2676;  // 1.3066

// Products are taken in 64 bits: column inputs reach about 2^21, which
// times K4 would pass 32 bits on ordinary high-contrast blocks.
struct WideMul {
  static int64_t Mul(int64_t x, int64_t k) { return (x * k) >> 11; }
};
// The same products in 32-bit arithmetic, for 32-bit processors, where a
// 64-bit product is three multiplies. With 8-bit inputs every value of
// both passes stays below 2^25. In the row pass every Mul argument stays
// below 2^20, so the product itself fits (below 2^31 with K4):
struct RowMul32 {
  static int32_t Mul(int32_t x, int32_t k) { return (x * k) >> 11; }
};
// in the column pass the arguments reach 2^23, and x = 2048 q + r with
// 0 <= r < 2048 gives (x k) >> 11 = q k + ((r k) >> 11) exactly, both
// products far below 2^31.
struct ColumnMul32 {
  static int32_t Mul(int32_t x, int32_t k) { return (x >> 11) * k + (((x & 2047) * k) >> 11); }
};

// One 8-point pass on values already scaled for the pass.
template <typename V, class M>
inline void Fdct1d(V s07, V s16, V s25, V s34, V d07, V d16, V d25, V d34, V out[8]) {
  out[0] = s07 + s34 + s16 + s25;
  out[4] = s07 + s34 - s16 - s25;
  const V z1 = M::Mul(s07 - s34 + s16 - s25, K1);
  out[2] = s07 - s34 + z1;
  out[6] = s07 - s34 - z1;
  const V t10 = d34 + d25;
  const V t11 = d25 + d16;
  const V t12 = d16 + d07;
  const V z5 = M::Mul(t10 - t12, K2);
  const V z2 = z5 + M::Mul(t10, K3);
  const V z4 = z5 + M::Mul(t12, K4);
  const V z3 = M::Mul(t11, K1);
  const V z11 = d07 + z3;
  const V z13 = d07 - z3;
  out[5] = z13 + z2;
  out[3] = z13 - z2;
  out[1] = z11 + z4;
  out[7] = z11 - z4;
}

template <typename V, class RowM, class ColumnM, typename T>
void ForwardDct(const T* in, int32_t coefficients[64]) {
  V rows[64];
  for (int r = 0; r < 8; ++r) {
    const T* p = in + r * 8;
    const V p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3], p4 = p[4], p5 = p[5], p6 = p[6], p7 = p[7];
    Fdct1d<V, RowM>((p0 + p7) * 256, (p1 + p6) * 256, (p2 + p5) * 256, (p3 + p4) * 256, (p0 - p7) * 256,
                    (p1 - p6) * 256, (p2 - p5) * 256, (p3 - p4) * 256, rows + r * 8);
  }
  for (int c = 0; c < 8; ++c) {
    V p[8], out[8];
    for (int r = 0; r < 8; ++r) p[r] = rows[r * 8 + c];
    Fdct1d<V, ColumnM>(p[0] + p[7], p[1] + p[6], p[2] + p[5], p[3] + p[4], p[0] - p[7], p[1] - p[6], p[2] - p[5],
                       p[3] - p[4], out);
    for (int r = 0; r < 8; ++r) coefficients[r * 8 + c] = int32_t(out[r]);
  }
}

// Each processor its cheaper form of the same products.
constexpr bool kWideWord = sizeof(void*) >= 8;

}  // namespace

void ForwardDctIntra(const uint8_t pixels[64], int32_t coefficients[64]) {
  if constexpr (kWideWord)
    ForwardDct<int64_t, WideMul, WideMul>(pixels, coefficients);
  else
    ForwardDct<int32_t, RowMul32, ColumnMul32>(pixels, coefficients);
}

void ForwardDctResidue(const int8_t residue[64], int32_t coefficients[64]) {
  if constexpr (kWideWord)
    ForwardDct<int64_t, WideMul, WideMul>(residue, coefficients);
  else
    ForwardDct<int32_t, RowMul32, ColumnMul32>(residue, coefficients);
}

void ForwardDctIntraNarrow(const uint8_t pixels[64], int32_t coefficients[64]) {
  ForwardDct<int32_t, RowMul32, ColumnMul32>(pixels, coefficients);
}

void ForwardDctResidueNarrow(const int8_t residue[64], int32_t coefficients[64]) {
  ForwardDct<int32_t, RowMul32, ColumnMul32>(residue, coefficients);
}
