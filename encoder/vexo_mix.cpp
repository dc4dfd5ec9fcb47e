#include "encoder/vexo_mix.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/int_helpers.h"
#include "base/vexo_memory.h"
#include "encoder/encoder_globals.h"
#include "encoder/make_handle.h"
#include "encoder/sound_track.h"
#include "encoder/vexo_mix_test_seams.h"
#include "format/vexo_open_limits.h"
#include "include/vexo_format.h"
#include "platform/zel_platform.h"
#include "util/zel_file.h"

const char kVexoMixOpenFailed[] = "Couldn't open input Vexo file.";
const char kVexoMixNotVexo[] = "Input file isn't a Vexo file.";
const char kVexoMixDamaged[] = "The input Vexo file is damaged: its header, index or sound packets do not fit together.";
const char kVexoMixTempFailed[] =
    "Couldn't create temporary file.\n\nSome possible reasons for this error include:\n"
    "  1) mixing to a read-only drive (like a CD-ROM),\n"
    "  2) mixing to a drive that is full (out of disk space), or\n"
    "  3) mixing multiple files to the same Vexo output filename.";
const char kVexoMixWriteFailed[] =
    "Vexo couldn't write the mixed file (the disk may be full), so the output was left as it was.";

namespace {

const char kRenameFailed[] = "Vexo couldn't rename the temporary file.";
const char kOverwriteFailed[] = "Vexo couldn't overwrite, '%s', so the new Vexo file is called: '%s'.";
const char kTooLarge[] =
    "The mixed Vexo file would pass the largest size the format can address (4 GB), so the output was left as "
    "it was.";
constexpr int32_t kMixFileBuffer = 262144;

uint64_t gOffsetLimit = 0;

struct OutputTrack {
  uint32_t inputTrack;    // copied tracks: which input track
  AudioTrackState* coded; // null for a copied track
};

class Mix {
 public:
  Mix(VexoMakeCallback callback) : callback_(callback) { std::memset(&progress_, 0, sizeof progress_); }
  ~Mix() { Release(); }

  uint32_t Run(const char* input, const char* output, uint32_t inputOffset, uint32_t rateNumerator,
               uint32_t rateDivisor, int32_t delay, uint32_t trackCount, VexoMakeTrack* tracks);

 private:
  void Tell(const char* text) {
    if (callback_) callback_(kVexoMakeMessage, reinterpret_cast<VexoMakeHandle*>(&progress_), text);
  }
  // Ends a failed mix: nothing of it stays behind.
  uint32_t Fail(const char* text) {
    Tell(text);
    Release();
    if (tempName_[0]) ZELFileErase(tempName_);
    return 0;
  }
  void Release();
  bool ReadInput(uint32_t inputOffset);
  bool Allocate(uint32_t trackCount);
  bool SetUpTracks(uint32_t trackCount, VexoMakeTrack* tracks, int32_t delay);
  const char* MixFrame(uint32_t f);
  void WriteTables(bool final);
  uint32_t IndexBytes() const { return uint32_t(VexoIndexBytes(header_.FramesPlanned)); }

  // The steps of Run; each gives null to go on, else the reason to stop.
  const char* CheckRequest();
  const char* OpenInput();
  const char* CreateTemporary();
  const char* SettleRate();
  const char* MeasureFrames();
  const char* ReadTables();
  const char* PlanTracks();
  const char* WritePlaceholders();
  const char* CopyFrames();
  const char* WriteFinal();
  void ReplaceOutput();

  // What Run was asked for.
  struct Request {
    const char* input;
    const char* output;
    uint32_t inputOffset;
    uint32_t rateNumerator, rateDivisor;  // 0/0: the file's own rate
    int32_t delay;
    uint32_t trackCount;
    VexoMakeTrack* tracks;
  };
  Request request_{};

  VexoMakeCallback callback_;
  VexoMixProgress progress_;
  ZELFileHandle* in_ = nullptr;
  ZELFileHandle* out_ = nullptr;
  char tempName_[kZELFileNameSize] = {};
  uint64_t inputBase_ = 0;
  uint64_t inputBytes_ = 0;  // bytes of the input from its offset on
  VexoHeader header_{};
  uint32_t numerator_ = 0, divisor_ = 0;
  uint32_t largestInputFrame_ = 0;
  uint32_t largestFrame_ = 0;
  uint32_t outputTracks_ = 0;
  uint32_t codedTracks_ = 0;
  uint64_t framesBytes_ = 0;  // bytes of all written frames, from the index
  uint32_t framesDone_ = 0;
  bool stopped_ = false;      // the callback asked to stop
  uint64_t outputSize_ = 0;
  // One planned block.
  void* block_ = nullptr;
  uint8_t* frame_ = nullptr;
  AudioTrackState* records_ = nullptr;
  OutputTrack* order_ = nullptr;
  uint32_t* inputIndex_ = nullptr;
  uint32_t* outputIndex_ = nullptr;
  uint32_t* inputTables_ = nullptr;  // max bytes, flags, ids of the input tracks
  uint32_t* packetAt_ = nullptr;     // per input track: offset of its packet in the frame
  uint8_t* taken_ = nullptr;         // per descriptor
};

void Mix::Release() {
  for (uint32_t i = 0; i < codedTracks_; ++i) FreeAudioTrack(&records_[i]);
  codedTracks_ = 0;
  if (in_) ZELFileClose(in_);
  in_ = nullptr;
  if (out_) ZELFileClose(out_);
  out_ = nullptr;
  MemFreeAligned(block_);
  block_ = nullptr;
}

// The header, tables and index of the input, checked so that no size taken
// from the file can send a read or a copy past what was allocated.
bool Mix::ReadInput(uint32_t inputOffset) {
  const uint64_t size = ZELFileSize(in_);
  if (size == kZELFileUnknown || size < inputOffset) return false;
  inputBytes_ = size - inputOffset;
  if (inputBytes_ < kVexoHeaderBytes) return false;
  const VexoHeader& h = header_;
  if (h.FramesWritten > h.FramesPlanned) return false;
  const uint64_t indexAt = VexoIndexOffsetInFile(h.Tracks);
  const uint64_t indexEnd = indexAt + VexoIndexBytes(h.FramesPlanned);
  if (indexEnd > inputBytes_) return false;
  return true;
}

bool Mix::Allocate(uint32_t trackCount) {
  const VexoHeader& h = header_;
  const uint64_t slots = uint64_t(h.Tracks) + trackCount;
  const uint64_t indexBytes = VexoIndexBytes(h.FramesPlanned);
  uint64_t total = largestInputFrame_ + slots * (sizeof(AudioTrackState) + sizeof(OutputTrack)) + 2 * indexBytes +
                   3 * 4 * uint64_t(h.Tracks) + 4 * uint64_t(h.Tracks) + trackCount + 12 * 64;
  if (total >= 0xFFFF0000u) return false;
  EncoderPlanGuard plan;
  MemPlanReserve(&frame_, largestInputFrame_ ? largestInputFrame_ : 4);
  MemPlanReserve(&records_, uint32_t(slots * sizeof(AudioTrackState)));
  MemPlanReserve(&order_, uint32_t(slots * sizeof(OutputTrack)));
  MemPlanReserve(&inputIndex_, uint32_t(indexBytes));
  MemPlanReserve(&outputIndex_, uint32_t(indexBytes));
  MemPlanReserve(&inputTables_, 12 * h.Tracks + 4);
  MemPlanReserve(&packetAt_, 4 * h.Tracks + 4);
  MemPlanReserve(&taken_, trackCount + 1);
  block_ = MemPlanAllocate(32);
  if (!block_) return false;
  std::memset(records_, 0, size_t(slots * sizeof(AudioTrackState)));
  std::memset(outputIndex_, 0, size_t(indexBytes));
  std::memset(taken_, 0, trackCount + 1);
  return true;
}

bool Mix::SetUpTracks(uint32_t trackCount, VexoMakeTrack* tracks, int32_t delay) {
  const VexoHeader& h = header_;
  const uint32_t* ids = inputTables_ + 2 * h.Tracks;
  auto code = [&](uint32_t d) -> bool {
    AudioTrackState* rec = &records_[codedTracks_];
    if (!SetupAudioTrack(&tracks[d], rec, h.FramesWritten, numerator_, divisor_)) {
      FreeAudioTrack(rec);
      return false;
    }
    ++codedTracks_;
    rec->callerUserData = tracks[d].userData;
    rec->callerCallback = tracks[d].callback;
    rec->userData = reinterpret_cast<uintptr_t>(rec);
    rec->callback = &MixSilenceCallback;
    uint64_t silence = 0;
    if (delay > 0)
      silence = MulDivU64(uint64_t(delay - 1) * rec->bytesPerSecond, divisor_, numerator_);
    else if (delay < 0)
      silence = uint64_t(-int64_t(delay)) * rec->bytesPerSecond / 1000;
    rec->delaySilence = silence & ~uint64_t{3};
    order_[outputTracks_++] = {0, rec};
    return true;
  };
  for (uint32_t i = 0; i < h.Tracks; ++i) {
    uint32_t match = trackCount;
    for (uint32_t d = 0; d < trackCount; ++d)
      if (!taken_[d] && tracks[d].id == ids[i]) {
        match = d;
        break;
      }
    if (match == trackCount) {
      order_[outputTracks_++] = {i, nullptr};
      continue;
    }
    taken_[match] = 1;
    if (tracks[match].callback && !code(match)) return false;
  }
  for (uint32_t d = 0; d < trackCount; ++d) {
    if (taken_[d] || !tracks[d].callback) continue;
    taken_[d] = 1;
    if (!code(d)) return false;
  }
  for (uint32_t d = 0; d < trackCount; ++d)
    if (taken_[d]) tracks[d].rate = 0;
  progress_.firstTrack = codedTracks_ ? records_ : nullptr;
  return true;
}

void Mix::WriteTables(bool final) {
  for (uint32_t t = 0; t < outputTracks_; ++t) {
    const OutputTrack& o = order_[t];
    ZELFilePut32(out_, !final ? 0 : o.coded ? o.coded->largestDecoded : inputTables_[o.inputTrack]);
  }
  for (uint32_t t = 0; t < outputTracks_; ++t) {
    const OutputTrack& o = order_[t];
    ZELFilePut32(out_, o.coded ? o.coded->flags : inputTables_[header_.Tracks + o.inputTrack]);
  }
  for (uint32_t t = 0; t < outputTracks_; ++t) {
    const OutputTrack& o = order_[t];
    ZELFilePut32(out_, o.coded ? o.coded->id : inputTables_[2 * header_.Tracks + o.inputTrack]);
  }
}

// Copies frame f with its sound tracks rewritten; null when done, else the
// reason it could not be.
const char* Mix::MixFrame(uint32_t f) {
  const uint32_t start = VexoIndexOffset(inputIndex_[f]);
  const uint32_t bytes = VexoIndexOffset(inputIndex_[f + 1]) - start;
  ZELFileSetPos(in_, inputBase_ + start);
  if (ZELFileGet(in_, frame_, bytes) != bytes) return kVexoMixDamaged;

  // Step over the input's packets in track order.
  uint64_t p = 0;
  for (uint32_t i = 0; i < header_.Tracks; ++i) {
    if (p + 4 > bytes) return kVexoMixDamaged;
    uint32_t size;
    std::memcpy(&size, frame_ + p, 4);
    if (p + 4 + uint64_t(size) > bytes) return kVexoMixDamaged;
    packetAt_[i] = uint32_t(p);
    p += 4 + uint64_t(size);
  }
  const uint32_t videoAt = uint32_t(p);

  const uint64_t pos = ZELFileGetPos(out_);
  const bool endsVideo = f + 1 == header_.FramesWritten;
  uint64_t bound = pos + bytes;
  for (uint32_t t = 0; t < outputTracks_; ++t)
    if (order_[t].coded) bound += AudioPacketBound(order_[t].coded, f, numerator_, divisor_, endsVideo);
  const uint64_t limit = gOffsetLimit ? gOffsetLimit : kVexoMakeOffsetLimit;
  if (bound > limit) return kTooLarge;

  outputIndex_[f] = uint32_t(pos) | (inputIndex_[f] & kVexoIndexKeyBit);
  for (uint32_t t = 0; t < outputTracks_; ++t) {
    const OutputTrack& o = order_[t];
    if (o.coded) {
      WriteAudioPacket(out_, o.coded, f, numerator_, reinterpret_cast<VexoMakeHandle*>(&progress_), divisor_,
                       endsVideo);
    } else {
      uint32_t size;
      std::memcpy(&size, frame_ + packetAt_[o.inputTrack], 4);
      ZELFilePut(out_, frame_ + packetAt_[o.inputTrack], 4 + size);
    }
  }
  ZELFilePut(out_, frame_ + videoAt, bytes - videoAt);
  const uint64_t end = ZELFileGetPos(out_);
  outputIndex_[f + 1] = uint32_t(end);
  if (end - pos > largestFrame_) largestFrame_ = uint32_t(end - pos);
  return nullptr;
}

// The sound tracks asked for are checked before anything is opened.
const char* Mix::CheckRequest() {
  const Request& q = request_;
  if (!q.tracks) return "The sound track list is missing.";
  for (uint32_t d = 0; d < q.trackCount; ++d) {
    const VexoMakeTrack& t = q.tracks[d];
    if (!t.callback) continue;  // a removal: only its id counts
    if (t.rate == 0 || t.rate > 65535) return "A sound track's sample rate is invalid.";
    if (t.bits != 8 && t.bits != 16) return "A sound track's sample size is invalid.";
    if (t.channels != 1 && t.channels != 2) return "A sound track's channel count is invalid.";
  }
  // 0/0 keeps the file's rate; a replacement with one zero member would
  // give a file that the decoder refuses.
  if ((q.rateNumerator == 0) != (q.rateDivisor == 0)) return kVexoInvalidRate;
  if (!q.input || !q.output) return kVexoMixOpenFailed;
  if (std::strlen(q.output) + 4 >= sizeof tempName_) return "The output file name is too long.";
  return nullptr;
}

const char* Mix::OpenInput() {
  in_ = ZELFileOpen(kMixFileBuffer, request_.input, kZELFileOpenRead);
  if (!in_) return kVexoMixOpenFailed;
  inputBase_ = request_.inputOffset;
  ZELFileSetPos(in_, request_.inputOffset);
  uint8_t raw[kVexoHeaderBytes];
  if (ZELFileGet(in_, raw, sizeof raw) != sizeof raw) return kVexoMixNotVexo;
  header_ = VexoHeaderFromBytes(raw);
  if (VexoRevision(header_.Magic) == 0) return kVexoMixNotVexo;
  if (!ReadInput(request_.inputOffset)) return kVexoMixDamaged;
  return nullptr;
}

const char* Mix::CreateTemporary() {
  std::snprintf(tempName_, sizeof tempName_, "%s.tmp", request_.output);
  out_ = ZELFileCreate(kMixFileBuffer, tempName_);
  if (!out_) {
    tempName_[0] = 0;  // not ours to delete
    return kVexoMixTempFailed;
  }
  return nullptr;
}

// The rate asked for, or the file's own. Never fails.
const char* Mix::SettleRate() {
  numerator_ = header_.RateNum;
  divisor_ = header_.RateDiv;
  if (request_.rateNumerator != 0 && request_.rateDivisor != 0) {
    numerator_ = request_.rateNumerator;
    divisor_ = request_.rateDivisor;
  }
  progress_.inputSize = uint32_t(inputBytes_ + request_.inputOffset);
  progress_.width = header_.Width;
  progress_.height = header_.Height;
  progress_.rateNumerator = numerator_;
  progress_.rateDivisor = divisor_;
  return nullptr;
}

// The index decides the frame buffer: the header's largest frame is only a
// claim. The index is read here into a probe; its words are read again
// into the block by ReadTables.
const char* Mix::MeasureFrames() {
  const uint64_t indexAt = VexoIndexOffsetInFile(header_.Tracks);
  const uint64_t entries = uint64_t(header_.FramesWritten) + 1;
  ZELFileSetPos(in_, inputBase_ + indexAt);
  uint64_t prev = 0, first = 0;
  const uint64_t firstFrame = VexoIndexOffsetInFile(header_.Tracks) + VexoIndexBytes(header_.FramesPlanned);
  for (uint64_t k = 0; k < entries; ++k) {
    const uint64_t at = VexoIndexOffset(ZELFileGet32(in_));
    if (k == 0 ? at < firstFrame : at < prev) return kVexoMixDamaged;
    if (at > inputBytes_) return kVexoMixDamaged;
    if (k > 0 && at - prev > largestInputFrame_) largestInputFrame_ = uint32_t(at - prev);
    if (k == 0) first = at;
    prev = at;
  }
  framesBytes_ = prev - first;
  return nullptr;
}

const char* Mix::ReadTables() {
  if (!Allocate(request_.trackCount)) return kVexoOutOfMemory;
  ZELFileSetPos(in_, inputBase_ + kVexoHeaderBytes);
  const uint32_t tableBytes = 12 * header_.Tracks;
  if (ZELFileGet(in_, inputTables_, tableBytes) != tableBytes) return kVexoMixDamaged;
  if (ZELFileGet(in_, inputIndex_, IndexBytes()) != IndexBytes()) return kVexoMixDamaged;
  // A copied track keeps its largest-packet entry: one that its packets
  // could never decode to is damage (the decoder would size a ring by it).
  if (!VexoTrackTablesFit(inputTables_, inputTables_ + header_.Tracks, header_.Tracks, largestInputFrame_))
    return kVexoMixDamaged;
  return nullptr;
}

const char* Mix::PlanTracks() {
  const Request& q = request_;
  const bool coding = [&] {
    for (uint32_t d = 0; d < q.trackCount; ++d)
      if (q.tracks[d].callback) return true;
    return false;
  }();
  const bool fileRate = numerator_ == header_.RateNum && divisor_ == header_.RateDiv;
  // Only the file's own rate can have a zero member here (a replacement was
  // checked): the output would carry it, and the decoder refuses both.
  if (numerator_ == 0 || divisor_ == 0) return kVexoMixDamaged;
  // New sound is coded for the whole video; the rate decides how long that
  // is. No more is accepted than the frames' bytes can stand for.
  if (coding && !VexoMixDurationFits(header_.FramesWritten, numerator_, divisor_, framesBytes_))
    return fileRate ? kVexoMixDamaged : kVexoInvalidRate;
  if (!SetUpTracks(q.trackCount, q.tracks, q.delay)) return kVexoOutOfMemory;
  return nullptr;
}

// Placeholders; the final header and tables are written at the end.
const char* Mix::WritePlaceholders() {
  VexoHeader placeholder = header_;
  placeholder.Magic = 0;
  placeholder.LargestFrame = 0;
  placeholder.Tracks = outputTracks_;
  uint8_t raw[kVexoHeaderBytes];
  VexoHeaderToBytes(placeholder, raw);
  ZELFilePut(out_, raw, sizeof raw);
  WriteTables(false);
  ZELFilePut(out_, inputIndex_, IndexBytes());
  return nullptr;
}

// Frame by frame, until the last or until the callback asks to stop (the
// frame it was asked at is still written).
const char* Mix::CopyFrames() {
  for (uint32_t f = 0; f < header_.FramesWritten && !stopped_; ++f) {
    progress_.frame = f;
    progress_.outputPosition = uint32_t(ZELFileGetPos(out_));
    progress_.framesWritten = framesDone_;
    if (callback_ && callback_(kVexoMakeProgress, reinterpret_cast<VexoMakeHandle*>(&progress_), "") != 0)
      stopped_ = true;
    if (const char* reason = MixFrame(f)) return reason;
    if (ZELFileWriteError(out_)) return kVexoMixWriteFailed;
    ++framesDone_;
  }
  ZELFileClose(in_);
  in_ = nullptr;
  return nullptr;
}

// The final header, tables and index over the placeholders, then the
// temporary file closed.
const char* Mix::WriteFinal() {
  outputSize_ = ZELFileGetPos(out_);
  VexoHeader final = header_;
  final.SizeLess8 = uint32_t(outputSize_ - 8);
  final.FramesWritten = framesDone_;
  final.RateNum = numerator_;
  final.RateDiv = divisor_;
  final.LargestFrame = largestFrame_;
  final.Tracks = outputTracks_;
  uint8_t raw[kVexoHeaderBytes];
  VexoHeaderToBytes(final, raw);
  ZELFileSetPos(out_, 0);
  ZELFilePut(out_, raw, sizeof raw);
  WriteTables(true);
  ZELFilePut(out_, outputIndex_, IndexBytes());
  ZELFileSetPos(out_, outputSize_);
  for (uint32_t i = 0; i < codedTracks_; ++i) FreeAudioTrack(&records_[i]);
  codedTracks_ = 0;
  ZELFileFlush(out_, 0);
  const bool written = ZELFileWriteError(out_) == 0;
  const bool closed = ZELFileClose(out_) != 0;
  out_ = nullptr;
  if (!written || !closed) return kVexoMixWriteFailed;
  return nullptr;
}

// A stopped mix leaves nothing; a whole one is renamed over the output in
// one step, so the old file stays whole until the new one has its name.
void Mix::ReplaceOutput() {
  if (stopped_) {
    ZELFileErase(tempName_);
    return;
  }
  const int replaced = PlatFileReplace(tempName_, request_.output);
  if (replaced == 2) {
    char text[sizeof kOverwriteFailed + 2 * kZELFileNameSize];
    std::snprintf(text, sizeof text, kOverwriteFailed, request_.output, tempName_);
    Tell(text);
  } else if (replaced != 0) {
    Tell(kRenameFailed);
  }
}

uint32_t Mix::Run(const char* input, const char* output, uint32_t inputOffset, uint32_t rateNumerator,
                  uint32_t rateDivisor, int32_t delay, uint32_t trackCount, VexoMakeTrack* tracks) {
  request_ = {input, output, inputOffset, rateNumerator, rateDivisor, delay, trackCount, tracks};
  // The steps in order; the first that gives a reason ends the mix.
  using Step = const char* (Mix::*)();
  static constexpr Step kSteps[] = {&Mix::CheckRequest,  &Mix::OpenInput,         &Mix::CreateTemporary,
                                    &Mix::SettleRate,    &Mix::MeasureFrames,     &Mix::ReadTables,
                                    &Mix::PlanTracks,    &Mix::WritePlaceholders, &Mix::CopyFrames,
                                    &Mix::WriteFinal};
  for (Step step : kSteps)
    if (const char* why = (this->*step)()) return Fail(why);
  ReplaceOutput();
  Release();
  return uint32_t(outputSize_);
}

}  // namespace

bool VexoMixDurationFits(uint32_t frames, uint32_t rateNumerator, uint32_t rateDivisor, uint64_t framesBytes) {
  if (rateNumerator == 0 || rateDivisor == 0) return false;
  // frames x divisor / numerator seconds against the bytes: frames x divisor
  // fits in 64 bits; a bound past 64 bits admits every duration.
  const uint64_t duration = uint64_t(frames) * rateDivisor;
  const uint64_t bytes = std::max<uint64_t>(framesBytes, 1);
  if (bytes > UINT64_MAX / rateNumerator / kVexoMixSecondsPerFrameByte) return true;
  return duration <= uint64_t(rateNumerator) * bytes * kVexoMixSecondsPerFrameByte;
}

uint64_t SetMixOffsetLimitForTest(uint64_t limit) {
  const uint64_t previous = gOffsetLimit;
  gOffsetLimit = limit;
  return previous;
}

extern "C" uint32_t ZEL_STDCALL VexoMix(const char* input, const char* output, uint32_t inputOffset,
                                        uint32_t rateNumerator, uint32_t rateDivisor, int32_t delay,
                                        uint32_t trackCount, VexoMakeTrack* tracks, VexoMakeCallback callback) {
  if (trackCount == 0) return 0;
  EncoderMaxCPUs();  // the first call in the process takes the processor count
  Mix mix(callback);
  return mix.Run(input, output, inputOffset, rateNumerator, rateDivisor, delay, trackCount, tracks);
}
