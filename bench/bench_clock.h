// The clock of the in-run references: the process's processor time, so
// that a ratio between two rows of one run holds on a machine shared with
// other work (wall time there also counts the waits for a core).
#pragma once

#include <ctime>

inline double BenchCpuSeconds() { return double(std::clock()) / double(CLOCKS_PER_SEC); }
