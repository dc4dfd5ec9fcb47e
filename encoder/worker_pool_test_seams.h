// The worker pools' test seam.
#pragma once

#include <cstddef>

#include "platform/zel_platform.h"

// The thread maker of the pools (null: PlatThreadCreate).
using WorkerThreadMaker = PlatThread* (*)(PlatThreadRoutine routine, void* context, size_t stackBytes);
WorkerThreadMaker SetWorkerThreadMakerForTest(WorkerThreadMaker maker);  // gives back the old
