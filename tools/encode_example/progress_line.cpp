/*
 * Reports progress on stderr, with speeds averaged from construction rather than from the previous
 * report.
 */
#include "tools/encode_example/progress_line.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define ZEL_ISATTY _isatty
#else
#include <unistd.h>
#define ZEL_ISATTY isatty
#endif

ProgressLine::ProgressLine(uint32_t frames)
    : start_(Clock::now()), last_(start_), frames_(frames), terminal_(ZEL_ISATTY(2) != 0) {}

void ProgressLine::Frame(uint32_t done) {
  const auto now = Clock::now();
  // Besides limiting the output, this keeps seconds at one or more for the division below.
  if (now - last_ < std::chrono::seconds(1)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = done / seconds;
  // With 30 of 90 frames done in 2 s, rate is 15 and 4 s are left; done must not exceed frames_,
  // or the unsigned difference wraps.
  const double left = rate > 0 ? (frames_ - done) / rate : 0;
  std::fprintf(stderr, "%sframe %u of %u, %.1f frames/s, %.0f s left%s", terminal_ ? "\r" : "", done, frames_, rate,
               left, terminal_ ? "   " : "\n");
  shown_ = true;
}

void ProgressLine::Done(const std::string& note) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  std::fprintf(stderr, "%s%u frames in %.1f s, %.1f frames/s%s%s\n", terminal_ && shown_ ? "\r" : "", frames_, seconds,
               seconds > 0 ? frames_ / seconds : 0.0, note.empty() ? "" : "; ", note.c_str());
}
