// The millisecond clock's test seam.
#pragma once

// Forgets the clock state so the next call is a first call again; tests
// use it together with PlatSetClockSourcesForTest
// (platform/zel_platform_test_seams.h).
void ZELTimerResetForTest();
