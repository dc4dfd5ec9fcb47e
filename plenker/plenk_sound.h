// The sound of Plenker files: one track's audio chunk of the current frame
// turned into PCM in the track's own format (8-bit unsigned or 16-bit
// signed little-endian samples, stereo interleaved left, right), whatever
// the track's coding: plain PCM, the delta-coded chunk of the sound
// compressor, or Vexo audio frames. Reading a track changes no reader
// state; the caller steps the frames.
#pragma once

#include <cstdint>
#include <functional>

struct Plenk;
struct AudioDecoder;

// Work area of the delta-coded chunk: four byte trees of 2048 bytes.
constexpr uint32_t kPlenkSoundWorkBytes = 8192;
// The most a Vexo-coded chunk writes beyond its unpacked length: one audio
// frame of the largest block (2048 sample frames of 16-bit stereo).
constexpr uint32_t kPlenkSoundFrameSlack = 2048 * 2 * 2;

// Bytes the current frame's chunk of the track decodes to, as the
// destination of PlenkReadSoundTrack must hold them: the PCM bytes, the
// unpacked length, or for Vexo-coded tracks the unpacked length plus
// kPlenkSoundFrameSlack. 0 when there is nothing to read (see below).
uint32_t PlenkSoundTrackBytes(uint32_t trackBits, const Plenk* p);

// Decodes the current frame's chunk of the track picked by the lowest set
// bit among bits 13-19 of trackBits into destination, writing at most
// capacity bytes: a chunk that decodes to more is cut at the last whole
// sample frame (Vexo-coded: the last whole audio frame) that fits.
// Returns the bytes written; 0 when the handle is null, after a read
// error, when no track bit is set, when the frame is malformed or has no
// chunk for the track, when the chunk carries no sound, or when its
// decoder cannot be made. A Vexo-coded chunk may give up to one audio
// frame more than its unpacked length.
uint32_t PlenkReadSoundTrack(uint32_t trackBits, Plenk* p, uint8_t* destination, uint32_t capacity);

// What the track's reader and the playback path share of a chunk: its
// unpacked length (0 when it carries no sound, or for a chunk too short
// to hold one), the decoder of a Vexo-coded track, and the walk over a
// Vexo-coded chunk's audio frames, each frame's samples handed to sink,
// until unpacked bytes are given or one more frame would pass capacity.
// Returns the bytes handed on.
uint32_t PlenkChunkUnpackedLength(const uint8_t* chunk, uint32_t bytes);
AudioDecoder* PlenkMakeVexoDecoder(uint32_t trackFlags);
using PlenkSamplesSink = std::function<void(const int16_t* samples, uint32_t bytes)>;
uint32_t PlenkDecodeVexoChunk(AudioDecoder* decoder, const uint8_t* chunk, uint32_t bytes, uint32_t unpacked,
                              uint32_t capacity, const PlenkSamplesSink& sink);

// Decodes the bits of one delta-coded chunk (bitBytes bytes from bits)
// into a ring [ringStart, ringEnd) from writePos on, wrapping at its end,
// until count bytes (whole sample frames, the first included) are written
// or the bits run out. work holds kPlenkSoundWorkBytes, 4-byte aligned.
// Returns the bytes written (a multiple of the sample frame; it may pass
// count by less than one frame); 0 for an empty chunk, a count of 0 or
// a tree the decoder refuses.
uint32_t PlenkUnpackAudio(const uint8_t* bits, uint32_t bitBytes, uint32_t count, uint32_t* work,
                          uint8_t* ringStart, uint8_t* ringEnd, uint8_t* writePos);
