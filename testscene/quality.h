// Quality measures of the encoder: compress a synthetic scene with
// vexomake, decode the file's planes again and compare them with the planes
// the encoder was given, plane by plane.
//
// Errors are sums of squared 8-bit differences over the visible part of a
// plane (width x height for Y and alpha, (width + 1) / 2 x (height + 1) / 2
// for chroma); the padding to whole blocks is not scored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "include/vexomake.h"
#include "testscene/test_scene.h"

// ---------------------------------------------------------------- measures

// Planes in the order of the decoder's layout.
enum QualityPlane : uint32_t { QualityY = 0, QualityCr = 1, QualityCb = 2, QualityAlpha = 3 };
constexpr uint32_t kQualityPlanes = 4;
const char* QualityPlaneName(uint32_t plane);  // "Y", "Cr", "Cb", "A"

// What identical planes score, so that tables and comparisons need no
// infinity.
constexpr double kPsnrIdentical = 100.0;

uint64_t PlaneSquaredError(const uint8_t* a, int32_t pitchA, const uint8_t* b, int32_t pitchB, uint32_t width,
                           uint32_t height);
// 10 log10(255^2 x samples / error), at most kPsnrIdentical; 0 without
// samples.
double PsnrOf(uint64_t squaredError, uint64_t samples);

struct PlaneScore {
  uint64_t squaredError = 0;
  uint64_t samples = 0;
  double Psnr() const { return PsnrOf(squaredError, samples); }
  void Add(const PlaneScore& o) {
    squaredError += o.squaredError;
    samples += o.samples;
  }
};

// ---------------------------------------------------------------- decoding

// The planes of one decoded frame, padded to whole blocks.
struct DecodedFrame {
  uint32_t number = 0;  // from 1
  bool key = false;
  bool damaged = false;   // the decoder met a fault in the frame's planes
  uint32_t bytes = 0;     // the frame's size in the file, sound packets included
  const uint8_t* planes[kQualityPlanes] = {};  // null: not in the file
  int32_t pitch[kQualityPlanes] = {};
};

// Walks a Vexo file's frames in order and decodes their video planes into
// its own buffers (two sets, so frames may refer to the one before).
class VexoPlaneReader {
 public:
  VexoPlaneReader();
  ~VexoPlaneReader();
  VexoPlaneReader(const VexoPlaneReader&) = delete;
  VexoPlaneReader& operator=(const VexoPlaneReader&) = delete;

  // False with *error set when the file cannot be opened as Vexo.
  bool Open(const char* path, std::string* error);
  uint32_t Frames() const;
  uint32_t Width() const;
  uint32_t Height() const;
  bool HasChroma() const;
  bool HasAlpha() const;
  // Decodes the next frame; false after the last one. The planes stay valid
  // until the next call.
  bool Next(DecodedFrame* frame);

 private:
  struct State;
  State* state_;
};

// ---------------------------------------------------------------- scoring

struct QualityReport {
  uint32_t width = 0, height = 0;
  uint32_t frames = 0;         // frames decoded and compared
  uint32_t damagedFrames = 0;  // frames the decoder found faults in
  uint64_t fileBytes = 0;
  uint64_t frameBytes = 0;     // the frames' bytes, header and index excluded
  bool planePresent[kQualityPlanes] = {};
  PlaneScore planes[kQualityPlanes];
  PlaneScore overall;          // every present plane pooled
  double BitsPerPixel() const;  // frame bits over width x height x frames
};

// Fills frame k (from 0) of the source at pitch width x 4.
using QualityFrameSource = std::function<void(uint32_t frame, uint32_t* pixels)>;

// Decodes every frame of the file and scores it against the planes that
// the encoder's conversion makes of the source's frame. False with *error
// when the file cannot be read or its size differs from width x height.
bool MeasureVexoQuality(const char* path, uint32_t width, uint32_t height, const QualityFrameSource& source,
                        QualityReport* report, std::string* error);
bool MeasureSceneQuality(const char* path, const TestScene& scene, QualityReport* report, std::string* error);

// ---------------------------------------------------------------- encoding

struct SceneEncodeSettings {
  uint32_t frames = 30;
  uint32_t milliBitsPerPixel = 1000;  // each frame's target: width x height x this / 8000 bytes
  uint32_t maxFactor = 4;             // each frame's maximum: this many targets
  uint32_t keyInterval = 0;           // 0: only the first frame is a key frame
  uint32_t flags = 0;                 // VexoMake flags: 100 grayscale, 1000 alpha
  int32_t window = 8;
  uint32_t rateNumerator = 30, rateDivisor = 1;
  uint32_t threads = 0;               // 0: leave the thread count alone
};

struct SceneEncodeResult {
  uint64_t fileBytes = 0;    // what VexoMakeClose reported
  uint64_t targetBytes = 0;  // the targets handed in, summed
  uint32_t framesPut = 0;
  std::string messages;      // the encoder's error and warning texts, one a line
};

// Target bytes of a frame at the given rate; at least 1.
uint32_t QualityTargetBytes(uint32_t width, uint32_t height, uint32_t milliBitsPerPixel);

// Compresses `frames` frames of the scene into path. False with
// result->messages set when the encoder refused or failed.
bool EncodeScene(const char* path, const TestScene& scene, const SceneEncodeSettings& settings,
                 SceneEncodeResult* result);

// ---------------------------------------------------------------- the ladder

// The budgets of the quality ladder, in 1/1000 bit per pixel.
extern const uint32_t kQualityLadder[];
extern const uint32_t kQualityLadderSteps;

struct LadderPoint {
  uint32_t milliBitsPerPixel = 0;
  SceneEncodeResult encode;
  QualityReport quality;
  // Σ frame bytes / Σ target bytes.
  double RateRatio() const;
};

// Encodes the scene at each budget into scratchPath (deleted afterwards),
// decodes and scores it. False with *error at the first failure.
bool RunQualityLadder(const TestScene& scene, const SceneEncodeSettings& base, const uint32_t* budgets,
                      uint32_t budgetCount, const std::string& scratchPath, std::vector<LadderPoint>* points,
                      std::string* error);

// A text table of the points: budget, bits per pixel, rate ratio, PSNR of
// each plane and overall, damaged frames.
std::string FormatLadderTable(const TestScene& scene, const std::vector<LadderPoint>& points);

// ---------------------------------------------------------------- the baseline

// One point of a committed quality baseline: the clip's settings and what
// was measured for it. Planes not in the file have a PSNR below 0.
struct BaselineEntry {
  TestSceneKind kind = TestSceneKind::Pan;
  uint32_t width = 0, height = 0;
  uint32_t frames = 0;
  uint32_t keyInterval = 0;
  uint32_t flags = 0;             // VexoMake flags
  uint32_t milliBitsPerPixel = 0;
  double bitsPerPixel = 0;
  double psnr[kQualityPlanes] = {};
  double psnrAll = 0;
  double rateRatio = 0;           // Σ frame bytes / Σ target bytes
};

// The comment lines that start a baseline file: what the columns are.
extern const char kBaselineHeader[];

// The baseline's line of one ladder point (with its newline).
BaselineEntry MakeBaselineEntry(const TestScene& scene, const SceneEncodeSettings& settings, const LadderPoint& point);
std::string FormatBaselineLine(const BaselineEntry& entry);

// Reads a baseline file's text: one entry a line; blank lines and lines
// starting with '#' are skipped. False with *error naming the first bad
// line.
bool ParseBaselineText(const std::string& text, std::vector<BaselineEntry>* entries, std::string* error);
