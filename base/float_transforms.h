// Single-precision real FFT and DCT of the audio codec, in place.
//
// Both take a power-of-two length n (the codec uses 512 to 4096), the data
// a[n], an integer work array ip and a float table w that belong to the
// caller and are kept for the life of the codec object:
//   ip: at least 2 + sqrt(n/2) ints. ip[0] is the size of the twiddle part
//       of w, ip[1] the size of the cosine part that follows it. Set both to
//       0 once; the tables are then built on the first call and rebuilt only
//       when a longer transform needs them (a table built for a longer n
//       serves every shorter one).
//   w:  n/2 floats for the real FFT, 5n/4 floats for the DCT.
//
// FloatRealFft, direction >= 0 (forward):
//   R[k] = sum a[j] cos(2 pi j k / n), I[k] = sum a[j] sin(2 pi j k / n);
//   out a[0] = R[0], a[1] = R[n/2], a[2k] = R[k], a[2k+1] = I[k], 0 < k < n/2.
// FloatRealFft, direction < 0 (inverse, from that layout):
//   a[j] = (R[0] + R[n/2] cos(pi j)) / 2
//          + sum_{k=1}^{n/2-1} (R[k] cos(2 pi j k / n) + I[k] sin(2 pi j k / n)).
//   Forward then inverse multiplies a by n/2.
// FloatDct, direction < 0 (forward, DCT-II):
//   C[k] = sum a[j] cos(pi (j + 1/2) k / n).
// FloatDct, direction >= 0 (inverse, DCT-III, first term not halved):
//   a[k] = sum C[j] cos(pi j (k + 1/2) / n).
//   Forward, C[0] halved, then inverse multiplies a by n/2.
#pragma once

#include <cstdint>

#include "base/processor_twins.h"

void FloatRealFft(uint32_t n, int direction, float* a, int* ip, float* w);
void FloatDct(uint32_t n, int direction, float* a, int* ip, float* w);

// The family's table (only the plain level so far; a vector twin plugs in
// as a further level). The two calls above run the active routines.
void FloatRealFftPlain(uint32_t n, int direction, float* a, int* ip, float* w);
void FloatDctPlain(uint32_t n, int direction, float* a, int* ip, float* w);
struct FloatTransformRoutines {
  void (*realFft)(uint32_t n, int direction, float* a, int* ip, float* w);
  void (*dct)(uint32_t n, int direction, float* a, int* ip, float* w);
};
extern const TwinFamily<FloatTransformRoutines> FloatTransformTwins;

// Element counts the caller must provide for a transform of length n.
uint32_t FloatTransformIpCount(uint32_t n);
constexpr uint32_t FloatRealFftTableCount(uint32_t n) { return n / 2; }
constexpr uint32_t FloatDctTableCount(uint32_t n) { return n / 4 * 5; }
