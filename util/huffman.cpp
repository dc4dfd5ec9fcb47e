#include "util/huffman.h"

#include <cstring>

#include "base/vexo_memory.h"

namespace {

constexpr uint32_t kNodeBase = 0x10000;  // items from here on are branch nodes

struct Item {
  uint32_t id;      // a symbol, or kNodeBase + node number
  uint64_t weight;  // count of a symbol, sum of the children of a node
};

// Work memory of one build; every build has its own.
struct Work {
  Item* list = nullptr;      // sorted by weight, largest first
  uint32_t count = 0;
  uint32_t* left = nullptr;  // per node
  uint32_t* right = nullptr;
  uint32_t* branches = nullptr;  // branch nodes in each node's subtree
  uint32_t* stack = nullptr;
  uint32_t* depth = nullptr;
  uint32_t* code = nullptr;
  void* block = nullptr;

  bool Make(uint32_t symbols) {
    // list: symbols items; node arrays: symbols entries each; the walk's
    // stack holds at most every item once.
    uint64_t bytes = uint64_t{symbols} * sizeof(Item) + uint64_t{symbols} * 4 * 3 +
                     uint64_t{2 * symbols} * 4 * 3;
    if (bytes >= 0xFFFFFFFFull) return false;
    block = MemAllocAligned(static_cast<uint32_t>(bytes));
    if (block == nullptr) return false;
    auto* at = static_cast<uint8_t*>(block);
    list = reinterpret_cast<Item*>(at);
    at += uint64_t{symbols} * sizeof(Item);
    left = reinterpret_cast<uint32_t*>(at);
    right = left + symbols;
    branches = right + symbols;
    stack = branches + symbols;
    depth = stack + 2 * symbols;
    code = depth + 2 * symbols;
    return true;
  }
  ~Work() { MemFreeAligned(block); }
};

// The insert rule decides the shape of every tree, so decoders that learnt
// trees from this encoder see the same codes: an item of weight w goes to
// p, the number of items weighing at least w; when everything from p on
// weighs the same, the item at p moves to the end instead of shifting all.
void SortedInsert(Work& w, Item item) {
  uint32_t lo = 0;
  uint32_t hi = w.count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (w.list[mid].weight >= item.weight) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  uint32_t p = lo;
  uint32_t m = w.count;
  if (p < m && w.list[p].weight == w.list[m - 1].weight) {
    w.list[m] = w.list[p];
  } else if (p < m) {
    memmove(&w.list[p + 1], &w.list[p], (m - p) * sizeof(Item));
  }
  w.list[p] = item;
  ++w.count;
}

bool IsBranch(uint32_t id) { return id >= kNodeBase; }

void PutBits(HuffTree* t, uint32_t value, uint32_t bits) {
  if (bits != 0) ZELFilePutBits(t->output, value, bits);
}

void PutCode(HuffTree* t, uint32_t symbol) {
  uint32_t length = t->lengths[symbol];
  if (length == 0 || length == kHuffEscapeLeftOut) return;
  PutBits(t, t->codes[symbol], length);
}

void PutLeaf(HuffTree* t, uint32_t symbol) {
  if (t->lowTree == nullptr) {
    PutBits(t, symbol, 8);
  } else {
    PutCode(t->lowTree, symbol & 0xFF);
    PutCode(t->highTree, symbol >> 8);
  }
}

void PutEscapes(HuffTree* t) {
  if (t->lowTree == nullptr) return;
  for (uint32_t e : t->escape) PutBits(t, e, 16);
}

// Escape k is the lowest value above escape k-1 that nothing uses. With
// fewer than three such values an escape would alias a real symbol (or
// another escape) and decode as a recent value: the build fails then.
bool ChooseEscapes(HuffTree* t) {
  uint32_t from = 0;
  for (int k = 0; k < 3; ++k) {
    uint32_t v = from;
    while (v < 0xFFFF && t->codes[v] != 0) ++v;
    if (v > 0xFFFF || t->codes[v] != 0) return false;
    uint32_t uses = t->escape[k];
    t->escape[k] = v;
    if (uses >= kHuffEscapeMinUses) {
      t->codes[v] = uses;
    } else {
      t->lengths[v] = kHuffEscapeLeftOut;
    }
    from = v + 1;
  }
  return true;
}

int32_t Build(HuffTree* t) {
  t->recent[0] = t->recent[1] = t->recent[2] = 0;
  if (!t->hasStats) {
    PutBits(t, 0, 1);
    return 12;
  }
  PutBits(t, 1, 1);
  if (t->lowTree != nullptr) {
    if (!ChooseEscapes(t)) return -1;
    HuffInitStats(t->lowTree);
    HuffInitStats(t->highTree);
    for (uint32_t s = 0; s < t->symbols; ++s) {
      if (t->codes[s] == 0) continue;
      HuffAddStat(t->lowTree, s & 0xFF);
      HuffAddStat(t->highTree, s >> 8);
    }
    if (Build(t->lowTree) < 0) return -1;
    if (Build(t->highTree) < 0) return -1;
  }

  Work w;
  if (!w.Make(t->symbols)) return -1;
  for (uint32_t s = 0; s < t->symbols; ++s) {
    if (t->codes[s] != 0) SortedInsert(w, Item{s, t->codes[s]});
  }
  uint32_t n = w.count;
  if (n == 0) return -1;
  if (n == 1) {
    uint32_t symbol = w.list[0].id;
    t->lengths[symbol] = 0;
    t->codes[symbol] = 0;
    PutEscapes(t);
    PutBits(t, 0, 1);
    PutLeaf(t, symbol);
    PutBits(t, 0, 1);
    return 20;
  }

  uint32_t nodes = 0;
  while (w.count > 1) {
    Item right = w.list[w.count - 1];
    Item left = w.list[w.count - 2];
    w.count -= 2;
    w.left[nodes] = left.id;
    w.right[nodes] = right.id;
    uint32_t b = 1;
    if (IsBranch(left.id)) b += w.branches[left.id - kNodeBase];
    if (IsBranch(right.id)) b += w.branches[right.id - kNodeBase];
    w.branches[nodes] = b;
    SortedInsert(w, Item{kNodeBase + nodes, left.weight + right.weight});
    ++nodes;
  }
  uint32_t root = nodes - 1;

  // Codes: the root's decision in bit 0, so that writing a code least
  // significant bit first walks the tree from the root down.
  for (uint32_t s = 0; s < t->symbols; ++s) {
    if (t->codes[s] != 0) t->codes[s] = 0;
  }
  uint32_t top = 0;
  w.stack[top] = kNodeBase + root;
  w.depth[top] = 0;
  w.code[top] = 0;
  ++top;
  while (top > 0) {
    --top;
    uint32_t id = w.stack[top];
    uint32_t d = w.depth[top];
    uint32_t c = w.code[top];
    if (!IsBranch(id)) {
      if (d > kHuffMaxCodeLength) {
        t->tooDeep = 1;
        d = kHuffMaxCodeLength;
      }
      t->lengths[id] = static_cast<uint8_t>(d);
      t->codes[id] = c;
      continue;
    }
    uint32_t k = id - kNodeBase;
    uint32_t bit = d < 32 ? (1u << d) : 0;
    w.stack[top] = w.right[k];
    w.depth[top] = d + 1;
    w.code[top] = c | bit;
    ++top;
    w.stack[top] = w.left[k];
    w.depth[top] = d + 1;
    w.code[top] = c;
    ++top;
  }
  if (t->tooDeep) return -1;

  PutEscapes(t);
  PutBits(t, 1, 1);
  // The decoder keeps a left subtree's size in 16 bits.
  for (uint32_t k = root;;) {
    uint32_t l = w.left[k];
    if (IsBranch(l) && w.branches[l - kNodeBase] > 0xFFFF) return -1;
    uint32_t r = w.right[k];
    if (!IsBranch(r)) break;
    k = r - kNodeBase;
  }

  t->bitsWritten = 8;  // the root
  top = 0;
  w.stack[top++] = w.right[root];
  w.stack[top++] = w.left[root];
  while (top > 0) {
    uint32_t id = w.stack[--top];
    if (IsBranch(id)) {
      PutBits(t, 1, 1);
      t->bitsWritten += 8;
      w.stack[top++] = w.right[id - kNodeBase];
      w.stack[top++] = w.left[id - kNodeBase];
    } else {
      PutBits(t, 0, 1);
      PutLeaf(t, id);
    }
  }
  PutBits(t, 0, 1);
  int32_t result = static_cast<int32_t>(t->bitsWritten + 16);
  t->bytesCoded = 0;
  t->bitsWritten = 0;
  return result;
}

HuffTree* OpenTree(uint32_t symbols) {
  auto* t = static_cast<HuffTree*>(MemAllocAligned(sizeof(HuffTree)));
  if (t == nullptr) return nullptr;
  memset(t, 0, sizeof(*t));
  t->symbols = symbols;
  t->tables = MemAllocAligned(symbols * 5);
  if (t->tables == nullptr) {
    MemFreeAligned(t);
    return nullptr;
  }
  memset(t->tables, 0, symbols * 5);
  t->lengths = static_cast<uint8_t*>(t->tables);
  t->codes = reinterpret_cast<uint32_t*>(t->lengths + symbols);
  return t;
}

void Shift(HuffTree* t, uint32_t value) {
  t->recent[2] = t->recent[1];
  t->recent[1] = t->recent[0];
  t->recent[0] = value;
}

}  // namespace

extern "C" {

HuffTree* ZEL_STDCALL HuffOpen(int32_t byteTree) {
  if (byteTree != 0) return OpenTree(256);
  HuffTree* t = OpenTree(0x10000);
  if (t == nullptr) return nullptr;
  t->lowTree = OpenTree(256);
  t->highTree = OpenTree(256);
  if (t->lowTree == nullptr || t->highTree == nullptr) {
    HuffClose(t);
    return nullptr;
  }
  return t;
}

void ZEL_STDCALL HuffSetOutput(HuffTree* tree, ZELFileHandle* output) {
  if (tree == nullptr) return;
  tree->output = output;
  if (tree->lowTree) tree->lowTree->output = output;
  if (tree->highTree) tree->highTree->output = output;
}

void ZEL_STDCALL HuffClose(HuffTree* tree) {
  if (tree == nullptr) return;
  HuffClose(tree->lowTree);
  HuffClose(tree->highTree);
  MemFreeAligned(tree->tables);
  MemFreeAligned(tree);
}

void ZEL_STDCALL HuffInitStats(HuffTree* tree) {
  if (tree == nullptr) return;
  // Lengths go with the counts: a value left from an earlier block must
  // not keep a code it no longer has.
  memset(tree->tables, 0, tree->symbols * 5);
  memset(tree->escape, 0, sizeof(tree->escape));
  memset(tree->recent, 0, sizeof(tree->recent));
  tree->hasStats = 0;
}

void ZEL_STDCALL HuffInitLasts(HuffTree* tree) {
  if (tree == nullptr) return;
  memset(tree->recent, 0, sizeof(tree->recent));
}

void ZEL_STDCALL HuffAddStat(HuffTree* tree, uint32_t value) {
  if (tree == nullptr) return;
  tree->hasStats = 1;
  if (tree->lowTree == nullptr) {
    tree->codes[value & 0xFF] += 1;
    return;
  }
  value &= 0xFFFF;
  for (int k = 0; k < 3; ++k) {
    if (tree->recent[k] != value) continue;
    tree->escape[k] += 1;
    if (tree->codes[value] == 0) tree->codes[value] = 1;
    if (k != 0) Shift(tree, value);
    return;
  }
  Shift(tree, value);
  tree->codes[value] += 1;
}

int32_t ZEL_STDCALL HuffStartEncode(HuffTree* tree) {
  if (tree == nullptr) return -1;
  return Build(tree);
}

void ZEL_STDCALL HuffEncode(HuffTree* tree, uint32_t value) {
  if (tree == nullptr) return;
  uint32_t symbol;
  if (tree->lowTree == nullptr) {
    symbol = value & 0xFF;
    tree->bytesCoded += 1;
  } else {
    value &= 0xFFFF;
    symbol = value;
    for (int k = 0; k < 3; ++k) {
      if (value == tree->recent[k] && tree->lengths[value] > tree->lengths[tree->escape[k]]) {
        symbol = tree->escape[k];
        break;
      }
    }
    if (value != tree->recent[0]) Shift(tree, value);
    tree->bytesCoded += 2;
  }
  uint32_t length = tree->lengths[symbol];
  if (length == kHuffEscapeLeftOut) return;
  tree->bitsWritten += length;
  PutBits(tree, tree->codes[symbol], length);
}

}  // extern "C"
