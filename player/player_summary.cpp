/*
 * Turns the decoder's playback counters into the statistics text. Rates and shares are computed as
 * integers scaled by ten and printed with one decimal, so no floating point is involved and digits
 * beyond the first decimal are cut off, not rounded. All the pieces are prepared as strings first
 * and then joined by one large format.
 */
#include "player/player_summary.h"

#include <cinttypes>
#include <cstdio>

#include "util/zel_text.h"

namespace {

// A number with one decimal from its value x 10.
struct Tenths {
  // The longest 64-bit value needs 19 digits, a point, one decimal and the closing zero, 22 bytes
  // in all.
  char Text[32];
  // The value 299 prints as "29.9".
  explicit Tenths(uint64_t valueTimesTen) {
    snprintf(Text, sizeof Text, "%" PRIu64 ".%01" PRIu64, valueTimesTen / 10, valueTimesTen % 10);
  }
};

// part x scale / divisor in 64 bits; a zero divisor (a crafted file's rate,
// or a playback that took under a millisecond) counts as 1.
uint64_t Ratio(uint64_t part, uint64_t scale, uint64_t divisor) { return part * scale / (divisor == 0 ? 1 : divisor); }

}  // namespace

// The output is emptied before the frame count is tested, so a false return for a playback without
// frames leaves an empty string. A text longer than the buffer is cut, and the result is still
// true.
bool PlayerFormatSummary(const VexoSummary& s, const PlayerSurfaceInfo& surface, char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = 0;
  if (s.FramesPlayed == 0) return false;

  // A file rate divisor of 0 can only come from a crafted file: show 0.0.
  Tenths fileRate(s.FileRateDiv == 0 ? 0 : Ratio(s.FileRate, 10, s.FileRateDiv));
  char ratePlayed[48];
  if (s.FrameRate == 0 || s.FrameRateDiv == 0) {
    snprintf(ratePlayed, sizeof ratePlayed, "As fast as possible");
  } else {
    // The temporary lives until the end of this statement, so its text stays valid during the
    // call.
    snprintf(ratePlayed, sizeof ratePlayed, "%s frames/sec", Tenths(Ratio(s.FrameRate, 10, s.FrameRateDiv)).Text);
  }
  // The scale is 1000 ms per second times ten: 250 frames in 10007 ms give 249, shown as "24.9".
  Tenths rateObtained(Ratio(s.FramesPlayed, 10000, s.PlayingMs));
  // For shares the scale is 100 percent times ten: 300 of 2400 ms give 125, shown as "12.5".
  Tenths videoShare(Ratio(s.VideoMs, 1000, s.PlayingMs));
  Tenths audioShare(Ratio(s.AudioMs, 1000, s.PlayingMs));
  Tenths blitShare(Ratio(s.BlitMs, 1000, s.PlayingMs));
  Tenths readShare(Ratio(s.ForegroundReadMs, 1000, s.PlayingMs));
  Tenths idleShare(Ratio(s.IdleReadMs, 1000, s.PlayingMs));
  Tenths busyShare(Ratio(s.BusyReadMs, 1000, s.PlayingMs));
  // A single frame of 40 ms counts as 25.0 frames per second; one of 0 ms is taken as 1 ms and
  // shows 1000.0.
  Tenths slowestRate(Ratio(1, 10000, s.SlowestMs));

  char secondLine[96] = "";
  // One frame has no second slowest, so the line stays empty. As it carries its own line break, a
  // blank line follows the slowest frames either way.
  if (s.FramesPlayed >= 2) {
    snprintf(secondLine, sizeof secondLine, "Second slowest frame: %u (%s frames/sec)\n", s.SecondSlowestFrame,
             Tenths(Ratio(1, 10000, s.SecondSlowestMs)).Text);
  }
  char playingTime[kZelElapsedTimeSize];
  char openTime[kZelElapsedTimeSize];
  GetElapsedTime(playingTime, s.PlayingMs);
  GetElapsedTime(openTime, s.OpenMs);

  // The arguments match the format by position alone, so a new entry must go into both at the same
  // place.
  snprintf(out, size,
           "Video: %u x %u at %s frames/sec\nTotal frames: %u\n\nTotal frames played: %u\nFrame rate played: "
           "%s\nFrame rate obtained: %s frames/sec\nSkipped frames: %u\nSkipped blits: %u\nSound skips: "
           "%u\n\nPercentage spent decompressing video: %s\nPercentage spent decompressing audio: %s\nPercentage "
           "spent blitting: %s\nPercentage spent reading: %s\nPercentage spent reading while idle: %s\nPercentage "
           "spent reading in background: %s\nSpeed of playback device: %u bytes/sec\n\nTotal playback time: "
           "%s\nTotal open time: %s\nSlowest frame: %u (%s frames/sec)\n%s\nAverage data rate: %u\nAverage frame "
           "size: %u\nPeak data rate: %u bytes/sec (frame: %u)\n\nTotal memory used: %u\nTotal input memory: "
           "%u\nHighest input memory used: %u\n\nBlitting style: %s\nVideo mode: %i x %i at %i bits\n",
           s.Width, s.Height, fileRate.Text, s.Frames, s.FramesPlayed, ratePlayed, rateObtained.Text,
           s.FramesSkipped, s.SkippedBlits, s.SoundRestarts, videoShare.Text, audioShare.Text, blitShare.Text,
           readShare.Text, idleShare.Text, busyShare.Text, s.DeviceSpeed, playingTime, openTime, s.SlowestFrame,
           slowestRate.Text, secondLine, s.AverageDataRate, s.AverageFrameSize, s.PeakDataRate, s.PeakFrame,
           s.MemoryUsed, s.InputMemory, s.PeakInputMemory, surface.StyleName != nullptr ? surface.StyleName : "",
           surface.ScreenWidth, surface.ScreenHeight, surface.BitsPerPixel);
  return true;
}
