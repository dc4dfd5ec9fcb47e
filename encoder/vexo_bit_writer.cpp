#include "encoder/vexo_bit_writer.h"

#include <algorithm>

void VexoBitWriter::Unflush() {
  words_.pop_back();
  flushed_ = false;
}

const std::vector<uint32_t>& VexoBitWriter::Words() {
  if (pending_ > 0 && !flushed_) {
    words_.push_back(uint32_t(acc_));
    flushed_ = true;
  }
  return words_;
}

void VexoBitWriter::Clear() {
  words_.clear();
  acc_ = 0;
  pending_ = 0;
  total_ = 0;
  flushed_ = false;
}

void VexoBitWriter::CopyBits(const VexoBitWriter& from, uint64_t start, uint64_t bits) {
  // From a word boundary (the plane writer copies whole strip payloads):
  // the source's full words one by one, the rest below.
  const uint64_t fullWords = uint64_t(from.words_.size() - (from.flushed_ ? 1 : 0));
  if ((start & 31) == 0) {
    for (uint64_t i = start >> 5; bits >= 32 && i < fullWords; ++i) {
      Put(from.words_[size_t(i)], 32);
      start += 32;
      bits -= 32;
    }
  }
  // The source's full words, then its pending bits.
  auto bitAt = [&](uint64_t pos, uint32_t n) -> uint32_t {
    // n <= 32 bits from pos; the source is read without changing it.
    uint64_t v = 0;
    const uint64_t fullBits = uint64_t(from.words_.size() - (from.flushed_ ? 1 : 0)) * 32;
    for (uint32_t got = 0; got < n;) {
      const uint64_t p = pos + got;
      uint32_t word;
      if (p < fullBits) {
        word = from.words_[size_t(p >> 5)];
      } else {
        word = uint32_t(from.acc_);
      }
      const uint32_t shift = uint32_t(p & 31);
      const uint32_t take = std::min<uint32_t>(32 - shift, n - got);
      const uint64_t part = (uint64_t(word) >> shift) & ((uint64_t{1} << take) - 1);
      v |= part << got;
      got += take;
    }
    return uint32_t(v);
  };
  while (bits > 0) {
    const uint32_t n = uint32_t(std::min<uint64_t>(32, bits));
    Put(bitAt(start, n), n);
    start += n;
    bits -= n;
  }
}
