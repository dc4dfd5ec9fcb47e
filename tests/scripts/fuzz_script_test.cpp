// scripts/fuzz.sh, the fuzzing step of CI, run on stand-in fuzzers: a
// sanitizer report fails the run and is shown, also when the fuzzer went
// on after it and ended well; clean fuzzers pass; ZEL_JOBS fuzzers run side
// by side and their lines still come in the order of their names; without
// a time limit each fuzzer gets its share of the run's time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct ScriptRun {
  int status;
  std::string output;
};

class FuzzScript : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    GTEST_SKIP() << "a bash script";
#endif
    bin_ = scratch_.Path("bin");
    fs::create_directories(bin_);
  }
  // A stand-in fuzzer: prints its text and ends with the code.
  void Fuzzer(const std::string& name, const std::string& text, int code) {
    FuzzerScript(name, "cat <<'TEXT'\n" + text + "\nTEXT\nexit " + std::to_string(code));
  }
  // A stand-in fuzzer that runs the shell commands given.
  void FuzzerScript(const std::string& name, const std::string& body) {
    const std::string path = bin_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  ScriptRun RunScript(const std::string& jobs = "2", const std::string& arguments = "10 5",
                      const std::string& environment = "") {
    const std::string command = environment + " ZEL_JOBS='" + jobs + "' ZEL_FUZZ_BIN='" + bin_ + "' ZEL_FUZZ_WORK='" +
                                scratch_.Path("work") + "' bash '" + ZEL_SOURCE_DIR + "/scripts/fuzz.sh' " +
                                arguments + " 2>&1";
    ScriptRun run{-1, ""};
#if !defined(_WIN32)
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, got);
    run.status = pclose(pipe);
#endif
    return run;
  }
  ScratchFolder scratch_;
  std::string bin_;
};

TEST_F(FuzzScript, CleanFuzzersPass) {
  Fuzzer("fuzz_a", "Done 10 runs in 0 second(s)", 0);
  Fuzzer("fuzz_b", "Done 10 runs in 0 second(s)", 0);
  const ScriptRun run = RunScript();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("fuzz: 2 fuzzers ran clean"), std::string::npos) << run.output;
  // One line per fuzzer with the runs it did.
  EXPECT_NE(run.output.find("fuzz: fuzz_a ok, 10 runs in "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("fuzz: fuzz_b ok, 10 runs in "), std::string::npos) << run.output;
}

// fuzz_a ends only once fuzz_b has ended, so it passes only when both run
// at once, and it ends last while its line still comes first.
TEST_F(FuzzScript, FuzzersRunSideBySideAndReportInNameOrder) {
  const std::string marker = scratch_.Path("fuzz_b.ended");
  FuzzerScript("fuzz_a", "for i in $(seq 200); do\n"
                         "  if [ -e '" + marker + "' ]; then echo 'Done 7 runs in 1 second(s)'; exit 0; fi\n"
                         "  sleep 0.05\n"
                         "done\n"
                         "echo 'fuzz_b never ran beside fuzz_a'; exit 1");
  FuzzerScript("fuzz_b", "echo 'Done 9 runs in 0 second(s)'; touch '" + marker + "'");
  const ScriptRun run = RunScript("2");
  EXPECT_EQ(run.status, 0) << run.output;
  const size_t a = run.output.find("fuzz: fuzz_a ok, 7 runs in ");
  const size_t b = run.output.find("fuzz: fuzz_b ok, 9 runs in ");
  ASSERT_NE(a, std::string::npos) << run.output;
  ASSERT_NE(b, std::string::npos) << run.output;
  EXPECT_LT(a, b) << run.output;
}

// Each stand-in fuzzer prints the time limit it was given.
TEST_F(FuzzScript, WithoutALimitEachFuzzerGetsItsShareOfTheBudget) {
  struct Case {
    const char* budget;
    const char* jobs;
    int fuzzers;
    const char* limit;
  };
  const Case cases[] = {
      {"60", "2", 6, "20"},     // 60 s over 6 fuzzers two at a time
      {"90", "3", 3, "90"},
      {"10", "1", 2, "15"},     // never below 15 s
      {"1000", "8", 2, "180"},  // nor above 180 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.budget) + " s, " + c.jobs + " at a time, " + std::to_string(c.fuzzers) + " fuzzers");
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    for (int i = 0; i < c.fuzzers; ++i)
      FuzzerScript("fuzz_" + std::to_string(100 + i),
                   "for a in \"$@\"; do case $a in -max_total_time=*) echo \"limit ${a#*=}\";; esac; done\n"
                   "echo 'Done 10 runs in 0 second(s)'");
    const ScriptRun run = RunScript(c.jobs, "10", std::string("ZEL_FUZZ_BUDGET='") + c.budget + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(std::string("10 runs or ") + c.limit + " s each"), std::string::npos) << run.output;
    std::ifstream log(scratch_.Path("work") + "/fuzz_100.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(std::string("limit ") + c.limit), std::string::npos) << text;
  }
  // A budget that is no number is refused before any fuzzer runs.
  const ScriptRun run = RunScript("2", "10", "ZEL_FUZZ_BUDGET='soon'");
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("ZEL_FUZZ_BUDGET must be a whole number"), std::string::npos) << run.output;
}

TEST_F(FuzzScript, AFailingFuzzerLetsTheOthersFinish) {
  Fuzzer("fuzz_a", "==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1\n#12\tpulse", 1);
  Fuzzer("fuzz_b", "Done 10 runs in 0 second(s)", 0);
  const ScriptRun run = RunScript("1");
  EXPECT_NE(run.status, 0) << run.output;
  // The runs done before the crash come from its last progress line.
  EXPECT_NE(run.output.find("fuzz: fuzz_a FAILED after 12 runs in "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("fuzz: fuzz_b ok, 10 runs in "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("fuzz: 1 of 2 fuzzers FAILED: fuzz_a"), std::string::npos) << run.output;
}

TEST_F(FuzzScript, AWrongJobCountIsRefused) {
  Fuzzer("fuzz_a", "Done 10 runs in 0 second(s)", 0);
  for (const char* jobs : {"0", "two", "-1"}) {
    SCOPED_TRACE(jobs);
    const ScriptRun run = RunScript(jobs);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("ZEL_JOBS must be a whole number"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("fuzz: fuzz_a"), std::string::npos) << run.output;
  }
}

TEST_F(FuzzScript, AnySanitizerReportFailsTheRunAndIsShown) {
  struct Case {
    const char* what;
    std::string text;
    int code;
  };
  // Enough lines after a report that the log's end no longer holds it.
  std::string filler;
  for (int i = 0; i < 100; ++i) filler += "    #" + std::to_string(i) + " in some frame\n";
  const Case cases[] = {
      {"a report the fuzzer went on after",
       "list_file.cpp:42:7: runtime error: signed integer overflow: 2147483647 + 1 cannot be represented\n"
       "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior list_file.cpp:42:7\n" +
           std::string(50, '\n') + "Done 10 runs in 0 second(s)",
       0},
      {"an address report", "==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1\n" + filler, 1},
      {"a leak", "==1==ERROR: LeakSanitizer: detected memory leaks\n" + filler, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    Fuzzer("fuzz_x", c.text, c.code);
    const ScriptRun run = RunScript();
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("fuzz: fuzz_x FAILED"), std::string::npos) << run.output;
    // The report's first line is in the failure output.
    const std::string first = c.text.substr(0, c.text.find('\n'));
    EXPECT_NE(run.output.find(first), std::string::npos) << run.output;
  }
}

}  // namespace
