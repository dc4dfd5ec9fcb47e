/*
 * Turns seeded Plenker files into one 32-bit number for each table row. BuildReaderFile draws its
 * randomness from a single generator seeded by the spec, PlayReader records what the reader shows
 * at each step, and StepsChecksum folds those records byte by byte. The order of the random draws
 * and of the hashed fields is thus part of the expected values: changing either one changes the
 * checksums.
 */
#include "tests/support/plenker/plenker_checksums.h"

#include <random>

#include "plenker/plenk_reader.h"
#include "tests/support/plenker/plenker_pictures.h"
#include "tests/support/plenker/plenker_test_writer.h"

namespace plenktest {

std::vector<uint8_t> BuildReaderFile(const ReaderFileSpec& spec) {
  std::mt19937 rng(spec.seed);
  Sequence s = RandomSequence(spec.width, spec.height, spec.frames, rng);
  TestFile file = EncodeSequence(s, spec.plk4, EncodeOptions{}, rng);
  if (spec.ringFrame) {
    TestFrame ring;
    ring.paletteChunk = PaletteChunk(ScalePalette(s.palettes6.back()), s.palettes6.front());
    EncodeOptions o;
    o.plk4 = spec.plk4;
    ring.runs = EncodePicture(s.pictures.front(), &s.pictures.back(), o, rng);
    file.frames.push_back(std::move(ring));
    // BuildFile takes this flag as the sign to leave the extra frame out of the header's frame
    // count; its size and type still get table entries.
    file.flags |= kPlenkRingFrame;
  }
  return BuildFile(file).bytes;
}

std::vector<ReaderStep> PlayReader(Plenk* p, uint32_t steps) {
  std::vector<ReaderStep> out;
  const uint32_t w = p->header.width, h = p->header.height;
  std::vector<uint8_t> buffer(size_t(w) * h, 0);
  PlenkSetOutputBuffer(p, 0, 0, int32_t(w), h, buffer.data(), 0);
  for (uint32_t i = 0; i < steps; ++i) {
    PlenkDecodeFrame(p);
    out.push_back(ReaderStep{p->frameNumber, p->newPalette, p->paletteChanged,
                             std::vector<uint8_t>(p->palette, p->palette + 768), buffer});
    PlenkAdvanceFrame(p);
  }
  // The buffer dies with this call, so the reader must let go of it first.
  PlenkSetOutputBuffer(p, 0, 0, 0, 0, nullptr, 0);
  return out;
}

uint32_t StepsChecksum(const std::vector<ReaderStep>& steps) {
  uint32_t h = 2166136261u;
  auto add = [&](uint32_t b) { h = (h ^ (b & 0xFF)) * 16777619u; };
  for (const ReaderStep& s : steps) {
    // Low byte first by shifts, so the machine's byte order cannot change the sum.
    for (int k = 0; k < 4; ++k) add(s.frame >> (8 * k));
    add(uint32_t(s.newPalette));
    add(uint32_t(s.paletteChanged));
    for (uint8_t b : s.palette) add(b);
    for (uint8_t b : s.pixels) add(b);
  }
  return h;
}

// Filled from a native run (PlenkerReaderChecksums.TableMatchesThisBuild
// prints the values when they differ).
const ReaderChecksum kReaderChecksums[] = {
    {{"plain", 96, 64, 7, 11, false, false}, 20, 0x2a790614u},
    {{"ring", 160, 96, 9, 12, true, true}, 26, 0x0a1808d9u},
};
const size_t kReaderChecksumCount = sizeof(kReaderChecksums) / sizeof(kReaderChecksums[0]);

}  // namespace plenktest
