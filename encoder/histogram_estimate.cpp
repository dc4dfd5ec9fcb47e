#include "encoder/histogram_estimate.h"

#include <cmath>

double VexoLog2(double x) {
  if (!(x > 0)) return -HUGE_VAL;
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // exact: x = m * 2^exponent, m in [0.5, 1)
  // Move m into [sqrt(1/2), sqrt(2)) so the series below converges fast.
  if (m < 0.70710678118654752440) {
    m *= 2;  // exact
    exponent -= 1;
  }
  // ln m = 2 atanh(u), u = (m - 1) / (m + 1), |u| < 0.1716.
  const double u = (m - 1) / (m + 1);
  const double u2 = u * u;
  double term = u;
  double sum = 0;
  for (int k = 1; k < 60; k += 2) {
    const double next = sum + term / k;
    if (next == sum) break;
    sum = next;
    term *= u2;
  }
  const double kInvLn2 = 1.44269504088896340736;  // 1 / ln 2
  return exponent + 2 * sum * kInvLn2;
}

uint32_t EstimateHistogramBytes(const uint32_t histogram[257]) {
  const uint32_t total = histogram[256];
  if (total == 0) return 0;
  double bits = 0;
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = histogram[i];
    if (c == 0) continue;
    double cost = -VexoLog2(double(c) / double(total));
    if (cost > 32) cost = 32;
    bits += double(c) * cost;
  }
  const double bytes = std::nearbyint(bits * 0.125);  // default rounding: halves to even
  if (!(bytes > 0)) return 0;
  if (bytes >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(bytes);
}
