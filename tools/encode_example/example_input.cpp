/*
 * Opens the pictures and the sound for the encoder. Pictures come from a rendered test scene when
 * no input is named, otherwise from the media framework, and the caller draws both through the
 * same Next call. OpenPictureInput has to run first, because OpenSoundInput reads the sound flag
 * and frame range it stored. The framework's errors gather in one shared list, which is emptied
 * before each open and joined into the failure text afterwards.
 */
#include "tools/encode_example/example_input.h"

#include <cstring>
#include <filesystem>

#include "media/formats/image_kit/image_kit.h"
#include "media/input/gfile.h"
#include "media/input/gfile_fetch.h"
#include "media/sound/sfile.h"

namespace {

std::vector<std::string> gMessages;

// Errors and warnings are kept for the failure line; the framework's own
// progress text is not shown, the example has its own line.
int32_t ZEL_STDCALL FrameworkCallback(const char* text, int32_t kind) {
  if ((kind == GFileMessage::Error || kind == GFileMessage::Warning) && text) gMessages.push_back(text);
  return 0;
}

constexpr size_t kSwitchLineBytes = 4096;

#ifdef _WIN32
constexpr char kAnimatedGifHint[] = "and DirectShow here cannot render it";
#else
constexpr char kAnimatedGifHint[] = "so it needs the Windows build of vexo_encode_example";
#endif

// The switch tokens in a writable line as the framework's readers take them.
std::vector<char> SwitchLine(const std::string& switches) {
  std::vector<char> line(kSwitchLineBytes, 0);
  // At most 4095 characters are copied, so the last byte stays zero and ends the line even when
  // the switches are longer.
  std::strncpy(line.data(), switches.c_str(), line.size() - 1);
  return line;
}

// What the readers left in the line: switches nobody took.
std::string Leftover(const std::vector<char>& line) {
  // Only the text up to the first zero byte counts, and blanks around it are trimmed: "  /x 3 "
  // gives "/x 3", and a line of blanks gives an empty string.
  std::string rest(line.data());
  const size_t first = rest.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return rest.substr(first, rest.find_last_not_of(" \t") - first + 1);
}

// A name that does not exist, unless the framework makes the files from it
// (numbered sequences) or adds the extension itself.
bool Missing(const std::string& name) {
  if (name.find('?') != std::string::npos) return false;
  std::error_code error;
  if (std::filesystem::exists(name, error)) return false;
  const std::filesystem::path p(name);
  if (p.has_extension()) return true;
  // A name without an extension is compared with the stems in its folder, or in the current folder
  // when it has none: "clip" counts as present beside clip.avi. A folder that cannot be opened
  // yields no entries, so the name is missing.
  const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().stem() == p.filename()) return false;
  return true;
}

bool IsSeries(const std::string& name) {
  if (name.find('?') != std::string::npos) return true;
  const std::string ext = std::filesystem::path(name).extension().string();
  // The extension includes its dot, hence the size of 4. Setting bit 0x20 turns capitals into
  // lower case, so ".LST" and ".lst" both match.
  return ext.size() == 4 && (ext[1] | 0x20) == 'l' && (ext[2] | 0x20) == 's' && (ext[3] | 0x20) == 't';
}

// The first member of a sequence (or entry of a list) that failed because
// it is not there: the framework names it in its "Error opening" line.
std::string MissingMember(const std::string& series) {
  static constexpr char kOpenError[] = "Error opening: ";
  for (const std::string& text : gMessages) {
    if (text.rfind(kOpenError, 0) != 0) continue;
    const std::string name = text.substr(sizeof kOpenError - 1);
    // The framework may name the series itself, which is not a member. A member that exists but
    // could not be opened is passed over too, and leads to the general unreadable failure.
    if (name != series && Missing(name)) return name;
  }
  return "";
}

// Images in a GIF file, 0 when it is none.
uint32_t GifImages(const std::string& name) {
  ImageFileInfo info{};
  return ImageGifInfo(name.c_str(), &info) == kImageOk ? info.gifImageCount : 0;
}

// Why an input that is there did not open, as the user can act on it.
OpenResult RefusedInput(const std::string& input) {
  if (IsSeries(input)) {
    // This search has to come before TakeFrameworkMessages, which empties the list it reads.
    const std::string member = MissingMember(input);
    if (!member.empty()) {
      TakeFrameworkMessages();
      const bool list = input.find('?') == std::string::npos;
      return {ExampleFailure::MissingInput, member,
              std::string(list ? "an entry of the list '" : "a member of the sequence '") + input + "'"};
    }
  }
  std::string detail = TakeFrameworkMessages();
  if (const uint32_t images = GifImages(input); images > 1) {
    // The framework's still reader takes single-image GIFs only; animated
    // ones are left to DirectShow, which only Windows has.
    detail += (detail.empty() ? "" : "; ") + std::string("an animated GIF (") + std::to_string(images) +
              " images) is read only through DirectShow, " + kAnimatedGifHint;
  }
  return {ExampleFailure::UnreadableInput, input, detail};
}

// Renders into one buffer that each Next overwrites, so a returned frame holds only until the
// following call. Next does not stop at the frame count; the caller has to.
class SceneInput : public PictureInput {
 public:
  SceneInput(const TestScene& scene, uint32_t count) : scene_(scene), pixels_(size_t(scene.width) * scene.height) {
    width = scene.width, height = scene.height, frames = count;
    kindText = std::string("built-in scene ") + TestSceneName(scene.kind);
  }
  const uint32_t* Next(int32_t* pitch) override {
    *pitch = int32_t(width * 4);
    TestSceneRender(scene_, next_++, pixels_.data(), *pitch);
    return pixels_.data();
  }

 private:
  TestScene scene_;
  std::vector<uint32_t> pixels_;
  uint32_t next_ = 0;
};

// Owns the framework handle and closes it on destruction. Next returns a pointer into the handle's
// own output buffer, with the pitch the framework chose, or null when the frame cannot be read.
class FrameworkInput : public PictureInput {
 public:
  ~FrameworkInput() override { GFileClose(handle); }
  const uint32_t* Next(int32_t* pitch) override {
    if (!GFileGet(handle, denoise, smooth, uint32_t(contrast), brightness, gamma, uint32_t(blackClamp)))
      return nullptr;
    *pitch = handle->outputPitch;
    return reinterpret_cast<const uint32_t*>(handle->outputBuffer);
  }
  GFileHandle* handle = nullptr;
  // These values leave the pictures unfiltered unless a switch changes them; Next passes them
  // along with every frame.
  int32_t denoise = 0, smooth = 0, contrast = 0, brightness = 100, blackClamp = 0;
  float gamma = 1.0f;
};

}  // namespace

// Joins the messages with "; " and empties the list, so a second call does not report them again.
std::string TakeFrameworkMessages() {
  std::string m;
  for (const std::string& text : gMessages) m += (m.empty() ? "" : "; ") + text;
  gMessages.clear();
  return m;
}

SoundInput::~SoundInput() { SFileClose(handle); }

// Checks the switches before looking for the file, so a mistyped switch is reported first. *input
// is set only on success; on an early return the local object cleans up after itself.
OpenResult OpenPictureInput(const ExampleOptions& o, std::unique_ptr<PictureInput>* input) {
  if (o.input.empty()) {
    *input = std::make_unique<SceneInput>(o.scene, o.sceneFrames);
    return {};
  }
  auto in = std::make_unique<FrameworkInput>();
  std::vector<char> line = SwitchLine(o.pictureSwitches);
  uint32_t flags = 0, palettePeriod = 0, firstEntry = 0, entryCount = 0;
  int32_t playNum = 0, playDen = 0, outNum = 0, outDen = 0, scaleW = 0, scaleH = 0, cropX = 0, cropY = 0, cropW = 0,
          cropH = 0, first = 0, last = 0, rotated = 0, systemColours = 0, halftone = 0;
  char paletteFile[kGFileLineBytes] = {};
  // The filter settings go straight into the input object for Next, while the rest are locals for
  // GFileOpen. What remains in the line afterwards is treated as unknown switches.
  GFileCommandLine(line.data(), &flags, &playNum, &playDen, &outNum, &outDen, &in->denoise, &in->smooth,
                   &in->contrast, &in->brightness, &in->gamma, &in->blackClamp, &scaleW, &scaleH, &cropX, &cropY,
                   &cropW, &cropH, &first, &last, &palettePeriod, &firstEntry, &entryCount, &rotated, &systemColours,
                   &halftone, paletteFile);
  const std::string rest = Leftover(line);
  if (!rest.empty()) return {ExampleFailure::BadSwitches, "unknown input switch '" + rest + "'", ""};
  if (Missing(o.input)) return {ExampleFailure::MissingInput, o.input, ""};
  // The encoder takes 32-bit frames: no palette, alpha only when asked for.
  flags &= ~GFileFlags::PaletteModeMask;
  if (o.alpha) flags |= GFileFlags::KeepAlpha;
  ZELVICInit();
  ZELAVIInit();
  // Drops messages from before the open, so that a refusal reports only what GFileOpen said.
  TakeFrameworkMessages();
  in->handle = GFileOpen(o.input.c_str(), flags, uint32_t(playNum), uint32_t(playDen), uint32_t(outNum),
                         uint32_t(outDen), scaleW, scaleH, cropX, cropY, uint32_t(cropW), uint32_t(cropH),
                         uint32_t(first), uint32_t(last), palettePeriod, int32_t(firstEntry), entryCount,
                         uint32_t(rotated), systemColours, halftone, paletteFile, "Compressing", &FrameworkCallback);
  if (!in->handle) return RefusedInput(o.input);
  const GFileHandle& h = *in->handle;
  in->width = h.outputWidth, in->height = h.outputHeight, in->frames = h.outputFrameCount;
  // If either half of the rate is zero, both keep the values they already had.
  if (h.outRateNum && h.outRateDen) in->rateNum = h.outRateNum, in->rateDen = h.outRateDen;
  in->hasSound = h.hasSound != 0;
  in->firstFrame = first, in->lastFrame = last;
  in->kindText = h.kindText;
  *input = std::move(in);
  return {};
}

// Success with an empty *sound means that the file gets no sound track. This happens when sound is
// switched off, when a scene has no separate sound file, or when the input has no sound or its own
// track cannot be opened.
OpenResult OpenSoundInput(const ExampleOptions& o, const PictureInput& pictures, std::unique_ptr<SoundInput>* sound) {
  sound->reset();
  if (o.noSound) return {};
  const bool separate = !o.sound.empty();
  if (!separate && (o.input.empty() || !pictures.hasSound)) return {};
  uint32_t rate = 0, bits = 0, channels = 0, track = 0, rawFormat = 0, skip = 0;
  int32_t start = 0, end = 0;
  std::string name = o.sound;
  if (separate) {
    std::vector<char> line = SwitchLine(o.soundSwitches);
    SFileCommandLine(line.data(), &rate, &bits, &channels, &start, &end, &track, &rawFormat, &skip);
    const std::string rest = Leftover(line);
    if (!rest.empty()) return {ExampleFailure::BadSwitches, "unknown sound switch '" + rest + "'", ""};
    if (Missing(name)) return {ExampleFailure::MissingInput, name, ""};
  } else {
    // The input's own track, from the same frames as the pictures.
    name = o.input;
    // Frame numbers are passed negated, so a first frame of 25 becomes -25; zero leaves that end
    // unset.
    if (pictures.firstFrame > 0) start = -pictures.firstFrame;
    if (pictures.lastFrame > 0) end = -pictures.lastFrame;
  }
  TakeFrameworkMessages();
  SFileHandle* h = SFileOpen(name.c_str(), rate, 16, channels > 2 ? 2 : channels, start, end, track, rawFormat, skip,
                             0, &FrameworkCallback);
  if (!h) {
    // A sound file the user named must open, or the run ends. The input's own track is optional:
    // failing to open it gives a warning, and the pictures are encoded without sound.
    if (separate) return {ExampleFailure::UnreadableInput, name, TakeFrameworkMessages()};
    std::fprintf(stderr, "vexo_encode_example: warning: the sound of '%s' cannot be read (%s); no sound track\n",
                 name.c_str(), TakeFrameworkMessages().c_str());
    return {};
  }
  // The SoundInput owns the handle from here on, so the refusal below closes it as well.
  auto s = std::make_unique<SoundInput>();
  s->handle = h;
  s->rate = h->outRate, s->channels = h->outChannels;
  s->bits = bits == 8 ? 8 : 16;
  s->kindText = h->kindText;
  // Tests what the framework delivers, not what the switches asked for: 96000 Hz is refused, for
  // example. Unlike a failed open, this also ends the run for the input's own track.
  if (s->rate == 0 || s->rate > 65535 || s->channels == 0 || s->channels > 2)
    return {ExampleFailure::UnreadableInput, name,
            "a sound of " + std::to_string(s->rate) + " Hz and " + std::to_string(s->channels) +
                " channels cannot be coded"};
  *sound = std::move(s);
  return {};
}
