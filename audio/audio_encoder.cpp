/*
 * Turns 16-bit samples into coded frames, choosing for each band how much quantisation noise may
 * be added. The caller asks AudioEncoderInput where to write, fills that space and calls
 * AudioEncodeBlock, which encodes through AudioEncodeFrame and moves the block's last sixteenth to
 * the front for the next frame. Each transform is computed twice: a tapered spectrum drives
 * HearingAnalysis and the choice of band values, and an untapered one is quantised with those
 * values and written. The hearing history and the kept samples carry over between frames, so an
 * encoder serves one stream, in order.
 */
#include "audio/audio_encoder.h"

#include <cmath>
#include <cstring>

#include "base/float_transforms.h"
#include "base/vexo_memory.h"

namespace {

// Spreading weights by band distance (receiving band - sending band).
float SpreadWeight(int d) {
  // Energy reaches up to seven bands upwards but only three downwards; beyond that a band has no
  // influence.
  switch (d) {
    case -3: return 0.0000038f;
    case -2: return 0.0010497f;
    case -1: return 0.13477f;
    case 0: return 1.0f;
    case 1: return 0.07875f;
    case 2: return 0.0146941f;
    case 3: return 0.0052495f;
    case 4: return 0.0005273f;
    case 5: return 0.0000507f;
    case 6: return 0.0000048f;
    case 7: return 0.0000004f;
    default: return 0.0f;
  }
}

// The frequency in Hz that coefficient k of a spectrum of n floats carries,
// its n/2 bins spanning 0 .. bandLimit Hz. Over interleaved stereo the bins
// span the channel rate, twice the highest frequency either channel holds:
// the lower half carries the sum of the two channels at each bin's own
// frequency, the upper half their difference mirrored, bin b above n/4 at
// the frequency of bin n/2 - b.
uint32_t CoefficientHz(uint32_t k, uint32_t n, uint32_t bandLimit, bool interleavedStereo) {
  const uint32_t bin = k / 2;
  // With n = 4096 and a limit of 44100, bin 1024 stands for 22050 Hz, while bin 2047 (k = 4094) is
  // mirrored to at = 2 and yields 21 Hz. Adding k % 2 keeps the two floats of a bin in their
  // order.
  const uint32_t at = interleavedStereo && bin > n / 4 ? 2 * (n / 2 - bin) + k % 2 : k;
  return static_cast<uint32_t>(uint64_t{at} * bandLimit / n);
}

// Least-significant-bit-first writer into 32-bit words. The buffer is
// sized for the worst frame; the bound check only keeps a wrong size from
// turning into a heap overrun.
struct BitWriter {
  uint32_t* words;
  uint32_t capacityWords;
  uint32_t word = 0;      // words completed
  uint64_t pending = 0;   // bits not yet stored
  uint32_t pendingBits = 0;

  void Put(uint32_t value, uint32_t count) {
    if (count == 0) return;
    const uint64_t mask = count >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << count) - 1;
    // Fewer than 32 bits are pending on entry and count is at most 32, so the 64-bit accumulator
    // can't overflow.
    pending |= (uint64_t{value} & mask) << pendingBits;
    pendingBits += count;
    while (pendingBits >= 32) {
      if (word < capacityWords) words[word] = static_cast<uint32_t>(pending);
      // Counts on even when the word was dropped, so later words don't land in the wrong place;
      // Finish caps the reported size.
      ++word;
      pending >>= 32;
      pendingBits -= 32;
    }
  }
  // Pads to the next word; returns the bytes written.
  uint32_t Finish() {
    if (pendingBits > 0) Put(0, 32 - pendingBits);
    return (word < capacityWords ? word : capacityWords) * 4;
  }
};

// Gives 0 for 0, 3 for 5 and 15 for 32767, the widest magnitude the 4-bit width field can
// announce.
uint32_t BitLength(uint32_t v) {
  uint32_t n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Rounds half away from zero and clamps to the 15-bit magnitudes.
int32_t QuantiseToStep(float x) {
  float r = std::round(x);
  if (!(r >= -32767.0f)) r = -32767.0f;  // NaN too
  if (r > 32767.0f) r = 32767.0f;
  return static_cast<int32_t>(r);
}

// Band values of one transform from its (tapered) analysis spectrum.
void HearingAnalysis(AudioEncoder* e, uint32_t t, float* s, float level, float* allowed) {
  // Fills allowed[k] with the noise power band k may carry. Each call also pushes this spectrum
  // into the history of transform t, so it must run exactly once per transform and frame.
  const uint32_t n = e->transformLength;
  const uint32_t bins = n / 2;
  const uint32_t bands = e->bandCount;
  // This changes the caller's array, so the later step search also sees 1 and 0 here instead of
  // the real values.
  s[0] = 1.0f;  // DC and Nyquist take no part
  s[1] = 0.0f;

  float power[kAudioEncoderMaxBins];
  float phase[kAudioEncoderMaxBins];
  power[0] = 1.0f;
  phase[0] = 0.0f;
  for (uint32_t j = 1; j < bins; ++j) {
    const float re = s[2 * j], im = s[2 * j + 1];
    float p = re * re + im * im;
    float ph = std::atan2(-im, re);
    // Near-silent bins get a fixed power and phase, so rounding noise in their angle doesn't enter
    // the history. The floor also keeps every magnitude above zero.
    if (p <= 0.0005f) {
      p = 0.0005f;
      ph = 0.0f;
    }
    power[j] = p;
    phase[j] = ph;
  }

  float energy[kAudioBandEdgeCount], tonal[kAudioBandEdgeCount];
  // m1 and p1 hold the previous frame's magnitudes and phases, m2 and p2 those of the frame before
  // it.
  float* m1 = e->historyMag[t][0];
  float* m2 = e->historyMag[t][1];
  float* p1 = e->historyPhase[t][0];
  float* p2 = e->historyPhase[t][1];
  for (uint32_t b = 0; b < bands; ++b) {
    float sum = 0.0f, weight = 0.0f, en = 0.0f;
    const uint32_t from = e->bandStart[b], to = e->bandStart[b + 1];
    for (uint32_t j = from; j < to; ++j) {
      en += power[j];
      const float r = std::sqrt(power[j]);
      // Continues the line through the last two frames: magnitudes 8 and then 10 predict 12. The
      // phase is extrapolated the same way.
      const float predicted = 2.0f * m1[j] - m2[j];
      const float u = predicted - r;
      const float v = 2.0f * p1[j] - p2[j] - phase[j];
      const float d = r + std::fabs(predicted);
      float unpredictability = 0.5f;
      if (d >= 2.5f) {
        unpredictability = std::sqrt(u * u + v * v) / d;
        if (unpredictability > 0.5f || unpredictability < 0.05f) unpredictability = 0.5f;
      }
      // Maps unpredictability to a tone index weighted by magnitude: 0.5 gives about 0.008,
      // noise-like, and 0.05 gives about 0.998, tone-like.
      sum += r * (-0.43f * std::log(unpredictability) - 0.29f);
      weight += r;
      // The older slot must be filled before the newer one is overwritten. The bands cover all
      // bins without overlap, so each bin's history moves on once.
      m2[j] = m1[j];
      m1[j] = r;
      p2[j] = p1[j];
      p1[j] = phase[j];
    }
    // A band whose mean magnitude is below 2.5 counts as pure noise.
    const float index = weight < 2.5f * static_cast<float>(to - from) ? 0.0f : sum / weight;
    energy[b] = en;
    // Weighting by energy makes spreadTonal / spread below an energy-weighted mean of the tone
    // indices, so loud bands dominate it.
    tonal[b] = en * index;
  }

  const float minus = level >= 48.0f ? 12.0f : level / 4.0f;
  for (uint32_t k = 0; k < bands; ++k) {
    float spread = 0.0f, spreadTonal = 0.0f;
    for (uint32_t b = 0; b < bands; ++b) {
      const float w = SpreadWeight(static_cast<int>(k) - static_cast<int>(b));
      spread += energy[b] * w;
      spreadTonal += tonal[b] * w;
    }
    float d = 0.0f;
    if (spread > 0.0005f) {
      d = spreadTonal / spread;
      if (d < 0.0f) d = 0.0f;
      if (d > 1.0f) d = 1.0f;
    }
    // The distance in dB between band level and allowed noise. With a base of 12, band 10 gets 12
    // + 24.5 = 36.5 if purely tonal and 12 + 5.5 = 17.5 if pure noise, so tones are given much
    // less noise. Bands 0 to 7 add the base a second time.
    float offset = e->baseOffset + d * (static_cast<float>(k) + 14.5f) + (1.0f - d) * 5.5f;
    if (k <= 7) offset += e->baseOffset;
    offset -= minus;
    const float lvl = 10.0f * std::log10(spread);
    // A level under the offset allows no noise at all, which drives AudioChooseBandStep towards
    // its finest steps.
    const float noise = lvl >= offset ? std::pow(10.0f, (lvl - offset) / 10.0f) : 0.0f;
    // Spreading adds the neighbours' weights on top of the band's own 1; this divides that gain
    // out again.
    allowed[k] = noise * e->spreadNorm[k];
  }
}

void WriteSpectrum(AudioEncoder* e, BitWriter* out, const float* c, const uint32_t* values, float level) {
  const uint32_t n = e->transformLength;
  int32_t q[kAudioMaxTransformFloats];
  const float* steps = AudioStepTable();
  for (uint32_t k = 0; k < e->bandCount; ++k) {
    // Clamped in the same way as AudioBandStep, so the decoder multiplies by exactly the step
    // divided by here.
    const float inverse = 1.0f / steps[values[k] < kAudioStepCount ? values[k] : kAudioStepCount - 1];
    const uint32_t from = 2 * e->bandStart[k], to = 2 * e->bandStart[k + 1];
    // c[0] and c[1] travel as packed floats. The bands run on to n, so every q from index 2 up
    // gets a value.
    for (uint32_t j = from < 2 ? 2 : from; j < to; ++j) {
      float f = e->ath[j];
      if (k >= 8) f += level;
      // The threshold is in dB and is compared as power. A coefficient below it becomes zero
      // whatever the band's step is; from band 8 up the quality level raises the threshold
      // further.
      if (std::pow(10.0f, f / 10.0f) > c[j] * c[j])
        q[j] = 0;
      else
        q[j] = QuantiseToStep(c[j] * inverse);
    }
  }

  // For n = 2048 this is (2046 + 7) / 8 = 256 groups, the last with 6 coefficients.
  const uint32_t groupCount = (n - 2 + kAudioGroupSize - 1) / kAudioGroupSize;
  uint8_t widths[kAudioMaxTransformFloats / kAudioGroupSize + 1];
  for (uint32_t g = 0; g < groupCount; ++g) {
    uint32_t w = 0;
    const uint32_t from = 2 + g * kAudioGroupSize;
    const uint32_t to = from + kAudioGroupSize < n ? from + kAudioGroupSize : n;
    for (uint32_t j = from; j < to; ++j) {
      const uint32_t bits = BitLength(static_cast<uint32_t>(q[j] < 0 ? -q[j] : q[j]));
      if (bits > w) w = bits;
    }
    widths[g] = static_cast<uint8_t>(w);
  }
  // A record covers at least one group, so there can't be more records than widths.
  AudioWidthRecord records[kAudioMaxTransformFloats / kAudioGroupSize + 1];
  const uint32_t recordCount = AudioWidthRuns(widths, groupCount, records);

  uint32_t j = 2;
  for (uint32_t r = 0; r < recordCount && j < n; ++r) {
    const AudioWidthRecord& rec = records[r];
    if (rec.runIndex >= 0) {
      out->Put(1, 1);
      out->Put(static_cast<uint32_t>(rec.runIndex), kAudioRunIndexBits);
    } else {
      out->Put(0, 1);
    }
    out->Put(rec.width, kAudioWidthBits);
    const uint64_t span = uint64_t{rec.groups} * kAudioGroupSize;
    // The last run may reach past the spectrum; the cut matches the one in AudioReadTransform, so
    // both sides stop at the same coefficient.
    const uint32_t end = span < n - j ? j + static_cast<uint32_t>(span) : n;
    // Width 0 already says that all these coefficients are zero, and the decoder reads no bits for
    // them.
    if (rec.width == 0) {
      j = end;
      continue;
    }
    for (; j < end; ++j) {
      const uint32_t mag = static_cast<uint32_t>(q[j] < 0 ? -q[j] : q[j]);
      out->Put(mag, rec.width);
      if (mag) out->Put(q[j] < 0 ? 1 : 0, 1);
    }
  }
}

}  // namespace

float AudioQualityLevel(uint32_t quality) {
  // Both branches meet at 36 for quality 4, and quality 99 gives 96. A higher level means coarser
  // coding: it lifts the thresholds and the allowed noise.
  if (quality <= 4) return 9.0f * static_cast<float>(quality);
  return 36.0f + static_cast<float>(quality - 4) * 60.0f / 95.0f;
}

uint32_t AudioPackFloat(float x) {
  const float a = std::fabs(x);
  if (!(a < 8388607.5f)) {  // beyond the format (and NaN): the largest value
    return 23u | (0x7FFFFFu << 5) | (x < 0 ? 1u << 28 : 0u);
  }
  // Rounding before taking the bit length ensures a < 2^e, so the mantissa fits 23 bits. For 5.3,
  // b = 5, e = 3 and m = 5.3 * 2^20, about 5557453; below 0.5 the exponent is simply 0.
  const uint32_t b = static_cast<uint32_t>(std::lround(a));
  uint32_t e = BitLength(b);
  double m = std::round(static_cast<double>(a) * std::ldexp(1.0, 23 - static_cast<int>(e)));
  if (m > 8388607.0) m = 8388607.0;
  return e | (static_cast<uint32_t>(m) << 5) | (x < 0 ? 1u << 28 : 0u);
}

// Takes kHz and returns dB, about 3.4 at 1 kHz. At f = 0 the first term is infinite, so a
// coefficient at 0 Hz always falls below the threshold.
double AudioThresholdInQuiet(double f) {
  return 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) + 0.001 * f * f * f * f;
}

uint32_t AudioBandFloor(uint32_t value, float level, float athMin) {
  if (value >= 255) return value;
  const float x = level / 2.0f + athMin;
  // 0.664 * value is the band step expressed as 10 * log10, so both sides are in dB. A value
  // already coarse enough is kept.
  if (!(x > 0.664f * static_cast<float>(value))) return value;
  // The factor is 1 / 0.664 and the addend comes to nearly half a unit, so this rounds up: x = 10
  // gives 15.56 and then 16, whose 10.6 dB covers x.
  const float raised = std::nearbyint((x + 0.3319f) * 1.5060241f);
  return raised >= 95.0f ? 95u : static_cast<uint32_t>(raised);
}

// Works greedily: from each group it takes the longest listed run of equal widths. Seven equal
// groups followed by a different one become a run of 6 and a single group, since no run of 7
// exists.
uint32_t AudioWidthRuns(const uint8_t* widths, uint32_t groupCount, AudioWidthRecord* records) {
  uint32_t count = 0;
  uint32_t g = 0;
  while (g < groupCount) {
    const uint8_t w = widths[g];
    int32_t best = -1;
    for (uint32_t r = 0; r < kAudioRunCount; ++r) {
      const uint32_t len = kAudioRunGroups[r];
      bool agree = true;
      // Groups beyond the end count as equal, so a uniform remainder takes the longest run and
      // rec.groups may exceed what is left; WriteSpectrum cuts it.
      for (uint32_t i = 1; i < len && g + i < groupCount; ++i) {
        if (widths[g + i] != w) {
          agree = false;
          break;
        }
      }
      // The run lengths ascend, so once one fails every longer one fails too.
      if (!agree) break;
      best = static_cast<int32_t>(r);
    }
    AudioWidthRecord& rec = records[count++];
    rec.width = w;
    rec.runIndex = best;
    rec.groups = best < 0 ? 1 : kAudioRunGroups[best];
    g += rec.groups;
  }
  return count;
}

// Bisects the step table for a coarse step whose noise stays within allowedNoise. It returns 0,
// the finest step, if no probed step qualifies.
uint32_t AudioChooseBandStep(const float* s, uint32_t bins, float allowedNoise) {
  const float* steps = AudioStepTable();
  float power = 0.0f;
  for (uint32_t j = 0; j < bins; ++j) power += s[2 * j] * s[2 * j] + s[2 * j + 1] * s[2 * j + 1];
  uint32_t lower = 0, upper = kAudioStepCount, i = kAudioStepCount / 2;
  uint32_t value = 0;
  float keptNoise = 0.0f;
  for (;;) {
    const float step = steps[i];
    const float inverse = 1.0f / step;
    float noise = 0.0f;
    for (uint32_t j = 0; j < 2 * bins; ++j) {
      // Quantises and restores as coder and decoder would, so the noise measured includes the
      // clamp at 32767.
      const float d = step * static_cast<float>(QuantiseToStep(s[j] * inverse)) - s[j];
      noise += d * d;
    }
    if (noise <= allowedNoise) {
      // Among the probes that pass, the one using most of the allowance wins; on a tie the later
      // probe does.
      if (noise >= keptNoise) {
        value = i;
        keptNoise = noise;
      }
      if (noise >= power - 0.01f)
        upper = i;  // everything would quantise to zero: no coarser step helps
      else
        lower = i;
    } else {
      upper = i;
    }
    // Index 96 is never probed, because the midpoint rounds down. The search ends when the
    // midpoint stops moving.
    const uint32_t next = (lower + upper) / 2;
    if (next == i) break;
    i = next;
  }
  return value;
}

uint32_t AudioFrameBound(uint32_t transforms, uint32_t n, uint32_t bandCount, bool separate) {
  // Per transform: two packed floats, the band values, a plain record per
  // group and 15 bits plus a sign per coefficient (loud noise at the finest
  // level comes close to this).
  const uint64_t groups = (uint64_t{n} - 2 + kAudioGroupSize - 1) / kAudioGroupSize;
  const uint64_t perTransform = 2 * kAudioPackedFloatBits + uint64_t{bandCount} * kAudioBandValueBits +
                                groups * (1 + kAudioWidthBits) + (uint64_t{n} - 2) * 16;
  // For n = 4096 with 25 bands: 58 + 200 + 512 * 5 + 4094 * 16 = 68322 bits, or 8544 bytes. That
  // exceeds the 8192 bytes of samples, so a packet buffer can't be sized from the input block.
  const uint64_t bits = (separate ? kAudioSeparatePrefixBits : 0) + transforms * perTransform;
  return static_cast<uint32_t>((bits + 31) / 32 * 4);
}

AudioEncoder* AudioEncoderCreate(uint32_t rate, uint32_t channels, uint32_t flags) {
  if (channels != 1 && channels != 2) return nullptr;
  if (rate == 0 || rate > 65535) return nullptr;
  const bool separate = (flags & kAudioEncoderSeparate) != 0;
  const AudioTrackLayout layout = AudioComputeLayout(rate, channels, separate, false);

  AudioEncoder rec{};
  rec.blockLength = layout.blockLength;
  rec.transformLength = layout.transformLength;
  rec.transforms = layout.transforms;
  rec.channels = channels;
  rec.bandLimit = layout.bandLimit;
  rec.bandCount = layout.bandCount;
  rec.frameBytes = channels * layout.blockLength * 2;
  rec.overlapBytes = rec.frameBytes / 16;
  rec.flags = flags & kAudioEncoderSeparate;
  // Multiplied by the decoder's 2 / sqrt(n), this gives 2 / n for the round trip; changing one
  // side alone would change the loudness.
  rec.outputScale = 1.0f / std::sqrt(static_cast<float>(layout.transformLength));
  rec.baseOffset = separate ? 12.0f : 12.0f * static_cast<float>(channels);
  std::memcpy(rec.bandStart, layout.bandStart, sizeof rec.bandStart);
  rec.packetCapacity = AudioFrameBound(rec.transforms, rec.transformLength, rec.bandCount, separate);
  rec.firstFrame = 1;

  const uint32_t n = rec.transformLength;
  const uint32_t bins = n / 2;
  MemPlanReserve(&rec.pcm, rec.frameBytes);
  MemPlanReserve(&rec.packet, rec.packetCapacity);
  MemPlanReserve(&rec.ath, n * sizeof(float));
  MemPlanReserve(&rec.analysis, n * sizeof(float));
  MemPlanReserve(&rec.coding, n * sizeof(float));
  MemPlanReserve(&rec.fftWork, FloatTransformIpCount(n) * sizeof(int));
  MemPlanReserve(&rec.fftTable, FloatRealFftTableCount(n) * sizeof(float));
  // The analysis uses the real FFT in both variants, so only the separate one needs DCT buffers;
  // otherwise these pointers stay null.
  if (separate) {
    MemPlanReserve(&rec.dctWork, FloatTransformIpCount(n) * sizeof(int));
    MemPlanReserve(&rec.dctTable, FloatDctTableCount(n) * sizeof(float));
  }
  for (uint32_t t = 0; t < rec.transforms; ++t)
    for (uint32_t h = 0; h < 2; ++h) {
      MemPlanReserve(&rec.historyMag[t][h], bins * sizeof(float));
      MemPlanReserve(&rec.historyPhase[t][h], bins * sizeof(float));
    }
  auto* e = static_cast<AudioEncoder*>(MemPlanAllocate(sizeof(AudioEncoder)));
  if (!e) return nullptr;
  *e = rec;

  std::memset(e->pcm, 0, e->frameBytes);
  std::memset(e->packet, 0, e->packetCapacity);
  // Zero in the size words marks the tables as not yet built.
  e->fftWork[0] = e->fftWork[1] = 0;
  if (separate) e->dctWork[0] = e->dctWork[1] = 0;
  for (uint32_t t = 0; t < e->transforms; ++t)
    for (uint32_t h = 0; h < 2; ++h) {
      std::memset(e->historyMag[t][h], 0, bins * sizeof(float));
      std::memset(e->historyPhase[t][h], 0, bins * sizeof(float));
    }

  for (uint32_t k = 0; k < e->bandCount; ++k) {
    float sum = 0.0f;
    for (uint32_t b = 0; b < e->bandCount; ++b) sum += SpreadWeight(static_cast<int>(k) - static_cast<int>(b));
    // The sum includes the weight 1 of the band itself, so it can't be zero.
    e->spreadNorm[k] = 1.0f / sum;
  }
  const bool interleavedStereo = !separate && channels == 2;
  for (uint32_t k = 0; k < n; ++k) {
    const float kHz = static_cast<float>(CoefficientHz(k, n, e->bandLimit, interleavedStereo)) * 0.001f;
    e->ath[k] = static_cast<float>(AudioThresholdInQuiet(kHz));
  }
  for (uint32_t b = 0; b < e->bandCount; ++b) {
    // Also the result for a band whose thresholds are all infinite, which happens when its
    // coefficients round to 0 Hz.
    float m = 1000.0f;
    for (uint32_t k = 2 * e->bandStart[b]; k < 2 * e->bandStart[b + 1]; ++k)
      if (e->ath[k] < m) m = e->ath[k];
    e->athMin[b] = m;
  }
  return e;
}

void AudioEncoderInput(AudioEncoder* e, uint8_t** buffer, uint32_t* bytes) {
  uint8_t* base = reinterpret_cast<uint8_t*>(e->pcm);
  // From the second frame on, the front of pcm holds the previous block's tail. With 8192-byte
  // frames the caller then gets 7680 bytes at offset 512.
  const uint32_t skip = e->firstFrame ? 0 : e->overlapBytes;
  if (buffer) *buffer = base + skip;
  if (bytes) *bytes = e->frameBytes - skip;
}

uint32_t AudioEncodeFrame(uint32_t quality, AudioEncoder* e, const int16_t* pcm, uint32_t available,
                          uint32_t* packet) {
  const uint32_t n = e->transformLength;
  const uint32_t T = e->transforms;
  const bool separate = (e->flags & kAudioEncoderSeparate) != 0;
  // Quality wraps at 100, so 100 acts like 0.
  const float level = AudioQualityLevel(quality % 100);
  if (available > e->frameBytes) available = e->frameBytes;
  // Values per transform: in joint stereo T is 1, so this counts interleaved values of both
  // channels.
  const uint32_t m = available / 2 / T;

  BitWriter out{packet, e->packetCapacity / 4};
  if (separate) out.Put(0, kAudioSeparatePrefixBits);

  float* a = e->analysis;
  float* c = e->coding;
  const uint32_t taper = n / 32;
  for (uint32_t t = 0; t < T; ++t) {
    // Samples of the transform, the last one repeated past what was given
    // (a frame with no samples at all is silence).
    auto sample = [&](uint32_t i) -> float {
      if (m == 0) return 0.0f;
      const uint32_t at = i < m ? i : m - 1;
      return static_cast<float>(pcm[at * T + t]);
    };
    for (uint32_t i = 0; i < n; ++i) a[i] = sample(i);
    for (uint32_t i = 0; i < taper; ++i) {
      const float x = static_cast<float>(i) / static_cast<float>(taper);
      // Rises smoothly from 0 through 0.5 at the middle of the taper, softening the block's ends,
      // whose jump would otherwise smear over the spectrum. For n = 2048 it covers 64 values on
      // each side.
      const float w = 3.0f * x * x - 2.0f * x * x * x;
      float& head = a[i];
      float& tail = a[n - 1 - i];
      head *= w;
      tail *= w;
      if (head > -0.001f && head < 0.001f) head = 0.0f;
      if (tail > -0.001f && tail < 0.001f) tail = 0.0f;
    }
    FloatRealFft(n, 1, a, e->fftWork, e->fftTable);
    for (uint32_t i = 0; i < n; ++i) a[i] *= e->outputScale;

    float allowed[kAudioBandEdgeCount];
    HearingAnalysis(e, t, a, level, allowed);
    uint32_t values[kAudioBandEdgeCount];
    for (uint32_t k = 0; k < e->bandCount; ++k) {
      const uint32_t from = e->bandStart[k];
      values[k] = AudioChooseBandStep(a + 2 * from, e->bandStart[k + 1] - from, allowed[k]);
      // Applied after the search, so it can only make the chosen step coarser, never finer.
      values[k] = AudioBandFloor(values[k], level, e->athMin[k]);
    }

    // Starts again from the samples, because the taper is meant for the analysis and would be
    // audible in the coded signal.
    for (uint32_t i = 0; i < n; ++i) c[i] = sample(i);
    if (separate) {
      FloatDct(n, -1, c, e->dctWork, e->dctTable);
      // The decoder passes c[0] to its DCT unscaled, so the halving has to happen here.
      c[0] *= 0.5f;
    } else {
      FloatRealFft(n, 1, c, e->fftWork, e->fftTable);
    }
    for (uint32_t i = 0; i < n; ++i) c[i] *= e->outputScale;

    // The write order must match AudioReadTransform field by field, since nothing in the frame
    // marks where a part begins.
    out.Put(AudioPackFloat(c[0]), kAudioPackedFloatBits);
    out.Put(AudioPackFloat(c[1]), kAudioPackedFloatBits);
    for (uint32_t k = 0; k < e->bandCount; ++k) out.Put(values[k], kAudioBandValueBits);
    WriteSpectrum(e, &out, c, values, level);
  }
  return out.Finish();
}

void AudioEncodeBlock(uint32_t newBytes, AudioEncoder* e, uint32_t quality, uint8_t** packet,
                      uint32_t* packetBytes, uint32_t* usedBytes) {
  const uint32_t room = e->frameBytes - (e->firstFrame ? 0 : e->overlapBytes);
  if (newBytes > room) newBytes = room;  // a caller cannot hand in more than fits
  e->totalIn += newBytes;
  uint32_t available;
  if (e->firstFrame) {
    e->firstFrame = 0;
    available = newBytes;
  } else {
    // The kept tail counts as input too. Bytes of pcm beyond available are left over from earlier
    // frames and are not read.
    available = newBytes + e->overlapBytes;
  }
  const uint32_t bytes = AudioEncodeFrame(quality, e, e->pcm, available, e->packet);
  uint8_t* base = reinterpret_cast<uint8_t*>(e->pcm);
  // Must follow the encoding, which still needs the old front of the buffer.
  std::memmove(base, base + e->frameBytes - e->overlapBytes, e->overlapBytes);

  uint64_t used = e->frameBytes - e->overlapBytes;
  // Limits the report to input not yet accounted for. With 8192-byte frames, a full first call
  // uses 7680 and leaves 512; a final call with newBytes 0 then reports those 512.
  if (e->totalIn - e->totalUsed < used) used = e->totalIn - e->totalUsed;
  e->totalUsed += used;
  if (packet) *packet = reinterpret_cast<uint8_t*>(e->packet);
  if (packetBytes) *packetBytes = bytes;
  if (usedBytes) *usedBytes = static_cast<uint32_t>(used);
}
