// System file handles for the tests that hand an open file to the decoder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/zel_platform.h"

// Opens a file for reading and moves it to offset; -1 on failure.
PlatNativeFile TestOpenNativeAt(const std::string& path, uint64_t offset);
uint64_t TestNativePosition(PlatNativeFile file);
// False when the handle was not open (for checking that it stayed open).
bool TestCloseNative(PlatNativeFile file);
