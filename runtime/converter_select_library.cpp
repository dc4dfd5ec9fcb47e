#include "runtime/converter_select_library.h"

#include "runtime/row_converters.h"
#include "runtime/surface_types.h"

int32_t ConverterSetupRgb32Library(uint32_t copyFlags, int32_t) {
  const uint32_t type = copyFlags & VexoCopyFlags::TypeMask;
  if (type < kSurfaceXrgb32 || type > kSurfaceAbgr32) return 0;
  // The MMX set-up of the runtime takes these types without asking for an
  // alpha plane; it installs nothing when the MMX level is not in use.
  return ConverterSetupRgb(copyFlags, 1);
}

namespace {

// The runtime's plain RGB set-up without its 24-bit branches, which the
// library does not hold.
int32_t ConverterSetupRgb32Plain(uint32_t copyFlags, int32_t alphaPresent) {
  const uint32_t type = copyFlags & VexoCopyFlags::TypeMask;
  if (type < kSurfaceXrgb32 || type > kSurfaceAbgr32) return 0;
  return ConverterSetupRgbPlain(copyFlags, alphaPresent);
}

}  // namespace

const ConverterSetup LibraryConverterSetupTable[kLibraryConverterSetupCount] = {
    ConverterSetupRgb32Alpha,
    ConverterSetupRgb32Library,
    ConverterSetupRgb32AlphaPlain,
    ConverterSetupRgb32Plain,
};

int32_t LibrarySelectConverter(uint32_t copyFlags, int32_t alphaPresent) {
  return SelectConverterFrom({LibraryConverterSetupTable, kLibraryConverterSetupCount, false}, copyFlags, alphaPresent);
}
