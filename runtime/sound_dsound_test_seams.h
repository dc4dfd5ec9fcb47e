// The DirectSound output's test seam.
#pragma once

// Forgets the process's DirectSound state (DSoundShared) as a new process
// finds it.
void DSoundResetForTest();
