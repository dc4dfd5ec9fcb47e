/*
 * Compresses test scenes, decodes the results and scores them against the source pictures by PSNR.
 * A reader decodes a file frame by frame into planes it owns; the measuring routine converts each
 * source frame to planes too and adds up squared errors over the visible area. The ladder repeats
 * encode, measure and erase for a list of bit budgets, and its points can be printed as a table or
 * kept as baseline lines that the parser here reads back. Encoder messages are gathered through
 * one global pointer, so encodes must not overlap.
 */
#include "testscene/quality.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/int_helpers.h"
#include "encoder/rgba_to_planes.h"
#include "include/vexo_format.h"
#include "platform/zel_platform.h"
#include "runtime/bundle_sizes.h"
#include "runtime/plane_decoder.h"
#include "runtime/vexo_handle.h"
#include "testscene/tool_args.h"

// ---------------------------------------------------------------- measures

const char* QualityPlaneName(uint32_t plane) {
  // The order is that of the plane indexes, which the layout, the scores and the baseline columns
  // share.
  static const char* const kNames[kQualityPlanes] = {"Y", "Cr", "Cb", "A"};
  return plane < kQualityPlanes ? kNames[plane] : "?";
}

// Each picture has its own pitch and only width columns are compared, so padding at the row ends
// never enters the sum.
uint64_t PlaneSquaredError(const uint8_t* a, int32_t pitchA, const uint8_t* b, int32_t pitchB, uint32_t width,
                           uint32_t height) {
  uint64_t sum = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* ra = a + intptr_t(pitchA) * intptr_t(y);
    const uint8_t* rb = b + intptr_t(pitchB) * intptr_t(y);
    // The 32-bit row sum holds for up to 66051 columns of the largest difference; wider rows would
    // wrap before they reach the 64-bit total.
    uint32_t row = 0;  // 255^2 x 16384 columns still fits
    for (uint32_t x = 0; x < width; ++x) {
      const int32_t d = int32_t(ra[x]) - int32_t(rb[x]);
      row += uint32_t(d * d);
    }
    sum += row;
  }
  return sum;
}

// Takes the summed error, not the mean. An error of 1 in each of 100 samples gives 10 *
// log10(65025), about 48.13 dB.
double PsnrOf(uint64_t squaredError, uint64_t samples) {
  // Tested before the zero error, because a plane without samples also has no error and would
  // otherwise score as identical.
  if (samples == 0) return 0.0;
  if (squaredError == 0) return kPsnrIdentical;
  const double psnr = 10.0 * std::log10(255.0 * 255.0 * double(samples) / double(squaredError));
  // Capped so that a tiny error in a large plane cannot score above an exact match.
  return std::min(psnr, kPsnrIdentical);
}

// ---------------------------------------------------------------- decoding

struct VexoPlaneReader::State {
  std::vector<uint8_t> image;  // the whole file: the decoder reads it in place
  VexoHandle* handle = nullptr;
  PlaneLayout layout = {};
  // The layout's Pixels pointers lead into these vectors, so they must not change size between
  // Open and the last use of a frame.
  std::vector<uint8_t> planeStorage[2][kQualityPlanes];
  std::vector<uint8_t> bundleStorage[kPlaneBundleCount];
  uint8_t* bundles[kPlaneBundleCount] = {};
  std::vector<uint8_t> changeMap;
  uint32_t mapStride = 0;
  uint32_t decodeFlags = 0;
  bool cbFirst = false;
  // Number of the frame to deliver next, counted from 1.
  uint32_t next = 1;
};

VexoPlaneReader::VexoPlaneReader() : state_(new State) {}

VexoPlaneReader::~VexoPlaneReader() {
  // The handle must go before the state does, since it reads from the file image held there.
  if (state_->handle) VexoClose(state_->handle);
  delete state_;
}

namespace {

bool ReadFileBytes(const char* path, std::vector<uint8_t>* bytes) {
  PlatFile* f = PlatFileOpenRead(path, true);
  if (!f) return false;
  const uint64_t size = PlatFileSize(f);
  // Files of 4 GiB or more are refused before the buffer is sized.
  bool ok = size < (uint64_t{1} << 32);
  if (ok) {
    bytes->resize(size_t(size));
    // An empty file counts as read and leaves its rejection to the caller. A short read is a
    // failure, though bytes then keeps the full size.
    ok = size == 0 || PlatFileRead(f, bytes->data(), size) == int64_t(size);
  }
  PlatFileClose(f);
  return ok;
}

}  // namespace

// Can be called again on the same reader. After a failure the handle is null, so the size queries
// give 0 and Next returns false.
bool VexoPlaneReader::Open(const char* path, std::string* error) {
  State& s = *state_;
  // The old handle is closed first because the read below overwrites the image it points into.
  if (s.handle) {
    VexoClose(s.handle);
    s.handle = nullptr;
  }
  if (!ReadFileBytes(path, &s.image)) {
    if (error) *error = std::string("cannot read ") + path;
    return false;
  }
  // The planes are decoded here, into buffers of our own; the handle only
  // checks the file and walks its index.
  s.handle = VexoOpenMemory(s.image.data(), s.image.size(),
                            VexoOpenFlags::NoVideo | VexoOpenFlags::Alpha | VexoOpenFlags::NoFill |
                                VexoOpenFlags::NoReadThread | VexoOpenFlags::ScalingMask);
  if (!s.handle) {
    if (error) *error = std::string(path) + ": " + VexoErrorText;
    return false;
  }
  const VexoHandle& h = *s.handle;
  // Only these three flags reach the plane decoder. They are taken from the opened handle and not
  // from the request above, and they also decide which planes get storage.
  s.decodeFlags = h.OpenFlags & (kPlaneWantAlpha | kPlaneGrayscale | kPlaneEarlierRevision);
  s.cbFirst = (h.OpenFlags & VexoOpenFlags::CbFirst) != 0;

  PlaneLayout& l = s.layout;
  l = {};
  l.SetCount = 2;
  l.YWidth = int32_t(VexoLumaSize(h.NaturalWidth));
  l.YHeight = int32_t(VexoLumaSize(h.NaturalHeight));
  l.ChromaWidth = int32_t(VexoChromaSize(h.NaturalWidth));
  l.ChromaHeight = int32_t(VexoChromaSize(h.NaturalHeight));
  l.CurrentSet = 0;
  const bool chroma = !(s.decodeFlags & kPlaneGrayscale);
  const bool alpha = (s.decodeFlags & kPlaneWantAlpha) != 0;
  for (int set = 0; set < 2; ++set)
    for (uint32_t k = 0; k < kQualityPlanes; ++k) {
      const bool isChroma = k == QualityCr || k == QualityCb;
      // Y is always there. Cr and Cb depend on the grayscale flag, A on the alpha flag.
      const bool present = k == QualityAlpha ? alpha : isChroma ? chroma : true;
      PlaneBuffer& p = l.Sets[set].Planes[k];
      std::vector<uint8_t>& store = s.planeStorage[set][k];
      p.Present = present;
      p.Pitch = isChroma ? l.ChromaWidth : l.YWidth;
      // assign also clears what an earlier file left, so both plane sets start at zero. An absent
      // plane gets no storage and a null pointer.
      store.assign(present ? size_t(p.Pitch) * uint32_t(isChroma ? l.ChromaHeight : l.YHeight) : 0, 0);
      p.Pixels = present ? store.data() : nullptr;
    }
  uint32_t sizes[kPlaneBundleCount];
  ComputeBundleSizes(uint32_t(l.YWidth), sizes);
  for (int b = 0; b < kPlaneBundleCount; ++b) {
    // At least one byte each, so that every bundle pointer is a real address even for a size of 0.
    s.bundleStorage[b].assign(std::max<uint32_t>(sizes[b], 1), 0);
    s.bundles[b] = s.bundleStorage[b].data();
  }
  // One map column for each 16 luma pixels, rounded up: a width of 232 gives 247 / 16 = 15. The
  // rows below are rounded the same way.
  s.mapStride = (uint32_t(l.YWidth) + 15) / 16;
  s.changeMap.assign(size_t(s.mapStride) * ((uint32_t(l.YHeight) + 15) / 16) + 1, 0);
  s.next = 1;
  return true;
}

uint32_t VexoPlaneReader::Frames() const { return state_->handle ? state_->handle->Frames : 0; }
uint32_t VexoPlaneReader::Width() const { return state_->handle ? state_->handle->NaturalWidth : 0; }
uint32_t VexoPlaneReader::Height() const { return state_->handle ? state_->handle->NaturalHeight : 0; }
bool VexoPlaneReader::HasChroma() const { return state_->handle && !(state_->decodeFlags & kPlaneGrayscale); }
bool VexoPlaneReader::HasAlpha() const { return state_->handle && (state_->decodeFlags & kPlaneWantAlpha); }

// Delivers frames strictly in order and returns false only when no file is open or all frames are
// done; a damaged frame still returns true with its mark set. The plane pointers lead into the
// reader's own buffers, so they must be used before the next call decodes over them and before the
// reader goes away.
bool VexoPlaneReader::Next(DecodedFrame* frame) {
  State& s = *state_;
  if (!s.handle || s.next > s.handle->Frames) return false;
  VexoHandle* h = s.handle;
  // Advanced before the frame is loaded, so a damaged frame is passed over and not tried again.
  const uint32_t n = s.next++;
  VexoLoadFrame(n, h);
  *frame = DecodedFrame();
  frame->number = n;
  // Frame numbers start at 1, the index at 0.
  frame->key = VexoIndexIsKey(h->FrameIndex[n - 1]);
  // This is the whole frame, sound packets included, so the bits per pixel of a file with sound
  // count the sound too.
  frame->bytes = h->FrameSize;

  // Step over the sound packets: a size word and that many bytes each.
  const uint8_t* data = h->FrameData;
  const uint8_t* end = data + h->FrameSize;
  bool damaged = h->ReadFailed != 0;
  for (uint32_t t = 0; t < h->TrackCount && !damaged; ++t) {
    // The size word must be wholly present before it is read.
    if (end - data < 4) {
      damaged = true;
      break;
    }
    const uint32_t size = LoadLe32(data);
    // The packet is compared with what is left after its size word, in 64 bits so that no sum can
    // wrap. With 10 bytes left, size 6 just fits and leaves the video part empty; size 7 marks the
    // frame damaged.
    if (uint64_t(end - data) - 4 < size) {
      damaged = true;
      break;
    }
    data += 4 + size;
  }
  // Marks of the previous frame must not count as changes of this one.
  std::fill(s.changeMap.begin(), s.changeMap.end(), 0);
  // With broken sound packets the start of the video data is unknown, so nothing is decoded. The
  // planes keep their earlier content and are handed out as they are.
  if (!damaged)
    VideoDecodeFrame(&s.layout, s.changeMap.data(), s.mapStride, data, end, frame->key ? 1 : 0, s.bundles,
                     s.decodeFlags, h->HeaderFlags, &damaged);
  frame->damaged = damaged;

  // Looked up after the decode, because the decoder is given the layout and the current set is
  // part of it.
  const PlaneSet& set = s.layout.Sets[s.layout.CurrentSet];
  for (uint32_t k = 0; k < kQualityPlanes; ++k) {
    // Older files store Cb first; the decoder fills the planes in file order.
    const uint32_t from = s.cbFirst && (k == QualityCr || k == QualityCb) ? (k ^ 3) : k;
    // The exclusive or with 3 turns 1 into 2 and 2 into 1, so callers find Cr and Cb at their
    // usual indexes whatever the file's order. Y and A are left out of the swap.
    const PlaneBuffer& p = set.Planes[from];
    if (!p.Present) continue;
    frame->planes[k] = p.Pixels;
    frame->pitch[k] = p.Pitch;
  }
  return true;
}

// ---------------------------------------------------------------- scoring

double QualityReport::BitsPerPixel() const {
  const double pixels = double(width) * double(height) * double(frames);
  return pixels > 0 ? double(frameBytes) * 8.0 / pixels : 0.0;
}

// Returns true once the whole file has been walked, even if frames were damaged; those are scored
// like the rest and counted in damagedFrames, which the caller has to look at.
bool MeasureVexoQuality(const char* path, uint32_t width, uint32_t height, const QualityFrameSource& source,
                        QualityReport* report, std::string* error) {
  *report = QualityReport();
  VexoPlaneReader reader;
  if (!reader.Open(path, error)) return false;
  // Checked before the buffers are made, since everything below takes the source's size for both
  // pictures.
  if (reader.Width() != width || reader.Height() != height) {
    if (error) {
      char text[160];
      std::snprintf(text, sizeof text, "%s is %ux%u, the source %ux%u", path, reader.Width(), reader.Height(), width,
                    height);
      *error = text;
    }
    return false;
  }
  report->width = width;
  report->height = height;
  report->planePresent[QualityY] = true;
  report->planePresent[QualityCr] = report->planePresent[QualityCb] = reader.HasChroma();
  report->planePresent[QualityAlpha] = reader.HasAlpha();
  {
    PlatFile* f = PlatFileOpenRead(path, true);
    // The file size is extra information: if this second open fails, the measurement goes on
    // without it.
    if (f) {
      report->fileBytes = PlatFileSize(f);
      PlatFileClose(f);
    }
  }

  const PlaneGeometry g = MakePlaneGeometry(width, height);
  std::vector<uint32_t> pixels(size_t(width) * height);
  std::vector<uint8_t> planes[kQualityPlanes];
  for (uint32_t k = 0; k < kQualityPlanes; ++k) {
    const bool chroma = k == QualityCr || k == QualityCb;
    // The source planes have the full coded size, padding included, because the conversion fills
    // them by that geometry.
    planes[k].resize(chroma ? size_t(g.chromaWidth) * g.chromaHeight : size_t(g.lumaWidth) * g.lumaHeight);
  }
  // Only the visible part is scored. Chroma is halved and rounded up, so a width of 101 has 51
  // chroma columns.
  const uint32_t visibleWidth[kQualityPlanes] = {width, (width + 1) / 2, (width + 1) / 2, width};
  const uint32_t visibleHeight[kQualityPlanes] = {height, (height + 1) / 2, (height + 1) / 2, height};
  const int32_t sourcePitch[kQualityPlanes] = {int32_t(g.lumaWidth), int32_t(g.chromaWidth), int32_t(g.chromaWidth),
                                               int32_t(g.lumaWidth)};

  DecodedFrame frame;
  while (reader.Next(&frame)) {
    // The reader counts frames from 1, the source from 0.
    source(frame.number - 1, pixels.data());
    // The comparison is made on planes and not on RGB, so no conversion of the decoded picture
    // back to RGB adds to the error.
    ConvertRGBAToPlanes(pixels.data(), int32_t(width * 4), g, planes[QualityY].data(), planes[QualityCr].data(),
                        planes[QualityCb].data(), planes[QualityAlpha].data());
    ++report->frames;
    report->frameBytes += frame.bytes;
    if (frame.damaged) ++report->damagedFrames;
    for (uint32_t k = 0; k < kQualityPlanes; ++k) {
      if (!report->planePresent[k] || !frame.planes[k]) continue;
      PlaneScore score;
      score.samples = uint64_t{visibleWidth[k]} * visibleHeight[k];
      score.squaredError = PlaneSquaredError(frame.planes[k], frame.pitch[k], planes[k].data(), sourcePitch[k],
                                             visibleWidth[k], visibleHeight[k]);
      report->planes[k].Add(score);
      // Each plane goes in with its own sample count, so the overall score is no plain average of
      // the plane scores: at 100x100, Y brings 10000 samples and Cr 2500.
      report->overall.Add(score);
    }
  }
  return true;
}

// The source frames are rendered again from the scene as they are needed, so none have to be kept
// from the encode.
bool MeasureSceneQuality(const char* path, const TestScene& scene, QualityReport* report, std::string* error) {
  return MeasureVexoQuality(
      path, scene.width, scene.height,
      [&scene](uint32_t frame, uint32_t* pixels) {
        TestSceneRender(scene, frame, pixels, int32_t(scene.width * 4));
      },
      report, error);
}

// ---------------------------------------------------------------- encoding

namespace {

// The encoder's callback has no user data; one compression runs at a time
// in a process (the encoder's own rule), so one collector serves.
std::string* g_encodeMessages = nullptr;

int ZEL_STDCALL CollectMessages(int kind, VexoMakeHandle*, const char* text) {
  // The pointer is null between encodes, and messages that arrive then are dropped.
  if (kind == kVexoMakeMessage && g_encodeMessages && text) {
    *g_encodeMessages += text;
    *g_encodeMessages += '\n';
  }
  return 0;
}

}  // namespace

uint32_t QualityTargetBytes(uint32_t width, uint32_t height, uint32_t milliBitsPerPixel) {
  // 8000 is 8 bits a byte times 1000 thousandths of a bit. 320x240 at 500 gives 76800 * 500 / 8000
  // = 4800 bytes. The clamp keeps the target at 1 or more and within a signed 32-bit value.
  const uint64_t bytes = uint64_t{width} * height * milliBitsPerPixel / 8000;
  return uint32_t(std::clamp<uint64_t>(bytes, 1, 0x7FFFFFFF));
}

// On failure result->messages says why, with a text of our own where the encoder gave none.
bool EncodeScene(const char* path, const TestScene& scene, const SceneEncodeSettings& settings,
                 SceneEncodeResult* result) {
  *result = SceneEncodeResult();
  if (scene.width == 0 || scene.height == 0 || settings.frames == 0) {
    result->messages = "nothing to encode: a size or the frame count is 0\n";
    return false;
  }
  // Zero leaves the encoder's own choice of CPUs alone.
  if (settings.threads) VexoMakeSetMaxCPUs(settings.threads);
  // Set before the encoder is opened so that the reasons for a refusal are caught. It points into
  // the caller's result, so each way out below clears it.
  g_encodeMessages = &result->messages;
  VexoMakeHandle* h = VexoMake(path, int32_t(scene.width * 4), scene.width, scene.height, settings.frames,
                               settings.keyInterval, settings.flags, settings.rateNumerator, settings.rateDivisor, 0,
                               nullptr, settings.window, &CollectMessages);
  if (!h) {
    g_encodeMessages = nullptr;
    if (result->messages.empty()) result->messages = "the encoder refused the settings\n";
    return false;
  }
  const uint32_t target = QualityTargetBytes(scene.width, scene.height, settings.milliBitsPerPixel);
  // Multiplied in 64 bits and then capped. A factor of 0 counts as 1, so the maximum is never
  // below the target.
  const uint32_t maximum = uint32_t(std::min<uint64_t>(uint64_t{target} * std::max(settings.maxFactor, 1u), 0x7FFFFFFF));
  std::vector<uint32_t> pixels(size_t(scene.width) * scene.height);
  for (uint32_t k = 0; k < settings.frames; ++k) {
    TestSceneRender(scene, k, pixels.data(), int32_t(scene.width * 4));
    VexoMakePutVideo(h, target, maximum, k == 0 ? 1 : 0, pixels.data());
    result->targetBytes += target;
    // Counts frames handed over, not frames accepted: the loop runs to the end and the failure is
    // read once, after it.
    ++result->framesPut;
  }
  const bool failed = VexoMakePublicOf(h)->failure != 0;
  // The collector is still set here, so messages sent during the close are kept as well.
  result->fileBytes = VexoMakeClose(h, 0);
  g_encodeMessages = nullptr;
  if (failed && result->messages.empty()) result->messages = "a frame could not be compressed or written\n";
  return !failed && result->fileBytes != 0;
}

// ---------------------------------------------------------------- the ladder

const uint32_t kQualityLadder[] = {100, 200, 350, 500, 750, 1000, 1500, 2000};
const uint32_t kQualityLadderSteps = uint32_t(std::size(kQualityLadder));

double LadderPoint::RateRatio() const {
  // 1.0 means the budget was met exactly and 1.1 that a tenth more was spent. It compares the
  // frames' bytes, without the rest of the file.
  return encode.targetBytes ? double(quality.frameBytes) / double(encode.targetBytes) : 0.0;
}

// Runs the budgets in the given order and stops at the first that fails; points then still holds
// those finished before it. Each step writes the same scratch file, so two ladders must not share
// a path at the same time.
bool RunQualityLadder(const TestScene& scene, const SceneEncodeSettings& base, const uint32_t* budgets,
                      uint32_t budgetCount, const std::string& scratchPath, std::vector<LadderPoint>* points,
                      std::string* error) {
  points->clear();
  for (uint32_t i = 0; i < budgetCount; ++i) {
    LadderPoint point;
    point.milliBitsPerPixel = budgets[i];
    // Every step starts from a fresh copy of base, so the points differ in their budget alone.
    SceneEncodeSettings settings = base;
    settings.milliBitsPerPixel = budgets[i];
    const bool encoded = EncodeScene(scratchPath.c_str(), scene, settings, &point.encode);
    std::string why;
    const bool measured = encoded && MeasureSceneQuality(scratchPath.c_str(), scene, &point.quality, &why);
    // Erased before the outcome is looked at, so a failed step leaves no file behind either.
    PlatFileErase(scratchPath.c_str());
    if (!encoded || !measured) {
      // The reason comes from the stage that failed: the encoder's messages if encoding did,
      // otherwise the reader's error. A budget of 350 is named as 0.350.
      if (error) {
        char text[64];
        std::snprintf(text, sizeof text, "at %u.%03u bits per pixel: ", budgets[i] / 1000, budgets[i] % 1000);
        *error = text + (encoded ? why : point.encode.messages);
      }
      return false;
    }
    points->push_back(point);
  }
  return true;
}

std::string FormatLadderTable(const TestScene& scene, const std::vector<LadderPoint>& points) {
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "scene %s %ux%u\n", TestSceneName(scene.kind) ? TestSceneName(scene.kind) : "?",
                scene.width, scene.height);
  out += line;
  out += "budget    bpp  actual/target    PSNR Y   Cr     Cb     A      all  damaged\n";
  for (const LadderPoint& p : points) {
    const QualityReport& q = p.quality;
    std::snprintf(line, sizeof line, "%6.3f %6.3f %14.3f ", p.milliBitsPerPixel / 1000.0, q.BitsPerPixel(),
                  p.RateRatio());
    out += line;
    out += "   ";
    for (uint32_t k = 0; k < kQualityPlanes; ++k) {
      // A plane that is not coded prints a dash in the same width as a number, which keeps the
      // columns in line.
      if (q.planePresent[k])
        std::snprintf(line, sizeof line, "%6.2f ", q.planes[k].Psnr());
      else
        std::snprintf(line, sizeof line, "%6s ", "-");
      out += line;
    }
    std::snprintf(line, sizeof line, "%6.2f %4u/%u\n", q.overall.Psnr(), q.damagedFrames, q.frames);
    out += line;
  }
  return out;
}

// ---------------------------------------------------------------- the baseline

const char kBaselineHeader[] =
    "# Quality baseline of the encoder: one ladder point a line.\n"
    "# scene size frames key flags budget | bpp psnrY psnrCr psnrCb psnrA psnrAll actual/target\n"
    "# budget and bpp in bits per pixel, PSNR in dB (\"-\": plane not coded).\n";

BaselineEntry MakeBaselineEntry(const TestScene& scene, const SceneEncodeSettings& settings, const LadderPoint& point) {
  BaselineEntry e;
  e.kind = scene.kind;
  e.width = scene.width;
  e.height = scene.height;
  e.frames = settings.frames;
  e.keyInterval = settings.keyInterval;
  e.flags = settings.flags;
  e.milliBitsPerPixel = point.milliBitsPerPixel;
  e.bitsPerPixel = point.quality.BitsPerPixel();
  // -1 marks a plane that was not coded. A measured PSNR of 0 would not do, as that is a possible
  // score.
  for (uint32_t k = 0; k < kQualityPlanes; ++k)
    e.psnr[k] = point.quality.planePresent[k] ? point.quality.planes[k].Psnr() : -1.0;
  e.psnrAll = point.quality.overall.Psnr();
  e.rateRatio = point.RateRatio();
  return e;
}

// The fields and their order must match ParseBaselineFields, which splits at blanks; the bar needs
// a space on each side to be a field of its own. Values are rounded here, so an entry read back
// may differ slightly from the one written.
std::string FormatBaselineLine(const BaselineEntry& e) {
  char line[256];
  const char* name = TestSceneName(e.kind);
  // The budget is written from integers with three padded digits, so 1050 becomes 1.050 and loses
  // nothing.
  int n = std::snprintf(line, sizeof line, "%s %ux%u %u %u %u %u.%03u | %.4f", name ? name : "?", e.width, e.height,
                        e.frames, e.keyInterval, e.flags, e.milliBitsPerPixel / 1000, e.milliBitsPerPixel % 1000,
                        e.bitsPerPixel);
  std::string out(line, size_t(n));
  for (uint32_t k = 0; k < kQualityPlanes; ++k) {
    if (e.psnr[k] < 0)
      out += " -";
    else {
      n = std::snprintf(line, sizeof line, " %.2f", e.psnr[k]);
      out.append(line, size_t(n));
    }
  }
  n = std::snprintf(line, sizeof line, " %.2f %.4f\n", e.psnrAll, e.rateRatio);
  out.append(line, size_t(n));
  return out;
}

namespace {

// The whole text must be a number: "1.5x" fails because the end pointer stops at the x, and "nan"
// or "inf" fails the finite test. *value may be changed even when the result is false.
bool ParseDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(*value);
}

bool ParseBaselineFields(const std::vector<std::string>& f, BaselineEntry* e) {
  // scene size frames key flags budget | bpp Y Cr Cb A all ratio
  if (f.size() != 14 || f[6] != "|") return false;
  // The field before the bar at index 6 is the budget. After it come bpp at 7, the four planes at
  // 8 to 11, the overall score at 12 and the ratio at 13. Any field that does not parse rejects
  // the line, and *e may then be partly filled.
  if (!TestSceneKindFromName(f[0].c_str(), &e->kind)) return false;
  if (!ParseSceneSize(f[1].c_str(), &e->width, &e->height)) return false;
  if (!ParseCount(f[2].c_str(), 1, 100000, &e->frames)) return false;
  if (!ParseCount(f[3].c_str(), 0, 100000, &e->keyInterval)) return false;
  if (!ParseCount(f[4].c_str(), 0, 9999, &e->flags)) return false;
  // A budget of 0 is no ladder point, so it is refused even though it parses.
  if (!ParseMilli(f[5].c_str(), &e->milliBitsPerPixel) || e->milliBitsPerPixel == 0) return false;
  if (!ParseDouble(f[7], &e->bitsPerPixel)) return false;
  for (uint32_t k = 0; k < kQualityPlanes; ++k) {
    // The dash becomes the same -1 that marks an uncoded plane when an entry is made. A written
    // negative number is refused, so the mark has one spelling only.
    if (f[8 + k] == "-")
      e->psnr[k] = -1.0;
    else if (!ParseDouble(f[8 + k], &e->psnr[k]) || e->psnr[k] < 0)
      return false;
  }
  return ParseDouble(f[12], &e->psnrAll) && ParseDouble(f[13], &e->rateRatio);
}

}  // namespace

// Stops at the first bad line and names it; entries then holds those read before it. Text with
// only comments or blank lines succeeds with no entries.
bool ParseBaselineText(const std::string& text, std::vector<BaselineEntry>* entries, std::string* error) {
  entries->clear();
  size_t pos = 0;
  uint32_t lineNumber = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line needs no newline. pos then moves one past the text's end, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Counted before comments and blank lines are skipped, so the number in an error is the line's
    // place in the whole text.
    ++lineNumber;
    // Lets a text with Windows line ends pass; otherwise the carriage return would stick to the
    // last field and spoil its number.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
      // Nothing is left when the line ends in blanks, and no empty field may be added, since the
      // field count is checked exactly.
      if (j > i) fields.push_back(line.substr(i, j - i));
      i = j;
    }
    // A comment may be indented, because the sign is looked for in the first field and not in the
    // first column.
    if (fields.empty() || fields[0][0] == '#') continue;
    BaselineEntry e;
    if (!ParseBaselineFields(fields, &e)) {
      if (error) *error = "baseline line " + std::to_string(lineNumber) + " is not an entry: " + line;
      return false;
    }
    entries->push_back(e);
  }
  return true;
}
