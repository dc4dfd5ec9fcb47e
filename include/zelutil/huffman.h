// zelutil: the Huffman encoder. A byte tree codes 0..255; a 16-bit tree
// codes 0..65535 through two byte trees (low and high bytes of its leaves)
// and may send a value equal to one of its three most recent values as a
// short escape symbol. Descriptions and codes go out least significant bit
// first through the file layer's bit writer.
#pragma once

#include <stdint.h>

#include "../zel_api.h"
#include "file.h"

typedef struct HuffTree HuffTree;
struct HuffTree {
  uint32_t bytesCoded;
  uint32_t bitsWritten;
  ZELFileHandle* output;
  HuffTree* lowTree;   // 16-bit trees only
  HuffTree* highTree;  // 16-bit trees only
  uint32_t recent[3];  // most recent first
  uint32_t escape[3];  // uses while counting; the escape symbols after the build
  uint32_t* codes;     // counts until HuffStartEncode, codes afterwards
  uint8_t* lengths;    // 0: no code; 255: escape left out of the tree
  uint8_t hasStats;
  uint8_t tooDeep;
  uint32_t symbols;    // 256 or 65536
  void* tables;        // lengths then counts, one block
};

#ifdef __cplusplus
extern "C" {
#endif
HuffTree* ZEL_STDCALL HuffOpen(int32_t byteTree);
void ZEL_STDCALL HuffSetOutput(HuffTree* tree, ZELFileHandle* output);
void ZEL_STDCALL HuffClose(HuffTree* tree);
void ZEL_STDCALL HuffInitStats(HuffTree* tree);
void ZEL_STDCALL HuffInitLasts(HuffTree* tree);
void ZEL_STDCALL HuffAddStat(HuffTree* tree, uint32_t value);
// Builds the code and writes the description. Returns the node-array size
// a decoder needs, or -1 (the output written so far is then to be thrown
// away): a code longer than 30 bits, a left subtree too big for the
// decoder, no free value for an escape, or no work memory.
int32_t ZEL_STDCALL HuffStartEncode(HuffTree* tree);
void ZEL_STDCALL HuffEncode(HuffTree* tree, uint32_t value);
#ifdef __cplusplus
}
#endif
