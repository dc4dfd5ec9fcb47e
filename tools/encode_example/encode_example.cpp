#include "tools/encode_example/encode_example.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "include/vexomake.h"
#include "media/sound/sfile.h"
#include "testscene/quality.h"
#include "tools/encode_example/example_failure.h"
#include "tools/encode_example/example_input.h"
#include "tools/encode_example/example_options.h"
#include "tools/encode_example/progress_line.h"
#include "tools/encode_example/stop_signals.h"

namespace {

ProgressLine* gProgress = nullptr;
std::string gEncoderMessages;

// The encoder reports each frame it starts (kind 1, "Compressing", with the
// frame number in the handle's progress field) and its failures (kind 2).
int ZEL_STDCALL EncoderCallback(int kind, VexoMakeHandle* h, const char* text) {
  if (kind == kVexoMakeMessage) {
    if (!gEncoderMessages.empty()) gEncoderMessages += "; ";
    gEncoderMessages += text ? text : "";
  }
  if (kind == kVexoMakeProgress && gProgress && text && std::strcmp(text, "Compressing") == 0 &&
      VexoMakePublicOf(h)->progress >= 0)
    gProgress->Frame(uint32_t(VexoMakePublicOf(h)->progress));
  return 0;  // never asks to stop
}

// What the encoder took of the sound track.
struct SoundPulled {
  uint64_t bytes = 0;
  bool ended = false;  // the track gave less than asked: all of it is in
};
SoundPulled gPulled;

// The encoder pulls the track's PCM as it writes the frames.
uint32_t ZEL_STDCALL PullSound(VexoMakeHandle*, uintptr_t user, void* buffer, uint32_t bytes) {
  const uint32_t got = SFileGet(reinterpret_cast<SFileHandle*>(user), buffer, bytes);
  gPulled.bytes += got;
  if (got < bytes) gPulled.ended = true;
  return got;
}

// The note for the last progress line when the sound goes on after the
// last frame: the file holds the sound of the frames only.
std::string SoundCutNote(const SoundInput* sound, const PictureInput& pictures) {
  if (!sound || gPulled.ended) return "";
  const SFileHandle& s = *sound->handle;
  if (s.sourceRate == 0 || s.sourceFrameBytes == 0 || s.outRate == 0 || s.outFrameBytes == 0) return "";
  const double soundSeconds = double(s.total) / (double(s.sourceRate) * s.sourceFrameBytes);
  const double inSeconds = double(gPulled.bytes) / (double(s.outRate) * s.outFrameBytes);
  const double framePeriod = double(pictures.rateDen) / std::max<uint32_t>(pictures.rateNum, 1);
  if (soundSeconds - inSeconds <= framePeriod) return "";
  char text[160];
  std::snprintf(text, sizeof text, "the sound (%.1f s) is longer than the video (%.1f s): its last %.1f s are left out",
                soundSeconds, double(pictures.frames) * framePeriod, soundSeconds - inSeconds);
  return text;
}

// The budget is a ceiling: frames that are already coded at their best
// take less, and a larger budget then gives the same file.
void ReportUnusedBudget(const ExampleOptions& o, uint64_t size, uint32_t target, uint32_t frames) {
  const double budget = double(target) * frames;
  if (budget <= 0 || double(size) >= budget * 0.9) return;
  char asked[64];
  if (o.kbps) std::snprintf(asked, sizeof asked, "--kbps %u", o.kbps);
  else std::snprintf(asked, sizeof asked, "--bpp %g", o.milliBpp / 1000.0);
  std::fprintf(stderr,
               "vexo_encode_example: note: the file takes %.0f%% of the budget of %s: the frames are coded at "
               "their best, so a larger budget gives the same file\n",
               100.0 * double(size) / budget, asked);
}

// The bytes each frame may take: bits per pixel of the frame, or the
// kilobits of a second shared by the second's frames.
uint32_t TargetBytes(const ExampleOptions& o, const PictureInput& in) {
  if (o.kbps == 0) return QualityTargetBytes(in.width, in.height, o.milliBpp);
  const uint64_t bytes = uint64_t(o.kbps) * 125 * in.rateDen / std::max<uint32_t>(in.rateNum, 1);
  return uint32_t(std::clamp<uint64_t>(bytes, 64, 0x1FFFFFFF));
}

// The target's folder must be there before anything is read.
bool FolderMissing(const std::string& output, std::string* folder) {
  const std::filesystem::path parent = std::filesystem::path(output).parent_path();
  std::error_code error;
  if (parent.empty() || std::filesystem::is_directory(parent, error)) return false;
  *folder = parent.string();
  return true;
}

void ReportSceneQuality(const ExampleOptions& o, uint32_t target) {
  QualityReport q;
  std::string error;
  if (!MeasureSceneQuality(o.output.c_str(), o.scene, &q, &error)) {
    std::fprintf(stderr, "vexo_encode_example: %s\n", error.c_str());
    return;
  }
  std::printf("frames decoded  %u (%u with faults)\n", q.frames, q.damagedFrames);
  std::printf("bits per pixel  %.3f (target %.3f), frame bytes / targets %.3f\n", q.BitsPerPixel(),
              double(target) * 8 / (double(o.scene.width) * o.scene.height),
              double(q.frameBytes) / (double(target) * o.sceneFrames));
  std::printf("PSNR            ");
  for (uint32_t k = 0; k < kQualityPlanes; ++k)
    if (q.planePresent[k]) std::printf("%s %.2f dB  ", QualityPlaneName(k), q.planes[k].Psnr());
  std::printf("overall %.2f dB\n", q.overall.Psnr());
}

int Fail(const OpenResult& r) { return ReportFailure(r.failure, r.subject, r.detail); }

}  // namespace

int RunEncodeExample(int argc, char** argv) {
  ExampleOptions o;
  std::string error;
  switch (ParseExampleOptions(argc, argv, &o, &error)) {
    case ParseOutcome::Help:
      PrintExampleUsage(stdout);
      return 0;
    case ParseOutcome::Bad:
      ReportFailure(ExampleFailure::BadSwitches, error, "");
      PrintExampleUsage(stderr);
      return ExitCodeOf(ExampleFailure::BadSwitches);
    case ParseOutcome::Run: break;
  }
  std::string folder;
  if (FolderMissing(o.output, &folder)) return ReportFailure(ExampleFailure::MissingFolder, folder, "");

  std::unique_ptr<PictureInput> pictures;
  if (OpenResult r = OpenPictureInput(o, &pictures); r.failure != ExampleFailure::None) return Fail(r);
  std::unique_ptr<SoundInput> sound;
  if (OpenResult r = OpenSoundInput(o, *pictures, &sound); r.failure != ExampleFailure::None) return Fail(r);

  VexoMakeTrack track{};
  if (sound) {
    track.id = 0;  // the id a player opens when not told otherwise
    track.rate = sound->rate;
    track.bits = sound->bits;
    track.channels = sound->channels;
    track.compression = 10;
    track.userData = reinterpret_cast<uintptr_t>(sound->handle);
    track.callback = &PullSound;
  }
  const uint32_t target = TargetBytes(o, *pictures);
  const uint32_t maximum = uint32_t(std::min<uint64_t>(uint64_t{target} * 4, 0x7FFFFFFF));
  const uint32_t flags = (o.gray ? 100 : 0) + (o.alpha ? 1000 : 0);
  if (o.threads) VexoMakeSetMaxCPUs(o.threads);

  // The pitch is known once the first frame is read.
  int32_t pitch = 0;
  const uint32_t* frame = pictures->Next(&pitch);
  if (!frame) return ReportFailure(ExampleFailure::UnreadableInput, o.input, TakeFrameworkMessages());
  gEncoderMessages.clear();
  gPulled = {};
  StopGuard stop(o.output + ".tmp", o.output);
  VexoMakeHandle* h = VexoMake(o.output.c_str(), pitch, pictures->width, pictures->height, pictures->frames,
                               o.keyInterval, flags, pictures->rateNum, pictures->rateDen, sound ? 1 : 0,
                               sound ? &track : nullptr, 8, &EncoderCallback);
  if (!h) return ReportFailure(ExampleFailure::WriteFailed, o.output, gEncoderMessages);
  ProgressLine progress(pictures->frames);
  gProgress = &progress;
  bool readFailed = false;
  for (uint32_t k = 0; k < pictures->frames && !stop.StopAsked(); ++k) {
    if (k > 0 && !(frame = pictures->Next(&pitch))) {
      readFailed = true;
      break;
    }
    // The first frame must be a key frame; the encoder does not force it.
    VexoMakePutVideo(h, target, maximum, k == 0 ? 1 : 0, frame);
  }
  const bool stopped = stop.StopAsked();
  const bool failed = VexoMakePublicOf(h)->failure != 0;
  stop.Finishing();
  const uint64_t size = VexoMakeClose(h, readFailed || stopped ? 1 : 0);
  gProgress = nullptr;
  if (stop.StopAsked()) stop.EndStopped(!stopped && !failed && size != 0);
  if (readFailed) return ReportFailure(ExampleFailure::UnreadableInput, o.input, TakeFrameworkMessages());
  if (failed || size == 0) return ReportFailure(ExampleFailure::WriteFailed, o.output, gEncoderMessages);
  progress.Done(SoundCutNote(sound.get(), *pictures));
  ReportUnusedBudget(o, size, target, pictures->frames);

  std::printf("wrote %s: %" PRIu64 " bytes, %u frames of %ux%u at %u/%u frames/s from %s", o.output.c_str(), size,
              pictures->frames, pictures->width, pictures->height, pictures->rateNum, pictures->rateDen,
              pictures->kindText.c_str());
  if (sound)
    std::printf(", sound %u Hz %s from %s", sound->rate, sound->channels == 2 ? "stereo" : "mono",
                sound->kindText.c_str());
  std::printf("\n");
  if (o.input.empty()) ReportSceneQuality(o, target);
  return 0;
}
