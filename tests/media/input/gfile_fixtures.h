// Inputs for the graphics-open tests, each made by the system's own writer
// or a test-side one: Vexo clips from the encoder, Plenker files from the
// test writer, FLC from the FLC writer, RLA from the test maker, RAWB by
// hand; and a callback that records every message.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "include/zelutil/flic.h"
#include "media/input/gfile.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/plenker/plenker_checksums.h"
#include "tests/support/rla_test_writer.h"

namespace gfile_test {

struct Message {
  int32_t kind;
  std::string text;
};
inline std::vector<Message>& Messages() {
  static std::vector<Message> messages;
  return messages;
}
inline int32_t ZEL_STDCALL Record(const char* text, int32_t kind) {
  Messages().push_back({kind, text ? text : ""});
  return 0;
}

// Opens with every value at its default but the name.
inline GFileHandle* OpenPlain(const std::string& name, uint32_t flags = 0) {
  return GFileOpen(name.c_str(), flags, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0, nullptr, nullptr,
                   &Record);
}

inline void PutLittle32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A RAWB file: the header, then per frame a palette tag (first frame) and a
// picture tag with width x height bytes.
inline std::vector<uint8_t> MakeRawb(uint32_t frames, uint32_t width, uint32_t height, int32_t period,
                                     bool withPictures = true) {
  std::vector<uint8_t> b = {'R', 'A', 'W', 'B'};
  PutLittle32(b, frames);
  PutLittle32(b, width);
  PutLittle32(b, height);
  PutLittle32(b, uint32_t(period));
  if (!withPictures) return b;
  for (uint32_t f = 0; f < frames; ++f) {
    if (f == 0) {
      PutLittle32(b, 0);
      for (int i = 0; i < 768; ++i) b.push_back(uint8_t(i / 3));
    }
    PutLittle32(b, 1);
    b.insert(b.end(), size_t(width) * height, uint8_t(f));
  }
  return b;
}

// An FLC of frames frames of a moving pattern.
inline bool MakeFlc(const std::string& path, uint32_t width, uint32_t height, uint32_t frames, int32_t period) {
  ZELOFlicHandle* o = ZELOFlicCreate(path.c_str(), width, height, period);
  if (!o) return false;
  std::vector<uint8_t> pixels(size_t(width) * height), palette(768);
  for (int i = 0; i < 768; ++i) palette[size_t(i)] = uint8_t(i);
  bool ok = true;
  for (uint32_t f = 0; f < frames; ++f) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i + f);
    ok = ok && ZELOFlicPutNext(o, pixels.data(), f == 0 ? palette.data() : nullptr) != 0;
  }
  return ZELOFlicClose(o) != 0 && ok;
}

// A Vexo clip from the encoder; with channels, one sound track (id 5).
struct VexoClip {
  uint32_t width = 64, height = 48, frames = 4, rateNum = 30, rateDen = 1;
  uint32_t flags = 0;  // 1000: an alpha plane
  uint32_t channels = 0;
};
inline bool MakeVexo(const std::string& path, const VexoClip& c) {
  PcmSource source;
  source.pcm = TonePcm(22050, c.channels ? c.channels : 1, 22050 * 2);
  const VexoMakeTrack track = TrackFrom(&source, 5, 22050, c.channels ? c.channels : 1, 60);
  VexoMakeHandle* mk = VexoMake(path.c_str(), int32_t(c.width * 4), c.width, c.height, c.frames, 0, c.flags,
                                c.rateNum, c.rateDen, c.channels ? 1 : 0, c.channels ? &track : nullptr, 2,
                                &RecordingCallback);
  if (!mk) return false;
  for (uint32_t f = 1; f <= c.frames; ++f) {
    const std::vector<uint32_t> pixels = TestFrame(c.width, c.height, f);
    VexoMakePutVideo(mk, c.width * c.height / 4, 100000, f == 1, pixels.data());
  }
  return VexoMakeClose(mk, 0) > 0;
}

// An RLA colour image with its matte.
inline std::vector<uint8_t> MakeRlaImage(uint32_t width, uint32_t height) {
  RlaTestImage image;
  image.right = int16_t(width - 1);
  image.top = int16_t(height - 1);
  for (uint32_t r = 0; r < height; ++r) {
    std::vector<uint8_t> red(width, uint8_t(r)), green(width, 7), blue(width, 200), matte(width, 255);
    image.rows.push_back({red, green, blue, matte});
  }
  return MakeRla(image);
}

inline bool MakePlenker(const std::string& path, uint32_t width, uint32_t height, uint32_t frames) {
  const std::vector<uint8_t> bytes = plenktest::BuildReaderFile({"gfile", width, height, frames, 11, false, false});
  if (bytes.empty()) return false;
  WriteWholeFile(path, bytes);
  return true;
}

}  // namespace gfile_test
