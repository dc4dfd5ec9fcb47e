// The graphics input of the media framework (the handle and the exports:
// include/zelutil/gfile.h) and the limits its readers share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/zelutil/gfile.h"
#include "platform/zel_platform.h"

constexpr uint32_t kGFilePrefixBytes = 32;
constexpr uint32_t kGFileLineBytes = 1024;  // a list line, and the names the series makes
constexpr uint32_t kGFileTracks = 7;
// The largest side any reader may report: the buffers are sized from it.
constexpr uint32_t kGFileMaxSide = 8192;
