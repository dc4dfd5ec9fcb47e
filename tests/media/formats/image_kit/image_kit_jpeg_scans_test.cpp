// The JPEG stream check before the decoder: hand-made pictures whose scan
// data is whole, ends inside a block, holds codes no table defines or runs
// past a block's band, with restart intervals, subsampled components and
// progressive refinement. Each case goes through the check itself, the
// information call and the loader, which must agree; under the sanitizers
// a picture the check let through to the decoder must decode cleanly.
#include "media/formats/image_kit/image_kit_jpeg_scans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/media/formats/image_kit/image_kit_test_images.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/source_tree.h"

using namespace kit_test;

namespace {

// Bits written as text ('0' and '1', anything else ignored), padded with
// ones to a whole byte; a 0xFF byte gets its stuffed zero.
void CodedData(Bytes& b, const std::string& text) {
  std::string bits;
  for (char c : text)
    if (c == '0' || c == '1') bits += c;
  while (bits.size() % 8 != 0) bits += '1';
  for (size_t i = 0; i < bits.size(); i += 8) {
    const uint8_t byte = uint8_t(std::stoul(bits.substr(i, 8), nullptr, 2));
    b.u8(byte);
    if (byte == 0xFF) b.u8(0);
  }
}

// Start of image, a unit quantiser and the frame header; components are
// numbered from 1, each with its sampling byte.
Bytes Frame(uint8_t marker, uint32_t width, uint32_t height, const std::vector<uint8_t>& sampling) {
  Bytes b;
  b.be16(0xFFD8);
  b.be16(0xFFDB).be16(67).u8(0).fill(1, 64);
  b.be16(0xFF00 | marker).be16(uint32_t(8 + 3 * sampling.size())).u8(8).be16(height).be16(width);
  b.u8(uint32_t(sampling.size()));
  for (size_t c = 0; c < sampling.size(); ++c) b.u8(uint32_t(c + 1)).u8(sampling[c]).u8(0);
  return b;
}

// A Huffman table: symbols[i] are those whose codes have i + 1 bits.
void Table(Bytes& b, uint8_t classAndId, const std::vector<std::vector<uint8_t>>& symbols) {
  size_t count = 0;
  for (const auto& s : symbols) count += s.size();
  b.be16(0xFFC4).be16(uint32_t(2 + 17 + count)).u8(classAndId);
  for (size_t i = 0; i < 16; ++i) b.u8(i < symbols.size() ? uint32_t(symbols[i].size()) : 0);
  for (const auto& s : symbols)
    for (uint8_t v : s) b.u8(v);
}

// A scan header over the components given (tables 0), band and point transform.
void Scan(Bytes& b, const std::vector<uint8_t>& components, uint8_t first, uint8_t last, uint8_t approximation) {
  b.be16(0xFFDA).be16(uint32_t(6 + 2 * components.size())).u8(uint32_t(components.size()));
  for (uint8_t c : components) b.u8(c).u8(0x00);
  b.u8(first).u8(last).u8(approximation);
}

Bytes End(Bytes b) {
  b.be16(0xFFD9);
  return b;
}

// The check, the information call and the loader on one picture: all three
// give the result expected (the loader into an image of the picture's size).
void ExpectRead(const Bytes& b, int expected, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(image_kit::CheckJpegScans(b.v.data(), b.size()), expected);
  ImageFileInfo info;
  EXPECT_EQ(ImageKitInfoMemory(ImageFormat::Jpeg, b.v.data(), b.size(), &info), expected);
  OwnedImage img(int(info.width), int(info.height), int(info.loadBits));
  EXPECT_EQ(ImageKitLoadMemory(ImageFormat::Jpeg, b.v.data(), b.size(), &img.d, nullptr), expected);
}

// One grey 8x8 block, sequential. DC codes: "00" no difference, "01" a
// 12-bit one. AC codes: "00" run 1 and six bits, "01" end of block, "100"
// a run of 1 without magnitude, "101" eleven bits, "1100" sixteen zeros,
// "110100000000" ten bits.
// The bytes of after come between the scan and the end of image.
Bytes OneBlock(const std::string& bits, const std::vector<uint8_t>& after = {}) {
  Bytes b = Frame(0xC0, 8, 8, {0x11});
  Table(b, 0x00, {{}, {0, 12}});
  Table(b, 0x10, {{}, {0x16, 0x00}, {0x10, 0x0B}, {0xF0}, {}, {}, {}, {}, {}, {}, {}, {0x0A}});
  Scan(b, {1}, 0, 63, 0);
  CodedData(b, bits);
  b.raw(after.data(), after.size());
  return End(b);
}

TEST(JpegScans, ABlockWhoseDataEndsEarlyOrHoldsCodesNoSampleCanHaveIsRefused) {
  struct Case {
    const char* what;
    const char* bits;
    int result;
  } cases[] = {
      {"whole", "00  00 100001  110100000000 1000000001  01", kImageOk},
      {"sixteen zeros before a coefficient", "00  1100  00 100001  01", kImageOk},
      // The decoder's bit buffer runs dry at the marker right after a code
      // of more than 16 bits with its value; the all-zero code it then
      // reads from nothing takes 8 bits it does not have.
      {"ends right after its longest code", "00  00 100001  110100000000 1000000001", kImageErrRead},
      {"ends inside a code", "00  00 100001  1101000", kImageErrRead},
      {"a code the table lacks", "00  1111111111111111", kImageErrFormat},
      {"sixteen zeros past the last coefficient", "00  1100 1100 1100 1100", kImageErrFormat},
      {"an AC magnitude of eleven bits", "00  101 10000000001  01", kImageErrFormat},
      {"a DC difference of twelve bits", "01 100000000001  01", kImageErrFormat},
      {"a run without magnitude in a sequential scan", "00  100  01", kImageErrFormat},
  };
  for (const Case& c : cases) ExpectRead(OneBlock(c.bits), c.result, c.what);
}

// After a scan the decoder looks for the next marker; the check must find
// the same one, or a table it never saw would reach the decoder.
TEST(JpegScans, WhatFollowsAScanIsTheNextMarkerOrRefused) {
  // A table segment with 16 codes of each length: more than 256 symbols.
  std::vector<uint8_t> tooMany = {0xFF, 0xC4, 0x00, 0x13, 0x10};
  tooMany.insert(tooMany.end(), 16, 16);
  struct Case {
    const char* what;
    std::vector<uint8_t> after;
    int result;
  } cases[] = {
      {"nothing", {}, kImageOk},
      {"fill bytes", {0xFF, 0xFF}, kImageOk},
      {"bytes past the blocks", {0x12, 0x34}, kImageOk},
      {"a stuffed zero after fill bytes", {0xFF, 0xFF, 0x00}, kImageErrFormat},
      {"a reserved marker", {0xFF, 0x02, 0x00, 0x02}, kImageErrFormat},
  };
  for (const Case& c : cases) {
    ExpectRead(OneBlock("00  01", c.after), c.result, c.what);
    // The table after them: the check sees it and refuses it, or refuses
    // the bytes before it.
    std::vector<uint8_t> withTable = c.after;
    withTable.insert(withTable.end(), tooMany.begin(), tooMany.end());
    ExpectRead(OneBlock("00  01", withTable), kImageErrFormat, c.what);
  }
}

// Inputs the still-image fuzzer stopped on in the decoder: a scan that ends
// inside its blocks, and a table after fill bytes and a stuffed zero that
// the decoder took as its next segment.
TEST(JpegScans, TheFuzzersFindsAreRefused) {
  for (const char* name : {"cut_scan_long_codes.jpg", "stuffed_zero_after_scan.jpg"}) {
    Bytes b;
    b.v = ReadWholeFile(SourceTreePath((std::string("fuzz/seeds/fuzz_still_images/") + name).c_str()));
    ASSERT_FALSE(b.v.empty()) << name;
    ExpectRead(b, kImageErrFormat, name);
  }
}

// Two grey blocks, one a restart interval, each "0" then "00" (no
// difference, end of block): a byte of 0x1F.
TEST(JpegScans, EveryRestartIntervalNeedsItsDataAndItsMarker) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int result;
  } cases[] = {
      {"each interval with its restart", {0x1F, 0xFF, 0xD0, 0x1F}, kImageOk},
      {"no restart where one is due", {0x1F, 0x1F}, kImageErrFormat},
      {"a byte between an interval and its restart", {0x1F, 0x00, 0xFF, 0xD0, 0x1F}, kImageErrFormat},
      {"ends at the restart", {0x1F, 0xFF, 0xD0}, kImageErrRead},
      {"ends where the restart is due", {0x1F}, kImageErrRead},
  };
  for (const Case& c : cases) {
    Bytes b = Frame(0xC0, 16, 8, {0x11});
    b.be16(0xFFDD).be16(4).be16(1);
    Table(b, 0x00, {{0}});
    Table(b, 0x10, {{}, {0x00}});
    Scan(b, {1}, 0, 63, 0);
    b.raw(c.data.data(), c.data.size());
    ExpectRead(End(b), c.result, c.what);
  }
}

// A 24x8 picture of three components, the first sampled 2x2: one scan of
// all three holds two MCUs of 4 + 1 + 1 blocks, while a scan of one
// component holds only the blocks its own size needs (3 of luma, 2 of
// each chroma), not whole MCUs. Every block is "0" then "00".
TEST(JpegScans, BlocksAreCountedByMcusInterleavedAndByTheComponentsSizeAlone) {
  auto blocks = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "000";
    return s;
  };
  auto picture = [&](const std::vector<size_t>& scans) {
    Bytes b = Frame(0xC0, 24, 8, {0x22, 0x11, 0x11});
    Table(b, 0x00, {{0}});
    Table(b, 0x10, {{}, {0x00}});
    if (scans.size() == 1) {
      Scan(b, {1, 2, 3}, 0, 63, 0);
      CodedData(b, blocks(scans[0]));
    } else {
      for (size_t c = 0; c < scans.size(); ++c) {
        Scan(b, {uint8_t(c + 1)}, 0, 63, 0);
        CodedData(b, blocks(scans[c]));
      }
    }
    return End(b);
  };
  ExpectRead(picture({12}), kImageOk, "interleaved");
  ExpectRead(picture({11}), kImageErrRead, "interleaved, a block short");
  ExpectRead(picture({3, 2, 2}), kImageOk, "one scan a component");
  ExpectRead(picture({3, 1, 2}), kImageErrRead, "one scan a component, a chroma block short");
}

// A progressive 16x8 grey picture. DC scan: no differences. First AC scan
// (point transform 1, codes "0" one bit, "10" end of band, "110" end of
// band run with one bit): block 1 has coefficients 1 and 2, block 2 has
// coefficients 1 to 8. Refinement (codes "0" a new coefficient after two
// zeros, "10" and "110" as before): block 1 gets its sign bit, correction
// bits for coefficients 1 and 2 and a new coefficient 5, then an end of
// band run of 2; block 2 is covered by the run and is only the correction
// bits of its coefficients 1 to 8, which make up the last byte.
struct ProgressiveParts {
  std::vector<uint8_t> firstAc = {0x49, 0x55, 0x56};
  std::vector<uint8_t> refinement = {0x6C, 0xAA};
  uint8_t refinementApproximation = 0x10;
};

Bytes Progressive(const ProgressiveParts& p) {
  Bytes b = Frame(0xC2, 16, 8, {0x11});
  Table(b, 0x00, {{0}});
  Scan(b, {1}, 0, 0, 0x00);
  CodedData(b, "0 0");
  Table(b, 0x10, {{0x01}, {0x00}, {0x10}});
  Scan(b, {1}, 1, 63, 0x01);
  b.raw(p.firstAc.data(), p.firstAc.size());
  Table(b, 0x10, {{0x21}, {0x00}, {0x10}});
  Scan(b, {1}, 1, 63, p.refinementApproximation);
  b.raw(p.refinement.data(), p.refinement.size());
  return End(b);
}

TEST(JpegScans, ProgressiveRefinementReadsACorrectionBitForEveryCoefficientAlreadyThere) {
  ExpectRead(Progressive({}), kImageOk, "whole");
  ProgressiveParts noCorrections;
  noCorrections.refinement.pop_back();
  ExpectRead(Progressive(noCorrections), kImageErrRead, "refinement without block 2's correction bits");
  ProgressiveParts shortFirst;
  shortFirst.firstAc.pop_back();
  ExpectRead(Progressive(shortFirst), kImageErrRead, "first AC scan a byte short");
  ProgressiveParts sizeTwo;
  sizeTwo.refinement = {0x2F};  // "0010": a refinement code for a two-bit magnitude
  Bytes b = Progressive(sizeTwo);
  // The refinement table's first symbol becomes run 2, two bits.
  for (size_t i = 0; i + 21 < b.size(); ++i)
    if (b.v[i] == 0xFF && b.v[i + 1] == 0xC4 && b.v[i + 21] == 0x21) b.v[i + 21] = 0x22;
  ExpectRead(b, kImageErrFormat, "refinement of a two-bit magnitude");
}

// A progressive 32x8 grey picture, restart intervals of two blocks: the
// first AC scan's first interval is an end-of-band run of 7 ("110" "11"),
// which ends at the restart all the same; the second interval needs its
// own codes ("10" "10").
TEST(JpegScans, AnEndOfBandRunEndsAtItsRestart) {
  auto picture = [](const std::vector<uint8_t>& ac) {
    Bytes b = Frame(0xC2, 32, 8, {0x11});
    b.be16(0xFFDD).be16(4).be16(2);
    Table(b, 0x00, {{0}});
    Scan(b, {1}, 0, 0, 0x00);
    b.u8(0x3F).be16(0xFFD0).u8(0x3F);
    Table(b, 0x10, {{0x01}, {0x00}, {0x20}});
    Scan(b, {1}, 1, 63, 0x00);
    b.raw(ac.data(), ac.size());
    return End(b);
  };
  ExpectRead(picture({0xDF, 0xFF, 0xD0, 0xAF}), kImageOk, "each interval with its codes");
  ExpectRead(picture({0xDF, 0xFF, 0xD0}), kImageErrRead, "the second interval without them");
}

// Each AC coefficient is sent once and then refined a bit a scan.
TEST(JpegScans, ProgressiveScansFollowTheirCoefficientsBitByBit) {
  struct Case {
    const char* what;
    uint8_t approximation;
    int result;
  } cases[] = {
      {"refines the bit below the first scan's", 0x10, kImageOk},
      {"sends the band a second time", 0x00, kImageErrFormat},
      {"refines two bits at once", 0x20, kImageErrFormat},
      {"refines a bit the first scan did not leave out", 0x21, kImageErrFormat},
  };
  for (const Case& c : cases) {
    ProgressiveParts p;
    p.refinementApproximation = c.approximation;
    const Bytes b = Progressive(p);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(image_kit::CheckJpegScans(b.v.data(), b.size()), c.result);
  }
}

// Scan headers a frame does not allow.
TEST(JpegScans, BandsAndPointTransformsOutsideTheirFramesAreRefused) {
  struct Case {
    const char* what;
    uint8_t marker, first, last, approximation;
    int result;
  } cases[] = {
      {"sequential, whole band", 0xC0, 0, 63, 0x00, kImageOk},
      {"sequential, its band's end is not read", 0xC0, 0, 31, 0x00, kImageOk},
      {"sequential, band past DC", 0xC0, 1, 63, 0x00, kImageErrFormat},
      {"sequential, successive approximation", 0xC0, 0, 63, 0x11, kImageErrFormat},
      {"progressive, DC with AC", 0xC2, 0, 5, 0x00, kImageErrFormat},
      {"progressive, band ends before it starts", 0xC2, 9, 8, 0x00, kImageErrFormat},
      {"progressive, band past 63", 0xC2, 1, 64, 0x00, kImageErrFormat},
  };
  for (const Case& c : cases) {
    Bytes b = Frame(c.marker, 8, 8, {0x11});
    Table(b, 0x00, {{0}});
    Table(b, 0x10, {{}, {0x00}});
    Scan(b, {1}, c.first, c.last, c.approximation);
    CodedData(b, c.first == 0 && c.marker == 0xC0 ? "0 00" : "0");
    SCOPED_TRACE(c.what);
    EXPECT_EQ(image_kit::CheckJpegScans(b.v.data(), b.size()), c.result);
  }
}

}  // namespace
