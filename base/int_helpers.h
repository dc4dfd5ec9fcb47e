// Small integer helpers the layers above share: a x b / c in full
// precision, saturation to 32 bits, little-endian byte loads and stores
// that take any alignment, and the ASCII character tests and folds of the
// text parsers (byte values, never the C locale).
#pragma once

#include <cstdint>

// floor(a x b / c) from the full 128-bit product, saturating at 2^64 - 1.
// c == 0 gives 0: a rate or a length of zero stands for nothing to scale,
// and 0 neither allocates nor waits. Callers that must tell that case apart
// test c themselves.
uint64_t MulDivU64(uint64_t a, uint64_t b, uint64_t c);
// The same rounded up (ceil(a x b / c)), saturating at 2^64 - 1; c == 0
// gives 0.
uint64_t MulDivU64Up(uint64_t a, uint64_t b, uint64_t c);

constexpr uint32_t SaturateU32(uint64_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n); }

// Little-endian values of file formats and records, whatever the host's
// order; p needs no alignment.
constexpr uint32_t LoadLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
constexpr uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The low 16 or all 32 bits of v.
inline void StoreLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  StoreLe16(p, v);
  StoreLe16(p + 2, v >> 16);
}

// 'a'-'z' to 'A'-'Z'; every other byte, those above 0x7F too, unchanged.
// The unsigned form keeps the order of bytes above 0x7F for comparisons.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
constexpr unsigned char AsciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
// The separators of command lines and settings: space and every control
// byte 0x00-0x1F (tab, line ends, the end of a string; not 0x7F).
constexpr bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }
// The separators within one line of a list file: space and tab only.
constexpr bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
