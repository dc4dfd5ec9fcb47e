#include "media/sound/plenker_sound_chunk.h"

#include <cstdlib>
#include <cstring>

namespace {

struct LevelRow {
  uint8_t and8;
  uint8_t threshold8;
  uint16_t and16;
  uint16_t threshold16;
};

// The last row only gives row 9 the threshold to interpolate towards.
constexpr LevelRow kLevelRows[11] = {
    {0xFF, 0, 0xFFFF, 0},     {0xFE, 1, 0xFFFC, 4},     {0xFE, 2, 0xFFF8, 8},     {0xFC, 2, 0xFFF0, 16},
    {0xFC, 3, 0xFFC0, 64},    {0xF8, 6, 0xFF80, 128},   {0xF8, 8, 0xFF00, 256},   {0xF0, 12, 0xFE00, 512},
    {0xF0, 16, 0xFC00, 1024}, {0xE0, 24, 0xF800, 2048}, {0x00, 32, 0x0000, 3072},
};

// A Huffman code grows past 30 bits only when its tree counts some
// millions of symbols (the counts of the deepest leaves then grow like
// the Fibonacci numbers); counts are scaled below this before the build.
constexpr uint64_t kMaxTreeWeight = 1000000;

// Calls emit(lane, symbol) for every delta symbol of the block in stream
// order; lane = channel x sample bytes + byte.
template <typename Emit>
void WalkDeltas(const uint8_t* pcm, uint32_t frames, uint32_t bits, uint32_t channels, PlenkSoundLossiness loss,
                Emit emit) {
  if (bits == 8) {
    uint32_t previous[2] = {pcm[0], channels == 2 ? pcm[1] : 0u};
    for (uint32_t i = 1; i < frames; ++i) {
      for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t s = pcm[i * channels + c];
        const uint32_t p = previous[c];
        const uint32_t d = (s - p) & 0xFF;
        uint32_t q = d & loss.andValue;
        const int32_t r = int32_t((p + q) & 0xFF);
        if (uint32_t(std::abs(r - int32_t(s))) > loss.threshold) q = d;
        emit(c, q);
        previous[c] = (p + q) & 0xFF;
      }
    }
    return;
  }
  auto sample = [&](uint32_t index) { return int32_t(int16_t(uint16_t(pcm[2 * index] | pcm[2 * index + 1] << 8))); };
  int32_t previous[2] = {sample(0), channels == 2 ? sample(1) : 0};
  for (uint32_t i = 1; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      const int32_t s = sample(i * channels + c);
      const int32_t p = previous[c];
      const uint32_t d = uint32_t(s - p) & 0xFFFF;
      uint32_t q = d & loss.andValue;
      const int32_t r = int16_t(uint16_t(uint32_t(p) + q));
      if (uint32_t(std::abs(r - s)) > loss.threshold) q = d;
      emit(2 * c, q & 0xFF);
      emit(2 * c + 1, q >> 8);
      previous[c] = int16_t(uint16_t(uint32_t(p) + q));
    }
  }
}

// Counts one lane's symbols into its tree, scaled down when the block is
// long enough for the code to grow too deep.
void AddCounts(HuffTree* tree, const uint32_t* counts) {
  uint32_t shift = 0;
  for (;;) {
    uint64_t scaled = 0;
    for (uint32_t s = 0; s < 256; ++s) {
      if (counts[s] != 0) scaled += (counts[s] >> shift) == 0 ? 1 : counts[s] >> shift;
    }
    if (scaled <= kMaxTreeWeight) break;
    ++shift;
  }
  for (uint32_t s = 0; s < 256; ++s) {
    if (counts[s] == 0) continue;
    uint32_t n = counts[s] >> shift;
    if (n == 0) n = 1;
    for (uint32_t k = 0; k < n; ++k) HuffAddStat(tree, s);
  }
}

}  // namespace

PlenkSoundLossiness PlenkSoundLevel(int32_t level, uint32_t bits) {
  const uint32_t l = level < 0 ? 0 : uint32_t(level) % 100;
  const LevelRow& row = kLevelRows[l / 10];
  const LevelRow& next = kLevelRows[l / 10 + 1];
  const uint32_t f = l % 10;
  if (bits == 16) return {row.and16, row.threshold16 + (uint32_t(next.threshold16) - row.threshold16) * f / 10};
  return {row.and8, row.threshold8 + (uint32_t(next.threshold8) - row.threshold8) * f / 10};
}

bool PlenkSoundEncodeBits(ZELFileHandle* out, HuffTree* const trees[kPlenkSoundTrees], const uint8_t* pcm,
                          uint32_t frames, uint32_t bits, uint32_t channels, PlenkSoundLossiness lossiness) {
  if (frames == 0) return true;
  const uint32_t sampleBytes = bits / 8;
  const uint32_t lanes = channels * sampleBytes;
  // Counted here first: the byte trees' weights do not depend on the order.
  static_assert(kPlenkSoundTrees == 4, "one tree per byte lane of a 16-bit stereo frame");
  uint32_t counts[kPlenkSoundTrees][256];
  std::memset(counts, 0, sizeof(counts));
  WalkDeltas(pcm, frames, bits, channels, lossiness, [&](uint32_t lane, uint32_t q) { ++counts[lane][q]; });
  for (uint32_t k = 0; k < lanes; ++k) {
    HuffInitStats(trees[k]);
    AddCounts(trees[k], counts[k]);
  }

  ZELFilePutBits(out, 1u | (channels == 2 ? 2u : 0u) | (bits == 16 ? 4u : 0u), 3);
  for (uint32_t k = 0; k < lanes; ++k) {
    if (HuffStartEncode(trees[k]) < 0) return false;
  }
  for (uint32_t k = lanes; k-- > 0;) ZELFilePut8(out, pcm[k]);
  WalkDeltas(pcm, frames, bits, channels, lossiness, [&](uint32_t lane, uint32_t q) { HuffEncode(trees[lane], q); });
  ZELFileByteAlign(out);
  return true;
}

uint64_t PlenkSoundChunkBegin(ZELFileHandle* out, bool raw) {
  const uint64_t start = ZELFileGetPos(out);
  ZELFilePut32(out, 0);
  if (!raw) ZELFilePut32(out, 0);
  return start;
}

uint32_t PlenkSoundChunkEnd(ZELFileHandle* out, uint64_t start, bool raw, uint32_t unpacked) {
  ZELFileByteAlign(out);
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  const uint64_t used = ZELFileGetPos(out) - start;
  if (used % 4 != 0) ZELFilePut(out, kZeros, uint32_t(4 - used % 4));
  const uint64_t end = ZELFileGetPos(out);
  const uint32_t bytes = uint32_t(end - start);
  ZELFileSetPos(out, start);
  ZELFilePut32(out, bytes);
  if (!raw) ZELFilePut32(out, unpacked);
  ZELFileSetPos(out, end);
  return bytes;
}
