// The decoder runtime's public interface, include/vexo_runtime.h, as the
// runtime and its callers in the tree name it.
#pragma once

#include "include/vexo_runtime.h"
