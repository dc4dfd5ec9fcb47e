// The exported interface of zelutil's utility core: command-line switches,
// text, path and number helpers, the buffered file layer and the Huffman
// encoder. Every export uses the standard calling convention and is
// exported under its plain name.
#pragma once

#include "runtime/base/vexo_timer.h"
#include "zelutil/core/huffman.h"
#include "zelutil/core/zel_file.h"
#include "zelutil/core/zel_switches.h"
#include "zelutil/core/zel_text.h"
