// Fixtures of the sound-track tests: a PCM source behind a
// VexoMakeAudioCallback, and a reader of the packets of a written file that
// decodes them with the decoder runtime's audio decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/vexomake.h"
#include "support/encoder_fixtures.h"

// A PCM source: delivers its samples in order, then nothing. extraBytes
// makes every answer claim that many bytes more than asked (a faulty
// source); calls counts the calls.
struct PcmSource {
  std::vector<int16_t> pcm;
  uint64_t pos = 0;  // bytes delivered
  uint32_t extraBytes = 0;
  uint32_t calls = 0;
  std::vector<const void*> handles;  // what each call got as its handle
};
uint32_t ZEL_STDCALL PcmSourceCallback(VexoMakeHandle* handle, uintptr_t userData, void* buffer,
                                       uint32_t byteCount);
VexoMakeTrack TrackFrom(PcmSource* source, uint32_t id, uint32_t rate, uint32_t channels,
                        uint32_t compression, uint32_t bits = 16);

// Interleaved sines of `frames` sample frames (channel 1 a fifth above).
std::vector<int16_t> TonePcm(uint32_t rate, uint32_t channels, uint32_t frames, double amplitude = 8000);

struct TrackPackets {
  std::vector<uint32_t> decodedBytes;  // per frame: the packet's decoded-bytes word (0 when empty)
  std::vector<uint32_t> packetBytes;   // per frame: bytes of the packet with its size word
  std::vector<std::vector<uint8_t>> packets;  // per frame: the packet's bytes as on disk
  std::vector<int16_t> decoded;        // what the decoder plays, cut to the decoded-bytes words
  bool framesExact = true;             // the decoder read every packet's frames exactly
};
// Walks every frame of a written file and takes track `track`'s packets.
// flags: the track's VexoTrackFlags (for the decoder).
TrackPackets ReadTrack(const WrittenVexo& v, uint32_t track);
// The bytes of every frame after its audio packets.
std::vector<std::vector<uint8_t>> VideoBytesOfFrames(const WrittenVexo& v);

double PcmSnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, size_t from, size_t count);
