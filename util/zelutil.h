// The exported interface of zelutil's utility core: command-line switches,
// text, path and number helpers, the buffered file layer and the Huffman
// encoder. Every export uses the standard calling convention and is
// exported under its plain name.
#pragma once

#include "base/vexo_timer.h"
#include "util/huffman.h"
#include "util/zel_file.h"
#include "util/zel_switches.h"
#include "util/zel_text.h"
