// zel-test: 32bit
#include "base/float_transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Compares FloatRealFft and FloatDct with slow double-precision sums of their definitions.
// Transform runs the library in place on float data for one Kind, while Reference computes the
// expected result from an untouched copy of the same input. Tables owns the integer and float work
// arrays that the library fills on a first call and reuses later, so several tests watch those
// arrays as well as the output. Errors are mostly judged against the root mean square of the
// reference, with 2e-6 as the bound.
constexpr double kPi = 3.14159265358979323846;
const uint32_t kLengths[] = {512, 1024, 2048, 4096};

// Straightforward double-precision sums of the definitions. The angles are
// taken from a table of one full turn, indexed modulo its length.
struct Turn {
  // Callers reduce their index modulo steps in integers, so the angles given to cos and sin stay
  // below one turn and lose no precision for large products.
  explicit Turn(uint32_t steps) : c(steps), s(steps) {
    for (uint32_t i = 0; i < steps; ++i) {
      c[i] = std::cos(2 * kPi * i / steps);
      s[i] = std::sin(2 * kPi * i / steps);
    }
  }
  std::vector<double> c, s;
};

std::vector<double> NaiveRealFft(const std::vector<float>& a) {
  const uint32_t n = a.size();
  Turn t(n);
  std::vector<double> out(n);
  // Packs n/2 + 1 bins into n values. The sine sums of bins 0 and n/2 are zero, so bin n/2 can
  // take the place of bin 0's sine at out[1]. For n = 512, bin 255 fills out[510] and out[511],
  // and bin 256 goes to out[1].
  for (uint32_t k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    for (uint32_t j = 0; j < n; ++j) {
      // Widened before the multiplication so that the product cannot wrap before it is reduced.
      const uint32_t p = static_cast<uint32_t>((uint64_t{j} * k) % n);
      re += a[j] * t.c[p];
      im += a[j] * t.s[p];
    }
    if (k == 0) out[0] = re;
    else if (k == n / 2) out[1] = re;
    else {
      out[2 * k] = re;
      out[2 * k + 1] = im;
    }
  }
  return out;
}

std::vector<double> NaiveInverseRealFft(const std::vector<float>& a) {
  const uint32_t n = a.size();
  Turn t(n);
  std::vector<double> out(n);
  for (uint32_t j = 0; j < n; ++j) {
    // Bins 0 and n/2 carry half weight, and cos(pi j) for the latter is just an alternating sign.
    // Nothing is divided by n, so a forward and inverse pair multiplies the signal by n/2.
    double x = (a[0] + a[1] * ((j & 1) ? -1.0 : 1.0)) / 2;
    for (uint32_t k = 1; k < n / 2; ++k) {
      const uint32_t p = static_cast<uint32_t>((uint64_t{j} * k) % n);
      x += a[2 * k] * t.c[p] + a[2 * k + 1] * t.s[p];
    }
    out[j] = x;
  }
  return out;
}

// cos(pi (2j + 1) k / (2n)) = cos(2 pi ((2j + 1) k) / (4n)).
std::vector<double> NaiveDct2(const std::vector<float>& a) {
  const uint32_t n = a.size();
  Turn t(4 * n);
  std::vector<double> out(n);
  for (uint32_t k = 0; k < n; ++k) {
    double x = 0;
    for (uint32_t j = 0; j < n; ++j) x += a[j] * t.c[(uint64_t{2 * j + 1} * k) % (4 * n)];
    out[k] = x;
  }
  return out;
}

std::vector<double> NaiveDct3(const std::vector<float>& c) {
  const uint32_t n = c.size();
  Turn t(4 * n);
  std::vector<double> out(n);
  for (uint32_t k = 0; k < n; ++k) {
    double x = 0;
    // The angle is that of NaiveDct2 with j and k exchanged. c[0] enters at full weight, which is
    // why a round trip has to halve the first coefficient beforehand.
    for (uint32_t j = 0; j < n; ++j) x += c[j] * t.c[(uint64_t{j} * (2 * k + 1)) % (4 * n)];
    out[k] = x;
  }
  return out;
}

std::vector<float> RandomSignal(uint32_t n, uint32_t seed) {
  // A fixed seed gives the same signal on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
  std::vector<float> a(n);
  for (auto& x : a) x = d(rng);
  return a;
}

// Largest error relative to the reference's root mean square.
double RelativeError(const std::vector<float>& got, const std::vector<double>& want) {
  double rms = 0, worst = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    rms += want[i] * want[i];
    worst = std::max(worst, std::fabs(got[i] - want[i]));
  }
  // The reference must not be all zero, or this ends up as a divisor of zero. Scaling by the whole
  // signal rather than by each element keeps outputs that happen to lie near zero from dominating.
  rms = std::sqrt(rms / want.size());
  return worst / rms;
}

struct Tables {
  // A zeroed ip makes the first call build the tables. The float array has the DCT's size, so the
  // same object can serve either transform.
  explicit Tables(uint32_t n) : ip(FloatTransformIpCount(n), 0), w(FloatDctTableCount(n), 0.0f) {}
  std::vector<int> ip;
  std::vector<float> w;
};

enum class Kind { kFftForward, kFftInverse, kDctForward, kDctInverse };

void Transform(Kind kind, std::vector<float>& a, Tables& t) {
  const uint32_t n = a.size();
  switch (kind) {
    case Kind::kFftForward: FloatRealFft(n, 1, a.data(), t.ip.data(), t.w.data()); break;
    case Kind::kFftInverse: FloatRealFft(n, -1, a.data(), t.ip.data(), t.w.data()); break;
    // The direction argument runs opposite to the FFT's: here -1 is forward and 1 is inverse.
    case Kind::kDctForward: FloatDct(n, -1, a.data(), t.ip.data(), t.w.data()); break;
    case Kind::kDctInverse: FloatDct(n, 1, a.data(), t.ip.data(), t.w.data()); break;
  }
}

std::vector<double> Reference(Kind kind, const std::vector<float>& a) {
  switch (kind) {
    case Kind::kFftForward: return NaiveRealFft(a);
    case Kind::kFftInverse: return NaiveInverseRealFft(a);
    case Kind::kDctForward: return NaiveDct2(a);
    case Kind::kDctInverse: return NaiveDct3(a);
  }
  return {};
}

const char* Name(Kind kind) {
  switch (kind) {
    case Kind::kFftForward: return "real FFT forward";
    case Kind::kFftInverse: return "real FFT inverse";
    case Kind::kDctForward: return "DCT forward";
    case Kind::kDctInverse: return "DCT inverse";
  }
  return "";
}

const Kind kKinds[] = {Kind::kFftForward, Kind::kFftInverse, Kind::kDctForward, Kind::kDctInverse};

}  // namespace

TEST(FloatTransform, MatchesDefinitionsForEveryLengthAndDirection) {
  for (Kind kind : kKinds) {
    for (uint32_t n : kLengths) {
      SCOPED_TRACE(::testing::Message() << Name(kind) << " n=" << n);
      // Adding the kind to the seed gives the four transforms different signals at the same
      // length.
      const std::vector<float> input = RandomSignal(n, n + static_cast<int>(kind));
      std::vector<float> a = input;
      Tables t(n);
      Transform(kind, a, t);
      EXPECT_LT(RelativeError(a, Reference(kind, input)), 2e-6);
    }
  }
}

TEST(FloatTransform, RoundTripsMultiplyByHalfTheLength) {
  for (uint32_t n : kLengths) {
    SCOPED_TRACE(::testing::Message() << "n=" << n);
    const std::vector<float> input = RandomSignal(n, 7 * n);
    std::vector<double> want(input.begin(), input.end());
    // Neither inverse normalizes, so the expected signal is scaled instead of the output.
    for (auto& x : want) x *= n / 2.0;

    Tables t(n);
    std::vector<float> a = input;
    FloatRealFft(n, 1, a.data(), t.ip.data(), t.w.data());
    FloatRealFft(n, -1, a.data(), t.ip.data(), t.w.data());
    EXPECT_LT(RelativeError(a, want), 2e-6) << "real FFT";

    Tables d(n);
    a = input;
    FloatDct(n, -1, a.data(), d.ip.data(), d.w.data());
    // The inverse sum takes the first coefficient at full weight. With n = 512 and an input of all
    // ones, the forward DCT leaves 512 here; halved to 256, it yields 256 = n/2 in each output.
    a[0] *= 0.5f;
    FloatDct(n, 1, a.data(), d.ip.data(), d.w.data());
    EXPECT_LT(RelativeError(a, want), 2e-6) << "DCT";
  }
}

TEST(FloatTransform, ConstantInputGivesOnlyTheFirstTerm) {
  for (uint32_t n : kLengths) {
    SCOPED_TRACE(::testing::Message() << "n=" << n);
    Tables t(n);
    std::vector<float> a(n, 1.0f);
    FloatRealFft(n, 1, a.data(), t.ip.data(), t.w.data());
    EXPECT_FLOAT_EQ(a[0], static_cast<float>(n));
    for (uint32_t i = 1; i < n; ++i) ASSERT_NEAR(a[i], 0.0f, 1e-3f) << i;

    Tables d(n);
    a.assign(n, 1.0f);
    FloatDct(n, -1, a.data(), d.ip.data(), d.w.data());
    EXPECT_FLOAT_EQ(a[0], static_cast<float>(n));
    for (uint32_t i = 1; i < n; ++i) ASSERT_NEAR(a[i], 0.0f, 1e-3f) << i;
    a[0] *= 0.5f;
    FloatDct(n, 1, a.data(), d.ip.data(), d.w.data());
    // The tolerance grows with the expected value: for n = 512 it is 0.512 around 256.
    for (uint32_t i = 0; i < n; ++i) ASSERT_NEAR(a[i], n / 2.0f, 1e-3f * n) << i;
  }
}

// The layout puts R[n/2] at a[1] and +sin sums in the odd places.
TEST(FloatTransform, LayoutAndSigns) {
  const uint32_t n = 512;
  std::vector<float> a(n);
  // Three turns of a sine plus a term alternating between 2 and -2. The alternating part adds up
  // to 2n = 1024 in bin n/2, and the sine lands in the odd slot of bin 3, a[2 * 3 + 1]. Both parts
  // sum to zero over the block, so a[0] is near zero.
  for (uint32_t j = 0; j < n; ++j) a[j] = static_cast<float>(std::sin(2 * kPi * 3 * j / n) + ((j & 1) ? -2.0 : 2.0));
  Tables t(n);
  FloatRealFft(n, 1, a.data(), t.ip.data(), t.w.data());
  EXPECT_NEAR(a[0], 0.0f, 1e-3f);
  EXPECT_NEAR(a[1], 2.0f * n, 1e-2f);   // Nyquist term
  EXPECT_NEAR(a[6], 0.0f, 1e-3f);
  EXPECT_NEAR(a[7], n / 2.0f, 1e-2f);   // sin sum of bin 3 is +n/2
}

TEST(FloatTransform, TablesBuiltForALongerLengthServeShorterOnes) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(Name(kind));
    Tables shared(4096);
    // The contents do not matter; this call only gets the tables built at the full length.
    std::vector<float> big = RandomSignal(4096, 1);
    // The DCT needs the larger table; build it with whichever transform runs first.
    if (kind == Kind::kDctForward || kind == Kind::kDctInverse)
      FloatDct(4096, -1, big.data(), shared.ip.data(), shared.w.data());
    else
      FloatRealFft(4096, 1, big.data(), shared.ip.data(), shared.w.data());
    // Taken after the build, so an unchanged copy later shows that the shorter lengths left the
    // size words alone.
    const std::vector<int> ipAfter = shared.ip;
    for (uint32_t n : {512u, 1024u, 2048u}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n);
      const std::vector<float> input = RandomSignal(n, n);
      std::vector<float> viaShared = input, viaOwn = input;
      Tables own(n);
      Transform(kind, viaShared, shared);
      Transform(kind, viaOwn, own);
      EXPECT_EQ(shared.ip, ipAfter) << "no rebuild for a shorter length";
      EXPECT_LT(RelativeError(viaShared, Reference(kind, input)), 2e-6);
    }
  }
}

TEST(FloatTransform, RepeatedCallsAreIdenticalAndBuildTablesOnce) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(Name(kind));
    const uint32_t n = 2048;
    const std::vector<float> input = RandomSignal(n, 99);
    Tables t(n);
    std::vector<float> first = input;
    Transform(kind, first, t);
    const std::vector<int> ip = t.ip;
    const std::vector<float> w = t.w;
    for (int rep = 0; rep < 3; ++rep) {
      std::vector<float> again = input;
      Transform(kind, again, t);
      // Compared bit for bit: the call that builds the tables and those that reuse them must
      // compute exactly the same thing.
      EXPECT_EQ(0, std::memcmp(first.data(), again.data(), n * sizeof(float)));
    }
    EXPECT_EQ(t.ip, ip);
    EXPECT_EQ(0, std::memcmp(w.data(), t.w.data(), w.size() * sizeof(float)));
  }
}

// A leftover cosine-size word must not keep the cosine table unbuilt once
// the twiddles are (re)built.
TEST(FloatTransform, StaleCosineMarkerIsIgnoredWhenTwiddlesAreBuilt) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(Name(kind));
    const uint32_t n = 1024;
    const std::vector<float> input = RandomSignal(n, 5);
    Tables t(n);
    t.ip[0] = 0;
    t.ip[1] = 1 << 20;  // garbage from an uncleared block
    // No sine or cosine has this value, so an entry that is read without being built gives a large
    // error.
    for (auto& x : t.w) x = 12345.0f;
    std::vector<float> a = input;
    Transform(kind, a, t);
    EXPECT_LT(RelativeError(a, Reference(kind, input)), 2e-6);
  }
}

TEST(FloatTransform, FftAndDctCanShareOneTable) {
  const uint32_t n = 1024;
  Tables t(n);
  std::vector<float> a = RandomSignal(n, 3), input = a;
  FloatRealFft(n, 1, a.data(), t.ip.data(), t.w.data());
  a = input;
  // The FFT call has already set up its part of the tables; the DCT must still add the cosines it
  // needs.
  FloatDct(n, -1, a.data(), t.ip.data(), t.w.data());
  EXPECT_LT(RelativeError(a, NaiveDct2(input)), 2e-6);
  a = input;
  // Back to the FFT, to show that the DCT's additions left the twiddles usable.
  FloatRealFft(n, 1, a.data(), t.ip.data(), t.w.data());
  EXPECT_LT(RelativeError(a, NaiveRealFft(input)), 2e-6);
}
