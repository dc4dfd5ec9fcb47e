// AVI output: the frame header block the frames are converted into, the
// compressor the user picks, our own RIFF writer under a temporary name,
// and the sound stream with its pre-roll and budget.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/int_helpers.h"
#include "base/vexo_memory.h"
#include "media/output/ogfile_compress.h"
#include "media/output/ogfile_compress_test_seams.h"
#include "media/output/ogfile_writer.h"
#include "media/output/riff_avi_writer.h"
#include "util/zel_text.h"

namespace {

// Writes frames and PCM sound into an AVI file that takes the target's place only when every step
// succeeded. AviCreate builds one reusable block of header, colour table and pixels, shows its
// header part to the compressor choice and opens the RIFF writer with the format that results.
// AviPut converts each frame into that same block and stores it raw or compressed. Sound starts
// with AviSoundDue, whose first call adds the stream; AviPutSound takes nothing before that. Write
// failures are only noted in h->error, which makes AviClose discard the temporary file and return
// 0.
constexpr char kAviFailed[] = "Error creating the output AVI file.";
constexpr char kSystemCrashed[] =
    "Windows crashed while creating the output AVI file.\n\nThis means the Windows multimedia subsystem is broken "
    "somehow.\n\nThere isn't anything Vexo can do to work around this problem.";
constexpr char kCoderCrashed[] =
    "Windows crashed while creating the output AVI file.\n\nThis usually means that the codec you chose is broken "
    "somehow.\n\nThere isn't anything Vexo can do to work around this problem.";
constexpr char kFrameCrashed[] =
    "Windows crashed while compressing this frame of the AVI file.\n\nThis usually means that the codec you chose "
    "is broken somehow.\n\nVexo will skip this compressing this frame, but you might get a corrupted AVI file as a "
    "result.";
constexpr char kFrameError[] = "Error writing frame...";
constexpr char kSoundFailed[] = "Error creating the output sound track.";
constexpr uint32_t kHeaderBytes = 40;
constexpr uint32_t kTableBytes = 1024;

// Shared by all outputs in the process: the long crash warning is shown once, and later crashes
// send only the short progress message.
std::atomic<bool> gFrameCrashWarned{false};
OGFileChooseRoutine gChooser = nullptr;

uint32_t TableBytes(const OGFileHandle* h) { return h->outputBits == 8 ? kTableBytes : 0; }

// BITMAPINFOHEADER, the colour table (8 bits) and the bottom-up pixels.
bool MakeFrameBlock(OGFileHandle* h) {
  // Rows are padded to whole 32-bit words. A 24-bit row of 5 pixels has 120 bits: (120 + 31) >> 5
  // = 4 words, so 16 bytes.
  const uint32_t rowBytes = ((h->outputBits * h->width + 31) >> 5) * 4;
  h->imageBytes = rowBytes * h->height;
  const uint32_t total = kHeaderBytes + TableBytes(h) + h->imageBytes;
  h->frameBlock = static_cast<uint8_t*>(MemAllocAligned(total));
  if (!h->frameBlock) return false;
  std::memset(h->frameBlock, 0, total);
  uint8_t* b = h->frameBlock;
  StoreLe32(b, kHeaderBytes);
  StoreLe32(b + 4, h->width);
  StoreLe32(b + 8, h->height);
  StoreLe16(b + 12, 1);
  StoreLe16(b + 14, h->outputBits);
  StoreLe32(b + 16, 0);  // no compression
  StoreLe32(b + 20, h->imageBytes);
  StoreLe32(b + 32, h->outputBits == 8 ? 256 : 0);
  h->colourTable = b + kHeaderBytes;
  uint8_t* pixels = b + kHeaderBytes + TableBytes(h);
  // The block is bottom-up, so the top row is the last in memory and the pitch is negative. With 3
  // rows of 16 bytes the top row starts at pixels + 32 and each next row lies 16 bytes lower.
  h->frameTop = pixels + size_t(h->height - 1) * rowBytes;
  h->framePitch = -int32_t(rowBytes);
  return true;
}

// Clears both pointers, so a second call does nothing. colourTable and frameTop point into the
// freed block and must not be used afterwards.
void ReleaseAvi(OGFileHandle* h) {
  delete h->coder;
  h->coder = nullptr;
  if (h->frameBlock) MemFreeAligned(h->frameBlock);
  h->frameBlock = nullptr;
}

// For use in AviCreate before h->avi is set: it does not end a RIFF writer. The specific message,
// if there is one, goes out ahead of the general one.
bool Fail(OGFileHandle* h, const char* first) {
  if (first) OGFileMessage(h, first, GFileMessage::Error);
  OGFileMessage(h, kAviFailed, GFileMessage::Error);
  ReleaseAvi(h);
  return false;
}

bool AviTarget(const OGFileHandle* h, char* out) {
  const int n = std::snprintf(out, kZELFileNameSize, "%s", h->name);
  return n > 0 && uint32_t(n) < kZELFileNameSize;
}

// The target's temporary file and the compressor choice's scratch file.
void AviRemoveLeftovers(const OGFileHandle* h) {
  char target[kZELFileNameSize];
  if (AviTarget(h, target)) OGFileRemoveLeftovers(target);
  // OGFileRemoveLeftovers adds ".tmp" itself, so the ".opt" name leads to the same scratch file
  // that AviCreate hands to the choice.
  const int n = std::snprintf(target, sizeof target, "%s.opt", h->name);
  if (n > 0 && uint32_t(n) < sizeof target) OGFileRemoveLeftovers(target);
}

bool AviCreate(OGFileHandle* h, void* parent) {
  std::snprintf(h->target, sizeof h->target, "%s", h->name);
  char temporary[kZELFileNameSize], scratch[kZELFileNameSize];
  char scratchBase[kZELFileNameSize];
  std::snprintf(scratchBase, sizeof scratchBase, "%s.opt", h->name);
  // rateNum is later the divisor of the sound budget and schedule, so a zero rate must be refused
  // here.
  if (h->rateNum == 0 || h->rateDen == 0 || !OGFileTempName(h->target, temporary) ||
      !OGFileTempName(scratchBase, scratch))
    return Fail(h, nullptr);
  if (!MakeFrameBlock(h)) return Fail(h, "Out of memory.");

  const OGFileChooseRoutine choose = gChooser ? gChooser : &OGFileSystemChooseCoder;
  OGFileVideoCoder* coder = nullptr;
  // The choice sees only the header and the table, 1064 bytes at 8 bits or 40 at 24, and the table
  // is still all zero at this point.
  const OGFileChoice choice =
      choose(parent, h->frameBlock, kHeaderBytes + TableBytes(h), h->rateNum, h->rateDen, scratch, &coder);
  switch (choice) {
    case OGFileChoice::Cancelled:
    case OGFileChoice::Failed: return Fail(h, nullptr);
    case OGFileChoice::SystemCrashed: return Fail(h, kSystemCrashed);
    case OGFileChoice::CoderCrashed: return Fail(h, kCoderCrashed);
    // The handle owns the compressor from here on; ReleaseAvi deletes it.
    case OGFileChoice::Compressed: h->coder = coder; break;
    case OGFileChoice::Uncompressed: delete coder; break;
  }

  RiffAviVideo video;
  video.width = h->width;
  video.height = h->height;
  video.rate = h->rateNum;
  video.scale = h->rateDen;
  video.compressed = h->coder != nullptr;
  video.handler = h->coder ? h->coder->Handler() : RiffFourCC("DIB ");
  if (h->coder) video.format = h->coder->Format();
  else video.format.assign(h->frameBlock, h->frameBlock + kHeaderBytes + TableBytes(h));
  h->avi = RiffAviCreate(temporary, video);
  if (!h->avi) return Fail(h, nullptr);
  h->aviCreated = 1;
  std::snprintf(h->description, sizeof h->description, "%s", h->name);
  return true;
}

void AviPut(OGFileHandle* h, const void* pixels, const uint8_t* palette) {
  if (!h->avi) return;
  OGFileConvertRows(h, pixels, palette, h->frameTop, h->framePitch, h->outputBits);
  // Palette entries are red, green, blue; the table wants blue, green, red and a fourth byte that
  // stays zero. Without a palette the table keeps the colours of the earlier frame.
  if (h->outputBits == 8 && palette) {
    for (uint32_t i = 0; i < 256; ++i) {
      h->colourTable[4 * i] = palette[3 * i + 2];
      h->colourTable[4 * i + 1] = palette[3 * i + 1];
      h->colourTable[4 * i + 2] = palette[3 * i];
    }
  }
  // Every frame carries its colour table: a change is written before the
  // frame it belongs to.
  if (h->outputBits == 8 && !RiffAviPutPalette(h->avi, h->colourTable)) h->error = 1;
  const uint8_t* image = h->frameBlock + kHeaderBytes + TableBytes(h);
  if (!h->coder) {
    // An uncompressed frame depends on no other, so each is marked as a key frame.
    if (!RiffAviPutFrame(h->avi, image, h->imageBytes, true)) h->error = 1;
    h->bytesWritten += h->imageBytes;
    ++h->framesWritten;
    return;
  }
  std::vector<uint8_t> packed;
  bool key = true;
  const OGFileCodeResult coded = h->coder->Compress(h->frameBlock, image, &packed, &key);
  if (coded == OGFileCodeResult::Crashed) {
    // exchange gives back the old value, so only the first crash finds false and warns. The
    // crashed frame is neither stored nor counted.
    if (!gFrameCrashWarned.exchange(true)) OGFileMessage(h, kFrameCrashed, GFileMessage::Warning);
    OGFileMessage(h, kFrameError, GFileMessage::Progress);
    h->error = 1;
    return;
  }
  if (coded != OGFileCodeResult::Done || !RiffAviPutFrame(h->avi, packed.data(), uint32_t(packed.size()), key))
    h->error = 1;
  h->bytesWritten += packed.size();
  ++h->framesWritten;
}

uint64_t AviClose(OGFileHandle* h) {
  char temporary[kZELFileNameSize];
  OGFileTempName(h->target, temporary);
  // The order of the tests matters: RiffAviFinish runs even when an error was noted, so the writer
  // is ended before the temporary file is moved or erased.
  bool complete = h->avi && RiffAviFinish(h->avi) && h->error == 0;
  h->avi = nullptr;
  ReleaseAvi(h);
  if (complete) complete = OGFileReplace(h->target, temporary);
  if (!complete) {
    ZELFileErase(temporary);
    return 0;
  }
  return zelfilesize(h->target);
}

// Only the first call uses rate, bits and channels; later calls work from the stored format. If
// the stream could not be added, soundTried prevents another attempt and soundBlock stays 0, so
// later calls return 0.
uint32_t AviSoundDue(OGFileHandle* h, uint32_t rate, uint32_t bits, uint32_t channels) {
  if (!h->avi) return 0;
  if (!h->soundTried) {
    h->soundTried = 1;
    const uint64_t block = uint64_t(bits) * channels / 8;
    RiffAviSound sound;
    sound.channels = uint16_t(channels);
    sound.samplesPerSecond = rate;
    sound.bitsPerSample = uint16_t(bits);
    // Counted in samples and rounded up to a multiple of four: 44100 gives 33075, then 33076. At 4
    // bytes a sample the pre-roll is 132304 bytes.
    sound.initialFrames = uint32_t((uint64_t(rate) * 3 / 4 + 3) & ~3ull);  // three quarters of a second
    if (block == 0 || block > 0xFFFF || channels > 0xFFFF || bits > 0xFFFF || !RiffAviAddSound(h->avi, sound)) {
      OGFileMessage(h, kSoundFailed, GFileMessage::Error);
      return 0;
    }
    const uint64_t perSecond = uint64_t(rate) * block;
    h->soundBlock = uint32_t(block);
    h->preRoll = uint64_t(sound.initialFrames) * block;
    // All sizes in 64 bits: a second of CD sound times 1001 passes 32 bits
    // within the first frames.
    const uint64_t budget = MulDivU64(perSecond * h->rateDen, h->frameCount, h->rateNum);
    h->soundBudget = budget - budget % block;
    h->budgetRemaining = h->soundBudget;
    uint8_t* f = h->soundFormat;
    StoreLe16(f, 1);  // PCM
    StoreLe16(f + 2, channels);
    StoreLe32(f + 4, rate);
    StoreLe32(f + 8, uint32_t(perSecond));
    StoreLe16(f + 12, uint32_t(block));
    StoreLe16(f + 14, bits);
    StoreLe16(f + 16, 0);
  }
  if (!RiffAviHasSound(h->avi) || h->soundBlock == 0) return 0;
  const uint8_t* f = h->soundFormat + 8;
  const uint64_t perSecond = uint32_t(f[0]) | uint32_t(f[1]) << 8 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 24;
  // bytes a second x submissions x rateDen / rateNum, in 64 bits.
  const uint64_t subs = h->soundSubmissions;
  uint64_t due = subs <= 0xFFFFFFFFu ? MulDivU64(perSecond * h->rateDen, uint32_t(subs), h->rateNum) : ~0ull;
  due = due > ~0ull - h->preRoll ? ~0ull : due + h->preRoll;
  // At 176400 bytes a second and 30/1, the first call asks for the 132304 bytes of pre-roll. Once
  // those are submitted, due is 5880 + 132304, so the next amount is 5880.
  uint64_t amount = due > h->soundWritten ? due - h->soundWritten : 0;
  if (amount > h->budgetRemaining) amount = h->budgetRemaining;
  if (amount > 0xFFFFFFFFu) amount = 0xFFFFFFFFu;
  return uint32_t(amount - amount % h->soundBlock);  // whole samples
}

int32_t AviPutSound(OGFileHandle* h, const void* pcm, uint32_t bytes) {
  if (!h->avi || !RiffAviHasSound(h->avi) || h->soundBlock == 0) return 0;
  // A trailing part of a sample is dropped: with 4-byte samples, 1003 bytes become 1000. The
  // return value tells the caller how much was taken.
  uint32_t whole = pcm ? bytes - bytes % h->soundBlock : 0;
  // The result is a signed 32-bit count, so the amount is cut to the largest whole number of
  // samples that fits.
  if (whole > 0x7FFFFFFFu) whole = 0x7FFFFFFFu - 0x7FFFFFFFu % h->soundBlock;
  if (whole && !RiffAviPutSound(h->avi, pcm, whole)) {
    h->error = 1;
    whole = 0;
  }
  h->bytesWritten += whole;
  h->samplePosition += whole / h->soundBlock;
  h->soundWritten += whole;
  // A caller may send more than AviSoundDue asked for; the budget then stops at zero instead of
  // wrapping round.
  h->budgetRemaining -= whole < h->budgetRemaining ? whole : h->budgetRemaining;
  // Empty and failed submissions count too, since the schedule in AviSoundDue advances by calls,
  // not by bytes. What was missed is asked for again through soundWritten.
  ++h->soundSubmissions;
  return int32_t(whole);
}

}  // namespace

OGFileChooseRoutine OGFileSetChooserForTest(OGFileChooseRoutine routine) {
  const OGFileChooseRoutine old = gChooser;
  gChooser = routine;
  return old;
}

// With no fixed depth and palettisedOnly off, 8-bit frames stay at 8 bits and true colour frames
// are written at 24.
const OGFileWriter kOGFileAviWriter = {
    .kind = kOGFileAvi,
    .palettisedOnly = false,
    .fixedBits = 0,
    .numbered = false,
    .createFailed = kAviFailed,
    .firstTarget = &AviTarget,
    .removeLeftovers = &AviRemoveLeftovers,
    .create = &AviCreate,
    .put = &AviPut,
    .soundDue = &AviSoundDue,
    .putSound = &AviPutSound,
    .close = &AviClose,
};
