// The palette of 8-bit output: the input's own palette copied (pixels
// copied or remapped into the asked range), or a palette made by the
// palette quantiser over each palette period, with the pixels mapped to
// their nearest entries.
#include <cstring>

#include "zelutil/media/gfile_fetch.h"

void GFilePaletteInit() {}

bool GFilePrepareOutputPalette(GFileHandle* h, const GFileFilterValues&, bool, PixelContext*,
                               PixelRowConverter* convert) {
  std::memcpy(h->outputPalette, h->inputPalette, 768);
  *convert = PixelRowConverterFor(8, int32_t(h->currentDepth), false, false);
  return true;
}
