// Fixtures of the sound-track tests: a PCM source behind a
// VexoMakeAudioCallback, and a reader of the packets of a written file that
// decodes them with the decoder runtime's audio decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "include/vexomake.h"
#include "tests/support/encoder/encoder_fixtures.h"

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

#ifdef _WIN32
#include <string>

// Recording what the test environment's PulseAudio null sink plays, from
// its monitor, with parec (22050 Hz stereo 16-bit). Wine starts Unix
// programs through CreateProcess, so the recorder runs as a /bin/sh line
// that starts parec and stops it when a stop file appears (or, as a last
// resort, after a generous time limit). The recording's length is counted
// from the moment it is seen running, since starting it may take a while
// on a busy machine.
constexpr uint32_t kSinkRecordRate = 22050;

// Why recording cannot work here (no ZEL_PULSE_SINK, no parec, not Wine;
// with realtimeOnly also when ZEL_SOUND_REALTIME is not set); empty when it can.
std::string SinkRecordingSkipReason(bool realtimeOnly);

class SinkRecorder {
 public:
  // Starts recording for `seconds`; true once the recording file grows.
  bool Start(uint32_t seconds);
  // Ends the recording once it has run for `seconds`, and at least a second
  // after this call, and returns the interleaved samples.
  std::vector<int16_t> Finish();
  // GetTickCount when Start saw the recording running.
  uint32_t StartTick() const { return started_; }
  // A test that ends early stops the recorder too.
  ~SinkRecorder() { Stop(); }

 private:
  void Stop();
  bool running_ = false;
  std::string file_;
  std::string stopFile_;
  uint32_t seconds_ = 0;
  uint32_t started_ = 0;
};

// A stretch of recorded sound: runs of 10 ms windows louder than the
// threshold, gaps under 60 ms merged; levels and the correlation with a
// tone of toneHz measured on the inner part.
struct ToneSegment {
  double start, end;  // seconds into the recording
  double rmsLeft, rmsRight, correlation;
};
std::vector<ToneSegment> ToneSegments(const std::vector<int16_t>& stereo, double toneHz, double threshold = 150);
std::string DescribeSegments(const std::vector<ToneSegment>& segments);

// Segments split by gaps of at least minGap seconds: one group per stretch
// of sound that a drop-out may have cut into several segments.
std::vector<std::vector<ToneSegment>> GroupSegments(const std::vector<ToneSegment>& segments, double minGap);

// The tone as heard over some segments, in measures a loaded machine does
// not spoil (Wine's mixer then drops out for a few ms now and then, the
// tone's phase jumps and the sound runs a little longer): how long it
// sounded, from its start to its end, its longest gap, and over 50 ms
// windows (each at its own phase, so a drop-out costs one window) the
// median correlation with the tone on the louder channel and the median
// level of each channel.
struct ToneHeard {
  double loud = 0, span = 0, longestGap = 0, purity = 0, levelLeft = 0, levelRight = 0;
};
ToneHeard HearTone(const std::vector<int16_t>& stereo, const std::vector<ToneSegment>& segments, double toneHz);
std::string DescribeHeard(const ToneHeard& heard);
#endif
