// zel-test: 32bit
#include "base/vexo_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "base/vexo_memory_test_seams.h"
#include "tests/support/scoped_seam.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_TEST_ASAN 1
#endif
#endif
#if defined(ZEL_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Alignment and header checks work on the address as a number, so a remainder by 32 can be taken.
uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// The byte just in front of a block holds its distance from the start of the raw allocation.
// Freeing has to step back by that amount to find the pointer the raw allocator gave out.
uint8_t OffsetByte(const void* block) { return static_cast<const uint8_t*>(block)[-1]; }
// Two bytes in front sits a mark for the source of the raw block. The tests below expect 0 for the
// private heap and 3 for the caller's hooks.
uint8_t KindByte(const void* block) { return static_cast<const uint8_t*>(block)[-2]; }

// A caller-supplied allocator pair that records what it is asked for. It
// hands out malloc blocks, or a chosen address, or refuses.
struct HookLog {
  // Refuse and FallThrough are both "no block here", but they are answered by different pointer
  // values and lead to opposite results: the first fails the request, the second lets the private
  // heap serve it.
  enum Mode { Malloc, Chosen, Refuse, FallThrough } mode = Malloc;
  uint8_t* chosen = nullptr;
  // Filled before the mode is looked at, so refused requests count here too, while allocated lists
  // just the blocks really handed out. The two can therefore differ in length.
  std::vector<uint32_t> allocSizes;
  std::vector<void*> allocated;
  std::vector<void*> freed;
};
// The hooks are plain functions with no context argument, so they reach the running test's log
// through this pointer. It must be set before a hook can be called.
HookLog* gLog = nullptr;

void* LogAlloc(uint32_t bytes) {
  gLog->allocSizes.push_back(bytes);
  void* raw = nullptr;
  switch (gLog->mode) {
    case HookLog::Malloc: raw = std::malloc(bytes); break;
    case HookLog::Chosen: raw = gLog->chosen; break;
    // The all-ones pointer means a firm no. A null return would instead send the request on to the
    // private heap.
    case HookLog::Refuse: return reinterpret_cast<void*>(~uintptr_t{0});
    case HookLog::FallThrough: return nullptr;
  }
  gLog->allocated.push_back(raw);
  return raw;
}
void LogFree(void* raw) {
  gLog->freed.push_back(raw);
  // A chosen block lies in a static array, which must not reach std::free. The test goes by the
  // mode at the time of the free, so a block has to be freed under the same mode it was made in.
  if (gLog->mode != HookLog::Chosen) std::free(raw);
}

HookLog* gOtherLog = nullptr;
// Records the pointer without releasing it; the test that installs this must free the raw block
// itself.
void OtherFree(void* raw) { gOtherLog->freed.push_back(raw); }

class MemHooked : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog = &log;
    // The reservation plan is global and outlives a test, so it is emptied before the hooks go in.
    // Lists grown during the test then come from LogAlloc.
    MemPlanResetForTest();
    hooks_.emplace(MemSetHooksForTest, MemHooks{LogAlloc, LogFree});
  }
  void TearDown() override {
    // The order matters. The hooks come out first, the mode returns to Malloc so that LogFree
    // really releases grown lists, the reset then calls LogFree, and gLog is cleared last because
    // LogFree still writes through it.
    hooks_.reset();
    log.mode = HookLog::Malloc;
    MemPlanResetForTest();  // frees grown lists through the stored routine
    gLog = nullptr;
  }
  HookLog log;
  // Optional, so that TearDown can take the hooks out before it resets the plan instead of when
  // the fixture is destroyed.
  std::optional<ScopedSeam<MemHooks>> hooks_;
};

TEST(MemAlloc, BlocksAreAlignedWithRoomAndOffsetInFront) {
  // The sizes sit on both sides of the 32-byte step, where a rounding mistake would show, and run
  // past 65536.
  for (uint32_t size : {1u, 2u, 31u, 32u, 33u, 100u, 4096u, 65537u}) {
    const MemStats before = MemGetStats();
    void* block = MemAllocAligned(size);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(Addr(block) % 32, 0u) << size;
    // The offset is 64 minus the raw address modulo 32. A raw address 16 past a boundary gives 48,
    // and the extremes 0 and 31 give 64 and 33, so there is always room for the two header bytes.
    EXPECT_GE(OffsetByte(block), 33) << size;
    EXPECT_LE(OffsetByte(block), 64) << size;
    EXPECT_EQ(KindByte(block), 0) << size;
    std::memset(block, 0xA5, size);  // the whole block is ours (ASan checks the ends)
    // Compared with the count taken at the start of the round, since blocks from elsewhere may be
    // live too.
    EXPECT_EQ(MemGetStats().liveBlocks, before.liveBlocks + 1);
    MemFreeAligned(block);
    EXPECT_EQ(MemGetStats().liveBlocks, before.liveBlocks);
  }
  MemFreeAligned(nullptr);
}

#if defined(ZEL_TEST_ASAN)
// Under AddressSanitizer a block ends where its size does: the slack of its
// raw allocation is unreadable (without slack the raw block ends there, and
// the sanitizer's own bounds apply), and a raw block of the caller's
// allocator comes back readable again.
TEST(MemAlloc, UnderAddressSanitizerBlocksEndExactlyAtTheirSize) {
  std::vector<void*> blocks;
  uint32_t withSlack = 0;
  for (uint32_t size = 1; size <= 1000; ++size) {
    uint8_t* block = static_cast<uint8_t*>(MemAllocAligned(size));
    ASSERT_NE(block, nullptr);
    // The raw allocation is size + 64 bytes and the block starts at the offset, so 64 minus the
    // offset is left behind it. An offset of 40 leaves 24 bytes.
    const uint32_t slack = 64 - OffsetByte(block);
    // This call returns the first unreadable address in the range, or null when the whole range
    // can be read.
    EXPECT_EQ(__asan_region_is_poisoned(block, size), nullptr) << size;
    if (slack > 0) {
      ++withSlack;
      EXPECT_TRUE(__asan_address_is_poisoned(block + size)) << size << " bytes, raw slack " << slack;
      EXPECT_TRUE(__asan_address_is_poisoned(block + size + slack - 1)) << size << " bytes, raw slack " << slack;
    }
    blocks.push_back(block);
  }
  // With no slack anywhere, the two checks above would have been skipped for all sizes and the
  // test would pass without proving anything.
  EXPECT_GT(withSlack, 0u) << "no raw block fell off a 32-byte boundary";
  for (void* block : blocks) MemFreeAligned(block);
}

TEST_F(MemHooked, UnderAddressSanitizerTheCallersBlockComesBackReadable) {
  // The 64-byte alignment makes the added misalign the exact remainder by 32. The largest need is
  // 31 + 100 + 64 = 195 bytes, which fits in 256.
  alignas(64) static uint8_t arena[256];
  log.mode = HookLog::Chosen;
  for (uint32_t misalign = 0; misalign < 32; ++misalign) {
    log.chosen = arena + misalign;
    uint8_t* block = static_cast<uint8_t*>(MemAllocAligned(100));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(KindByte(block), 3);
    EXPECT_EQ(__asan_region_is_poisoned(block, 100), nullptr) << misalign;
    // The sanitizer marks memory in granules of 8 bytes, each readable up
    // to some byte: where the slack ends inside a granule, before arena
    // bytes that stay readable, that granule's slack cannot be marked.
    const uintptr_t end = Addr(block) + 100, rawEnd = end + (64 - OffsetByte(block));
    // (end | 7) + 1 is where the granule holding end stops. The block is at arena + 64, so end is
    // arena + 164 and its granule stops at arena + 168. The slack equals misalign here, so the
    // check runs from misalign 4 upwards.
    if ((end | 7) + 1 <= rawEnd) {
      EXPECT_TRUE(__asan_address_is_poisoned(block + 100)) << misalign;
    }
    MemFreeAligned(block);
    // The next round takes its raw block from the same bytes, one further on, so a mark left
    // behind would spoil it.
    EXPECT_EQ(__asan_region_is_poisoned(arena, sizeof arena), nullptr) << misalign;
  }
}
#endif

TEST(MemAlloc, SizesZeroAndAllOnesGiveNull) {
  EXPECT_EQ(MemAllocAligned(0), nullptr);
  EXPECT_EQ(MemAllocAligned(0xFFFFFFFFu), nullptr);
}

TEST_F(MemHooked, OffsetFollowsRawAddress) {
  alignas(64) static uint8_t arena[256];
  log.mode = HookLog::Chosen;
  for (uint32_t misalign = 0; misalign < 32; ++misalign) {
    log.chosen = arena + misalign;
    void* block = MemAllocAligned(16);
    ASSERT_NE(block, nullptr);
    // Misalign 5 gives 59 and misalign 31 gives 33. The sum is the same each time, so the block
    // lands at arena + 64 in all 32 rounds.
    const uint32_t expected = 64 - misalign;  // an aligned raw block gets 64, never 0
    EXPECT_EQ(static_cast<uint8_t*>(block), arena + misalign + expected) << misalign;
    EXPECT_EQ(OffsetByte(block), expected) << misalign;
    EXPECT_EQ(KindByte(block), 3) << misalign;
    MemFreeAligned(block);
    ASSERT_EQ(log.freed.size(), misalign + 1);
    // The free routine must get the raw pointer back, not the aligned one, which it could not
    // recognise.
    EXPECT_EQ(log.freed.back(), arena + misalign);
  }
  // The full 64 bytes are requested up front, because the raw address, and with it the offset, is
  // not known until the allocator answers.
  EXPECT_EQ(log.allocSizes.front(), 16u + 64u);
}

TEST_F(MemHooked, HookAnswersRefuseOrFallThrough) {
  log.mode = HookLog::Refuse;
  const MemStats before = MemGetStats();
  EXPECT_EQ(MemAllocAligned(10), nullptr);
  EXPECT_EQ(MemGetStats().liveBlocks, before.liveBlocks);

  log.mode = HookLog::FallThrough;
  void* block = MemAllocAligned(10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(KindByte(block), 0);  // served by the private heap
  MemFreeAligned(block);
  // The block came from the private heap although hooks are installed, so its kind byte must keep
  // it away from LogFree.
  EXPECT_TRUE(log.freed.empty());
  // The hook was asked both times, once for the refusal and once before the private heap took
  // over.
  EXPECT_EQ(log.allocSizes.size(), 2u);
}

TEST_F(MemHooked, BlockIsFreedByTheRoutineInForceWhenMade) {
  HookLog other;
  gOtherLog = &other;
  void* block = MemAllocAligned(40);
  ASSERT_NE(block, nullptr);
  void* second;
  {
    // Both blocks come from LogAlloc, but the second is made while OtherFree is the free routine.
    // Once this scope ends, the block must still remember OtherFree.
    const ScopedSeam hooks(MemSetHooksForTest, MemHooks{LogAlloc, OtherFree});
    second = MemAllocAligned(40);
  }
  MemFreeAligned(block);
  ASSERT_EQ(log.freed.size(), 1u);
  EXPECT_EQ(log.freed[0], log.allocated[0]);
  MemFreeAligned(second);
  ASSERT_EQ(other.freed.size(), 1u);
  EXPECT_EQ(other.freed[0], log.allocated[1]);
  // OtherFree just took a note, so the malloc block behind second is still owned here.
  std::free(log.allocated[1]);
  gOtherLog = nullptr;
}

TEST_F(MemHooked, SizesPastThirtyTwoBitsWithHeaderRoomFail) {
  log.mode = HookLog::Refuse;  // never really take 4 GB
  // The largest size that still works out: 0xFFFFFFBF + 64 is exactly 0xFFFFFFFF, so the request
  // does reach the allocator, which refuses it.
  EXPECT_EQ(MemAllocAligned(0xFFFFFFBFu), nullptr);
  ASSERT_EQ(log.allocSizes.size(), 1u);
  EXPECT_EQ(log.allocSizes[0], 0xFFFFFFFFu);
  // With 64 added these wrap to 0, 48 and 62. Passed on, such a request would yield a tiny block
  // for a caller expecting almost 4 GB.
  for (uint32_t size : {0xFFFFFFC0u, 0xFFFFFFF0u, 0xFFFFFFFEu}) {
    EXPECT_EQ(MemAllocAligned(size), nullptr) << size;
  }
  EXPECT_EQ(log.allocSizes.size(), 1u);  // no wrapped size reached the allocator
}

TEST(MemPlan, EmptyPlanGivesRecordRoundedUp) {
  // No fixture does this here, and reservations left over from another test would enlarge the
  // block.
  MemPlanResetForTest();
  void* block = MemPlanAllocate(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Addr(block) % 32, 0u);
  // 100 rounds up to 128, and the rounded tail belongs to the caller as well.
  std::memset(block, 0, 128);
  MemFreeAligned(block);
  EXPECT_EQ(MemPlanAllocate(0), nullptr);  // nothing at all to make
}

TEST_F(MemHooked, TwoReservationsAreStaggered) {
  uint8_t* first = nullptr;
  uint8_t* second = nullptr;
  // A reservation stores the address of the pointer, which is filled in by the later
  // MemPlanAllocate. The pointer variable must therefore outlive the plan.
  MemPlanReserve(&first, 100);
  MemPlanReserve(&second, 100);
  void* block = MemPlanAllocate(40);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(log.allocSizes.size(), 1u);
  // 40 rounds to 64. 100 rounds to 128, or 4 units of 32. The first entry adds (0 - 4 + 1) mod 32
  // = 29 units, giving 1056; the second starts at unit 33 and adds 30, giving 1088. The last 64 is
  // header room.
  EXPECT_EQ(log.allocSizes[0], 64u + 1056u + 1088u + 64u);
  EXPECT_EQ(first, static_cast<uint8_t*>(block) + 64);
  EXPECT_EQ(second, first + 1056);
  MemFreeAligned(block);
}

struct StaggerCase {
  std::vector<uint32_t> sizes;    // reserved in this order into a fresh plan
  // S is the size rounded up to 32 and total is the sum of the entries before it. The padding
  // makes an entry's length in units equal to total/32 + 1, modulo 32, whatever its size.
  std::vector<uint32_t> entries;  // S + ((total/32 - S/32 + 1) mod 32) * 32
};

TEST_F(MemHooked, StaggerTable) {
  // For size 33, S is 2 units and (0 - 2 + 1) mod 32 is 31, hence 64 + 31 * 32. A size of 0 still
  // takes space: the first gets 1 unit, the second 2.
  const StaggerCase cases[] = {
      {{100, 100}, {1056, 1088}},
      {{1}, {32}},
      {{32, 32, 32}, {32, 64, 128}},
      {{33}, {64 + 31 * 32}},
      {{992}, {992 + 2 * 32}},
      {{1024}, {1024 + 32}},
      {{0, 0}, {32, 64}},
  };
  for (const StaggerCase& c : cases) {
    std::vector<uint8_t*> slots(c.sizes.size(), nullptr);
    // The plan keeps the addresses of these elements, so slots must not be resized until the
    // allocation has filled them.
    for (size_t i = 0; i < c.sizes.size(); ++i) MemPlanReserve(&slots[i], c.sizes[i]);
    log.allocSizes.clear();
    // What a caller is told it will get is what the allocation then takes.
    const uint64_t planned = MemPlanBlockBytes(1);
    uint8_t* block = static_cast<uint8_t*>(MemPlanAllocate(1));
    ASSERT_NE(block, nullptr);
    uint32_t total = 0;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      // The record of 1 byte rounds to 32, and the first reserved part follows straight after it.
      EXPECT_EQ(slots[i], block + 32 + total) << c.sizes[0] << " entry " << i;
      total += c.entries[i];
    }
    EXPECT_EQ(log.allocSizes[0], 32 + total + 64) << c.sizes[0];
    EXPECT_EQ(planned, 32u + total) << c.sizes[0];
    EXPECT_EQ(MemPlanBlockBytes(1), 32u) << "the allocation empties the plan";
    MemFreeAligned(block);
  }
}

TEST_F(MemHooked, ListsGrowAtThirtyThreeAndSixtyFiveEntries) {
  std::vector<uint8_t*> slots(65, nullptr);
  // The first 32 reservations fit in static storage, so the allocator is not asked for anything
  // yet.
  for (int i = 0; i < 32; ++i) MemPlanReserve(&slots[i], 16);
  EXPECT_TRUE(log.allocSizes.empty());
  MemPlanReserve(&slots[32], 16);
  ASSERT_EQ(log.allocSizes.size(), 1u);
  // One allocation holds 64 pointers and 64 sizes, plus the usual header room. With 4-byte
  // pointers that makes 64 * 8 + 64 = 576 bytes.
  EXPECT_EQ(log.allocSizes[0], 64 * (sizeof(void*) + sizeof(uint32_t)) + 64);
  EXPECT_TRUE(log.freed.empty());  // the static storage is never freed
  for (int i = 33; i < 64; ++i) MemPlanReserve(&slots[i], 16);
  EXPECT_EQ(log.allocSizes.size(), 1u);
  MemPlanReserve(&slots[64], 16);
  ASSERT_EQ(log.allocSizes.size(), 2u);
  EXPECT_EQ(log.allocSizes[1], 128 * (sizeof(void*) + sizeof(uint32_t)) + 64);
  ASSERT_EQ(log.freed.size(), 1u);
  // The second growth replaces a list that was itself allocated, so that one has to go back to the
  // allocator.
  EXPECT_EQ(log.freed[0], log.allocated[0]);

  uint8_t* block = static_cast<uint8_t*>(MemPlanAllocate(1));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(slots[0], block + 32);
  // Strictly rising addresses show that both copies kept the reservations and their order.
  for (int i = 1; i < 65; ++i) EXPECT_GT(slots[i], slots[i - 1]) << i;
  MemFreeAligned(block);
}

TEST_F(MemHooked, ManyReservationsKeepSlotsAndSizes) {
  constexpr int kCount = 100;
  std::vector<uint8_t*> slots(kCount, nullptr);
  std::vector<uint32_t> sizes(kCount);
  // Sizes run from 1 to 3664, with many different remainders by 32.
  for (int i = 0; i < kCount; ++i) sizes[i] = 1 + 37u * i;
  for (int i = 0; i < kCount; ++i) MemPlanReserve(&slots[i], sizes[i]);
  uint8_t* block = static_cast<uint8_t*>(MemPlanAllocate(200));
  ASSERT_NE(block, nullptr);

  uint64_t total = 0;
  // The record of 200 bytes rounds up to 224.
  uint8_t* expected = block + 224;
  for (int i = 0; i < kCount; ++i) {
    const uint32_t rounded = (sizes[i] + 31) & ~31u;
    // The subtraction may go below zero. Unsigned wrap does no harm, because 2^32 is a multiple of
    // 32 and the remainder stays right.
    const uint32_t entry =
        rounded + ((static_cast<uint32_t>(total / 32) - rounded / 32 + 1) % 32) * 32;
    ASSERT_EQ(slots[i], expected) << i;
    EXPECT_EQ(Addr(slots[i]) % 32, 0u);
    // Each part is filled with its own index. The last bytes are read back after the loop, so a
    // later part overlapping an earlier end would show.
    std::memset(slots[i], i, sizes[i]);
    expected += entry;
    total += entry;
  }
  // The last request is the plan itself; the earlier ones are the two list growths.
  EXPECT_EQ(log.allocSizes.back(), 224 + total + 64);
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(slots[i][sizes[i] - 1], static_cast<uint8_t>(i));
  MemFreeAligned(block);
}

TEST_F(MemHooked, FailedGrowthFailsTheNextAllocateAndEmptiesThePlan) {
  std::vector<uint8_t*> slots(40, nullptr);
  uint8_t sentinel = 0;
  for (int i = 0; i < 32; ++i) MemPlanReserve(&slots[i], 8);
  // The 33rd reservation needs a bigger list and cannot get one. MemPlanReserve reports nothing,
  // so the failure has to be remembered until the allocation.
  log.mode = HookLog::Refuse;
  for (int i = 32; i < 40; ++i) MemPlanReserve(&slots[i], 8);
  // Memory is available again, so the null below can come just from the remembered failure.
  log.mode = HookLog::Malloc;
  // A known address in the slots shows whether the failed allocation wrote to them.
  for (auto& s : slots) s = &sentinel;
  log.allocSizes.clear();
  EXPECT_EQ(MemPlanAllocate(32), nullptr);
  EXPECT_TRUE(log.allocSizes.empty());
  for (auto* s : slots) EXPECT_EQ(s, &sentinel);

  // The plan is empty again and works.
  uint8_t* one = nullptr;
  MemPlanReserve(&one, 8);
  uint8_t* block = static_cast<uint8_t*>(MemPlanAllocate(32));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(one, block + 32);
  // Size 8 rounds to 1 unit, and (0 - 1 + 1) mod 32 adds nothing, so a first entry is 32 bytes. A
  // leftover reservation would make the request larger.
  EXPECT_EQ(log.allocSizes.back(), 32u + 32u + 64u);  // a fresh first entry
  MemFreeAligned(block);
}

struct WrapCase {
  const char* name;
  std::vector<uint32_t> reserves;
  uint32_t record;
};

TEST_F(MemHooked, PlanTotalsPastThirtyTwoBitsFail) {
  // The two halves add up to 2^32. 0xFFFFFFF0 overflows when rounded up to 32. The record
  // 0xFFFFFFE0 is already a multiple of 32 and passes the limit when the 64 header bytes are
  // added.
  const WrapCase cases[] = {
      {"two halves", {0x80000000u, 0x80000000u}, 32},
      {"size all ones", {0xFFFFFFFFu}, 32},
      {"size rounds past 32 bits", {0xFFFFFFF0u}, 0},
      {"record past 32 bits", {64}, 0xFFFFFFF0u},
      {"record plus header room", {}, 0xFFFFFFE0u},
  };
  log.mode = HookLog::Refuse;  // nothing real is ever taken
  for (const WrapCase& c : cases) {
    log.allocSizes.clear();
    uint8_t* slot = nullptr;
    for (uint32_t size : c.reserves) MemPlanReserve(&slot, size);
    EXPECT_EQ(MemPlanAllocate(c.record), nullptr) << c.name;
    EXPECT_EQ(slot, nullptr) << c.name;
    // A wrapped total would appear as a very small request: 0xFFFFFFE0 + 64 wraps to 32, below the
    // header room alone.
    for (uint32_t size : log.allocSizes) EXPECT_GE(size, 64u) << c.name;
  }
  // A legal plan right after the failures is whole again.
  log.mode = HookLog::Malloc;
  log.allocSizes.clear();
  uint8_t* slot = nullptr;
  MemPlanReserve(&slot, 100);
  void* block = MemPlanAllocate(32);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(log.allocSizes[0], 32u + 1056u + 64u);
  MemFreeAligned(block);
}

}  // namespace
