/*
 * Encodes pictures into runs of block codes, and runs into the bytes of a whole file.
 * EncodePicture classes each 4x4 block, then joins equal neighbours into runs whose lengths come
 * from PlenkRunLengths. BuildFile passes over the runs twice: first to count the symbols in four
 * Huffman trees, then to write them with the codes made from those counts. WalkFrame serves both
 * passes, which keeps the symbols counted and the symbols written in the same order.
 */
#include "tests/support/plenker/plenker_test_writer.h"

#include <algorithm>
#include <cstring>

#include "plenker/plenk_format.h"
#include "plenker/plenk_symbols.h"
#include "tests/support/little_endian_bytes.h"
#include "tests/support/scratch_folder.h"
#include "util/huffman.h"
#include "util/zel_file.h"

namespace plenktest {
namespace {

// A bit stream written through the file layer into a temporary file.
class BitFile {
 public:
  BitFile() : path_(scratch_.Path("bits.bin")) { handle_ = ZELFileCreate(0, path_.c_str()); }
  ~BitFile() {
    if (handle_ != nullptr) ZELFileClose(handle_);
  }
  ZELFileHandle* handle() { return handle_; }
  // Called once, when all bits are in. The file is closed before it is read back, and the cleared
  // handle keeps the destructor from closing it again.
  std::vector<uint8_t> Finish() {
    ZELFileByteAlign(handle_);
    ZELFileClose(handle_);
    handle_ = nullptr;
    return ReadWholeFile(path_);
  }

 private:
  // Must stay ahead of path_: members are initialised in order of declaration, and the path is
  // built from this folder.
  ScratchFolder scratch_;
  std::string path_;
  ZELFileHandle* handle_ = nullptr;
};

constexpr uint32_t kPattern = 0, kColourPair = 1, kPixelPair = 2, kBlockType = 3;

// Calls emit(tree, value) for every symbol of a frame in stream order and
// bit(b) for every sub-mode bit.
template <typename Emit, typename Bit>
void WalkFrame(const TestFrame& frame, bool plk4, Emit emit, Bit bit) {
  for (const VideoRun& run : frame.runs) {
    emit(kBlockType, run.value);
    const uint32_t type = run.value & 3;
    // The sub-mode is written once per run, ahead of its symbols: mode 1 as the bit 1, mode 2 as 0
    // then 1, mode 0 as 0 then 0.
    if (type == 1 && plk4) {
      if (run.subMode == 1) {
        bit(1);
      } else {
        bit(0);
        bit(run.subMode == 2 ? 1 : 0);
      }
    }
    for (size_t i = 0; i < run.symbols.size(); ++i) {
      // A two-colour block has two symbols, its colours and then its pattern, so even places go to
      // one tree and odd places to the other. Three such blocks give six symbols.
      if (type == 0) {
        emit(i % 2 == 0 ? kColourPair : kPattern, run.symbols[i]);
      } else {
        emit(kPixelPair, run.symbols[i]);
      }
    }
  }
}

using le_bytes::Put32;

}  // namespace

BuiltFile BuildFile(const TestFile& file) {
  BuiltFile built;
  HuffTree* trees[4];
  for (HuffTree*& t : trees) t = HuffOpen(0);
  for (const TestFrame& frame : file.frames) {
    // The encoding pass makes the same reset before each frame. Both passes must lead the trees
    // through the same states, or the counts would not match what is coded. The sub-mode bits are
    // written raw, hence the empty callback here.
    for (HuffTree* t : trees) HuffInitLasts(t);
    WalkFrame(frame, file.plk4, [&](uint32_t tree, uint32_t v) { HuffAddStat(trees[tree], v); }, [](uint32_t) {});
  }
  {
    BitFile packed;
    bool ok = true;
    // The four trees share one bit stream, in index order. A negative size marks a failure; the
    // function then closes the trees and returns without setting built.ok to true.
    for (uint32_t k = 0; k < 4; ++k) {
      HuffSetOutput(trees[k], packed.handle());
      const int32_t size = HuffStartEncode(trees[k]);
      if (size < 0) ok = false;
      built.nodeSizes[k] = uint32_t(size);
    }
    built.packedTrees = packed.Finish();
    if (!ok) {
      for (HuffTree* t : trees) HuffClose(t);
      return built;
    }
  }
  for (const TestFrame& frame : file.frames) {
    // A stream for each frame, so that its video starts on a byte boundary and its size can be
    // listed.
    BitFile video;
    for (HuffTree* t : trees) {
      HuffSetOutput(t, video.handle());
      HuffInitLasts(t);
    }
    ZELFileHandle* h = video.handle();
    WalkFrame(frame, file.plk4, [&](uint32_t tree, uint32_t v) { HuffEncode(trees[tree], v); },
              [&](uint32_t b) { ZELFilePutBits(h, b, 1); });
    built.video.push_back(video.Finish());
  }
  for (HuffTree* t : trees) HuffClose(t);

  // Header, tables, packed trees, frames.
  std::vector<uint8_t>& out = built.bytes;
  out.insert(out.end(), {uint8_t('P'), uint8_t('L'), uint8_t('K'), uint8_t(file.plk4 ? '4' : '2')});
  Put32(out, file.width);
  Put32(out, file.height);
  // Ten frames with the ring flag are announced as nine, while the size and type tables below
  // still have ten entries.
  const uint32_t regular = uint32_t(file.frames.size()) - ((file.flags & kPlenkRingFrame) ? 1 : 0);
  Put32(out, regular);
  Put32(out, uint32_t(file.frameRate));
  Put32(out, file.flags);
  for (int k = 0; k < 7; ++k) Put32(out, 0);
  Put32(out, uint32_t(built.packedTrees.size()));
  for (uint32_t s : built.nodeSizes) Put32(out, s);
  for (uint32_t t : file.trackFlags) Put32(out, t);
  Put32(out, 0);  // the unread tail
  std::vector<std::vector<uint8_t>> frames;
  for (size_t i = 0; i < file.frames.size(); ++i) {
    std::vector<uint8_t> f = file.frames[i].paletteChunk;
    for (const auto& chunk : file.frames[i].audioChunks) f.insert(f.end(), chunk.begin(), chunk.end());
    f.insert(f.end(), built.video[i].begin(), built.video[i].end());
    // Rounds up to a multiple of four: 13 bytes become 16, and 16 stay 16.
    f.resize((f.size() + 3) & ~size_t(3), 0);
    frames.push_back(std::move(f));
  }
  for (const auto& f : frames) Put32(out, uint32_t(f.size()));
  for (const TestFrame& f : file.frames) {
    uint8_t type = f.paletteChunk.empty() ? 0 : kPlenkFramePalette;
    for (uint32_t k = 0; k < 7; ++k) {
      // Audio chunk k sets bit k + 1: chunk 0 gives 2, chunk 6 gives 128.
      if (!f.audioChunks[k].empty()) type |= uint8_t(2u << k);
    }
    out.push_back(type);
  }
  out.insert(out.end(), built.packedTrees.begin(), built.packedTrees.end());
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  built.ok = true;
  return built;
}

Palette ScalePalette(const std::array<uint8_t, 768>& six) {
  Palette p{};
  for (size_t i = 0; i < 768; ++i) p[i] = PlenkPaletteScale(six[i]);
  return p;
}

std::vector<uint8_t> RawPaletteChunk(const std::vector<uint8_t>& ops) {
  // The first byte gives the chunk's length in units of four bytes, itself included. Three bytes
  // of ops fit in one unit, four need two, and the rest is filled with zeros.
  const size_t l = (ops.size() + 1 + 3) / 4;
  std::vector<uint8_t> chunk(4 * l, 0);
  chunk[0] = uint8_t(l);
  std::copy(ops.begin(), ops.end(), chunk.begin() + 1);
  return chunk;
}

std::vector<uint8_t> PaletteChunk(const Palette& previous, const std::array<uint8_t, 768>& next6) {
  const Palette next = ScalePalette(next6);
  // Compared after scaling, since the previous palette is held in scaled values too.
  auto same = [&](uint32_t i, uint32_t s) { return std::memcmp(&next[3 * i], &previous[3 * s], 3) == 0; };
  std::vector<uint8_t> ops;
  uint32_t i = 0;
  while (i < 256) {
    uint32_t keep = 0;
    while (i + keep < 256 && keep < 128 && same(i + keep, i + keep)) ++keep;
    // An unchanged stretch comes first and costs one byte: 0x80 for one entry, up to 0xFF for 128.
    if (keep > 0) {
      ops.push_back(uint8_t(0x80 | (keep - 1)));
      i += keep;
      continue;
    }
    // Otherwise the longest match anywhere in the previous palette is sought, never in the one
    // being built. Two entries copied from entry 10 are written 0x41, 0x0A; the limit of 64 gives
    // 0x7F.
    uint32_t bestFrom = 0, best = 0;
    for (uint32_t s = 0; s < 256; ++s) {
      uint32_t n = 0;
      while (n < 64 && i + n < 256 && s + n < 256 && same(i + n, s + n)) ++n;
      if (n > best) {
        best = n;
        bestFrom = s;
      }
    }
    if (best >= 2) {
      ops.push_back(uint8_t(0x40 | (best - 1)));
      ops.push_back(uint8_t(bestFrom));
      i += best;
      continue;
    }
    // A literal colour is recognised by its first byte, whose top two bits are clear because the
    // values are at most 63.
    ops.push_back(next6[3 * i] & 63);
    ops.push_back(next6[3 * i + 1] & 63);
    ops.push_back(next6[3 * i + 2] & 63);
    ++i;
  }
  return RawPaletteChunk(ops);
}

// ------------------------------------------------------------ reference encoder
uint32_t BlockType(uint32_t type, uint32_t runLength, uint32_t high) {
  for (uint32_t k = 0; k < 64; ++k) {
    // Type in bits 0 and 1, index of the length in bits 2 to 7, the extra byte above. Type 3 with
    // index 5 and colour 0x20 gives 0x2017. A length that the table lacks gives ~0u.
    if (PlenkRunLengths[k] == runLength) return type | k << 2 | (high & 0xFF) << 8;
  }
  return ~0u;
}

namespace {

struct BlockCode {
  uint32_t type;  // 0 two-colour, 1 full, 2 skip, 3 fill
  uint32_t colour = 0;
  uint8_t subMode = 0;
  std::vector<uint32_t> symbols;
};

BlockCode CodeBlock(const Picture& p, const Picture* previous, uint32_t bx, uint32_t by, const EncodeOptions& o,
                    std::mt19937& rng) {
  uint8_t px[4][4];
  bool unchanged = previous != nullptr;
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t k = 0; k < 4; ++k) {
      px[r][k] = p.At(4 * bx + k, 4 * by + r);
      if (previous != nullptr && previous->At(4 * bx + k, 4 * by + r) != px[r][k]) unchanged = false;
    }
  }
  BlockCode c;
  // The cheapest form wins, so the order of the tests matters: skip, fill, two colours, then full.
  if (unchanged) {
    c.type = 2;
    return c;
  }
  std::vector<uint8_t> colours;
  for (auto& row : px) {
    for (uint8_t v : row) {
      if (std::find(colours.begin(), colours.end(), v) == colours.end()) colours.push_back(v);
    }
  }
  if (colours.size() == 1) {
    c.type = 3;
    c.colour = colours[0];
    return c;
  }
  if (colours.size() == 2) {
    c.type = 0;
    const uint32_t c0 = colours[0], c1 = colours[1];
    uint32_t pattern = 0;
    for (uint32_t r = 0; r < 4; ++r) {
      for (uint32_t k = 0; k < 4; ++k) {
        // The bit number comes to 4 * r + k, so row 3, column 1 is bit 13. A set bit means the
        // second colour; bit 0 stays clear, as the first pixel defines the first colour.
        if (px[r][k] == c1) pattern |= 1u << ((r / 2) * 8 + (r % 2) * 4 + k);
      }
    }
    c.symbols = {c0 | c1 << 8, pattern};
    return c;
  }
  c.type = 1;
  std::vector<uint8_t> modes = {0};
  if (o.plk4) {
    bool squares = true;
    for (uint32_t r = 0; r < 4; r += 2) {
      for (uint32_t k = 0; k < 4; k += 2) {
        const uint8_t v = px[r][k];
        squares = squares && px[r][k + 1] == v && px[r + 1][k] == v && px[r + 1][k + 1] == v;
      }
    }
    const bool tall = std::equal(px[0], px[0] + 4, px[1]) && std::equal(px[2], px[2] + 4, px[3]);
    if (squares) modes.push_back(1);
    if (tall) modes.push_back(2);
  }
  // Mode 0 fits any block. A block of squares also passes the tall test, so it chooses among all
  // three modes. The draw is made even when there is only one choice.
  c.subMode = modes[rng() % modes.size()];
  auto pair = [&](uint32_t r) {
    // The right half of a row goes before the left: 10, 20, 30, 40 gives 30 | 40 << 8, then 10 |
    // 20 << 8.
    c.symbols.push_back(px[r][2] | uint32_t(px[r][3]) << 8);
    c.symbols.push_back(px[r][0] | uint32_t(px[r][1]) << 8);
  };
  if (c.subMode == 1) {
    c.symbols = {px[0][0] | uint32_t(px[0][2]) << 8, px[2][0] | uint32_t(px[2][2]) << 8};
  } else if (c.subMode == 2) {
    pair(0);
    pair(2);
  } else {
    for (uint32_t r = 0; r < 4; ++r) pair(r);
  }
  return c;
}

uint32_t LongestRun(uint32_t left) {
  uint32_t best = 1;
  for (uint16_t n : PlenkRunLengths) {
    if (n <= left) best = std::max<uint32_t>(best, n);
  }
  return best;
}

}  // namespace

std::vector<VideoRun> EncodePicture(const Picture& picture, const Picture* previous, const EncodeOptions& options,
                                    std::mt19937& rng) {
  const uint32_t perRow = picture.width / 4, rows = picture.height / 4;
  std::vector<BlockCode> blocks;
  for (uint32_t by = 0; by < rows; ++by) {
    for (uint32_t bx = 0; bx < perRow; ++bx) blocks.push_back(CodeBlock(picture, previous, bx, by, options, rng));
  }
  std::vector<VideoRun> runs;
  size_t i = 0;
  while (i < blocks.size()) {
    size_t end = i + 1;
    // The blocks form one flat list, so a run may pass the end of a block row. Sub-modes must
    // agree because a run states its mode only once.
    while (end < blocks.size() && blocks[end].type == blocks[i].type && blocks[end].colour == blocks[i].colour &&
           blocks[end].subMode == blocks[i].subMode) {
      ++end;
    }
    while (i < end) {
      uint32_t n = LongestRun(uint32_t(end - i));
      const bool last = end == blocks.size() && i + n == end;
      uint32_t length = n;
      if (last && options.overlongLastRun) {
        // Takes the first longer entry. The run then announces more blocks than the picture has
        // left, while only the symbols of the n real blocks follow.
        for (uint16_t m : PlenkRunLengths) {
          if (m > n) {
            length = m;
            break;
          }
        }
      }
      const uint32_t type = blocks[i].type;
      uint32_t high = type == 3 ? blocks[i].colour : (options.junkHighBits ? rng() & 0xFF : 0);
      VideoRun run;
      run.value = BlockType(type, length, high);
      run.subMode = blocks[i].subMode;
      for (uint32_t k = 0; k < n; ++k) {
        const auto& s = blocks[i + k].symbols;
        run.symbols.insert(run.symbols.end(), s.begin(), s.end());
      }
      runs.push_back(std::move(run));
      // A stretch whose length is not in the table is split, longest piece first.
      i += n;
    }
  }
  return runs;
}

}  // namespace plenktest
