/*
 * Chooses one of 16 code tables and an order of the 16 symbols for a set of counts, then writes
 * the choice to the bit writer. ChooseHuffmanTree sorts the symbols by count once and hands that
 * order to MeasureHuffmanTree for each table still worth trying. That function builds two kinds of
 * order, merged and listed, keeps the cheaper and returns its cost with the header bits ready to
 * write. The winning order then gives each symbol the code word of its rank.
 */
#include "encoder/symbol_codes.h"

#include <algorithm>
#include <cstring>

#include "encoder/vexo_bit_writer.h"
#include "format/plane_bitstream.h"

void SortSymbolsByCount(uint8_t out[16], const uint32_t counts[16]) {
  for (int i = 0; i < 16; ++i) out[i] = uint8_t(i);
  std::stable_sort(out, out + 16, [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });
}

namespace {

// Two words are enough: the deepest merged header takes at most 3 + 8 + 12 + 14 + 15 = 52 bits, a
// listed one at most 4 + 8 x 4 = 36.
struct HeaderBits {
  uint32_t bits[2] = {0, 0};
  uint32_t count = 0;
  void Put(uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      if ((v >> i) & 1) bits[(count + i) >> 5] |= 1u << ((count + i) & 31);
    }
    count += n;
  }
};

// One merge of run a and run b (keys: code lengths), with its bits.
void WriteSymbolMerge(HeaderBits* out, uint8_t* merged, const uint8_t* a, const uint8_t* b, uint32_t n,
                      const uint8_t* key) {
  uint32_t ia = 0, ib = 0, k = 0;
  while (ia < n && ib < n) {
    // On equal lengths the run with fewer symbols left goes first, and a when both have the same
    // number left. No bit is written once a run is used up, since the rest can only come from the
    // other.
    const bool fromB = key[b[ib]] < key[a[ia]] || (key[b[ib]] == key[a[ia]] && n - ib < n - ia);
    out->Put(fromB ? 1 : 0, 1);
    merged[k++] = fromB ? b[ib++] : a[ia++];
  }
  while (ia < n) merged[k++] = a[ia++];
  while (ib < n) merged[k++] = b[ib++];
}

uint32_t OrderCost(uint32_t table, const uint8_t order[16], const uint32_t counts[16]) {
  uint32_t cost = 0;
  for (int k = 0; k < 16; ++k) cost += kSymbolCodeLength[table][k] * counts[order[k]];
  return cost;
}

}  // namespace

uint32_t MeasureHuffmanTree(const uint32_t counts[16], uint32_t table, SymbolHeader* header,
                            const uint8_t sorted[16]) {
  *header = SymbolHeader{};
  // Table 0 counts 4 bits a symbol whatever the order, so it keeps the symbols in rising value and
  // needs no header bits.
  if (table == 0) {
    uint32_t sum = 0;
    for (int i = 0; i < 16; ++i) sum += counts[i];
    for (int i = 0; i < 16; ++i) header->order[i] = uint8_t(i);
    return 4 * sum;
  }
  uint8_t key[16];
  // key[s] is the code length symbol s gets when ranked by count, the value the merges sort by.
  for (int k = 0; k < 16; ++k) key[sorted[k]] = kSymbolCodeLength[table][k];
  // Merged orders.
  HeaderBits bits;
  uint8_t runs[16];
  for (int p = 0; p < 8; ++p) {
    const bool swap = key[2 * p + 1] < key[2 * p];
    bits.Put(swap ? 1 : 0, 1);
    runs[2 * p] = uint8_t(swap ? 2 * p + 1 : 2 * p);
    runs[2 * p + 1] = uint8_t(swap ? 2 * p : 2 * p + 1);
  }
  uint8_t orders[4][16];
  uint32_t h[4];
  std::memcpy(orders[0], runs, 16);
  h[0] = bits.count;
  for (int d = 1; d <= 3; ++d) {
    const uint32_t n = 1u << d;  // run length before this level
    // Depth d merges the runs of depth d - 1, so the bits of each depth are the first h[d] of the
    // same string and one buffer serves all four.
    for (uint32_t j = 0; j < 16; j += 2 * n) WriteSymbolMerge(&bits, orders[d] + j, orders[d - 1] + j, orders[d - 1] + j + n, n, key);
    h[d] = bits.count;
  }
  uint32_t bestMerged = 0xFFFFFFFFu;
  int bestD = 0;
  for (int d = 0; d <= 3; ++d) {
    const uint32_t cost = 2 + h[d] + OrderCost(table, orders[d], counts);
    if (cost < bestMerged) {
      bestMerged = cost;
      bestD = d;
    }
  }
  // Listed orders.
  uint32_t bestListed = 0xFFFFFFFFu;
  int bestN = 0;
  uint8_t listedOrder[16] = {};
  for (int n = 0; n < 8; ++n) {
    uint8_t order[16];
    bool used[16] = {};
    int k = 0;
    for (int i = 0; i <= n; ++i) {
      // If sorted starts 5, 2, then n = 1 gives the order 5, 2, 0, 1, 3, 4, 6 and so on.
      order[k++] = sorted[i];
      used[sorted[i]] = true;
    }
    for (int s = 0; s < 16; ++s)
      if (!used[s]) order[k++] = uint8_t(s);
    const uint32_t cost = 3 + 4 * uint32_t(n + 1) + OrderCost(table, order, counts);
    if (cost < bestListed) {
      bestListed = cost;
      bestN = n;
      std::memcpy(listedOrder, order, 16);
    }
  }
  HeaderBits out;
  // A tie goes to the merged order.
  if (bestListed < bestMerged) {
    out.Put(1, 1);
    out.Put(uint32_t(bestN), 3);
    for (int i = 0; i <= bestN; ++i) out.Put(sorted[i], 4);
    header->listed = true;
    header->param = uint8_t(bestN);
    std::memcpy(header->order, listedOrder, 16);
  } else {
    out.Put(0, 1);
    out.Put(uint32_t(bestD), 2);
    for (uint32_t i = 0; i < h[bestD]; ++i) out.Put((bits.bits[i >> 5] >> (i & 31)) & 1, 1);
    header->listed = false;
    header->param = uint8_t(bestD);
    std::memcpy(header->order, orders[bestD], 16);
  }
  header->bits[0] = out.bits[0];
  header->bits[1] = out.bits[1];
  header->count = out.count;
  return std::min(bestListed, bestMerged);
}

void ChooseHuffmanTree(VexoBitWriter* out, const uint32_t counts[16], uint8_t codeOf[16], uint8_t lengthOf[16],
                       ChosenSymbolCode* chosen) {
  uint8_t sorted[16];
  SortSymbolsByCount(sorted, counts);
  // The cheapest table, the first of them on a tie. Every table's lengths
  // rise with the rank, so no order of symbols codes them in fewer bits
  // than the order by count, and no header is shorter than the 7 bits of
  // a listed order of one symbol: tables are measured from the lowest
  // such bound up, and the rest are passed over once the bound alone
  // loses to the best so far.
  uint32_t bound[16];
  uint8_t byBound[16];
  for (uint32_t t = 0; t < 16; ++t) {
    bound[t] = OrderCost(t, sorted, counts) + (t == 0 ? 0 : 7);
    byBound[t] = uint8_t(t);
  }
  std::stable_sort(byBound, byBound + 16, [&](uint8_t a, uint8_t b) { return bound[a] < bound[b]; });
  SymbolHeader best{}, h{};
  uint32_t bestCost = 0xFFFFFFFFu, bestTable = 16;
  for (const uint8_t t : byBound) {
    // Bounds rise from here, and equal ones come by rising table number, so no later table can win
    // either and the loop may end.
    if (bound[t] > bestCost || (bound[t] == bestCost && t > bestTable)) break;
    const uint32_t cost = MeasureHuffmanTree(counts, t, &h, sorted);
    if (cost < bestCost || (cost == bestCost && t < bestTable)) {
      bestCost = cost;
      bestTable = t;
      best = h;
    }
  }
  out->Put(bestTable, 4);
  if (bestTable != 0) {
    out->Put(best.bits[0], std::min<uint32_t>(32, best.count));
    if (best.count > 32) out->Put(best.bits[1], best.count - 32);
  }
  for (int k = 0; k < 16; ++k) {
    // Turns the order round from rank to symbol: with order[0] = 9, symbol 9 gets the word and
    // length of rank 0.
    codeOf[best.order[k]] = kSymbolCodeWord[bestTable][k];
    lengthOf[best.order[k]] = kSymbolCodeLength[bestTable][k];
  }
  if (chosen) {
    chosen->table = uint8_t(bestTable);
    chosen->listed = best.listed;
    chosen->param = best.param;
    std::memcpy(chosen->order, best.order, 16);
  }
}
