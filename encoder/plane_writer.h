// The plane bitstream writer: writes one plane once every 8x8 block has its
// chosen mode, rebuilds the plane exactly as the decoder will, and reports
// what each bundle cost to the plane's rate model.
#pragma once

#include <cstdint>
#include <vector>

struct BlockChoice;
struct PlaneRateModel;
struct IdctRoutines;

// LSB-first bit writer of the word stream into a growable word buffer.
class VexoBitWriter {
 public:
  // bits <= 32, bit 0 first. Inline: the plane writer puts every symbol
  // through here.
  void Put(uint32_t value, uint32_t bits) {
    if (bits == 0) return;
    if (flushed_) Unflush();
    const uint64_t mask = bits >= 32 ? 0xFFFFFFFFull : ((uint64_t{1} << bits) - 1);
    acc_ |= (uint64_t(value) & mask) << pending_;
    pending_ += bits;
    total_ += bits;
    if (pending_ >= 32) {
      words_.push_back(uint32_t(acc_));
      acc_ >>= 32;
      pending_ -= 32;
    }
  }
  // Appends `bits` bits of `from` starting at bit `start`.
  void CopyBits(const VexoBitWriter& from, uint64_t start, uint64_t bits);
  uint64_t BitCount() const { return total_; }
  // Stores the partial word (zero bits above the data); Put may go on.
  const std::vector<uint32_t>& Words();
  void Clear();

 private:
  void Unflush();  // takes back the partial word Words() stored
  std::vector<uint32_t> words_;
  uint64_t acc_ = 0;
  uint32_t pending_ = 0;  // bits in acc_
  uint64_t total_ = 0;
  bool flushed_ = false;
};

// The symbol code chosen for one bundle code (for tests and statistics).
struct ChosenSymbolCode {
  uint8_t table;
  bool listed;     // listed order (else merged)
  uint8_t param;   // listed: n (n + 1 symbols listed); merged: the depth d
  uint8_t order[16];
};
// In header order: block types, sub-types, colour high nibble for the 16
// contexts, colour low nibble, patterns, x motion, y motion, runs.
constexpr int kPlaneCodeCount = 23;
struct PlaneCodeReport {
  ChosenSymbolCode codes[kPlaneCodeCount];
};

// Symbols in order of falling count, equal counts by rising value.
void SortSymbolsByCount(uint8_t out[16], const uint32_t counts[16]);
// Cost in bits of coding counts with table t and its best symbol order;
// header gets the order's header bits (without the table index).
struct SymbolHeader {
  uint32_t bits[2];  // up to 62 header bits, LSB first
  uint32_t count;
  bool listed;
  uint8_t param;
  uint8_t order[16];
};
uint32_t MeasureHuffmanTree(const uint32_t counts[16], uint32_t table, SymbolHeader* header,
                            const uint8_t sortedSymbols[16]);
// Picks and writes a symbol code; codeOf/lengthOf get each symbol's code word.
void ChooseHuffmanTree(VexoBitWriter* out, const uint32_t counts[16], uint8_t codeOf[16], uint8_t lengthOf[16],
                       ChosenSymbolCode* chosen = nullptr);

// Writes the coefficient block of the AC coefficients (block order).
void WriteDctBlock(const int16_t coefficients[64], VexoBitWriter* out);

// Writes the plane into out (at most capacity bytes) and its
// reconstruction into `reconstruction`; width is the pitch of all three
// planes. Returns the byte count (a multiple of 4), or 0 when the plane
// would not fit or memory ran out (*outOfMemory tells which).
uint32_t EncodePlane(uint8_t* out, uint32_t capacity, const BlockChoice* choices, const uint8_t* source,
                     uint8_t* reconstruction, const uint8_t* previousReconstruction, uint32_t width,
                     uint32_t height, PlaneRateModel* model, const IdctRoutines* idct, bool* outOfMemory = nullptr,
                     PlaneCodeReport* report = nullptr);

// EncodePlane in three steps, for running the strips of several planes on
// the worker pool: Begin (null when memory ran out), then the first pass
// of every strip (different strips may run on different threads at once;
// each writes only its own rows of the reconstruction), then Finish,
// which returns what EncodePlane would, and End.
struct PlaneWriteJob;
PlaneWriteJob* PlaneWriteBegin(const BlockChoice* choices, const uint8_t* source, uint8_t* reconstruction,
                               const uint8_t* previousReconstruction, uint32_t width, uint32_t height,
                               const IdctRoutines* idct);
uint32_t PlaneWriteStrips(const PlaneWriteJob* job);
void PlaneWriteStrip(PlaneWriteJob* job, uint32_t strip);
uint32_t PlaneWriteFinish(PlaneWriteJob* job, uint8_t* out, uint32_t capacity, PlaneRateModel* model,
                          bool* outOfMemory = nullptr, PlaneCodeReport* report = nullptr);
void PlaneWriteEnd(PlaneWriteJob* job);
