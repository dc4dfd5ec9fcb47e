// The Plenker records: header signature and timing, frame tables, the
// palette-chunk ops (scaling, keeps, copies, malformed chunks) and the
// chunk walk of a frame.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "plenker/plenk_format.h"
#include "tests/support/plenker/plenker_test_writer.h"

namespace {

using plenktest::RawPaletteChunk;

// Fills 256 entries of three bytes in steps of 7, wrapping at 256. Neighbouring entries differ, so
// an op that lands or copies from the wrong place shows: entry 0 starts with 0, entry 192 (byte
// 576) with 4032 mod 256 = 192.
std::array<uint8_t, 768> Ramp() {
  std::array<uint8_t, 768> p{};
  for (size_t i = 0; i < 768; ++i) p[i] = uint8_t(i * 7);
  return p;
}

TEST(PlenkHeaderRecord, SignatureTablesAndPeriod) {
  std::vector<uint8_t> bytes(104, 0);
  PlenkHeader h;
  std::memcpy(bytes.data(), "PLK2", 4);
  EXPECT_EQ(PlenkParseHeader(bytes.data(), bytes.size(), &h), 1);
  std::memcpy(bytes.data(), "PLK4", 4);
  EXPECT_EQ(PlenkParseHeader(bytes.data(), bytes.size(), &h), 2);
  std::memcpy(bytes.data(), "PLK3", 4);
  EXPECT_EQ(PlenkParseHeader(bytes.data(), bytes.size(), &h), 0);
  EXPECT_EQ(PlenkParseHeader(bytes.data(), 103, &h), 0);
  h.frameCount = 9;
  h.flags = kPlenkRingFrame;
  // A ring frame has a table entry of its own on top of frameCount: 9 + 1 = 10.
  EXPECT_EQ(PlenkTableEntries(h), 10u);
  h.flags = 0;
  EXPECT_EQ(PlenkTableEntries(h), 9u);
  // A positive value is multiplied by 100 and a negative one only changes sign, so 40 and -4000
  // give the same period.
  EXPECT_EQ(PlenkFramePeriod(40), 4000u);
  EXPECT_EQ(PlenkFramePeriod(-4000), 4000u);
  EXPECT_EQ(PlenkFramePeriod(0), 0u);
  // The low two bits of a size entry do not count towards the size: 0x1003 gives 0x1000 = 4096.
  EXPECT_EQ(PlenkFrameSize(0x1003), 4096u);
}

TEST(PlenkPaletteOps, ScalingOfComponents) {
  EXPECT_EQ(PlenkPaletteScale(63), 255);
  // The three values fit v * 4 + v / 16: 32 gives 128 + 2 and 63 gives 252 + 3.
  EXPECT_EQ(PlenkPaletteScale(32), 130);
  EXPECT_EQ(PlenkPaletteScale(0), 0);
}

TEST(PlenkPaletteOps, Cases) {
  const std::array<uint8_t, 768> prev = Ramp();
  struct Case {
    const char* name;
    std::vector<uint8_t> chunk;
    uint32_t length;  // 0: refused
    std::function<void(std::array<uint8_t, 768>&)> expect;
  };
  auto keepAll = [](std::array<uint8_t, 768>&) {};
  // An op byte with the top bit set keeps (b & 0x7F) + 1 entries; one with only 0x40 set copies (b
  // & 0x3F) + 1 entries from the index in the next byte; any other starts the three components of
  // a new entry. So 0x3F, 0x00, 0x20, 0xFF, 0xFE is one new entry, then 128 + 127 kept, 256 in
  // all.
  const Case cases[] = {
      {"two keeps of 128", RawPaletteChunk({0xFF, 0xFF}), 4, keepAll},
      {"new entry then keeps",
       RawPaletteChunk({0x3F, 0x00, 0x20, 0xFF, 0xFE}),
       8,
       [](std::array<uint8_t, 768>& p) { p[0] = 255, p[1] = 0, p[2] = 130; }},
      {"copy 64 from 192 at 0",
       RawPaletteChunk({0x7F, 192, 0xFF, 0xBF}),
       8,
       [&](std::array<uint8_t, 768>& p) { std::memcpy(p.data(), prev.data() + 3 * 192, 3 * 64); }},
      {"copy past entry 255 stops the ops",
       RawPaletteChunk({0x41, 255, 0x01, 0x02, 0x03}),
       8,
       keepAll},
      {"keep past entry 255 stops",
       RawPaletteChunk({0xFF, 0xFE, 0x81, 0x05, 0x05, 0x05}),
       8,
       keepAll},
      {"an op running past the chunk keeps the rest", RawPaletteChunk({0x81, 0x01, 0x02}), 4, keepAll},
      {"a new entry, then the chunk ends",
       RawPaletteChunk({0x81, 0x01, 0x02, 0x03, 0x80, 0xC0, 0xC0}),
       8,
       [](std::array<uint8_t, 768>& p) { p[6] = 4, p[7] = 8, p[8] = 12; }},
      {"length 0", {0x00, 0xFF, 0xFF, 0x00}, 0, keepAll},
      {"longer than the frame", {0x03, 0xFF, 0xFF, 0x00}, 0, keepAll},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 768> out = prev;
    const uint32_t length = PlenkApplyPaletteChunk(c.chunk.data(), uint32_t(c.chunk.size()), prev.data(), out.data());
    EXPECT_EQ(length, c.length) << c.name;
    std::array<uint8_t, 768> want = prev;
    c.expect(want);
    EXPECT_EQ(out, want) << c.name;
  }
  // At frame 0 the previous palette is black: two keeps give black.
  std::array<uint8_t, 768> black{}, out = Ramp();
  const std::vector<uint8_t> keeps = RawPaletteChunk({0xFF, 0xFF});
  // Here out starts unlike prev, so it turns black only if the keeps write prev's entries into it.
  PlenkApplyPaletteChunk(keeps.data(), uint32_t(keeps.size()), black.data(), out.data());
  EXPECT_EQ(out, black);
}

TEST(PlenkPaletteOps, WriterChunksRebuildThePalette) {
  std::array<uint8_t, 768> six{};
  for (size_t i = 0; i < 768; ++i) six[i] = uint8_t((i * 13) % 64);
  // Bytes 300 to 499 repeat bytes 60 to 259, which the loop does not overwrite.
  for (size_t i = 300; i < 500; ++i) six[i] = six[i - 240];  // copies
  const plenktest::Palette prev = plenktest::ScalePalette(Ramp());
  const std::vector<uint8_t> chunk = plenktest::PaletteChunk(prev, six);
  plenktest::Palette out{};
  ASSERT_EQ(PlenkApplyPaletteChunk(chunk.data(), uint32_t(chunk.size()), prev.data(), out.data()), chunk.size());
  EXPECT_EQ(out, plenktest::ScalePalette(six));
}

TEST(PlenkFrameChunks, PaletteAudioThenVideo) {
  // Type 0x07: a palette chunk, audio for tracks 0 and 1, then video.
  std::vector<uint8_t> frame = {0x01, 0x80 | 0x7F, 0xFF, 0x00,  // palette, L = 1
                                8, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA,  // track 0
                                4, 0, 0, 0,                          // track 1, empty
                                0x11, 0x22, 0x33, 0x44};
  PlenkFrameParts parts;
  // Bit 0 of the type announces a palette chunk and bit 1 + k audio for track k. The chunks lie in
  // that order and the video takes what is left: 4 + 8 + 4 = 16, so 4 of the 20 bytes.
  ASSERT_EQ(PlenkSplitFrame(frame.data(), uint32_t(frame.size()), 0x07, &parts), 1);
  EXPECT_EQ(parts.palette, frame.data());
  EXPECT_EQ(parts.paletteBytes, 4u);
  // The audio pointer and byte count include the length word, so an empty chunk counts 4 bytes.
  EXPECT_EQ(parts.audio[0], frame.data() + 4);
  EXPECT_EQ(parts.audioBytes[1], 4u);
  EXPECT_EQ(parts.audio[2], nullptr);
  EXPECT_EQ(parts.video, frame.data() + 16);
  EXPECT_EQ(parts.videoBytes, 4u);
  frame[4] = 200;  // an audio chunk past the frame
  EXPECT_EQ(PlenkSplitFrame(frame.data(), uint32_t(frame.size()), 0x07, &parts), 0);
  frame[4] = 2;  // shorter than its length word
  EXPECT_EQ(PlenkSplitFrame(frame.data(), uint32_t(frame.size()), 0x07, &parts), 0);
  frame[0] = 0;  // a palette chunk of length 0
  EXPECT_EQ(PlenkSplitFrame(frame.data(), uint32_t(frame.size()), 0x01, &parts), 0);
}

}  // namespace
