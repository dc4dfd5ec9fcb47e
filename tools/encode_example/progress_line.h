// The progress line of a compression: frame, frames per second and time
// left, about once a second on stderr; rewritten in place on a terminal,
// one line each otherwise (logs).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class ProgressLine {
 public:
  explicit ProgressLine(uint32_t frames);
  // done: frames finished so far.
  void Frame(uint32_t done);
  // The last report; note (when not empty) follows the figures.
  void Done(const std::string& note = "");

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_, last_;
  uint32_t frames_;
  bool terminal_;
  bool shown_ = false;
};
