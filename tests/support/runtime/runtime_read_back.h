// What the tests of the layers below the runtime read their output back
// with: the decoder's handle and open, its bundle sizes and plane reader.
// The encoder's tests check the files and planes they make with it, and
// reach the runtime only through this fixture library.
#pragma once

#include "runtime/bundle_sizes.h"
#include "runtime/plane_decoder.h"
#include "runtime/vexo_handle.h"
