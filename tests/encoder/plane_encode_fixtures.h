// Plane-compression fixtures shared by the encoder's plane tests: bundle
// buffers for the decoder and a handle holding just what the plane stages
// read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "encoder/make_handle.h"
#include "encoder/plane_compress.h"
#include "encoder/plane_writer.h"
#include "encoder/rate_control.h"
#include "format/plane_bitstream.h"
#include "tests/support/runtime/runtime_read_back.h"

// A handle with just what the plane compression reads.
class MiniEncoder {
 public:
  // Wires every plane pointer in the handle to a zero-filled buffer owned by store_. The pointers
  // outlive the growth of store_ because moving an inner vector hands over its heap block instead
  // of copying it. The handle borrows these buffers, so it must not be used after the MiniEncoder
  // is gone.
  MiniEncoder(uint32_t width, uint32_t height, uint32_t flags) : h_(new VexoMakeHandle()) {
    VexoMakeHandle& h = *h_;
    h.width = width;
    h.height = height;
    h.flags = flags;
    h.geometry = MakePlaneGeometry(width, height);
    h.lumaBytes = h.geometry.lumaWidth * h.geometry.lumaHeight;
    h.chromaBytes = h.geometry.chromaWidth * h.geometry.chromaHeight;
    for (uint32_t p = 0; p < kPlaneKinds; ++p) {
      const uint32_t bytes = PlaneBytes(&h, p);
      store_.emplace_back(bytes, 0);
      h.queue.planes[0][p] = store_.back().data();
      store_.emplace_back(bytes, 0);
      h.reference[p][0] = store_.back().data();
      store_.emplace_back(bytes, 0);
      h.reference[p][1] = store_.back().data();
      store_.emplace_back(CompressedPlaneCapacity(bytes), 0);
      h.compressed[p] = store_.back().data();
      h.compressedCapacity[p] = uint32_t(CompressedPlaneCapacity(bytes));
      InitPlaneRateModel(&h.models[p], EncoderPlane(p));
    }
    h.queue.queued = 1;
  }
  VexoMakeHandle* handle() { return h_.get(); }
  uint32_t Width(uint32_t p) const {
    return p == kPlaneCr || p == kPlaneCb ? h_->geometry.chromaWidth : h_->geometry.lumaWidth;
  }
  uint32_t Height(uint32_t p) const {
    return p == kPlaneCr || p == kPlaneCb ? h_->geometry.chromaHeight : h_->geometry.lumaHeight;
  }
  uint8_t* Source(uint32_t p) { return h_->queue.planes[0][p]; }
  // Codes the frame now in Source; the planes' bytes go to out.
  bool Frame(bool key, uint32_t budget, std::vector<uint8_t> out[4]) {
    h_->queue.key[0] = key;
    // Initialised models hold ratios of 0 until their first update, so this comes before
    // compression. Each call also ages the history by one frame, which makes successive Frame
    // calls one sequence and not independent runs.
    for (uint32_t p = 0; p < kPlaneKinds; ++p) UpdatePlaneModels(&h_->models[p]);
    uint32_t sizes[4];
    // On failure out keeps what it held before, though the models have already been aged.
    if (!CompressFramePlanes(h_.get(), 0, budget, sizes)) return false;
    for (uint32_t p = 0; p < kPlaneKinds; ++p) out[p].assign(h_->compressed[p], h_->compressed[p] + sizes[p]);
    return true;
  }
  // Looks up currentReference at the time of the call, so a pointer taken before a Frame call may
  // not be the reference in use after it.
  const uint8_t* Reference(uint32_t p) const { return h_->reference[p][h_->currentReference]; }

 private:
  std::unique_ptr<VexoMakeHandle> h_;
  std::vector<std::vector<uint8_t>> store_;
};
