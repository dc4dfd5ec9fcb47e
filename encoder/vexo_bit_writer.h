// The encoder's bit writer: the word stream's bits, LSB first, into a
// growable word buffer.
#pragma once

#include <cstdint>
#include <vector>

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
