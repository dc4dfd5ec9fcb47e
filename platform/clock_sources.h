// The system's own time sources, given by each side of the platform layer;
// clock_sources.cpp puts them (or a test's) behind the Plat clock calls.
#pragma once

#include "platform/zel_platform.h"

const PlatClockSources& PlatSystemClockSources();
