// A tool program in C, and the example of one: it compresses a few frames
// with a stereo sound track into a Vexo file through vexomake.dll, opens
// the file through the media framework of zelutil.dll and checks what comes
// back: the file's size, the frame size and count, the pictures against
// those that went in, and the tone of each sound channel. It includes the
// public headers alone and links against the DLLs' import libraries
// (natively the static libraries of the same names), in the tree or on its
// own against an install (CMakeLists.txt beside it).
//
//   c_tool_example [output.vxo]
//
// Exit code 0 when all came back as it went in, 1 with a message on the
// first thing that did not.
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexomake.h"
#include "zelutil.h"

enum {
  kWidth = 96,
  kHeight = 72,
  kFrames = 8,
  kRateNum = 10,  // frames per second = kRateNum / kRateDiv
  kRateDiv = 1,
  kSampleRate = 22050,
  kChannels = 2,
  kSoundFrames = kFrames * kSampleRate * kRateDiv / kRateNum,  // the video's length
};
static const double kPi = 3.14159265358979323846;
static const double kLeftHz = 440, kRightHz = 1000;  // one tone per channel
static const double kToneLevel = 8000;               // amplitude in 16-bit units

static int Fail(const char* what) {
  fprintf(stderr, "c_tool_example: %s\n", what);
  return 1;
}

// ---------------------------------------------------------------- what goes in
// Frame k: colour ramps with a bright square moving across them. Pixels as
// VexoMakePutVideo takes them: blue in bits 0-7, then green, red, alpha.
static void MakeFrame(uint32_t k, uint32_t* pixels) {
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint32_t red = x * 255 / (kWidth - 1), green = y * 255 / (kHeight - 1), blue = 96;
      if (x >= 8 + 8 * k && x < 24 + 8 * k && y >= 24 && y < 40) red = green = blue = 240;
      pixels[y * kWidth + x] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
  }
}

// The sound track: interleaved 16-bit stereo, pulled by the encoder as it
// writes the frames. Fewer bytes than asked end the track.
typedef struct ToneSource {
  uint32_t framesMade;
} ToneSource;

static uint32_t ZEL_STDCALL PullTones(VexoMakeHandle* handle, uintptr_t userData, void* buffer, uint32_t byteCount) {
  (void)handle;
  ToneSource* tones = (ToneSource*)userData;
  int16_t* out = (int16_t*)buffer;
  uint32_t frames = byteCount / (2 * kChannels);
  if (frames > kSoundFrames - tones->framesMade) frames = kSoundFrames - tones->framesMade;
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = (double)(tones->framesMade + i) / kSampleRate;
    out[2 * i] = (int16_t)lrint(kToneLevel * sin(2 * kPi * kLeftHz * t));
    out[2 * i + 1] = (int16_t)lrint(kToneLevel * sin(2 * kPi * kRightHz * t));
  }
  tones->framesMade += frames;
  return frames * 2 * kChannels;
}

// Kind 2 is an error or warning of the encoder; progress (kind 1) goes on.
static int ZEL_STDCALL EncoderMessage(int kind, VexoMakeHandle* handle, const char* text) {
  (void)handle;
  if (kind == kVexoMakeMessage) fprintf(stderr, "vexomake: %s\n", text);
  return 0;
}

// The framework's errors and warnings; nothing is cancelled.
static int32_t ZEL_STDCALL FrameworkMessage(const char* text, int32_t kind) {
  if (kind == kGFileMessageError || kind == kGFileMessageWarning) fprintf(stderr, "zelutil: %s\n", text);
  return 0;
}

// ---------------------------------------------------------------- measures
// Peak signal to noise of the red, green and blue of a decoded frame
// (rows of `pitch` bytes) against the frame that went in, in dB.
static double PictureSnr(const uint32_t* original, const uint8_t* decoded, int32_t pitch) {
  double sum = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = decoded + (ptrdiff_t)y * pitch;
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint32_t got;
      memcpy(&got, row + 4 * x, 4);
      for (int shift = 0; shift < 24; shift += 8) {
        const double d = (double)((original[y * kWidth + x] >> shift) & 255) - (double)((got >> shift) & 255);
        sum += d * d;
      }
    }
  }
  const double mse = sum / (3.0 * kWidth * kHeight);
  return mse == 0 ? 99 : 10 * log10(255.0 * 255.0 / mse);
}

// The amplitude of the tone of `hz` in one channel of interleaved stereo,
// over the middle of the sound (the coder's start and end left out).
static double ToneAmplitude(const int16_t* pcm, uint32_t frames, int channel, double hz) {
  const uint32_t first = frames / 8, last = frames - frames / 8;
  double c = 0, s = 0;
  for (uint32_t i = first; i < last; ++i) {
    const double phase = 2 * kPi * hz * i / kSampleRate;
    c += pcm[2 * i + channel] * cos(phase);
    s += pcm[2 * i + channel] * sin(phase);
  }
  return 2 * sqrt(c * c + s * s) / (last - first);
}

// ---------------------------------------------------------------- the steps
// Compresses the frames and their sound into `name`; the file's size, or 0.
static uint64_t Compress(const char* name) {
  ToneSource tones = {0};
  VexoMakeTrack track;
  memset(&track, 0, sizeof track);
  track.id = 0;  // the track a reader opens when not told otherwise
  track.rate = kSampleRate;
  track.bits = 16;
  track.channels = kChannels;
  track.compression = 10;  // audio level 10, the channels coded apart
  track.userData = (uintptr_t)&tones;
  track.callback = &PullTones;

  VexoMakeHandle* h = VexoMake(name, kWidth * 4, kWidth, kHeight, kFrames, 4, 0, kRateNum, kRateDiv, 1, &track, 8,
                               &EncoderMessage);
  if (!h) return 0;
  uint32_t pixels[kWidth * kHeight];
  const uint32_t budget = kWidth * kHeight / 2;  // bytes a frame: 4 bits a pixel
  for (uint32_t k = 0; k < kFrames; ++k) {
    MakeFrame(k, pixels);
    VexoMakePutVideo(h, budget, 4 * budget, k == 0, pixels);  // the first frame is a key frame
  }
  const int written = VexoMakePublicOf(h)->framesWritten == kFrames && !VexoMakePublicOf(h)->failure;
  const uint64_t size = VexoMakeClose(h, 0);
  return written ? size : 0;
}

static long SizeOnDisk(const char* name) {
  FILE* f = fopen(name, "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fclose(f);
  return size;
}

// What the framework should read of the file's header, or null when it does.
static const char* HeaderMismatch(const GFileHandle* g, uint64_t size) {
  if (g->kind != kGFileVexo) return "the framework does not take the file for a Vexo file";
  if (g->fileSize != size) return "the framework reads another file size";
  if (g->outputWidth != kWidth || g->outputHeight != kHeight) return "the frames have another size";
  if (g->frameCount != kFrames || g->outputFrameCount != kFrames) return "the file has another frame count";
  if (!g->hasSound) return "the framework finds no sound in the file";
  return NULL;
}

// Every frame through the framework, each close to the frame that went in.
static int CheckPictures(const char* name, uint64_t size) {
  GFileHandle* g = GFileOpen(name, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL, NULL,
                             &FrameworkMessage);
  if (!g) return Fail("the framework does not open the file");
  const char* mismatch = HeaderMismatch(g, size);
  uint32_t original[kWidth * kHeight];
  double worst = 99;
  for (uint32_t k = 0; k < kFrames && !mismatch; ++k) {
    // No filters: denoise, smoothing and contrast 0, brightness 100, gamma 1.
    if (!GFileGet(g, 0, 0, 0, 100, 1.0f, 0)) {
      mismatch = "a frame could not be read back";
      break;
    }
    MakeFrame(k, original);
    const double snr = PictureSnr(original, g->outputBuffer, g->outputPitch);
    if (snr < worst) worst = snr;
  }
  GFileClose(g);
  if (mismatch) return Fail(mismatch);
  printf("pictures: %ux%u, %u frames, the worst %.1f dB from what went in\n", kWidth, kHeight, kFrames, worst);
  return worst < 35 ? Fail("the pictures are not what went in") : 0;
}

// The sound through the framework: both channels, each with its own tone.
static int CheckSound(const char* name) {
  SFileHandle* s = SFileOpen(name, 0, 0, 0, 0, 0, 0, 0, 0, 0, &FrameworkMessage);
  if (!s) return Fail("the framework does not open the sound of the file");
  const SFilePublic* format = SFilePublicOf(s);
  if (format->outRate != kSampleRate || format->outBits != 16 || format->outChannels != kChannels) {
    SFileClose(s);
    return Fail("the sound has another rate, sample size or channel count");
  }
  const uint32_t room = 2 * kSoundFrames;  // twice what went in
  int16_t* pcm = (int16_t*)malloc(room * 2 * kChannels);
  uint32_t frames = 0, got;
  while (pcm && frames < room && (got = SFileGet(s, pcm + 2 * frames, (room - frames) * 2 * kChannels)) > 0)
    frames += got / (2 * kChannels);
  SFileClose(s);
  if (!pcm) return Fail("out of memory");

  const double left = ToneAmplitude(pcm, frames, 0, kLeftHz), leftLeak = ToneAmplitude(pcm, frames, 0, kRightHz);
  const double right = ToneAmplitude(pcm, frames, 1, kRightHz), rightLeak = ToneAmplitude(pcm, frames, 1, kLeftHz);
  free(pcm);
  printf("sound: %u of %u sample frames; left %.0f Hz at %.0f (other tone %.0f), right %.0f Hz at %.0f (other %.0f),"
         " %.0f went in\n",
         frames, kSoundFrames, kLeftHz, left, leftLeak, kRightHz, right, rightLeak, kToneLevel);
  if (frames < kSoundFrames || frames > kSoundFrames + kSampleRate / 10)
    return Fail("the sound is not as long as the video");
  if (left < kToneLevel / 2 || right < kToneLevel / 2) return Fail("a channel lost its tone");
  if (leftLeak > kToneLevel / 10 || rightLeak > kToneLevel / 10) return Fail("the channels are mixed");
  return 0;
}

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "c_tool_example.vxo";
  const uint64_t size = Compress(name);
  if (size == 0) return Fail("the compression failed");
  const long onDisk = SizeOnDisk(name);
  if (onDisk < 0 || (uint64_t)onDisk != size) return Fail("the file on disk has another size than the encoder reported");
  printf("wrote %s: %" PRIu64 " bytes\n", name, size);
  if (CheckPictures(name, size) || CheckSound(name)) return 1;
  printf("c_tool_example: everything came back\n");
  return 0;
}
