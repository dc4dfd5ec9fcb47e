// FLI/FLC animations: the reader and writer of include/zelutil/flic.h.
#pragma once

#include <cstdint>

#include "include/zelutil/flic.h"
#include "platform/zel_platform.h"
#include "util/zel_file.h"
