// Random frames into the plane decoder: the processor features, sizes,
// flags and plane bytes from the input. Every read must stay inside the frame and every write inside
// the planes, the bundle buffers and the change map.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_features.h"
#include "runtime/bundle_sizes.h"
#include "runtime/plane_decoder.h"
#include "runtime/vexo_handle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  FuzzTakeFeatureWord(data, size);
  const int32_t w = 1 + data[0] % 80, h = 1 + data[1] % 64;
  const uint8_t f = data[2];
  const int sets = 1 + (data[3] & 1);
  const bool alphaWanted = f & 1, alphaInFile = f & 2, earlier = f & 4, gray = f & 8;
  data += 4;
  size -= 4;

  PlaneLayout layout = {};
  layout.SetCount = sets;
  layout.YWidth = (w + 7) & ~7;
  layout.YHeight = (h + 7) & ~7;
  layout.ChromaWidth = ((w + 1) / 2 + 7) & ~7;
  layout.ChromaHeight = ((h + 1) / 2 + 7) & ~7;
  std::vector<std::vector<uint8_t>> planes;
  planes.reserve(8);
  for (int s = 0; s < sets; ++s) {
    for (int k = 0; k < 4; ++k) {
      PlaneBuffer& p = layout.Sets[s].Planes[k];
      const bool chroma = k == PlaneCr || k == PlaneCb;
      p.Present = k == PlaneAlpha ? alphaWanted : 1;
      if (!p.Present) continue;
      p.Pitch = chroma ? (layout.ChromaWidth + 15) & ~15 : layout.YWidth;
      planes.emplace_back(size_t(p.Pitch) * size_t(chroma ? layout.ChromaHeight : layout.YHeight), uint8_t(s));
      p.Pixels = planes.back().data();
    }
  }
  uint32_t sizes[kPlaneBundleCount];
  ComputeBundleSizes(uint32_t(layout.YWidth), sizes);
  std::vector<std::vector<uint8_t>> bundleStorage;
  uint8_t* bundles[kPlaneBundles];
  for (int b = 0; b < kPlaneBundles; ++b) {
    bundleStorage.emplace_back(sizes[b]);
    bundles[b] = bundleStorage.back().data();
  }
  const uint32_t stride = uint32_t(w + 15) / 16;
  std::vector<uint8_t> map(stride * uint32_t((h + 15) / 16));
  const uint32_t openFlags = (alphaWanted ? kPlaneWantAlpha : 0) | (earlier ? kPlaneEarlierRevision : 0) |
                             (gray ? kPlaneGrayscale : 0);
  const uint32_t headerFlags = alphaInFile ? kPlaneHeaderAlpha : 0;
  // An exact copy, so that any read past the frame's end is caught.
  std::vector<uint8_t> frame(data, data + size);
  for (int pass = 0; pass < 2; ++pass) {
    bool damaged = false;
    VideoDecodeFrame(&layout, map.data(), stride, frame.data(), frame.data() + frame.size(), 0, bundles, openFlags,
                     headerFlags, &damaged);
  }
  return 0;
}
