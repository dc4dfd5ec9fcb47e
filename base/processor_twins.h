// Processor twins: every routine family that has faster forms for some
// processor extensions (MMX, SSE2, ...) keeps one table of the routines in
// use. The plain form comes first; each twin names the feature bits it
// needs. InitPlatformTwins fills every family's table from the enabled
// feature word: the probe calls it once, and every change of the word
// (VexoControlPlatformFeatures, tests, fuzzers) goes through it again.
//
// A family is one definition in its own module, the plain level first:
//   const TwinFamily<IdctRoutines> IdctTwins("inverse DCT", {
//       {"plain", 0, &kIdctPlainRoutines},
//   #ifdef ZEL_HAVE_IDCT_SSE2
//       {"sse2", kCpuSSE2, &kIdctSse2Routines},
//   #endif
//   });
// its users call IdctTwins.Active()->write(...), and the check-twins
// harness (tests/twins) finds it through the registry below; a family
// without a registered check fails the harness.
//
// Every form carries its level as a suffix (...Plain, ...Mmx, ...Sse2).
// Each level beyond the plain one has its own files, <family>_<isa>.h and
// .cpp; the header alone says whether the build has the level: where it
// does, it defines ZEL_HAVE_<FAMILY>_<ISA> and declares
// k<Family><Isa>Routines, and the family's list holds that level under
// #ifdef of the macro, so a level the build lacks is not listed at all.
//
// A family may also hold back feature bits of its own accord (Withhold:
// the Plenker decoder's PlenkUseMMX), whatever the feature word says; the
// table keeps that too, so a feature change does not undo it.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "base/cpu_features.h"

// Stores the enabled feature word and refills every family's table from
// it. Returns the word.
uint32_t InitPlatformTwins(uint32_t enabledFeatures);

// The type-independent face of a family, for the registry and the harness.
class TwinFamilyBase {
 public:
  static constexpr int kMaxLevels = 4;

  const char* Name() const { return name_; }
  int LevelCount() const { return levelCount_; }
  const char* LevelName(int level) const { return levelNames_[level]; }
  uint32_t LevelNeeds(int level) const { return levelNeeds_[level]; }
  // The build holds this level's routines.
  virtual bool LevelBuilt(int level) const = 0;
  // The level the table holds now.
  virtual int ActiveLevel() const = 0;
  // The level a feature word selects: the last built level whose bits the
  // word has, less the withheld bits, once the probe has run; the plain
  // level otherwise.
  int SelectLevel(uint32_t enabledFeatures) const;
  // Leaves the kCpu* bits `features` unused by this family from now on (0:
  // none) and refills its table from the enabled word.
  void Withhold(uint32_t features) const;
  uint32_t Withheld() const { return withheld_.load(std::memory_order_acquire); }

  // Every family of this program, in no particular order.
  static TwinFamilyBase* First();
  TwinFamilyBase* Next() const { return next_; }

  TwinFamilyBase(const TwinFamilyBase&) = delete;
  TwinFamilyBase& operator=(const TwinFamilyBase&) = delete;

 protected:
  explicit TwinFamilyBase(const char* name);
  ~TwinFamilyBase() = default;
  void AddLevel(const char* name, uint32_t needs);
  virtual void Fill(uint32_t enabledFeatures) const = 0;

 private:
  friend uint32_t InitPlatformTwins(uint32_t);
  const char* name_;
  int levelCount_ = 0;
  const char* levelNames_[kMaxLevels] = {};
  uint32_t levelNeeds_[kMaxLevels] = {};
  mutable std::atomic<uint32_t> withheld_{0};
  TwinFamilyBase* next_ = nullptr;
};

template <class Routines>
struct TwinLevel {
  const char* name;
  uint32_t needs;            // kCpu* bits; 0 for the plain level
  const Routines* routines;  // null where the build has no such form
};

template <class Routines>
class TwinFamily final : public TwinFamilyBase {
 public:
  // levels: the plain level first (it must be built), then the twins from
  // the least to the most demanding.
  TwinFamily(const char* name, std::initializer_list<TwinLevel<Routines>> levels) : TwinFamilyBase(name) {
    for (const TwinLevel<Routines>& l : levels) {
      if (LevelCount() == kMaxLevels) break;
      routines_[LevelCount()] = l.routines;
      AddLevel(l.name, l.needs);
    }
    Fill(PlatformFeaturesEnabled.load(std::memory_order_acquire));
  }

  // The routines in use; never null.
  const Routines* Active() const { return active_.load(std::memory_order_acquire); }
  const Routines* Plain() const { return routines_[0]; }
  // Null where the build lacks the level.
  const Routines* Level(int level) const { return level >= 0 && level < LevelCount() ? routines_[level] : nullptr; }
  const Routines* Select(uint32_t enabledFeatures) const { return routines_[SelectLevel(enabledFeatures)]; }

  bool LevelBuilt(int level) const override { return Level(level) != nullptr; }
  int ActiveLevel() const override {
    const Routines* a = Active();
    for (int i = LevelCount() - 1; i > 0; --i)
      if (routines_[i] == a) return i;
    return 0;
  }

 private:
  void Fill(uint32_t enabledFeatures) const override {
    active_.store(Select(enabledFeatures), std::memory_order_release);
  }
  const Routines* routines_[kMaxLevels] = {};
  // Readers on any thread load the table while a feature change stores it.
  mutable std::atomic<const Routines*> active_{nullptr};
};
