// The exported best palette: the analysis steps the palette source with
// the frame fetch's own stepping.
#include "media/input/gfile_fetch.h"
#include "media/pixels/palette.h"

// Hands GFileStepFrame to GFileBestPaletteWith as the stepping function, with the six filter
// arguments packed into one GFileFilterValues, so the source is advanced by the same reading and
// filtering as in GFileGet.
extern "C" uint32_t ZEL_STDCALL GFileBestPalette(GFileHandle* source, uint8_t* palette, const uint8_t* previousFrame,
                                                 int32_t width, int32_t height, int32_t pitch, int32_t leftOffset,
                                                 int32_t topOffset, int32_t rightPad, int32_t bottomPad,
                                                 int32_t denoise, int32_t smooth, uint32_t contrast,
                                                 int32_t brightness, float gamma, uint32_t blackClamp) {
  // MakePaletteWhenDue takes the result minus one as its countdown; a 0 wraps there to a huge
  // value, which makes it close the palette source.
  if (!source || !palette) return 0;
  GFileFilterValues values;
  values.denoise = denoise;
  values.smooth = smooth;
  values.contrast = contrast;
  values.brightness = brightness;
  values.gamma = gamma;
  values.blackClamp = blackClamp;
  return GFileBestPaletteWith(GFileStepFrame, source, palette, previousFrame, width, height, pitch, leftOffset,
                              topOffset, rightPad, bottomPad, values);
}
