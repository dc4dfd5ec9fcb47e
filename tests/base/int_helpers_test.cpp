// zel-test: 32bit
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "base/int_helpers.h"

namespace {

// Exercises the integer helpers: multiply-then-divide on 64-bit values rounding down or up,
// clamping to 32 bits, little-endian loads and stores, and ASCII character tests. The two
// multiply-divide tables share this row type, whose text is printed when a row fails. They cover
// what plain 64-bit arithmetic cannot reach, such as products past 64 bits and saturated
// quotients, while separate sweeps compare the functions with ordinary expressions where those
// cannot overflow.
struct MulDivCase {
  uint64_t a, b, c, want;
  const char* why;
};

TEST(MulDivU64, TableOfCases) {
  constexpr uint64_t kAll = ~uint64_t{0};
  // Saturation depends on the quotient, not the product: kAll * 2 / 2 passes 64 bits midway and
  // still returns kAll exactly, while kAll * 3 / 2 does not fit and is clamped. The frame period
  // row is 100100000 / 30000 = 3336.67, cut to 3336.
  const MulDivCase cases[] = {
      {7, 6, 0, 0, "a zero divisor gives 0"},
      {0, 0, 0, 0, "all zero"},
      {kAll, kAll, 0, 0, "a zero divisor gives 0 whatever the product"},
      {0, kAll, 3, 0, "a zero factor"},
      {7, 6, 4, 10, "rounds down: 42 / 4 = 10.5"},
      {7, 6, 43, 0, "a quotient below one"},
      {100000, 1001, 30000, 3336, "a frame period in 10-microsecond units"},
      {kAll, 1, 1, kAll, "the largest value that fits"},
      {kAll, 2, 2, kAll, "a product past 64 bits divided back"},
      {kAll, 3, 2, kAll, "saturates when the quotient passes 64 bits"},
      {uint64_t{1} << 32, uint64_t{1} << 32, 1, kAll, "2^64 saturates"},
      {uint64_t{1} << 32, uint64_t{1} << 32, 2, uint64_t{1} << 63, "2^64 / 2"},
      {kAll, kAll, kAll, kAll, "the full 128-bit product"},
      {kAll, kAll - 1, kAll, kAll - 1, "the long division's last bit"},
      {0xFFFFFFFFFFFull, 0x123456789ull, 0x123456789ull, 0xFFFFFFFFFFFull, "a product of 76 bits"},
      {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0xFFFFFFFFFFFFFFC5ull, 0x0121FA00AD77D742ull,
       "a large prime divisor"},
  };
  for (const MulDivCase& k : cases) EXPECT_EQ(MulDivU64(k.a, k.b, k.c), k.want) << k.why;
}

// Rounding up: the movie time at which a media time is reached.
TEST(MulDivU64, RoundingUpTableOfCases) {
  constexpr uint64_t kAll = ~uint64_t{0};
  // In the row with divisor 1000003 the product is 300944 short of 1000003 * 2^64, so the quotient
  // rounded down is already all ones with a remainder left. Adding one for the remainder would
  // wrap to 0, so the result has to stay at the top.
  const MulDivCase cases[] = {
      {7, 6, 0, 0, "a zero divisor gives 0"},
      {0, 5, 3, 0, "a zero factor"},
      {7, 6, 4, 11, "rounds up: 42 / 4 = 10.5"},
      {7, 6, 3, 14, "an exact quotient stays"},
      {1, 1, 600, 1, "a quotient just above zero"},
      {kAll, 1, 1, kAll, "the largest value that fits"},
      {kAll, 3, 2, kAll, "saturates when the quotient passes 64 bits"},
      {kAll, kAll - 1, kAll, kAll - 1, "an exact quotient from the long division"},
      {uint64_t{1} << 40, (uint64_t{1} << 40) + 1, 0x300007, 0x555548E3905ED05ull,
       "a product past 64 bits, rounded up"},
      {0x100000498ull, 0xF4242B9E79D7Aull, 1000003, kAll, "rounding up the largest quotient stays at the top"},
      {uint64_t{1} << 40, 3, uint64_t{1} << 41, 2, "1.5 up to 2"},
  };
  for (const MulDivCase& k : cases) EXPECT_EQ(MulDivU64Up(k.a, k.b, k.c), k.want) << k.why;
  // The largest product, 0xFFFFFFFF squared, is 2^64 - 2^33 + 1. Adding c - 1, which is below
  // 2^32, still fits, so the plain expression is exact for each triple. Larger values here would
  // break the reference itself.
  const uint64_t values[] = {1, 2, 3, 999, 1000, 44100, 30000, 1001, 0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu};
  for (uint64_t a : values)
    for (uint64_t b : values)
      for (uint64_t c : values) EXPECT_EQ(MulDivU64Up(a, b, c), (a * b + c - 1) / c) << a << " " << b << " " << c;
}

TEST(MulDivU64, MatchesPlainArithmeticWhileTheProductFits) {
  const uint64_t values[] = {1, 2, 3, 999, 1000, 44100, 30000, 1001, 0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu};
  for (uint64_t a : values)
    for (uint64_t b : values)
      for (uint64_t c : values) EXPECT_EQ(MulDivU64(a, b, c), a * b / c) << a << " " << b << " " << c;
}

TEST(SaturateU32, Boundaries) {
  EXPECT_EQ(SaturateU32(0), 0u);
  EXPECT_EQ(SaturateU32(0xFFFFFFFEu), 0xFFFFFFFEu);
  EXPECT_EQ(SaturateU32(0xFFFFFFFFu), 0xFFFFFFFFu);
  // The first value past the range; plain truncation would turn it into 0. The all-ones case below
  // would not reveal truncation, since its low half is already 0xFFFFFFFF.
  EXPECT_EQ(SaturateU32(uint64_t{1} << 32), 0xFFFFFFFFu);
  EXPECT_EQ(SaturateU32(~uint64_t{0}), 0xFFFFFFFFu);
}

// Every offset of a buffer, so that the loads and stores meet each
// alignment; the bytes are given in file order, whatever the host's order.
TEST(LittleEndianBytes, LoadsAndStoresAtEveryAlignment) {
  const uint8_t pattern[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
  for (size_t at = 0; at + 4 <= sizeof pattern; ++at) {
    EXPECT_EQ(LoadLe16(pattern + at), uint32_t(pattern[at]) | uint32_t(pattern[at + 1]) << 8) << at;
    EXPECT_EQ(LoadLe32(pattern + at), uint32_t(pattern[at]) | uint32_t(pattern[at + 1]) << 8 |
                                          uint32_t(pattern[at + 2]) << 16 | uint32_t(pattern[at + 3]) << 24)
        << at;
  }
  // Literal results, independent of the shift expressions above: the bytes 22 33 44 55 read with
  // the lowest first.
  EXPECT_EQ(LoadLe32(pattern + 1), 0x55443322u);
  EXPECT_EQ(LoadLe16(pattern + 3), 0x5544u);

  for (size_t at = 0; at < 4; ++at) {
    uint8_t bytes[8];
    // The filler occurs nowhere in the stored value, so a write outside the four bytes is visible.
    // With offsets up to 3, the eight bytes leave at least one guard byte after the store.
    std::memset(bytes, 0xEE, sizeof bytes);
    StoreLe32(bytes + at, 0xA1B2C3D4u);
    const uint8_t want32[] = {0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(std::memcmp(bytes + at, want32, 4), 0) << at;
    EXPECT_EQ(LoadLe32(bytes + at), 0xA1B2C3D4u) << at;
    for (size_t i = 0; i < sizeof bytes; ++i) {
      if (i < at || i >= at + 4) {
        EXPECT_EQ(bytes[i], 0xEE) << "byte " << i << " outside the store at " << at;
      }
    }

    std::memset(bytes, 0xEE, sizeof bytes);
    StoreLe16(bytes + at, 0x12345678u);  // only the low half goes out
    EXPECT_EQ(bytes[at], 0x78) << at;
    EXPECT_EQ(bytes[at + 1], 0x56) << at;
    EXPECT_EQ(bytes[at + 2], 0xEE) << at;
  }
}

TEST(AsciiHelpers, UpperFoldsOnlyTheLowerCaseLetters) {
  // Covers each byte value. Where char is signed, those from 128 up arrive as negative numbers and
  // must come back unchanged.
  for (int i = 0; i < 256; ++i) {
    const char c = char(i);
    const char want = i >= 'a' && i <= 'z' ? char(i - 32) : c;
    EXPECT_EQ(AsciiUpper(c), want) << i;
  }
}

TEST(AsciiHelpers, SeparatorTests) {
  struct Case {
    int byte;
    bool spaceOrControl, spaceOrTab;
  };
  // The rows from 0x80 up catch a signed comparison with the space character, which would take
  // negative chars for controls. 0x7F does not count as a control here, and neither does 0xA0
  // count as a space.
  const Case cases[] = {
      {0, true, false},     {'\t', true, true},    {'\n', true, false},  {'\r', true, false},
      {0x1F, true, false},  {' ', true, true},     {'!', false, false},  {'a', false, false},
      {0x7F, false, false}, {0x80, false, false},  {0xA0, false, false}, {0xFF, false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(IsSpaceOrControl(char(k.byte)), k.spaceOrControl) << k.byte;
    EXPECT_EQ(IsSpaceOrTab(char(k.byte)), k.spaceOrTab) << k.byte;
  }
}

}  // namespace
