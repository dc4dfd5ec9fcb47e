// The Vexo container as it lies on disk: its records are public,
// include/vexo_format.h; the encoder, the runtime and the media framework
// name them by this header.
#pragma once

#include "include/vexo_format.h"
