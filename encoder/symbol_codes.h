// The choice of a bundle's symbol code: of the code tables and the symbol
// orders a header can give, the one that codes the bundle's counts in the
// fewest bits, header included.
#pragma once

#include <cstdint>

class VexoBitWriter;

// The symbol code chosen for one bundle code (for tests and statistics).
struct ChosenSymbolCode {
  uint8_t table;
  bool listed;     // listed order (else merged)
  uint8_t param;   // listed: n (n + 1 symbols listed); merged: the depth d
  uint8_t order[16];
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
