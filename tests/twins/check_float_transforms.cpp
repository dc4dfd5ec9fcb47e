// The audio codec's float FFT and DCT at every level against the direct
// sums of their definitions (float_transforms.h), in double precision. The
// work arrays are shared across lengths in random order, as the codec
// shares them, and guarded like the data.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/float_transforms.h"
#include "tests/twins/twin_check.h"

namespace {

using twins::GuardedBuffer;
using twins::TwinChecker;

constexpr double kPi = 3.14159265358979323846;
// The largest length CompareTransform draws, 8 << 9. The work arrays are sized from it, so raising
// one without the other lets a transform outgrow them.
constexpr uint32_t kLongest = 4096;

// cos(2 pi m / period) for m = 0 .. period-1.
std::vector<double> CosineTable(uint32_t period) {
  std::vector<double> t(period);
  for (uint32_t m = 0; m < period; ++m) t[m] = std::cos(2 * kPi * m / period);
  return t;
}

// Forward takes n reals to n / 2 + 1 bins packed into n slots: the bins 0 and n / 2 have no sine
// part, so the real part of bin n / 2 goes into out[1], where the zero imaginary part of bin 0
// would be. The inverse reads the same packing and does not normalise: forward then inverse gives
// the input times n / 2.
std::vector<double> ReferenceFft(const std::vector<float>& a, int direction) {
  const uint32_t n = uint32_t(a.size());
  const std::vector<double> cs = CosineTable(n);
  auto cosAt = [&](uint64_t m) { return cs[m % n]; };
  // Adding three quarters of a period steps back one quarter without going negative. With n = 8
  // and m = 1 the index is 7, and cos(7 pi / 4) = sin(pi / 4). The quarter is exact only because n
  // is a multiple of 4.
  auto sinAt = [&](uint64_t m) { return cs[(m + 3 * uint64_t(n) / 4) % n]; };  // sin x = cos(x - pi/2)
  std::vector<double> out(n);
  if (direction >= 0) {
    for (uint32_t k = 0; k <= n / 2; ++k) {
      double re = 0, im = 0;
      for (uint32_t j = 0; j < n; ++j) {
        re += a[j] * cosAt(uint64_t(j) * k);
        im += a[j] * sinAt(uint64_t(j) * k);
      }
      if (k == 0) out[0] = re;
      else if (k == n / 2) out[1] = re;
      else out[2 * k] = re, out[2 * k + 1] = im;
    }
  } else {
    for (uint32_t j = 0; j < n; ++j) {
      // The two unpaired bins count half; at bin n / 2 the cosine is just the sign (-1)^j.
      double v = (a[0] + a[1] * ((j & 1) ? -1.0 : 1.0)) / 2;
      for (uint32_t k = 1; k < n / 2; ++k) v += a[2 * k] * cosAt(uint64_t(j) * k) + a[2 * k + 1] * sinAt(uint64_t(j) * k);
      out[j] = v;
    }
  }
  return out;
}

std::vector<double> ReferenceDct(const std::vector<float>& a, int direction) {
  const uint32_t n = uint32_t(a.size());
  // cos(pi m / (2n)) = cos(2 pi m / 4n).
  const std::vector<double> cs = CosineTable(4 * n);
  std::vector<double> out(n);
  for (uint32_t k = 0; k < n; ++k) {
    double v = 0;
    for (uint32_t j = 0; j < n; ++j) {
      // Negative direction sums cos(pi (2j + 1) k / 2n), the other cos(pi j (2k + 1) / 2n) with
      // the j = 0 term at full weight. The products are 64-bit and reduced modulo 4n to index the
      // table.
      const uint64_t m = direction < 0 ? uint64_t(2 * j + 1) * k : uint64_t(j) * (2 * k + 1);
      v += a[j] * cs[m % (4 * n)];
    }
    out[k] = v;
  }
  return out;
}

// Work arrays of exactly the documented size for the longest length.
struct Work {
  GuardedBuffer ip, w;
  Work(uint32_t wFloats)
      : ip(FloatTransformIpCount(kLongest) * sizeof(int), 0), w(wFloats * sizeof(float), 0) {}
  int* Ip() { return reinterpret_cast<int*>(ip.data()); }
  float* W() { return reinterpret_cast<float*>(w.data()); }
};

std::vector<float> RandomInput(TwinChecker& c, uint32_t n) {
  std::vector<float> a(n, 0.0f);
  const uint32_t kind = c.Random(4);
  if (kind == 0) {
    a[c.Random(n)] = 1.0f;  // an impulse
  } else {
    for (float& v : a) v = kind == 1 ? float(int32_t(c.Random(65536)) - 32768) : float(int32_t(c.Random(2001)) - 1000) / 1000.0f;
  }
  return a;
}

using Transform = void (*)(uint32_t, int, float*, int*, float*);

bool CompareTransform(TwinChecker& c, const char* name, Transform transform, Work& work, bool dct) {
  // A power of two from 8 to 4096.
  const uint32_t n = 8u << c.Random(10);
  const int direction = c.Random(2) ? 1 : -1;
  const std::vector<float> input = RandomInput(c, n);
  const std::vector<double> expected = dct ? ReferenceDct(input, direction) : ReferenceFft(input, direction);
  GuardedBuffer data(n * sizeof(float));
  float* a = reinterpret_cast<float*>(data.data());
  std::memcpy(a, input.data(), n * sizeof(float));
  c.Call(name, [&] { transform(n, direction, a, work.Ip(), work.W()); });
  if (!c.CheckGuards(name, data) || !c.CheckGuards(name, work.ip) || !c.CheckGuards(name, work.w)) return false;
  double scale = 0;
  for (float v : input) scale += std::fabs(v);
  // No cosine or sine exceeds 1, so the sum of the input's magnitudes bounds every output, and the
  // error allowed grows with it. An impulse has scale 1 and tolerance 5e-6; the constant keeps the
  // limit above zero for an input of zeros.
  const double tolerance = 4e-6 * scale + 1e-6;
  for (uint32_t k = 0; k < n; ++k) {
    // Written as a negated <= so that a NaN fails too.
    if (!(std::fabs(a[k] - expected[k]) <= tolerance)) {
      return c.Fail(name, "n %u, %s: element %u is %.7g, the direct sum gives %.7g (tolerance %.3g)", n,
                    direction >= 0 ? "direction +1" : "direction -1", k, double(a[k]), expected[k], tolerance);
    }
  }
  return true;
}

void CheckFloatTransforms(TwinChecker& c) {
  // Level 0 is compared as well, since the expected values come from the direct sums and not from
  // a plain routine.
  for (const auto& level : c.Levels(FloatTransformTwins)) {
    c.Enter(FloatTransformTwins.Name(), level.name);
    // Made anew for each level, so no level runs on tables another one left; the FFT and the DCT
    // keep separate arrays.
    Work fftWork(FloatRealFftTableCount(kLongest)), dctWork(FloatDctTableCount(kLongest));
    for (int i = 0; i < 60; ++i) {
      if (!CompareTransform(c, "realFft", level.routines->realFft, fftWork, false)) break;
    }
    for (int i = 0; i < 60; ++i) {
      if (!CompareTransform(c, "dct", level.routines->dct, dctWork, true)) break;
    }
    if (c.Benchmarking()) {
      const std::vector<float> input = RandomInput(c, 2048);
      std::vector<float> a(input);
      // Each call starts from the same input, so that values stay finite.
      c.Bench("realFft 2048", [&] {
        std::memcpy(a.data(), input.data(), a.size() * sizeof(float));
        level.routines->realFft(2048, 1, a.data(), fftWork.Ip(), fftWork.W());
      });
      c.Bench("dct 2048", [&] {
        std::memcpy(a.data(), input.data(), a.size() * sizeof(float));
        level.routines->dct(2048, -1, a.data(), dctWork.Ip(), dctWork.W());
      });
    }
  }
}

ZEL_TWIN_CHECK(FloatTransformTwins, CheckFloatTransforms);

}  // namespace
