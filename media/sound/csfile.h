// The sound compressor (the handle and the exports: include/zelutil/csfile.h).
#pragma once

#include <cstdint>

#include "include/zelutil/csfile.h"
#include "media/input/gfile.h"
#include "platform/zel_platform.h"
#include "util/huffman.h"
#include "util/zel_file.h"
