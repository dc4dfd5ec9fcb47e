// A test-side AVI writer: RIFF AVI 1.0 with one uncompressed video stream
// (8-bit with its colour table, 16, 24 or 32 bits), an optional PCM sound
// stream, interleaved chunks and the idx1 index, so that fixtures do not
// depend on the system's AVI writer. Header-only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/little_endian_bytes.h"

namespace avitest {

struct Clip {
  uint32_t width = 32, height = 24, bits = 24, frames = 5;
  uint32_t rate = 15, scale = 1;  // frames per second = rate / scale
  // Sound: 0 channels means none.
  uint32_t soundRate = 22050, soundChannels = 0, soundBits = 16;
  uint32_t soundFormatBytes = 16;  // 16 (PCMWAVEFORMAT) or 18 (WAVEFORMATEX)
  uint32_t lengthField = ~0u;      // the video stream's length field; ~0u: frames
};

using le_bytes::Bytes;
using le_bytes::Put16;
using le_bytes::Put32;
// Byte by byte: GCC 12 misjudges a range insert into an empty vector.
inline void PutTag(Bytes& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(tag[i]));
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A chunk: tag, size, data, pad byte.
inline void PutChunk(Bytes& b, const char* tag, const Bytes& data) {
  PutTag(b, tag);
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
}
inline void PutList(Bytes& b, const char* type, const Bytes& body) {
  PutTag(b, "LIST");
  Put32(b, uint32_t(body.size() + 4));
  PutTag(b, type);
  b.insert(b.end(), body.begin(), body.end());
}

inline uint32_t Pitch(const Clip& c) { return (c.width * c.bits / 8 + 3) & ~3u; }
inline uint32_t SoundBlock(const Clip& c) { return c.soundChannels * c.soundBits / 8; }
// Sample frames of sound that go with each video frame.
inline uint32_t SoundPerFrame(const Clip& c) { return uint32_t(uint64_t(c.soundRate) * c.scale / c.rate); }

inline Bytes StreamHeader(const char* type, const char* handler, uint32_t scale, uint32_t rate, uint32_t length,
                          uint32_t bufferSize, uint32_t sampleSize, uint32_t right, uint32_t bottom) {
  Bytes h;
  PutTag(h, type);
  if (handler) PutTag(h, handler);
  else Put32(h, 0);
  Put32(h, 0);           // flags
  Put32(h, 0);           // priority, language
  Put32(h, 0);           // initial frames
  Put32(h, scale);
  Put32(h, rate);
  Put32(h, 0);           // start
  Put32(h, length);
  Put32(h, bufferSize);
  Put32(h, ~0u);         // quality
  Put32(h, sampleSize);
  Put16(h, 0);
  Put16(h, 0);
  Put16(h, right);
  Put16(h, bottom);
  return h;
}

// The pixels of frame f: a pattern that changes with f.
inline Bytes FramePixels(const Clip& c, uint32_t f) {
  Bytes pixels(size_t(Pitch(c)) * c.height, 0);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + f * 13);
  return pixels;
}

inline Bytes Make(const Clip& c) {
  const bool sound = c.soundChannels != 0;
  const uint32_t frameBytes = Pitch(c) * c.height;
  const uint32_t soundBytes = SoundPerFrame(c) * (sound ? SoundBlock(c) : 0);
  const uint32_t paletteEntries = c.bits <= 8 ? (1u << c.bits) : 0;

  Bytes hdrl;
  Bytes avih;
  Put32(avih, uint32_t(uint64_t(1000000) * c.scale / c.rate));
  Put32(avih, 0);
  Put32(avih, 0);
  Put32(avih, 0x10);  // has an index
  Put32(avih, c.frames);
  Put32(avih, 0);
  Put32(avih, sound ? 2 : 1);
  Put32(avih, frameBytes);
  Put32(avih, c.width);
  Put32(avih, c.height);
  for (int i = 0; i < 4; ++i) Put32(avih, 0);
  PutChunk(hdrl, "avih", avih);

  Bytes videoList;
  PutChunk(videoList, "strh",
           StreamHeader("vids", "DIB ", c.scale, c.rate, c.lengthField == ~0u ? c.frames : c.lengthField, frameBytes,
                        0, c.width, c.height));
  Bytes bih;
  Put32(bih, 40);
  Put32(bih, c.width);
  Put32(bih, c.height);
  Put16(bih, 1);
  Put16(bih, c.bits);
  Put32(bih, 0);
  Put32(bih, frameBytes);
  Put32(bih, 0);
  Put32(bih, 0);
  Put32(bih, paletteEntries);
  Put32(bih, 0);
  for (uint32_t i = 0; i < paletteEntries; ++i) {
    bih.push_back(uint8_t(i));
    bih.push_back(uint8_t(255 - i));
    bih.push_back(uint8_t(i / 2));
    bih.push_back(0);
  }
  PutChunk(videoList, "strf", bih);
  PutList(hdrl, "strl", videoList);

  if (sound) {
    Bytes soundList;
    PutChunk(soundList, "strh",
             StreamHeader("auds", nullptr, SoundBlock(c), c.soundRate * SoundBlock(c), SoundPerFrame(c) * c.frames,
                          soundBytes, SoundBlock(c), 0, 0));
    Bytes wf;
    Put16(wf, 1);  // PCM
    Put16(wf, c.soundChannels);
    Put32(wf, c.soundRate);
    Put32(wf, c.soundRate * SoundBlock(c));
    Put16(wf, SoundBlock(c));
    Put16(wf, c.soundBits);
    if (c.soundFormatBytes >= 18) Put16(wf, 0);
    PutChunk(soundList, "strf", wf);
    PutList(hdrl, "strl", soundList);
  }

  Bytes movi;
  Bytes index;
  auto add = [&](const char* tag, const Bytes& data) {
    PutTag(index, tag);
    Put32(index, 0x10);  // key frame
    Put32(index, uint32_t(movi.size() + 4));  // from the 'movi' tag
    Put32(index, uint32_t(data.size()));
    PutChunk(movi, tag, data);
  };
  for (uint32_t f = 0; f < c.frames; ++f) {
    if (sound) {
      Bytes samples(soundBytes);
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i + f);
      add("01wb", samples);
    }
    add("00db", FramePixels(c, f));
  }

  Bytes out;
  PutTag(out, "RIFF");
  Put32(out, 0);
  PutTag(out, "AVI ");
  PutList(out, "hdrl", hdrl);
  PutList(out, "movi", movi);
  PutChunk(out, "idx1", index);
  Set32(out, 4, uint32_t(out.size() - 8));
  return out;
}

}  // namespace avitest
