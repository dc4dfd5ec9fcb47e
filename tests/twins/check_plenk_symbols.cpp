// The Plenker symbol decoders at every level against the plain form. Random
// tree sets (absent trees, lone leaves, codes from 0 bits to the 30-bit
// limit, leaves holding the escapes, so that the recent-value leaves are
// walked and rewritten) and streams of several kinds: the codes of random
// symbols, the same cut off inside a symbol (the rest reads as 0), random
// bytes, all zeros and all ones (the leftmost and rightmost codes), empty
// ones. Each routine of the table runs on both forms in turn; after each
// call the value, the bits consumed and the whole tree set must be the
// plain form's. The decoder state and the tree set lie in guarded buffers,
// each stream in an allocation of its own size (the sanitizers see a read
// past it).
//
// The MMX form keeps its bit buffer in an MMX register from start to
// finish, so a checked call is the routine followed by the form's finish:
// the tag word after it shows whether finish leaves the MMX state empty.
// A frame's walk (start, every symbol, one finish) is checked as one call
// as well.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "plenker/plenk_symbols.h"
#include "plenker/plenk_trees.h"
#include "tests/support/plenker_tree_shapes.h"
#include "tests/twins/twin_check.h"

namespace {

using plenktest::Bits;
using plenktest::Shape;
using twins::GuardedBuffer;
using twins::TwinChecker;

using SymbolFn = uint32_t (*)(PlenkSymbolState*);

struct SymbolRoutine {
  const char* name;
  SymbolFn PlenkSymbolDecoders::*routine;
  uint32_t trees[2];  // the trees its symbols come from, in order
  uint32_t symbols;   // 0: one bit
};

const SymbolRoutine kRoutines[] = {
    {"decodeBlockType", &PlenkSymbolDecoders::decodeBlockType, {kPlenkBlockTypeTree, 0}, 1},
    {"decodeFull", &PlenkSymbolDecoders::decodeFull, {kPlenkPixelPairTree, kPlenkPixelPairTree}, 2},
    {"decodeTwoColour", &PlenkSymbolDecoders::decodeTwoColour, {kPlenkColourPairTree, kPlenkPatternTree}, 2},
    {"readBit", &PlenkSymbolDecoders::readBit, {0, 0}, 0},
};
constexpr uint32_t kRoutineCount = sizeof(kRoutines) / sizeof(kRoutines[0]);

// One header tree as the check knows it: absent (no shape) or the shape
// with the codes of its leaves, root decision first.
struct TreePlan {
  std::unique_ptr<Shape> shape;
  std::vector<std::string> codes;
  size_t longest = 0;  // index of a longest code
};

void CollectCodes(const Shape& s, const std::string& prefix, std::vector<std::string>* codes) {
  if (s.leaf) {
    codes->push_back(prefix);
    return;
  }
  CollectCodes(*s.left, prefix + "0", codes);
  CollectCodes(*s.right, prefix + "1", codes);
}

// A random shape of n leaves no deeper than depthLeft: now and then a
// lone leaf beside the rest (deep combs, the longest codes), otherwise a
// random split, where the depth still allows it.
std::unique_ptr<Shape> RandomShape(TwinChecker& c, uint32_t n, uint32_t depthLeft,
                                   const std::vector<uint32_t>& values) {
  if (n == 1) return plenktest::Leaf(values[c.Random(uint32_t(values.size()))]);
  auto fits = [&](uint32_t leaves) {
    uint32_t depth = 0;
    while ((1u << depth) < leaves) ++depth;
    return depth + 1 <= depthLeft;
  };
  uint32_t left = c.Random(2) == 0 ? (c.Random(2) ? 1 : n - 1) : 1 + c.Random(n - 1);
  if (!fits(left) || !fits(n - left)) left = n / 2;
  auto l = RandomShape(c, left, depthLeft - 1, values);
  return plenktest::Branch(std::move(l), RandomShape(c, n - left, depthLeft - 1, values));
}

// The values of one byte of the leaves: a few random bytes, sometimes a
// single one (a byte tree of one leaf, coded in no bits).
std::vector<uint32_t> RandomBytes(TwinChecker& c) {
  std::vector<uint32_t> bytes;
  const uint32_t n = c.Random(3) == 0 ? 1 : 1 + c.Random(24);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t b = c.Random(256);
    bool seen = false;
    for (uint32_t x : bytes) seen = seen || x == b;
    if (!seen) bytes.push_back(b);
  }
  return bytes;
}

// The four header trees packed as a file carries them, and the set the
// decoder's reader unpacks from them.
struct RandomTreeSet {
  TreePlan trees[4];
  uint32_t sizes[4];
  PlenkTreeSet* set = nullptr;
  uint32_t total = 0;
  ~RandomTreeSet() {
    if (set) PlenkFreeTreeSet(set);
  }
};

bool MakeTreeSet(TwinChecker& c, RandomTreeSet* r) {
  Bits bits;
  for (uint32_t k = 0; k < 4; ++k) {
    TreePlan& plan = r->trees[k];
    if (c.Random(8) == 0) {
      bits.Put(0, 1);
      r->sizes[k] = 12;
      continue;
    }
    const std::vector<uint32_t> low = RandomBytes(c), high = RandomBytes(c);
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < 64; ++i)
      values.push_back(low[c.Random(uint32_t(low.size()))] | high[c.Random(uint32_t(high.size()))] << 8);
    // Two of the escapes among the values the leaves may take (their
    // leaves become recent-value leaves), the third most likely not (it
    // gets a spare slot after the nodes).
    const uint32_t escapes[3] = {values[0], values[1], c.Random(65536)};
    // A lone leaf, a comb down to the longest codes there may be, or a
    // random shape, mostly of a few dozen leaves.
    const uint32_t shape = c.Random(8);
    const uint32_t leaves = shape == 0 ? 1 : shape == 1 ? kPlenkMaxCodeBits + 1 : 1 + c.Random(shape == 2 ? 300 : 48);
    if (shape == 1) {
      std::vector<uint32_t> comb(leaves);
      for (uint32_t& v : comb) v = values[c.Random(64)];
      plan.shape = plenktest::Comb(comb);
    } else {
      plan.shape = RandomShape(c, leaves, kPlenkMaxCodeBits, values);
    }
    CollectCodes(*plan.shape, "", &plan.codes);
    for (size_t i = 0; i < plan.codes.size(); ++i)
      if (plan.codes[i].size() > plan.codes[plan.longest].size()) plan.longest = i;
    auto byteTree = [](const std::vector<uint32_t>& b) {
      return b.size() == 1 && b[0] == 0 ? nullptr : plenktest::Balanced(b);
    };
    const std::unique_ptr<Shape> lowTree = byteTree(low), highTree = byteTree(high);
    plenktest::PutWordTree(bits, lowTree.get(), highTree.get(), escapes, *plan.shape);
    r->sizes[k] = 8 * leaves + 8;
  }
  const std::vector<uint8_t> packed = bits.Bytes();
  r->set = PlenkCreateTreeSet(packed.data(), uint32_t(packed.size()), r->sizes);
  r->total = PlenkTreeSetSize(r->sizes);
  return r->set != nullptr;
}

// A copy of the set in a guarded buffer, its recent-value references moved
// along (every other reference in the set is an offset).
PlenkTreeSet* CopyInto(GuardedBuffer& buffer, const RandomTreeSet& r) {
  std::memcpy(buffer.data(), r.set, r.total);
  auto* copy = reinterpret_cast<PlenkTreeSet*>(buffer.data());
  for (uint32_t k = 0; k < 4; ++k)
    for (uint32_t j = 0; j < 3; ++j)
      copy->recent[k].leaf[j] =
          reinterpret_cast<uint32_t*>(buffer.data() + (reinterpret_cast<const uint8_t*>(r.set->recent[k].leaf[j]) -
                                                       reinterpret_cast<const uint8_t*>(r.set)));
  return copy;
}

// Both copies alike, apart from the recent-value references.
bool SameTreeSets(const GuardedBuffer& a, const GuardedBuffer& b, uint32_t total) {
  const size_t before = offsetof(PlenkTreeSet, recent), nodes = PlenkTreeSetHeaderSize();
  return std::memcmp(a.data(), b.data(), before) == 0 &&
         std::memcmp(a.data() + nodes, b.data() + nodes, total - nodes) == 0;
}

// The routines a stream is read with, and the stream.
struct Walk {
  std::vector<uint32_t> steps;  // indices into kRoutines
  std::vector<uint8_t> stream;
};

// The codes of random symbols for the steps (a random bit for readBit).
std::vector<uint8_t> CodeSteps(TwinChecker& c, const RandomTreeSet& r, const std::vector<uint32_t>& steps) {
  Bits bits;
  for (uint32_t k : steps) {
    const SymbolRoutine& routine = kRoutines[k];
    if (routine.symbols == 0) bits.Put(c.Random(2), 1);
    for (uint32_t s = 0; s < routine.symbols; ++s) {
      const TreePlan& plan = r.trees[routine.trees[s]];
      if (!plan.shape) continue;
      // Now and then the longest code: it needs the most bits at hand.
      bits.PutCode(plan.codes[c.Random(4) == 0 ? plan.longest : c.Random(uint32_t(plan.codes.size()))]);
    }
  }
  return bits.Bytes();
}

Walk RandomWalk(TwinChecker& c, const RandomTreeSet& r, uint32_t steps) {
  Walk w;
  for (uint32_t i = 0; i < steps; ++i) w.steps.push_back(c.Random(kRoutineCount));
  const uint32_t kind = c.Random(8);
  if (kind < 4) {
    w.stream = CodeSteps(c, r, w.steps);
    // Cut inside the walk: its last symbols read zeros past the end.
    if (kind == 3 && !w.stream.empty()) w.stream.resize(c.Random(uint32_t(w.stream.size())));
  } else {
    w.stream.resize(kind == 7 ? c.Random(4) : c.Random(64));
    for (uint8_t& b : w.stream) b = uint8_t(kind == 4 ? c.Rng()() : kind == 5 ? 0x00 : 0xFF);
  }
  return w;
}

// Runs the walk on both forms one checked call at a time; false at the
// first difference.
bool CompareSteps(TwinChecker& c, const RandomTreeSet& r, const Walk& w, const PlenkSymbolDecoders& plain,
                  const PlenkSymbolDecoders& twin) {
  GuardedBuffer refSet(r.total), gotSet(r.total);
  GuardedBuffer refState(sizeof(PlenkSymbolState)), gotState(sizeof(PlenkSymbolState));
  PlenkTreeSet* refTrees = CopyInto(refSet, r);
  PlenkTreeSet* gotTrees = CopyInto(gotSet, r);
  PlenkResetRecentValues(refTrees);
  PlenkResetRecentValues(gotTrees);
  auto* ref = new (refState.data()) PlenkSymbolState;
  auto* got = new (gotState.data()) PlenkSymbolState;
  const uint8_t* data = w.stream.data();
  const uint32_t size = uint32_t(w.stream.size());
  plain.start(ref, refTrees, data, size);
  c.Call("start", [&] {
    twin.start(got, gotTrees, data, size);
    twin.finish(got);
  });
  if (!c.CheckGuards("start", gotState)) return false;
  if (got->trees != gotTrees || got->marker != gotTrees->marker || got->in.data != data || got->in.size != size ||
      PlenkBitPosition(*got) != 0)
    return c.Fail("start", "the state does not begin the %u-byte stream at bit 0 with the set's trees and marker",
                  size);
  for (size_t i = 0; i < w.steps.size(); ++i) {
    const SymbolRoutine& routine = kRoutines[w.steps[i]];
    const uint32_t want = (plain.*routine.routine)(ref);
    const uint32_t value = c.Call(routine.name, [&] {
      const uint32_t v = (twin.*routine.routine)(got);
      twin.finish(got);
      return v;
    });
    if (!c.CheckGuards(routine.name, gotState) || !c.CheckGuards(routine.name, gotSet)) return false;
    if (value != want || PlenkBitPosition(*got) != PlenkBitPosition(*ref))
      return c.Fail(routine.name,
                    "step %zu of a %u-byte stream: 0x%08X after bit %llu, the plain form gives 0x%08X after bit %llu",
                    i, size, value, static_cast<unsigned long long>(PlenkBitPosition(*got)), want,
                    static_cast<unsigned long long>(PlenkBitPosition(*ref)));
    if (!SameTreeSets(refSet, gotSet, r.total))
      return c.Fail(routine.name,
                    "step %zu of a %u-byte stream: the tree set (its recent values) differs from the plain form's", i,
                    size);
  }
  plain.finish(ref);
  return true;
}

// The walk as a frame decodes it: start, every symbol, one finish.
bool CompareFrame(TwinChecker& c, const RandomTreeSet& r, const Walk& w, const PlenkSymbolDecoders& plain,
                  const PlenkSymbolDecoders& twin) {
  GuardedBuffer refSet(r.total), gotSet(r.total);
  std::vector<uint32_t> want(w.steps.size()), values(w.steps.size());
  uint64_t wantEnd = 0, end = 0;
  auto run = [&](const PlenkSymbolDecoders& form, GuardedBuffer& setBuffer, std::vector<uint32_t>& out, uint64_t* at) {
    PlenkTreeSet* trees = CopyInto(setBuffer, r);
    PlenkResetRecentValues(trees);
    PlenkSymbolState s;
    form.start(&s, trees, w.stream.data(), uint32_t(w.stream.size()));
    for (size_t i = 0; i < w.steps.size(); ++i) out[i] = (form.*kRoutines[w.steps[i]].routine)(&s);
    *at = PlenkBitPosition(s);
    form.finish(&s);
  };
  run(plain, refSet, want, &wantEnd);
  c.Call("frame", [&] { run(twin, gotSet, values, &end); });
  if (!c.CheckGuards("frame", gotSet)) return false;
  for (size_t i = 0; i < w.steps.size(); ++i)
    if (values[i] != want[i])
      return c.Fail("frame", "symbol %zu (%s) of a %zu-byte stream: 0x%08X, the plain form gives 0x%08X", i,
                    kRoutines[w.steps[i]].name, w.stream.size(), values[i], want[i]);
  if (end != wantEnd || !SameTreeSets(refSet, gotSet, r.total))
    return c.Fail("frame",
                  "a %zu-byte stream ends at bit %llu with its tree set, the plain form at bit %llu with its own",
                  w.stream.size(), static_cast<unsigned long long>(end), static_cast<unsigned long long>(wantEnd));
  return true;
}

void CheckPlenkSymbols(TwinChecker& c) {
  const PlenkSymbolDecoders& plain = *PlenkSymbolTwins.Plain();
  for (const auto& level : c.Levels(PlenkSymbolTwins)) {
    c.Enter(PlenkSymbolTwins.Name(), level.name);
    const PlenkSymbolDecoders& twin = *level.routines;
    if (level.index > 0) {
      bool ok = true;
      for (int set = 0; set < 150 && ok; ++set) {
        RandomTreeSet r;
        if (!MakeTreeSet(c, &r)) {
          c.Fail("start", "the decoder refused a tree set of the check's making");
          break;
        }
        for (int walk = 0; walk < 8 && ok; ++walk) {
          const Walk w = RandomWalk(c, r, 1 + c.Random(48));
          ok = CompareSteps(c, r, w, plain, twin) && CompareFrame(c, r, w, plain, twin);
        }
      }
    }
    if (c.Benchmarking()) {
      // The same trees and streams at every level: from a generator of
      // their own.
      TwinChecker fixture(7, false, 0);
      RandomTreeSet r;
      if (!MakeTreeSet(fixture, &r)) continue;
      for (uint32_t k = 0; k < kRoutineCount; ++k) {
        // A frame's share of one routine: start, 32 calls, finish.
        const SymbolRoutine& routine = kRoutines[k];
        const std::vector<uint8_t> stream = CodeSteps(fixture, r, std::vector<uint32_t>(32, k));
        PlenkResetRecentValues(r.set);
        c.Bench(routine.name, [&] {
          PlenkSymbolState s;
          twin.start(&s, r.set, stream.data(), uint32_t(stream.size()));
          for (uint32_t i = 0; i < 32; ++i) (twin.*routine.routine)(&s);
          twin.finish(&s);
        });
      }
    }
  }
}

ZEL_TWIN_CHECK(PlenkSymbolTwins, CheckPlenkSymbols);

}  // namespace
