// Ctrl-C and TERM (on Windows the console's control events) while the
// encoder writes its temporary file: the file goes, an older target stays
// as it was, and the program ends as the signal ends a program. Outside a
// guard the system's own handling applies.
#pragma once

#include <string>

class StopGuard {
 public:
  // Watches for the signals from here on; temporary is the file the
  // encoder writes, target the name it becomes.
  StopGuard(const std::string& temporary, const std::string& target);
  // Puts the handling back as it was.
  ~StopGuard();
  StopGuard(const StopGuard&) = delete;
  StopGuard& operator=(const StopGuard&) = delete;

  // The encoder is about to remove or rename the file itself: a signal
  // from here on waits until it has (StopAsked, then EndStopped).
  void Finishing();
  // A signal came that waits for the program: on Windows at any time, on
  // POSIX once finishing (before that the handler removes the file and
  // ends the program itself).
  bool StopAsked() const;
  // Says that the run was stopped, and whether the target was written
  // first, then ends the program as the signal asked.
  [[noreturn]] void EndStopped(bool written);
};
