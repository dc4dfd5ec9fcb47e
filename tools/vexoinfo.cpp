// vexoinfo: shows what the decoder reads from a Vexo file (header fields,
// track tables, frame index), or writes a small sample container.
//
//   vexoinfo FILE                 open FILE and print its fields
//   vexoinfo --make-sample FILE   write a sample file (its frames carry
//                                 placeholder bytes, not pictures)
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "include/vexo_format.h"
#include "platform/zel_platform.h"
#include "runtime/vexo_handle.h"
#include "tests/support/vexo_test_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vexoinfo FILE\n"
               "       vexoinfo --make-sample FILE\n");
  return 1;
}

// Show can be tried on this file: 30 of 40 planned frames make its written and planned counts
// differ. MakeSample's message repeats the frame and track counts as literals, so change both
// together.
VexoTestFile SampleFile() {
  VexoTestFile f;
  f.Width = 160;
  f.Height = 120;
  // As a fraction, 30000 / 1001 gives the 29.970 per second that Show prints.
  f.RateNum = 30000;
  f.RateDiv = 1001;
  f.FramesPlanned = 40;
  // The sample rate shares one word with the coding, width and stereo bits; Show takes them apart
  // again with kVexoTrackRateMask.
  f.Tracks = {{2940, 22050 | kVexoTrackFft | kVexoTrack16Bit | kVexoTrackStereo, 1},
              {1470, 22050 | kVexoTrackDct | kVexoTrack16Bit, 2}};
  // Sizes grow from 200 to 548 bytes, and frames 0, 10 and 20 are key frames, so the index listing
  // shows varied entries.
  for (uint32_t k = 0; k < 30; ++k) f.Frames.push_back(VexoTestMakeFrame(f, 200 + 12 * k, uint8_t(k), k % 10 == 0));
  return f;
}

int MakeSample(const char* path) {
  const std::vector<uint8_t> bytes = VexoTestBuild(SampleFile());
  if (!VexoTestWriteFile(path, bytes)) {
    std::fprintf(stderr, "vexoinfo: cannot write %s\n", path);
    return 1;
  }
  std::printf("wrote %s: %zu bytes, 30 of 40 planned frames, 2 sound tracks\n", path, bytes.size());
  return 0;
}

const char* ScalingName(uint32_t mode) {
  static const char* const names[] = {"none",
                                      "height doubled",
                                      "height interlaced",
                                      "width doubled",
                                      "width and height doubled",
                                      "width and height interlaced",
                                      "height interlaced at single size",
                                      "?"};
  // The mask keeps the index inside the eight entries whatever is passed: 9 & 7 is 1, "height
  // doubled".
  return names[mode & 7];
}

int Show(const char* path) {
  // The magic is not kept by the handle; read it as the file holds it.
  char magic[5] = "????";
  // A failed open here is not reported; the question marks stay and VexoOpen below decides whether
  // the file is usable.
  if (PlatFile* f = PlatFileOpenRead(path, true)) {
    // A short read may have overwritten some of the marks, so all four are put back. The fifth
    // byte stays the terminator.
    if (PlatFileRead(f, magic, 4) != 4) std::memcpy(magic, "????", 4);
    PlatFileClose(f);
  }
  // The loop also visits the terminator, which the test for zero spares. Bytes from 128 up become
  // '?' whether char is signed (below 32) or unsigned (above 126).
  for (char& c : magic)
    if (c && (c < 32 || c > 126)) c = '?';

  // Only the file is wanted: no tracks, no planes.
  VexoHandle* h = VexoOpen(path, VexoOpenFlags::NoVideo | VexoOpenFlags::NoFill);
  if (!h) {
    std::fprintf(stderr, "vexoinfo: %s: %s\n", path, VexoErrorText);
    return 1;
  }
  const uint32_t mode = VexoScalingOf(h->HeaderFlags);
  std::printf("file            %s\n", path);
  std::printf("magic           %s\n", magic);
  // Widening before adding 8 keeps the sum from wrapping when the 32-bit field is close to its
  // maximum.
  std::printf("file size       %" PRIu64 " bytes (size less 8: %u)\n", uint64_t{h->SizeLess8} + 8, h->SizeLess8);
  std::printf("frames          %u written, %u planned\n", h->Frames, h->FramesPlanned);
  std::printf("largest frame   %u bytes\n", h->LargestFrame);
  std::printf("size            %u x %u\n", h->NaturalWidth, h->NaturalHeight);
  std::printf("display size    %u x %u\n", h->Width, h->Height);
  std::printf("frame rate      %u / %u (%.3f per second)\n", h->FileRate, h->FileRateDiv,
              double(h->FileRate) / double(h->FileRateDiv));
  std::printf("flags           0x%08X%s%s, scaling %u (%s)\n", h->HeaderFlags,
              (h->HeaderFlags & kVexoHeaderGrayscale) ? " grayscale" : "",
              (h->HeaderFlags & kVexoHeaderAlpha) ? " alpha" : "", mode, ScalingName(mode));
  std::printf("key frames      %s\n", h->AllKeyFrames ? "all" : "some");
  // The stored frame number counts from 0, while the printed ones count from 1, here and in the
  // index below.
  std::printf("busiest second  %u bytes from frame %u\n", h->SecondBytes, h->SecondFirstFrame + 1);
  std::printf("tracks          %u\n", h->TrackCount);
  for (uint32_t t = 0; t < h->TrackCount; ++t) {
    const uint32_t fl = h->TrackFlagsTable[t];
    // FFT is tested first, so it wins if both coding bits are set; with neither, the track is
    // listed as not playable.
    std::printf("  track %u: id %u, %u Hz, %s, %s, %s, largest packet %u bytes\n", t, h->TrackIdsTable[t],
                fl & kVexoTrackRateMask, (fl & kVexoTrackStereo) ? "stereo" : "mono",
                (fl & kVexoTrack16Bit) ? "16-bit" : "8-bit",
                (fl & kVexoTrackFft) ? "FFT coded" : (fl & kVexoTrackDct) ? "DCT coded" : "not playable",
                h->TrackMaxBytesTable[t]);
  }
  std::printf("frame index\n");
  // An entry holds an offset and a key mark but no size, so the size is the distance to the next
  // offset: 1000 and 1200 give 200 bytes. The last round reads FrameIndex[Frames], so the table
  // needs one entry more than there are frames.
  for (uint32_t k = 0; k < h->Frames; ++k) {
    const uint32_t e = h->FrameIndex[k];
    std::printf("  frame %u: offset %u, %u bytes%s\n", k + 1, VexoIndexOffset(e),
                VexoIndexOffset(h->FrameIndex[k + 1]) - VexoIndexOffset(e), VexoIndexIsKey(e) ? ", key" : "");
  }
  // The tables printed above are reached through the handle, so it is closed only after the last
  // of them is read.
  VexoClose(h);
  return 0;
}

}  // namespace

// A single argument starting with '-' gets the usage text, so a file with such a name must be
// given with a path, as in ./-clip.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-sample") == 0) return MakeSample(argv[2]);
  if (argc == 2 && argv[1][0] != '-') return Show(argv[1]);
  return Usage();
}
