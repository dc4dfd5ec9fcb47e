// Arbitrary video bits through the Plenker frame decoder over valid tree
// sets, in every output geometry and depth and both symbol-decoder forms.
// Every write must stay inside the picture's buffer and every read inside
// the video bytes (given without slack, so ASan sees any read past them).
// With bit 7 of byte 3 set, the input first offers packed trees of its
// own: refused ones end the run, accepted ones are decoded with.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "plenker/plenk_trees.h"
#include "plenker/plenk_video.h"
#include "tests/support/plenker/plenker_pictures.cpp"
#include "tests/support/plenker/plenker_test_writer.cpp"
#include "tests/support/scratch_folder.cpp"

namespace {

struct Sets {
  PlenkTreeSet* set[2] = {nullptr, nullptr};
  Sets() {
    std::mt19937 rng(77);
    for (int k = 0; k < 2; ++k) {
      const plenktest::Sequence seq = plenktest::RandomSequence(k == 0 ? 64 : 24, k == 0 ? 32 : 12, 3, rng);
      const plenktest::TestFile file = plenktest::EncodeSequence(seq, k == 1, plenktest::EncodeOptions{}, rng);
      const plenktest::BuiltFile built = plenktest::BuildFile(file);
      set[k] = PlenkCreateTreeSet(built.packedTrees.data(), uint32_t(built.packedTrees.size()), built.nodeSizes);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sets sets;
  if (size < 4) return 0;
  const uint32_t width = 1 + data[0] % 90, height = 1 + data[1] % 40;
  const uint8_t f = data[2], g = data[3];
  data += 4;
  size -= 4;

  PlenkTreeSet* own = nullptr;
  PlenkTreeSet* trees = sets.set[(f >> 6) & 1];
  if (g & 0x80) {
    if (size < 9) return 0;
    uint32_t sizes[4];
    for (int k = 0; k < 4; ++k) sizes[k] = 12 + 4u * (data[2 * k] | (data[2 * k + 1] & 0x3F) << 8);
    const uint32_t packed = data[8] * 4u + 1;
    data += 9;
    size -= 9;
    if (packed > size) return 0;
    own = PlenkCreateTreeSet(data, packed, sizes);
    if (own == nullptr) return 0;
    trees = own;
    data += packed;
    size -= packed;
  }

  static const uint32_t rowModes[3] = {0, kPlenkOpenDoubled, kPlenkOpenInterlaced};
  static const uint32_t formats[3] = {0, kPlenkOutput555, kPlenkOutput565};
  const uint32_t rows = rowModes[(f >> 1) % 3];
  const uint32_t format = formats[(f >> 3) % 3];
  const uint32_t b = format != 0 ? 2 : 1;
  const uint32_t x = g & 7, y = (g >> 3) & 3;
  const uint32_t coded = height / 4 * 4;
  const uint32_t outRows = rows != 0 ? 2 * coded : coded;
  const int32_t pitch = int32_t((x + width + (g >> 5 & 3)) * b);
  const uint32_t bufferHeight = y + outRows + 1;
  std::vector<uint8_t> buffer(size_t(pitch) * bufferHeight, 0x5A);
  const PlenkPicture picture{width, rows != 0 ? 2 * coded : coded, rows, (f & 0x20) != 0};
  PlenkOutputDesc* desc = PlenkMakeOutputDesc(nullptr, picture, x, y, pitch, bufferHeight, buffer.data(),
                                              (f & 1 ? kPlenkBottomUp : 0) | format);
  if (format != 0) {
    for (uint32_t i = 0; i < 256; ++i) PlenkColor16Table[i] = uint16_t(i * 257);
  }
  // Bit 7 chooses the symbol decoders' form through the feature word.
  ProbePlatformFeatures();
  InitPlatformTwins((f & 0x80) ? PlatformFeaturesDetected.load() : PlatformFeaturesDetected.load() & ~kCpuMMX);
  std::vector<uint8_t> video(data, data + size);
  PlenkUnpackVideo(video.data(), uint32_t(video.size()), trees, desc);
  PlenkRect r;
  for (uint32_t n = 0; n < 100000 && PlenkNextDirtyRect(desc, &r); ++n) {
    if (r.x + r.width > width || r.y + r.height > coded) __builtin_trap();
  }
  PlenkFreeOutputDesc(desc);
  PlenkFreeTreeSet(own);
  return 0;
}
