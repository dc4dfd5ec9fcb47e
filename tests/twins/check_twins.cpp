// check_twins [--bench] [--seed=N] [--family=NAME]: runs the check of every
// registered routine family at every level the processor offers, and the
// dispatch checks common to all families. Prints one line per family and
// level, every mismatch, and closes with "N passed, N failed".
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "tests/twins/twin_check.h"

namespace twins {

uint16_t X87TagWord() {
#if defined(__i386__) || defined(__x86_64__)
  struct {
    // Each 16-bit field pair fills one 32-bit slot: three slots make 12 bytes, rest adds 16, and
    // the 28 together are what fnstenv stores. A smaller struct would let it write past env.
    uint16_t control, unused0, status, unused1, tag, unused2;
    uint32_t rest[4];
  } env;
  __asm__ volatile("fnstenv %0\n\tfldenv %0" : "+m"(env) : : "memory");
  return env.tag;
#else
  // Without x87 registers the answer is that of an empty register stack, so AfterCall finds
  // nothing to report here.
  return 0xFFFF;
#endif
}

void ClearMmxState() {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("emms" : : : "memory");
#endif
}

TwinChecker::TwinChecker(uint32_t seed, bool bench, uint32_t detected)
    : rng_(seed), bench_(bench), detected_(detected) {}

// Counts every mismatch but prints only the first eight of this checker. main makes one checker
// per family, so the limit spans all levels of a family, while the totals still include the silent
// failures.
bool TwinChecker::Fail(const char* routine, const char* format, ...) {
  ++failures_;
  // A broken routine fails on nearly every input: show the first few.
  if (++reportedFailures_ > 8) return false;
  std::printf("FAIL %s [%s] %s: ", family_, level_, routine);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  return false;
}

bool TwinChecker::CheckGuards(const char* routine, const GuardedBuffer& buffer) {
  ptrdiff_t at = 0;
  if (buffer.GuardsIntact(&at)) return true;
  return Fail(routine, "wrote outside its buffer of %zu bytes (first damaged guard byte at offset %td)",
              buffer.size(), at);
}

// Call runs this right after the routine, before the check compares any output, so the tag word is
// still the one the routine left behind.
void TwinChecker::AfterCall(const char* routine) {
  ++calls_;
  const uint16_t tag = X87TagWord();
  if (tag == 0xFFFF) return;
  Fail(routine, "x87 tag word 0x%04X after the call: MMX registers left in use (no EMMS)", unsigned(tag));
  ClearMmxState();
}

// The first time stored for a family and routine is the base of later ratios, so a check has to
// time the plain level first, as the order of Levels provides. A base of 200 ns and a twin at 50
// ns print 4.00x.
void TwinChecker::ReportTime(const char* routine, double ns) {
  const std::string key = std::string(family_) + "/" + routine;
  double plain = 0;
  for (const auto& [name, t] : plainTimes_)
    if (name == key) plain = t;
  if (std::strcmp(level_, "plain") == 0 || plain == 0) {
    plainTimes_.emplace_back(key, ns);
    std::printf("  bench %-18s %-26s %-6s %10.1f ns\n", family_, routine, level_, ns);
  } else {
    std::printf("  bench %-18s %-26s %-6s %10.1f ns  %5.2fx plain\n", family_, routine, level_, ns, plain / ns);
  }
}

namespace {
// Null before any constructor runs, so registrations in other source files can link themselves in,
// whatever order their constructors run in.
TwinCheckRegistration* gFirstCheck = nullptr;
}

TwinCheckRegistration::TwinCheckRegistration(const TwinFamilyBase& f, TwinCheckFn c)
    : family(&f), check(c), next(gFirstCheck) {
  gFirstCheck = this;
}

}  // namespace twins

namespace {

using twins::TwinChecker;

// The dispatch itself: for every feature word made of the detected bits,
// the one init call leaves every family at the level that word selects.
int CheckDispatch(uint32_t detected) {
  int failed = 0;
  // Walks the subsets of the detected low four bits: with 0xB detected, 8 of the 16 words pass the
  // test below (0 to 3 and 8 to 0xB), the same count that main prints as 1 << 3.
  for (uint32_t bits = 0; bits <= 0xF; ++bits) {
    if ((bits & detected) != bits) continue;
    const uint32_t word = bits | kCpuProbed;
    InitPlatformTwins(word);
    if (PlatformFeaturesEnabled.load() != word) ++failed;
    for (const TwinFamilyBase* f = TwinFamilyBase::First(); f; f = f->Next()) {
      if (f->ActiveLevel() == f->SelectLevel(word)) continue;
      std::printf("FAIL %s: feature word 0x%08X left level %d in the table, not %d\n", f->Name(), unsigned(word),
                  f->ActiveLevel(), f->SelectLevel(word));
      ++failed;
    }
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  bool bench = false;
  uint32_t seed = 1;
  const char* only = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bench") == 0) {
      bench = true;
    } else if (std::strncmp(argv[i], "--seed=", 7) == 0) {
      seed = uint32_t(std::strtoul(argv[i] + 7, nullptr, 0));
    } else if (std::strncmp(argv[i], "--family=", 9) == 0) {
      only = argv[i] + 9;
    } else {
      std::fprintf(stderr, "usage: check_twins [--bench] [--seed=N] [--family=NAME]\n");
      return 2;
    }
  }

  // CheckDispatch leaves the tables at the last word it tried, so this word is kept to set them
  // back at the end.
  const uint32_t saved = ProbePlatformFeatures();
  const uint32_t detected = PlatformFeaturesDetected.load() & ~kCpuProbed;
  std::printf("processor features 0x%X (mmx %d, 3dnow %d, sse %d, sse2 %d), seed %u\n", unsigned(detected),
              (detected & kCpuMMX) != 0, (detected & kCpu3DNow) != 0, (detected & kCpuSSE) != 0,
              (detected & kCpuSSE2) != 0, unsigned(seed));

  int passed = 0, failed = 0;
  const int dispatchFailures = CheckDispatch(detected);
  (dispatchFailures ? failed : passed) += 1;
  std::printf("%s dispatch: %d feature words through the init call\n", dispatchFailures ? "FAIL" : "ok  ",
              1 << __builtin_popcount(detected & 0xF));

  for (const TwinFamilyBase* f = TwinFamilyBase::First(); f; f = f->Next()) {
    if (only && std::strcmp(only, f->Name()) != 0) continue;
    const twins::TwinCheckRegistration* reg = nullptr;
    // Registrations are matched by the family's address, so their order in the list does not
    // matter. A family without one counts as failed, which keeps a new family from going unchecked
    // unnoticed.
    for (const twins::TwinCheckRegistration* r = twins::gFirstCheck; r; r = r->next)
      if (r->family == f) reg = r;
    if (!reg) {
      std::printf("FAIL %s: no check is registered for this family\n", f->Name());
      ++failed;
      continue;
    }
    // Each family gets a new generator from the same seed, so --family=NAME repeats the inputs
    // that family has in a full run.
    TwinChecker checker(seed, bench, detected | kCpuProbed);
    reg->check(checker);
    std::string levels;
    for (int i = 0; i < f->LevelCount(); ++i) {
      if (!f->LevelBuilt(i)) continue;
      // All needed bits must be there: needs of 0x3 with only 0x1 detected leave 0x1, so the level
      // is listed as not offered.
      const bool offered = (f->LevelNeeds(i) & detected) == f->LevelNeeds(i);
      levels += std::string(levels.empty() ? "" : ", ") + f->LevelName(i) + (offered ? "" : " (not offered)");
    }
    std::printf("%s %s: %s; %ld checked calls, %d mismatches\n", checker.Failures() ? "FAIL" : "ok  ", f->Name(),
                levels.c_str(), checker.Calls(), checker.Failures());
    (checker.Failures() ? failed : passed) += 1;
  }
  InitPlatformTwins(saved);
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
