#include "base/vexo_memory.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "base/vexo_memory_test_seams.h"
#include "platform/zel_platform.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_ASAN 1
#endif
#endif
#if defined(ZEL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint64_t kHeaderRoom = 64;
constexpr uint64_t kAlign = 32;
constexpr uint8_t kKindHeap = 0;
constexpr uint8_t kKindHook = 3;

// Under AddressSanitizer the bytes between the end of a block and the end
// of its raw allocation (0 to 31 of them, by where the raw block fell) are
// made unreadable, so every block ends exactly where its size does and an
// over-run of a few bytes is reported like one past any other allocation.
// The size is kept in front of the block (in room no other field uses) for
// the free, which makes the bytes readable again before the raw block goes
// back to whoever gave it.
constexpr int kSizeAt = 6;
void HideSlack(uint8_t* block, uint32_t size, uint32_t slack) {
#if defined(ZEL_ASAN)
  std::memcpy(block - kSizeAt, &size, sizeof size);
  if (slack) ASAN_POISON_MEMORY_REGION(block + size, slack);
#else
  (void)block;
  (void)size;
  (void)slack;
#endif
}
void ShowSlack(uint8_t* block) {
#if defined(ZEL_ASAN)
  uint32_t size;
  std::memcpy(&size, block - kSizeAt, sizeof size);
  const uint32_t slack = block[-1] < 64 ? 64 - block[-1] : 0;
  if (slack) ASAN_UNPOISON_MEMORY_REGION(block + size, slack);
#else
  (void)block;
#endif
}

// Where a kind 3 block keeps its free routine: far enough in front of the
// block that a full pointer never reaches the offset and kind bytes.
constexpr int kFreeRoutineAt = 16;
constexpr uint64_t kMaxU32 = 0xFFFFFFFFu;

constexpr uint64_t RoundUp32(uint64_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

std::atomic<MemAllocRoutine> gAllocHook{nullptr};
std::atomic<MemFreeRoutine> gFreeHook{nullptr};

std::atomic<PlatHeap*> gHeap{nullptr};
std::mutex gHeapCreateLock;

std::atomic<uint64_t> gLiveBlocks{0};
std::atomic<uint64_t> gAllocations{0};

PlatHeap* PrivateHeap() {
  PlatHeap* heap = gHeap.load(std::memory_order_acquire);
  if (heap) return heap;
  std::lock_guard<std::mutex> lock(gHeapCreateLock);
  heap = gHeap.load(std::memory_order_relaxed);
  if (!heap) {
    heap = PlatHeapCreate(256);
    gHeap.store(heap, std::memory_order_release);
  }
  return heap;
}

// The plan starts with room for 32 entries here; this storage is never freed.
constexpr uint32_t kStaticEntries = 32;
void* gStaticSlots[kStaticEntries];
uint32_t gStaticSizes[kStaticEntries];

struct Plan {
  uint64_t total;  // never above 32 bits: a reservation that would pass it fails the plan
  uint32_t count;
  uint32_t capacity;
  void** slots;
  uint32_t* sizes;
  bool failed;  // a reservation was lost: the next MemPlanAllocate fails
};
Plan gPlan = {0, 0, kStaticEntries, gStaticSlots, gStaticSizes, false};

bool GrowPlan() {
  const uint64_t capacity = uint64_t{gPlan.capacity} * 2;
  const uint64_t bytes = capacity * (sizeof(void*) + sizeof(uint32_t));
  if (bytes > kMaxU32) return false;
  auto* block = static_cast<uint8_t*>(MemAllocAligned(static_cast<uint32_t>(bytes)));
  if (!block) return false;
  auto* slots = reinterpret_cast<void**>(block);
  auto* sizes = reinterpret_cast<uint32_t*>(block + capacity * sizeof(void*));
  std::memcpy(slots, gPlan.slots, gPlan.count * sizeof(void*));
  std::memcpy(sizes, gPlan.sizes, gPlan.count * sizeof(uint32_t));
  if (gPlan.slots != gStaticSlots) MemFreeAligned(gPlan.slots);
  gPlan.slots = slots;
  gPlan.sizes = sizes;
  gPlan.capacity = static_cast<uint32_t>(capacity);
  return true;
}

}  // namespace

void* MemAllocAligned(uint32_t size) {
  if (size == 0 || size == 0xFFFFFFFFu) return nullptr;
  const uint64_t rawBytes = uint64_t{size} + kHeaderRoom;
  if (rawBytes > kMaxU32) return nullptr;

  uint8_t* raw = nullptr;
  uint8_t kind = kKindHeap;
  MemFreeRoutine freeRoutine = nullptr;
  if (MemAllocRoutine hook = gAllocHook.load(std::memory_order_acquire)) {
    freeRoutine = gFreeHook.load(std::memory_order_acquire);
    void* got = hook(static_cast<uint32_t>(rawBytes));
    if (reinterpret_cast<uintptr_t>(got) == ~uintptr_t{0}) return nullptr;
    if (got) {
      raw = static_cast<uint8_t*>(got);
      kind = kKindHook;
    }
  }
  if (!raw) {
    PlatHeap* heap = PrivateHeap();
    if (!heap) return nullptr;
    raw = static_cast<uint8_t*>(PlatHeapAlloc(heap, static_cast<size_t>(rawBytes)));
    if (!raw) return nullptr;
  }

  // 33..64: a raw address already on a boundary still gets room in front.
  const uint32_t offset =
      static_cast<uint32_t>(kHeaderRoom - reinterpret_cast<uintptr_t>(raw) % kAlign);
  uint8_t* block = raw + offset;
  block[-1] = static_cast<uint8_t>(offset);
  block[-2] = kind;
  if (kind == kKindHook) std::memcpy(block - kFreeRoutineAt, &freeRoutine, sizeof freeRoutine);
  HideSlack(block, size, uint32_t(kHeaderRoom) - offset);
  gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void MemFreeAligned(void* pointer) {
  if (!pointer) return;
  auto* block = static_cast<uint8_t*>(pointer);
  uint8_t* raw = block - block[-1];
  ShowSlack(block);
  if (block[-2] == kKindHook) {
    MemFreeRoutine freeRoutine;
    std::memcpy(&freeRoutine, block - kFreeRoutineAt, sizeof freeRoutine);
    freeRoutine(raw);
  } else {
    PlatHeapFree(PrivateHeap(), raw);
  }
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void MemPlanReserve(void* slot, uint32_t size) {
  if (gPlan.failed) return;
  if (gPlan.count == gPlan.capacity && !GrowPlan()) {
    gPlan.failed = true;
    return;
  }
  const uint64_t rounded = RoundUp32(size);
  // Stagger successive sub-blocks by 0..31 units of 32 bytes so that equal
  // buffers do not all start on the same cache set. Only the low bits of
  // the unit counts matter, so 32-bit arithmetic gives the same step.
  const uint32_t totalUnits = static_cast<uint32_t>(gPlan.total / 32);
  const uint32_t sizeUnits = static_cast<uint32_t>(rounded / 32);
  const uint64_t entry = rounded + uint64_t{(totalUnits - sizeUnits + 1) % 32} * 32;
  if (gPlan.total + entry > kMaxU32) {
    gPlan.failed = true;
    return;
  }
  gPlan.total += entry;
  gPlan.slots[gPlan.count] = slot;
  gPlan.sizes[gPlan.count] = static_cast<uint32_t>(entry);
  gPlan.count += 1;
}

uint64_t MemPlanBlockBytes(uint32_t recordSize) { return RoundUp32(recordSize) + gPlan.total; }

void* MemPlanAllocate(uint32_t recordSize) {
  const uint64_t record = RoundUp32(recordSize);
  const uint64_t bytes = MemPlanBlockBytes(recordSize);
  uint8_t* block = nullptr;
  if (!gPlan.failed && bytes <= kMaxU32)
    block = static_cast<uint8_t*>(MemAllocAligned(static_cast<uint32_t>(bytes)));
  if (block) {
    uint8_t* p = block + record;
    for (uint32_t i = 0; i < gPlan.count; ++i) {
      std::memcpy(gPlan.slots[i], &p, sizeof p);
      p += gPlan.sizes[i];
    }
  }
  gPlan.total = 0;
  gPlan.count = 0;
  gPlan.failed = false;
  return block;
}

MemHooks MemSetHooksForTest(MemHooks hooks) {
  const MemHooks old{gAllocHook.load(std::memory_order_acquire), gFreeHook.load(std::memory_order_acquire)};
  gFreeHook.store(hooks.free, std::memory_order_release);
  gAllocHook.store(hooks.alloc, std::memory_order_release);
  return old;
}

MemStats MemGetStats() {
  return MemStats{gLiveBlocks.load(std::memory_order_relaxed),
                  gAllocations.load(std::memory_order_relaxed)};
}

void MemPlanResetForTest() {
  if (gPlan.slots != gStaticSlots) MemFreeAligned(gPlan.slots);
  gPlan = Plan{0, 0, kStaticEntries, gStaticSlots, gStaticSizes, false};
}
