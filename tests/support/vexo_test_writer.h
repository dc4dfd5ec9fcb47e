// A Vexo container writer for fixtures: header, the three track tables, the
// index and frames with any payload bytes, written as the format lays them
// out and independently of the encoder. Header-only so that the command-
// line tools can make sample files with it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "include/vexo_format.h"
#include "platform/zel_platform.h"

struct VexoTestTrack {
  uint32_t MaxBytes = 0;
  uint32_t Flags = 22050 | kVexoTrackFft | kVexoTrack16Bit;
  uint32_t Id = 0;
};

struct VexoTestFrame {
  std::vector<uint8_t> Payload;  // padded with zeros to whole words
  bool Key = true;
};

struct VexoTestFile {
  uint32_t Magic = kVexoMagicI;
  uint32_t Width = 64;
  uint32_t Height = 48;
  uint32_t RateNum = 30;
  uint32_t RateDiv = 1;
  uint32_t Flags = 0;
  uint32_t FramesPlanned = 0;  // 0: as many as there are frames
  std::vector<VexoTestTrack> Tracks;
  std::vector<VexoTestFrame> Frames;
};

// Where the parts of a built file lie.
struct VexoTestLayout {
  uint64_t IndexOffset = 0;
  uint64_t FirstFrame = 0;
  uint32_t FramesPlanned = 0;
  uint32_t LargestFrame = 0;
};

inline void VexoTestPut32(std::vector<uint8_t>& out, uint64_t at, uint32_t v) {
  std::memcpy(out.data() + at, &v, 4);
}
inline uint32_t VexoTestGet32(const std::vector<uint8_t>& in, uint64_t at) {
  uint32_t v;
  std::memcpy(&v, in.data() + at, 4);
  return v;
}

// A structurally sound frame for the file: an empty packet per track, the
// alpha word and plane when the file has alpha, the Y word (VXOi), then
// plane bytes. planeBytes is rounded up to whole words.
inline VexoTestFrame VexoTestMakeFrame(const VexoTestFile& f, uint32_t planeBytes, uint8_t fill,
                                       bool key = true) {
  VexoTestFrame frame;
  frame.Key = key;
  const uint32_t plane = (planeBytes + 3) & ~3u;
  auto word = [&](uint32_t v) {
    const size_t at = frame.Payload.size();
    frame.Payload.resize(at + 4);
    std::memcpy(frame.Payload.data() + at, &v, 4);
  };
  for (size_t t = 0; t < f.Tracks.size(); ++t) word(0);
  if (f.Flags & kVexoHeaderAlpha) {
    word(plane + 4);
    frame.Payload.insert(frame.Payload.end(), plane, fill);
  }
  if (f.Magic == kVexoMagicI) word(plane + 4);
  frame.Payload.insert(frame.Payload.end(), plane, fill);
  if (!(f.Flags & kVexoHeaderGrayscale)) frame.Payload.insert(frame.Payload.end(), 8, fill);
  return frame;
}

// Builds the whole file. With FramesPlanned above the frame count the
// index keeps zero entries for the rest, as in a file whose writing
// stopped early.
inline std::vector<uint8_t> VexoTestBuild(const VexoTestFile& f, VexoTestLayout* layout = nullptr) {
  const uint32_t written = uint32_t(f.Frames.size());
  const uint32_t planned = std::max(f.FramesPlanned, written);
  const uint32_t tracks = uint32_t(f.Tracks.size());
  VexoTestLayout l;
  l.IndexOffset = VexoIndexOffsetInFile(tracks);
  l.FirstFrame = VexoFirstFrameOffset(tracks, planned);
  l.FramesPlanned = planned;
  std::vector<uint8_t> out(size_t(l.FirstFrame), 0);
  for (uint32_t t = 0; t < tracks; ++t) {
    VexoTestPut32(out, kVexoHeaderBytes + 4 * t, f.Tracks[t].MaxBytes);
    VexoTestPut32(out, kVexoHeaderBytes + 4 * (tracks + t), f.Tracks[t].Flags);
    VexoTestPut32(out, kVexoHeaderBytes + 4 * (2 * tracks + t), f.Tracks[t].Id);
  }
  for (uint32_t k = 0; k < written; ++k) {
    const uint64_t start = out.size();
    VexoTestPut32(out, l.IndexOffset + 4 * k, uint32_t(start) | (f.Frames[k].Key ? 1u : 0u));
    const auto& p = f.Frames[k].Payload;
    out.insert(out.end(), p.begin(), p.end());
    out.resize((out.size() + 3) & ~size_t{3}, 0);
    l.LargestFrame = std::max(l.LargestFrame, uint32_t(out.size() - start));
    VexoTestPut32(out, l.IndexOffset + 4 * (k + 1), uint32_t(out.size()));
  }
  VexoHeader h{};
  h.Magic = f.Magic;
  h.SizeLess8 = uint32_t(out.size() - 8);
  h.FramesWritten = written;
  h.LargestFrame = l.LargestFrame;
  h.FramesPlanned = planned;
  h.Width = f.Width;
  h.Height = f.Height;
  h.RateNum = f.RateNum;
  h.RateDiv = f.RateDiv;
  h.Flags = f.Flags;
  h.Tracks = tracks;
  VexoHeaderToBytes(h, out.data());
  if (layout) *layout = l;
  return out;
}

// A file of `frames` structurally sound frames of planeBytes each (every `keyEvery`-th a
// key frame, the first always).
inline VexoTestFile VexoTestSimpleFile(uint32_t frames, uint32_t planeBytes = 64, uint32_t keyEvery = 1) {
  VexoTestFile f;
  for (uint32_t k = 0; k < frames; ++k)
    f.Frames.push_back(VexoTestMakeFrame(f, planeBytes, uint8_t(k + 1), k % std::max(keyEvery, 1u) == 0));
  return f;
}

// Writes bytes to a file, after `prefixBytes` filler bytes; true when done.
inline bool VexoTestWriteFile(const std::string& path, const std::vector<uint8_t>& bytes,
                              uint64_t prefixBytes = 0, uint64_t suffixBytes = 0) {
  PlatFile* file = PlatFileOpenWrite(path.c_str());
  if (!file) return false;
  bool ok = true;
  const std::vector<uint8_t> prefix(size_t(prefixBytes), 0xA5), suffix(size_t(suffixBytes), 0x5A);
  if (!prefix.empty()) ok = ok && PlatFileWrite(file, prefix.data(), prefix.size()) == int64_t(prefix.size());
  ok = ok && PlatFileWrite(file, bytes.data(), bytes.size()) == int64_t(bytes.size());
  if (!suffix.empty()) ok = ok && PlatFileWrite(file, suffix.data(), suffix.size()) == int64_t(suffix.size());
  PlatFileClose(file);
  return ok;
}
