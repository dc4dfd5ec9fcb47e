#include "player/closing_logo.h"

#include <cstdint>

namespace {

// Regenerate with: make_closing_logo player/closing_logo_data.inc
constexpr uint8_t kLogoFile[] = {
#include "player/closing_logo_data.inc"
};

// The memory open reads the tables and the index as 32-bit words straight
// from the image and the frame decoder loads whole words; the image starts
// on a cache line and ends with zero bytes so that no load leaves it.
constexpr size_t kSlack = 64;
struct alignas(64) LogoImage {
  uint8_t Bytes[sizeof kLogoFile + kSlack];
};

constexpr LogoImage BuildImage() {
  LogoImage image{};
  for (size_t i = 0; i < sizeof kLogoFile; ++i) image.Bytes[i] = kLogoFile[i];
  return image;
}

// Writable, not in read-only data: the open hands the decoder pointers into
// the image without const.
constinit LogoImage gLogoImage = BuildImage();

}  // namespace

const void* ClosingLogoImage() { return gLogoImage.Bytes; }
size_t ClosingLogoSize() { return sizeof kLogoFile; }
