// The state of the still-image input (still_input.cpp): the image kit's
// loader of the kind and the records of the image it loaded.
#pragma once

#include <cstdint>

#include "media/formats/image_kit/image_kit.h"

struct StillInput {
  ImageLoadRoutine loader;            // the kit's loader of the kind
  ImageAlphaLoadRoutine alphaLoader;  // set when the kind has an alpha plane
  ImageDescriptor image;              // the kit's records: the image and its alpha plane
  ImageDescriptor alphaImage;
  uint32_t* mergedImage;              // colour and alpha as 32-bit pixels
};
