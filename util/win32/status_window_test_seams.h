// The status window's test seam: tests stand in for processes, each
// starting from the state a new process finds.
#pragma once

// Puts the process-wide state back as a new process finds it (the
// cancelled flag never clears otherwise).
void StatusResetForTest();
