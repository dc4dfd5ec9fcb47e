// The AVI 1.0 writer: RIFF 'AVI ', a LIST 'hdrl' written last into room
// kept at the front, a LIST 'movi' of '00db'/'00dc', '00pc' and '01wb'
// chunks in the order given, and the idx1 index. Index offsets count from
// the 'movi' code, as the readers expect.
#include "media/output/riff_avi_writer.h"

#include <cstring>
#include <new>

#include "util/zel_file.h"

namespace {

constexpr int32_t kWriteBuffer = 65536;
constexpr uint32_t kBitmapHeaderBytes = 40;
constexpr uint32_t kPaletteBytes = 1024;
constexpr uint32_t kSoundFormatBytes = 18;  // WAVEFORMATEX with no extra bytes
constexpr uint32_t kListHeader = 12;        // 'LIST', size, type
constexpr uint32_t kChunkHeader = 8;
constexpr uint32_t kMainHeaderBytes = 56;
constexpr uint32_t kStreamHeaderBytes = 56;

// One 16-byte idx1 entry, its fields in the order the file stores them. RiffAviFinish writes them
// out one by one, and the 16 in the size sums here is this record's size in the file.
struct IndexEntry {
  uint32_t tag, flags, offset, bytes;
};

// Appends the low 16 bits, low byte first, and drops the rest. Put32 relies on that when it passes
// the whole value for its lower half.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}
// RIFF chunks start on even offsets, so an odd body takes one more byte in the file: 5 becomes 6,
// 6 stays 6. The chunk's own size field keeps the unpadded count.
uint32_t Pad(uint32_t bytes) { return bytes + (bytes & 1); }

}  // namespace

struct RiffAviWriter {
  ZELFileHandle* file = nullptr;
  bool failed = false;
  RiffAviVideo video;
  bool hasSound = false;
  RiffAviSound sound;
  uint32_t soundBlock = 0;
  uint64_t position = 0;        // bytes written so far
  uint32_t headerRoom = 0;      // bytes kept for the headers before 'movi'
  // Base of the index offsets and of the 'movi' size. The first chunk follows the four-byte code,
  // so its index offset is 4.
  uint64_t moviCode = 0;        // where the 'movi' code stands
  std::vector<IndexEntry> index;
  uint32_t frames = 0;
  uint64_t samples = 0;
  uint32_t largestFrame = 0, largestSound = 0;
  bool paletteChanged = false;
  // Entries are blue, green, red and a spare byte. RiffAviPutPalette compares new tables with this
  // one, so it may change only when the file or the stream format has taken the change.
  uint8_t palette[kPaletteBytes] = {};  // the table in force
};

namespace {

// Size of the whole video 'strl' list including its own 'LIST' and size field: 124 bytes for a
// bare 40-byte format. Size fields written from it subtract those first 8 bytes.
uint32_t VideoListBytes(const RiffAviWriter* w) {
  return kListHeader + kChunkHeader + kStreamHeaderBytes + kChunkHeader + Pad(uint32_t(w->video.format.size()));
}
constexpr uint32_t kSoundListBytes = kListHeader + kChunkHeader + kStreamHeaderBytes + kChunkHeader + kSoundFormatBytes;

// Failure is sticky: after one short write nothing more is written through here, and position
// stops at the last complete write. Zero bytes skip the put but still check the file's error
// state.
bool Write(RiffAviWriter* w, const void* data, uint32_t bytes) {
  if (w->failed) return false;
  if (bytes && ZELFilePut(w->file, data, bytes) != bytes) w->failed = true;
  if (ZELFileWriteError(w->file)) w->failed = true;
  if (!w->failed) w->position += bytes;
  return !w->failed;
}

bool WriteChunk(RiffAviWriter* w, uint32_t tag, const void* data, uint32_t bytes, uint32_t flags) {
  if (w->failed) return false;
  // The chunk, its index entry and the index's own header must still fit
  // the 32-bit sizes.
  const uint64_t after = w->position + kChunkHeader + Pad(bytes) + kChunkHeader + 16ull * (w->index.size() + 1);
  if (after > kRiffAviMostBytes) {
    w->failed = true;
    return false;
  }
  // The offset has to be taken before the header is written, since it points at the chunk's tag
  // and not at its data.
  const IndexEntry entry{tag, flags, uint32_t(w->position - w->moviCode), bytes};
  uint8_t header[kChunkHeader];
  std::memcpy(header, &tag, 4);
  for (int i = 0; i < 4; ++i) header[4 + i] = uint8_t(bytes >> (8 * i));
  const uint8_t zero = 0;
  if (!Write(w, header, kChunkHeader) || !Write(w, data, bytes) || ((bytes & 1) && !Write(w, &zero, 1))) return false;
  // Only a chunk that was written whole, pad byte included, gets an index entry.
  w->index.push_back(entry);
  return true;
}

void MainHeader(const RiffAviWriter* w, std::vector<uint8_t>& b) {
  const RiffAviVideo& v = w->video;
  Put32(b, RiffFourCC("avih"));
  Put32(b, kMainHeaderBytes);
  // Microseconds per frame, multiplied in 64 bits before dividing: rate 25 and scale 1 give 40000,
  // rate 30000 and scale 1001 give 33366.
  Put32(b, uint32_t(uint64_t(1000000) * v.scale / v.rate));
  // The rate the largest chunks would need, for readers that plan buffers.
  uint64_t perSecond = uint64_t(w->largestFrame) * v.rate / v.scale;
  if (w->hasSound) perSecond += uint64_t(w->sound.samplesPerSecond) * w->soundBlock;
  Put32(b, perSecond > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(perSecond));
  Put32(b, 0);  // padding granularity
  Put32(b, kAviHasIndex | (w->hasSound ? kAviIsInterleaved : 0));
  Put32(b, w->frames);
  Put32(b, 0);  // initial frames
  Put32(b, w->hasSound ? 2 : 1);
  Put32(b, w->largestFrame > w->largestSound ? w->largestFrame : w->largestSound);
  Put32(b, v.width);
  Put32(b, v.height);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
}

// Builds the 'strh' chunk for either stream kind; the fields after the chunk header must add up to
// kStreamHeaderBytes, twelve 32-bit values and four 16-bit ones. The meaning of length follows
// scale and rate: frames for video, sample blocks for sound.
void StreamHeader(std::vector<uint8_t>& b, uint32_t type, uint32_t handler, uint32_t flags, uint32_t initialFrames,
                  uint32_t scale, uint32_t rate, uint32_t length, uint32_t bufferSize, uint32_t sampleSize,
                  uint32_t right, uint32_t bottom) {
  Put32(b, RiffFourCC("strh"));
  Put32(b, kStreamHeaderBytes);
  Put32(b, type);
  Put32(b, handler);
  Put32(b, flags);
  Put32(b, 0);  // priority and language
  Put32(b, initialFrames);
  Put32(b, scale);
  Put32(b, rate);
  Put32(b, 0);  // start
  Put32(b, length);
  Put32(b, bufferSize);
  Put32(b, 0xFFFFFFFFu);  // quality: the reader's default
  Put32(b, sampleSize);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, right);
  Put16(b, bottom);
}

// LIST 'hdrl' and the JUNK chunk that fills the rest of the room.
std::vector<uint8_t> Headers(const RiffAviWriter* w) {
  std::vector<uint8_t> b;
  // A list's size leaves out its 'LIST' code and the size field but counts the type code, hence
  // the leading 4. With a 40-byte format and no sound this is 4 + 8 + 56 + 124 = 192.
  const uint32_t hdrlBytes =
      4 + kChunkHeader + kMainHeaderBytes + VideoListBytes(w) + (w->hasSound ? kSoundListBytes : 0);
  Put32(b, RiffFourCC("LIST"));
  Put32(b, hdrlBytes);
  Put32(b, RiffFourCC("hdrl"));
  MainHeader(w, b);

  const RiffAviVideo& v = w->video;
  Put32(b, RiffFourCC("LIST"));
  Put32(b, VideoListBytes(w) - kChunkHeader);
  Put32(b, RiffFourCC("strl"));
  // The sample size of 0 says that frames vary in size and each has a chunk of its own. The
  // palette flag and the lengths are final only once the last chunk is written, so this must run
  // at the finish.
  StreamHeader(b, RiffFourCC("vids"), v.handler, w->paletteChanged ? kAviPaletteChanges : 0, 0, v.scale, v.rate,
               w->frames, w->largestFrame, 0, v.width, v.height);
  Put32(b, RiffFourCC("strf"));
  Put32(b, uint32_t(v.format.size()));
  b.insert(b.end(), v.format.begin(), v.format.end());
  if (v.format.size() & 1) b.push_back(0);

  if (w->hasSound) {
    const RiffAviSound& s = w->sound;
    Put32(b, RiffFourCC("LIST"));
    Put32(b, kSoundListBytes - kChunkHeader);
    Put32(b, RiffFourCC("strl"));
    const uint64_t length = w->samples > 0xFFFFFFFFu ? 0xFFFFFFFFu : w->samples;
    // Rate over scale has to give samples a second, so both carry the block size: 16-bit stereo at
    // 44100 has block 4 and rate 176400. RiffAviAddSound has already checked that this product
    // fits 32 bits.
    StreamHeader(b, RiffFourCC("auds"), 0, 0, s.initialFrames, w->soundBlock, s.samplesPerSecond * w->soundBlock,
                 uint32_t(length), w->largestSound, w->soundBlock, 0, 0);
    Put32(b, RiffFourCC("strf"));
    Put32(b, kSoundFormatBytes);
    Put16(b, 1);  // PCM
    Put16(b, s.channels);
    Put32(b, s.samplesPerSecond);
    Put32(b, s.samplesPerSecond * w->soundBlock);
    Put16(b, w->soundBlock);
    Put16(b, s.bitsPerSample);
    Put16(b, 0);  // no extra bytes
  }
  // The room is made so that a JUNK chunk header always fits behind.
  const uint32_t used = uint32_t(b.size());
  Put32(b, RiffFourCC("JUNK"));
  // The result must be exactly headerRoom bytes, or 'movi' would no longer follow directly. With a
  // 40-byte format and no sound, 200 bytes are used and the room is 2036, so JUNK holds 2036 - 200
  // - 8 = 1828.
  Put32(b, w->headerRoom - used - kChunkHeader);
  b.resize(w->headerRoom, 0);
  return b;
}

}  // namespace

RiffAviWriter* RiffAviCreate(const char* fileName, const RiffAviVideo& video) {
  if (!fileName || video.width == 0 || video.height == 0 || video.rate == 0 || video.scale == 0 ||
      video.format.size() < kBitmapHeaderBytes || video.format.size() > (1u << 20))
    return nullptr;
  RiffAviWriter* w = new (std::nothrow) RiffAviWriter;
  if (!w) return nullptr;
  w->video = video;
  // Bytes 14 and 15 of the bitmap header are its bit count, low byte first. An 8-bit format too
  // short to hold 256 colours leaves the table in force all zero.
  const uint32_t bits = uint32_t(video.format[14]) | uint32_t(video.format[15]) << 8;
  if (bits == 8 && video.format.size() >= kBitmapHeaderBytes + kPaletteBytes)
    std::memcpy(w->palette, video.format.data() + kBitmapHeaderBytes, kPaletteBytes);
  // Room for the headers with a sound stream, a JUNK header and a margin,
  // so the frame data starts on a 2048-byte boundary.
  const uint32_t most = kListHeader + kChunkHeader + kMainHeaderBytes + VideoListBytes(w) + kSoundListBytes;
  // Sound is counted even though none is added yet, because it may come after frames are on disk,
  // when the room can no longer grow. A 40-byte format needs 302 bytes, which rounds up to 2048;
  // less the 12 for RIFF, 2036 remain.
  w->headerRoom = (most + kChunkHeader + 12 + 2047) & ~2047u;
  w->headerRoom -= 12;  // the RIFF header comes first
  w->file = ZELFileCreate(kWriteBuffer, fileName);
  if (!w->file) {
    delete w;
    return nullptr;
  }
  // The sizes of RIFF and 'movi' are zero for now, and RiffAviFinish fills them in. With the
  // 2036-byte room, 'LIST' lands at 2048, the 'movi' code at 2056 and the first chunk at 2060.
  std::vector<uint8_t> start;
  Put32(start, RiffFourCC("RIFF"));
  Put32(start, 0);
  Put32(start, RiffFourCC("AVI "));
  start.resize(start.size() + w->headerRoom, 0);
  Put32(start, RiffFourCC("LIST"));
  Put32(start, 0);
  Put32(start, RiffFourCC("movi"));
  // A failure here does not make the result null: it stays in the writer, so later puts and the
  // finish return false.
  Write(w, start.data(), uint32_t(start.size()));
  w->moviCode = w->position - 4;
  return w;
}

bool RiffAviAddSound(RiffAviWriter* w, const RiffAviSound& sound) {
  if (!w || w->failed || w->hasSound) return false;
  // Bytes of one sample across all channels. It must fit the format's 16-bit block field, and a
  // product below 8 bits gives 0 and is refused.
  const uint64_t block = uint64_t(sound.channels) * sound.bitsPerSample / 8;
  if (block == 0 || block > 0xFFFF || sound.samplesPerSecond == 0 ||
      block * sound.samplesPerSecond > 0xFFFFFFFFu)
    return false;
  w->sound = sound;
  w->soundBlock = uint32_t(block);
  w->hasSound = true;
  return true;
}

bool RiffAviHasSound(const RiffAviWriter* w) { return w && w->hasSound; }

bool RiffAviPutFrame(RiffAviWriter* w, const void* data, uint32_t bytes, bool key) {
  if (!w) return false;
  const uint32_t tag = w->video.compressed ? RiffFourCC("00dc") : RiffFourCC("00db");
  if (!WriteChunk(w, tag, data, bytes, key ? kAviIndexKeyFrame : 0)) return false;
  ++w->frames;
  if (bytes > w->largestFrame) w->largestFrame = bytes;
  return true;
}

bool RiffAviPutPalette(RiffAviWriter* w, const uint8_t* table) {
  if (!w || w->failed || !table) return false;
  // The run is found by comparing three bytes an entry, so a difference in the spare byte alone
  // writes nothing. If only entries 10 and 12 differ, first is 10, last is 12 and all three
  // entries go out, in a 16-byte chunk body.
  uint32_t first = 0, last = 255;
  while (first < 256 && std::memcmp(table + 4 * first, w->palette + 4 * first, 3) == 0) ++first;
  // This return also guards the backward search for last, which has no bound of its own and stops
  // only because some entry differs.
  if (first == 256) return true;
  if (w->frames == 0 && !w->paletteChanged) {
    // Before the first frame the table is the stream format's own.
    std::memcpy(w->palette, table, kPaletteBytes);
    for (uint32_t i = 0; i < 256; ++i) w->palette[4 * i + 3] = 0;
    const uint32_t bits = uint32_t(w->video.format[14]) | uint32_t(w->video.format[15]) << 8;
    if (bits == 8 && w->video.format.size() >= kBitmapHeaderBytes + kPaletteBytes)
      std::memcpy(w->video.format.data() + kBitmapHeaderBytes, w->palette, kPaletteBytes);
    return true;
  }
  while (std::memcmp(table + 4 * last, w->palette + 4 * last, 3) == 0) --last;
  const uint32_t count = last - first + 1;
  // AVIPALCHANGE: first entry, entry count (0 for all 256), flags, then
  // the entries as red, green, blue, flags.
  std::vector<uint8_t> change;
  change.push_back(uint8_t(first));
  // A full run of 256 wraps to 0 in the byte, which is how the format writes "all entries".
  change.push_back(uint8_t(count));
  Put16(change, 0);
  for (uint32_t i = first; i <= last; ++i) {
    change.push_back(table[4 * i + 2]);
    change.push_back(table[4 * i + 1]);
    change.push_back(table[4 * i]);
    change.push_back(0);
  }
  if (!WriteChunk(w, RiffFourCC("00pc"), change.data(), uint32_t(change.size()), kAviIndexNoTime)) return false;
  // Done only after the chunk was written, so a failed write leaves the table in force as it was.
  // Entries outside the run already match.
  for (uint32_t i = first; i <= last; ++i) {
    std::memcpy(w->palette + 4 * i, table + 4 * i, 3);
    w->palette[4 * i + 3] = 0;
  }
  w->paletteChanged = true;
  return true;
}

bool RiffAviPutSound(RiffAviWriter* w, const void* pcm, uint32_t bytes) {
  if (!w || !w->hasSound) return false;
  // Bytes past the last whole sample block are dropped, not kept for the next call: with block 4,
  // 10 bytes write 8 and count 2 samples.
  const uint32_t whole = bytes - bytes % w->soundBlock;
  if (whole == 0) return !w->failed;
  if (!WriteChunk(w, RiffFourCC("01wb"), pcm, whole, kAviIndexKeyFrame)) return false;
  w->samples += whole / w->soundBlock;
  if (whole > w->largestSound) w->largestSound = whole;
  return true;
}

// Includes the room kept for the headers, so it is already 2060 right after creation with a
// 40-byte format.
uint64_t RiffAviBytes(const RiffAviWriter* w) { return w ? w->position : 0; }
uint32_t RiffAviFrames(const RiffAviWriter* w) { return w ? w->frames : 0; }

bool RiffAviFinish(RiffAviWriter* w) {
  if (!w) return false;
  // Taken before the index is written, because idx1 stands behind the 'movi' list and must not
  // count in its size.
  const uint64_t moviEnd = w->position;
  std::vector<uint8_t> index;
  index.reserve(kChunkHeader + 16 * w->index.size());
  Put32(index, RiffFourCC("idx1"));
  Put32(index, uint32_t(16 * w->index.size()));
  for (const IndexEntry& e : w->index) {
    Put32(index, e.tag);
    Put32(index, e.flags);
    Put32(index, e.offset);
    Put32(index, e.bytes);
  }
  // Marking the failure first makes the following Write do nothing, so an index that is too large
  // never reaches the file.
  if (w->position + index.size() > kRiffAviMostBytes) w->failed = true;
  Write(w, index.data(), uint32_t(index.size()));
  const uint64_t total = w->position;
  if (!w->failed) {
    std::vector<uint8_t> riffSize, moviSize;
    Put32(riffSize, uint32_t(total - 8));
    // This comes to moviEnd - moviCode: the 'movi' code and all chunks after it, or 4 when there
    // are none.
    Put32(moviSize, uint32_t(moviEnd - (w->moviCode - 4) - 4));
    const std::vector<uint8_t> headers = Headers(w);
    // The patches go straight to the file layer, since Write would add them to position although
    // they overwrite bytes already counted. RIFF's size is at 4, the header room starts at 12, and
    // the 'movi' size stands just before its code.
    ZELFileSetPos(w->file, 4);
    if (ZELFilePut(w->file, riffSize.data(), 4) != 4) w->failed = true;
    ZELFileSetPos(w->file, 12);
    if (ZELFilePut(w->file, headers.data(), uint32_t(headers.size())) != headers.size()) w->failed = true;
    ZELFileSetPos(w->file, w->moviCode - 4);
    if (ZELFilePut(w->file, moviSize.data(), 4) != 4) w->failed = true;
  }
  // The file is closed and the writer freed whether or not anything failed, so the pointer is dead
  // after this call even when it returns false.
  const bool closed = ZELFileClose(w->file) == 1;
  const bool good = closed && !w->failed;
  delete w;
  return good;
}

void RiffAviAbandon(RiffAviWriter* w) {
  if (!w) return;
  ZELFileClose(w->file);
  delete w;
}
