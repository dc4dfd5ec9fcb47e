// The still-image kit's colour conversions between its two depths,
// convertrgbtopal and convertpaltorgb (include/zelutil/image_kit.h).
#pragma once

#include "media/formats/image_kit/image_kit.h"
