// The still-image kit's colour conversions between its two depths, for the
// tools that use the kit through zelutil's exports.
//
// Both convert the source's work rectangle into the result's, from their
// top-left corners; what does not fit the result's work rectangle is
// dropped, and the rest of the result stays as it was. They return
// kImageOk or a negative kImageErr* code as the other kit calls.
#pragma once

#include "media/formats/image_kit/image_kit.h"

// A 24-bit source into an 8-bit result with at most `colours` (1..256)
// colours made for the picture: every pixel gets the nearest of them, and
// the result's colour table the ones its pixels use (colourCount set, flags
// cleared).
int convertrgbtopal(int colours, const ImageDescriptor* source, ImageDescriptor* result);
// An 8-bit source through its colour table into a 24-bit result.
int convertpaltorgb(const ImageDescriptor* source, ImageDescriptor* result);
