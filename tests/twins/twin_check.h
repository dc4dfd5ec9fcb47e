// The check-twins harness: for every routine family (base/
// processor_twins.h) and every level of it that the processor offers, a
// family's check runs the level's routines and a reference on the same
// random inputs and compares the outputs, in buffers with guard bytes on
// both sides. Every checked call is followed by a look at the x87 tag
// word: a routine that used MMX registers must leave them empty (EMMS).
// With --bench the checks also time each routine at each level.
//
// A family plugs in with one registration in its check file:
//   ZEL_TWIN_CHECK(IdctTwins, CheckIdct);
// where CheckIdct(TwinChecker&) walks c.Levels(IdctTwins).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/processor_twins.h"
#include "tests/support/guarded_buffer.h"

// MinGW checks printf formats against its own printf where it uses one.
#if defined(__MINGW32__)
#define ZEL_TWIN_PRINTF __MINGW_PRINTF_FORMAT
#else
#define ZEL_TWIN_PRINTF printf
#endif

namespace twins {

// The x87 tag word (0xFFFF: every register empty), read with fnstenv; the
// environment is loaded back, since fnstenv masks the exceptions.
uint16_t X87TagWord();
// Leaves the MMX state (EMMS) so that one faulty routine is not blamed on
// the next one.
void ClearMmxState();

using GuardedBuffer = ::GuardedBuffer;

// One level of a family as a check sees it.
template <class Routines>
struct CheckedLevel {
  int index;
  const char* name;
  uint32_t needs;
  const Routines* routines;
};

class TwinChecker {
 public:
  TwinChecker(uint32_t seed, bool bench, uint32_t detected);

  std::mt19937& Rng() { return rng_; }
  uint32_t Random(uint32_t below) { return below ? uint32_t(rng_() % below) : 0; }
  bool Benchmarking() const { return bench_; }
  // The feature word that makes a level active: its bits and the probe mark.
  uint32_t WordFor(uint32_t needs) const { return (detected_ & needs) | kCpuProbed; }

  // The levels of the family that this build holds and the processor
  // offers, the plain level first.
  template <class Routines>
  std::vector<CheckedLevel<Routines>> Levels(const TwinFamily<Routines>& family) const {
    std::vector<CheckedLevel<Routines>> out;
    for (int i = 0; i < family.LevelCount(); ++i) {
      if (!family.Level(i) || (family.LevelNeeds(i) & detected_) != family.LevelNeeds(i)) continue;
      out.push_back({i, family.LevelName(i), family.LevelNeeds(i), family.Level(i)});
    }
    return out;
  }

  // Names the family and level that the following failures belong to.
  void Enter(const char* family, const char* level) {
    family_ = family;
    level_ = level;
  }
  const char* LevelName() const { return level_; }

  // Runs one checked call of the routine and checks the x87 tag word after it.
  template <class F>
  auto Call(const char* routine, F&& call) -> decltype(call()) {
    if (X87TagWord() != 0xFFFF) ClearMmxState();
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      AfterCall(routine);
    } else {
      auto result = call();
      AfterCall(routine);
      return result;
    }
  }

  // Reports a mismatch; returns false so that checks can stop a loop.
  bool Fail(const char* routine, const char* format, ...) __attribute__((format(ZEL_TWIN_PRINTF, 3, 4)));
  // The guards of a buffer the routine wrote into.
  bool CheckGuards(const char* routine, const GuardedBuffer& buffer);
  // Number of failures reported so far, and of checked calls.
  int Failures() const { return failures_; }
  long Calls() const { return calls_; }

  // --bench: times the call (run until about 20 ms have passed) and prints
  // the time per call and, for a twin, its ratio to the plain level's.
  template <class F>
  void Bench(const char* routine, F&& call) {
    if (!bench_) return;
    using Clock = std::chrono::steady_clock;
    long reps = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
      for (int i = 0; i < 64; ++i) call();
      reps += 64;
      now = Clock::now();
    } while (now - start < std::chrono::milliseconds(20));
    ReportTime(routine, std::chrono::duration<double, std::nano>(now - start).count() / double(reps));
  }

 private:
  void AfterCall(const char* routine);
  void ReportTime(const char* routine, double nanoseconds);

  std::mt19937 rng_;
  bool bench_;
  uint32_t detected_;
  const char* family_ = "";
  const char* level_ = "";
  int failures_ = 0;
  int reportedFailures_ = 0;
  long calls_ = 0;
  std::vector<std::pair<std::string, double>> plainTimes_;
};

using TwinCheckFn = void (*)(TwinChecker& checker);

// Links a family's check into the harness.
struct TwinCheckRegistration {
  TwinCheckRegistration(const TwinFamilyBase& family, TwinCheckFn check);
  const TwinFamilyBase* family;
  TwinCheckFn check;
  TwinCheckRegistration* next;
};

#define ZEL_TWIN_CHECK(family, check) \
  static ::twins::TwinCheckRegistration zelTwinCheck_##check((family), (check))

}  // namespace twins
