// The Huffman encoder (its exports: include/zelutil/huffman.h) and the
// limits of its tree description.
#pragma once

#include <cstdint>

#include "include/zelutil/huffman.h"
#include "platform/zel_platform.h"
#include "util/zel_file.h"

constexpr uint8_t kHuffEscapeLeftOut = 255;
constexpr uint32_t kHuffEscapeMinUses = 32;
constexpr uint32_t kHuffMaxCodeLength = 30;
