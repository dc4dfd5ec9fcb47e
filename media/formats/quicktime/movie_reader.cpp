// The subset movie reader. Atoms are read through the byte source with
// their sizes checked against their parents; every table count is checked
// against the bytes its atom holds before anything is allocated, and every
// sample against the end of the file, so a damaged file is refused here
// instead of being read past its end later.
#include "media/formats/quicktime/movie_reader.h"

#include <algorithm>
#include <cstring>

#include "media/formats/quicktime/movie_layer.h"

namespace {

// Turns a movie file into a MovieInfo and then delivers pictures and sound from it.
// MovieReadStructure comes first: it goes from moov down to the tracks and flattens the sample
// tables of video and sound into lists of offsets, sizes, times and chunks. A failure on the way
// refuses the whole movie. The remaining functions look up those lists and go back to the byte
// source for nothing but the sample data, which they convert to the pixel and PCM layouts the
// callers expect.
constexpr uint32_t kMaxSide = 8192;
// The largest table atom read whole (a sample-size table of 16M pictures).
constexpr uint64_t kMaxLeafBytes = 64u << 20;
// With at most 16 bits a channel this keeps a sound frame within 32 bytes.
constexpr uint32_t kMaxChannels = 16;

using Bytes = std::vector<uint8_t>;

// These read big-endian numbers and check no length; the caller must know the bytes are there.
uint32_t Big16(const uint8_t* b) { return uint32_t(b[0]) << 8 | b[1]; }
uint32_t Big32(const uint8_t* b) { return Big16(b) << 16 | Big16(b + 2); }
uint64_t Big64(const uint8_t* b) { return uint64_t(Big32(b)) << 32 | Big32(b + 4); }

// Offsets count from the start of the file, and end is the first byte after the atom. ListAtoms
// makes sure body is not beyond end.
struct Atom {
  uint32_t type;
  uint64_t body;  // where its contents start
  uint64_t end;
};

// The atoms between begin and end, in order. False when one does not fit.
bool ListAtoms(MovieByteSource& source, uint64_t begin, uint64_t end, std::vector<Atom>* atoms) {
  uint64_t at = begin;
  while (at < end) {
    // Leftover bytes too few for a header make the parent damaged; they are not taken as padding.
    if (end - at < 8) return false;
    uint8_t head[16];
    if (!source.Read(at, head, 8)) return false;
    uint64_t size = Big32(head);
    uint64_t header = 8;
    // A size of 1 says that the real size follows as 64 bits, which makes the header 16 bytes
    // long.
    if (size == 1) {
      if (end - at < 16 || !source.Read(at + 8, head + 8, 8)) return false;
      size = Big64(head + 8);
      header = 16;
    } else if (size == 0) {
      size = end - at;  // to the end of its parent
    }
    // A size below its header would stall the loop or put the body past the end. Comparing with
    // the room left, not adding to at, keeps a huge 64-bit size from wrapping.
    if (size < header || size > end - at) return false;
    atoms->push_back({Big32(head + 4), at + header, at + size});
    if (atoms->size() > 4096) return false;
    at += size;
  }
  return true;
}

// The first atom of the type wins. The pointer leads into the vector, so it holds only while that
// vector is unchanged.
const Atom* FindAtom(const std::vector<Atom>& atoms, const char (&type)[5]) {
  for (const Atom& a : atoms)
    if (a.type == MovieFourCC(type)) return &a;
  return nullptr;
}

// An empty atom succeeds with an empty body, so callers check the length before they index. The
// limit also keeps the size within the 32 bits that Read takes.
bool ReadBody(MovieByteSource& source, const Atom& atom, Bytes* body) {
  const uint64_t size = atom.end - atom.body;
  if (size > kMaxLeafBytes) return false;
  body->resize(size_t(size));
  return size == 0 || source.Read(atom.body, body->data(), uint32_t(size));
}

// A null parent gives false, so callers can pass the result of FindAtom on without testing it.
bool Children(MovieByteSource& source, const Atom* parent, std::vector<Atom>* atoms) {
  return parent && ListAtoms(source, parent->body, parent->end, atoms);
}

// A full atom's table: its entry count and entries of entryBytes each,
// starting after `skip` bytes of the body (version and flags included).
bool TableEntries(const Bytes& body, uint32_t skip, uint32_t entryBytes, uint32_t* count) {
  if (body.size() < skip + 4) return false;
  *count = Big32(&body[skip]);
  // Multiplied in 64 bits so a large count cannot wrap. A 32-byte body with skip 4 has 24 bytes of
  // entries, room for two of 12. With entryBytes 0 nothing but the count itself is checked.
  return uint64_t(*count) * entryBytes <= body.size() - skip - 4;
}

// mvhd and mdhd: the time scale and duration of either version.
bool ReadTimes(const Bytes& body, uint32_t* scale, uint64_t* duration) {
  if (body.empty()) return false;
  // Version 1 has 8-byte dates before the scale, which moves it from byte 12 to byte 20, and an
  // 8-byte duration.
  if (body[0] == 1) {
    if (body.size() < 32) return false;
    *scale = Big32(&body[20]);
    *duration = Big64(&body[24]);
  } else {
    if (body.size() < 20) return false;
    *scale = Big32(&body[12]);
    *duration = Big32(&body[16]);
  }
  // A scale of 0 would leave the times without a unit, and the sound check later takes a remainder
  // of it.
  return *scale > 0;
}

// Only an edit list that plays the media as it stands: none, or one edit
// from media time 0 at the normal rate.
bool EditsArePlain(MovieByteSource& source, const Atom* edts) {
  if (!edts) return true;
  std::vector<Atom> atoms;
  if (!Children(source, edts, &atoms)) return false;
  const Atom* elst = FindAtom(atoms, "elst");
  if (!elst) return true;
  Bytes body;
  if (!ReadBody(source, *elst, &body) || body.size() < 8) return false;
  // An entry is duration, media time and rate: 8 + 8 + 4 bytes in version 1, otherwise 4 + 4 + 4.
  const bool wide = body[0] == 1;
  uint32_t count = 0;
  if (!TableEntries(body, 4, wide ? 20 : 12, &count)) return false;
  if (count == 0) return true;
  if (count > 1) return false;
  const uint8_t* e = &body[8];
  const uint64_t mediaTime = wide ? Big64(e + 8) : Big32(e + 4);
  const uint32_t rate = Big32(e + (wide ? 16 : 8));
  // The rate is 16.16 fixed point, so 0x10000 is 1.0. An empty edit has media time -1, which reads
  // here as a large unsigned number and is refused.
  return mediaTime == 0 && rate == 0x10000;
}

// The atoms' bodies as they stand in the file, version and flags included, so the entries of most
// tables start at byte 8.
struct SampleTables {
  Bytes stsd, stts, stsc, stsz, chunkOffsets;
  bool wideOffsets = false;
};

bool ReadTables(MovieByteSource& source, const Atom* stbl, SampleTables* t) {
  std::vector<Atom> atoms;
  if (!Children(source, stbl, &atoms)) return false;
  const Atom* stsd = FindAtom(atoms, "stsd");
  const Atom* stts = FindAtom(atoms, "stts");
  const Atom* stsc = FindAtom(atoms, "stsc");
  const Atom* stsz = FindAtom(atoms, "stsz");
  const Atom* stco = FindAtom(atoms, "stco");
  const Atom* co64 = FindAtom(atoms, "co64");
  if (!stsd || !stts || !stsc || !stsz || (!stco && !co64)) return false;
  // 32-bit offsets are preferred when both tables are there.
  t->wideOffsets = stco == nullptr;
  return ReadBody(source, *stsd, &t->stsd) && ReadBody(source, *stts, &t->stts) &&
         ReadBody(source, *stsc, &t->stsc) && ReadBody(source, *stsz, &t->stsz) &&
         ReadBody(source, stco ? *stco : *co64, &t->chunkOffsets);
}

// The one sample description: its format and the bytes after the
// eight-byte common part (reserved and data reference index).
bool Description(const Bytes& stsd, uint32_t* format, const uint8_t** fields, uint32_t* fieldBytes) {
  uint32_t count = 0;
  // Descriptions vary in length, so 0 is passed as the entry size, and the length is checked from
  // the description's own size field.
  if (!TableEntries(stsd, 4, 0, &count) || count != 1 || stsd.size() < 16) return false;
  const uint32_t size = Big32(&stsd[8]);
  // The size counts from byte 8 of the body and includes its 16-byte common part. An 86-byte
  // description therefore leaves 70 bytes of fields.
  if (size < 16 || size > stsd.size() - 8) return false;
  *format = Big32(&stsd[12]);
  *fields = &stsd[24];
  *fieldBytes = size - 16;
  return true;
}

bool ReadPictureDescription(const Bytes& stsd, MovieTrackInfo* track) {
  uint32_t format = 0, bytes = 0;
  const uint8_t* f = nullptr;
  // The 70 bytes cover the fixed picture fields, so the reads up to byte 67 below stay inside.
  if (!Description(stsd, &format, &f, &bytes) || format != MovieFourCC("raw ") || bytes < 70) return false;
  track->width = Big16(f + 16);
  track->height = Big16(f + 18);
  track->depth = Big16(f + 66);
  if (track->width == 0 || track->height == 0 || track->width > kMaxSide || track->height > kMaxSide) return false;
  if (track->depth == 24) track->coding = MovieSampleCoding::Rgb24;
  else if (track->depth == 32) track->coding = MovieSampleCoding::Argb32;
  else return false;
  return true;
}

bool ReadSoundDescription(const Bytes& stsd, MovieTrackInfo* track) {
  uint32_t format = 0, bytes = 0;
  const uint8_t* f = nullptr;
  if (!Description(stsd, &format, &f, &bytes) || bytes < 20) return false;
  const uint32_t version = Big16(f);
  if (version > 1 || Big16(f + 12) != 0) return false;  // compressed sound
  track->channels = Big16(f + 8);
  track->bits = Big16(f + 10);
  track->rate16 = Big32(f + 16);
  // The upper half of rate16 is the whole hertz, and BuildSoundChunks compares it with the media's
  // clock, so it must not be 0.
  if (track->channels == 0 || track->channels > kMaxChannels || (track->rate16 >> 16) == 0) return false;
  if (format == MovieFourCC("twos") && (track->bits == 8 || track->bits == 16))
    track->coding = MovieSampleCoding::SignedBig;
  else if (format == MovieFourCC("sowt") && (track->bits == 8 || track->bits == 16))
    track->coding = MovieSampleCoding::SignedLittle;
  else if (format == MovieFourCC("raw ") && track->bits == 8)
    track->coding = MovieSampleCoding::Unsigned8;
  else
    return false;
  // Two channels of 16 bits make 2 * 16 / 8 = 4 bytes.
  track->frameBytes = track->channels * track->bits / 8;
  return true;
}

// Chunk offsets, and the samples each chunk holds from the
// sample-to-chunk runs, until `samples` are placed.
bool PlaceChunks(const SampleTables& t, uint64_t samples, std::vector<uint64_t>* offsets,
                 std::vector<uint64_t>* perChunk) {
  uint32_t chunks = 0, runs = 0;
  if (!TableEntries(t.chunkOffsets, 4, t.wideOffsets ? 8 : 4, &chunks)) return false;
  if (!TableEntries(t.stsc, 4, 12, &runs)) return false;
  if (samples == 0) return true;
  // Chunks are numbered from 1 in this table, and without a run for chunk 1 the first samples
  // would have no place.
  if (runs == 0 || Big32(&t.stsc[8]) != 1) return false;
  uint64_t placed = 0;
  uint32_t run = 0;
  // A run holds until the chunk where the next begins. With runs of 10 from chunk 1 and 5 from
  // chunk 3, 25 samples fill three chunks as 10, 10 and 5; chunks after that are not looked at.
  for (uint32_t c = 0; c < chunks && placed < samples; ++c) {
    while (run + 1 < runs && Big32(&t.stsc[8 + 12 * (run + 1)]) <= c + 1) ++run;
    // Runs must start at rising chunk numbers; otherwise the search above could skip or repeat
    // one.
    if (run + 1 < runs && Big32(&t.stsc[8 + 12 * (run + 1)]) <= Big32(&t.stsc[8 + 12 * run])) return false;
    // The last chunk may have room for more samples than remain, so its count is cut.
    const uint64_t count = std::min<uint64_t>(Big32(&t.stsc[8 + 12 * run + 4]), samples - placed);
    const uint8_t* o = &t.chunkOffsets[8 + c * (t.wideOffsets ? 8 : 4)];
    offsets->push_back(t.wideOffsets ? Big64(o) : Big32(o));
    perChunk->push_back(count);
    placed += count;
  }
  // Too few chunks for the samples refuses the table.
  return placed == samples;
}

// Fills the parallel lists sampleOffset, sampleSize and sampleTime, one entry a picture. The
// description must have been read before, as width, height and depth give the least size a picture
// can have.
bool BuildPictureSamples(MovieByteSource& source, const SampleTables& t, MovieTrackInfo* track) {
  uint32_t count = 0;
  if (t.stsz.size() < 12) return false;
  // A size other than 0 holds for all the pictures, and then no size table follows.
  const uint32_t constant = Big32(&t.stsz[4]);
  if (!TableEntries(t.stsz, 8, constant ? 0 : 4, &count)) return false;
  const uint64_t fileSize = source.Size();
  // Each picture's rows are padded as its own size says (MovieRowBytes).
  track->rowBytes = track->width * (track->depth / 8);
  const uint64_t pictureBytes = uint64_t(track->rowBytes) * track->height;
  // The count is the file's own claim, so it is held against the file's size before memory is
  // reserved for it. Without a constant size, the smallest possible picture stands in.
  if (constant && uint64_t(count) * constant > fileSize) return false;
  if (!constant && uint64_t(count) * pictureBytes > fileSize) return false;

  std::vector<uint64_t> offsets, perChunk;
  if (!PlaceChunks(t, count, &offsets, &perChunk)) return false;
  track->sampleOffset.reserve(count);
  track->sampleSize.reserve(count);
  uint32_t s = 0;
  for (size_t c = 0; c < offsets.size(); ++c) {
    uint64_t at = offsets[c];
    // Pictures lie one after another inside a chunk: a chunk at 1000 with sizes 300 and 200 puts
    // them at 1000 and 1300. s runs on across the chunks.
    for (uint64_t i = 0; i < perChunk[c]; ++i, ++s) {
      const uint32_t size = constant ? constant : Big32(&t.stsz[12 + 4 * size_t(s)]);
      // The offset is compared first, so that fileSize - at cannot wrap below zero.
      if (size < pictureBytes || at > fileSize || size > fileSize - at) return false;
      track->sampleOffset.push_back(at);
      track->sampleSize.push_back(size);
      at += size;
    }
  }

  uint32_t runs = 0;
  if (!TableEntries(t.stts, 4, 8, &runs)) return false;
  track->sampleTime.reserve(count);
  uint64_t time = 0;
  // Runs of (count, length) become start times: three pictures of 100 start at 0, 100 and 200.
  // Entries beyond the last picture are ignored; too few refuse the track.
  for (uint32_t r = 0; r < runs && track->sampleTime.size() < count; ++r) {
    const uint32_t n = Big32(&t.stts[8 + 8 * r]);
    const uint32_t delta = Big32(&t.stts[12 + 8 * r]);
    for (uint32_t i = 0; i < n && track->sampleTime.size() < count; ++i) {
      track->sampleTime.push_back(time);
      time += delta;
    }
  }
  if (track->sampleTime.size() != count) return false;
  // A media header without a length: the pictures' own span.
  if (track->mediaDuration == 0) track->mediaDuration = time;
  return true;
}

// Checks that the sound plays at one steady rate and lists its chunks by first frame. frameBytes
// must be set by ReadSoundDescription first.
bool BuildSoundChunks(MovieByteSource& source, const SampleTables& t, MovieTrackInfo* track) {
  uint32_t count = 0;
  if (t.stsz.size() < 12) return false;
  const uint32_t constant = Big32(&t.stsz[4]);
  // One sample is one sample frame; the size says 1 or the frame's bytes.
  if (constant != 1 && constant != track->frameBytes) return false;
  if (!TableEntries(t.stsz, 8, 0, &count)) return false;
  track->frameCount = count;

  uint32_t runs = 0;
  if (!TableEntries(t.stts, 4, 8, &runs)) return false;
  uint64_t timed = 0;
  for (uint32_t r = 0; r < runs; ++r) {
    const uint32_t n = Big32(&t.stts[8 + 8 * r]);
    const uint32_t delta = Big32(&t.stts[12 + 8 * r]);
    if (n == 0) continue;
    // One frame length must hold for the whole track, as a single frameDelta is kept. Empty runs
    // were passed over before they could upset this.
    if (delta == 0 || (track->frameDelta && delta != track->frameDelta)) return false;
    track->frameDelta = delta;
    timed += n;
  }
  if (count && (timed < count || track->frameDelta == 0)) return false;
  // A silent track has no length to go by; 1 keeps the division below valid. For sound of 44100
  // Hz, a time scale of 44100 with frames of length 1 passes.
  if (count == 0) track->frameDelta = 1;
  // The media's clock must tick at the sample rate the description gives.
  if (track->mediaTimeScale % track->frameDelta || track->mediaTimeScale / track->frameDelta != track->rate16 >> 16)
    return false;

  std::vector<uint64_t> offsets, perChunk;
  if (!PlaceChunks(t, count, &offsets, &perChunk)) return false;
  const uint64_t fileSize = source.Size();
  uint64_t first = 0;
  for (size_t c = 0; c < offsets.size(); ++c) {
    const uint64_t bytes = perChunk[c] * track->frameBytes;
    if (offsets[c] > fileSize || bytes > fileSize - offsets[c]) return false;
    // Empty chunks are left out, so firstFrame rises strictly from one chunk to the next, which
    // the search in MovieReadSound depends on.
    if (perChunk[c]) track->chunks.push_back({offsets[c], first, perChunk[c]});
    first += perChunk[c];
  }
  return true;
}

// One track: false refuses the movie; a track of another kind of media is
// left out (kept false in *used).
bool ReadTrack(MovieByteSource& source, const Atom& trak, MovieTrackInfo* track, bool* used) {
  *used = false;
  std::vector<Atom> atoms, media, info;
  if (!Children(source, &trak, &atoms)) return false;
  const Atom* tkhd = FindAtom(atoms, "tkhd");
  const Atom* mdia = FindAtom(atoms, "mdia");
  if (!tkhd || !mdia || !Children(source, mdia, &media)) return false;
  Bytes body;
  const Atom* hdlr = FindAtom(media, "hdlr");
  if (!hdlr || !ReadBody(source, *hdlr, &body) || body.size() < 12) return false;
  // The media type stands at byte 8, after version, flags and the component type.
  track->mediaType = Big32(&body[8]);
  // This comes before the stricter checks, so a track of text or time code does not refuse a movie
  // over tables that are not read.
  if (track->mediaType != kMovieMediaVideo && track->mediaType != kMovieMediaSound) return true;
  if (!EditsArePlain(source, FindAtom(atoms, "edts"))) return false;
  if (!ReadBody(source, *tkhd, &body) || body.size() < 4) return false;
  // The lowest flag bit marks the track as enabled.
  track->enabled = (body[3] & 1) != 0;
  const Atom* mdhd = FindAtom(media, "mdhd");
  if (!mdhd || !ReadBody(source, *mdhd, &body) || !ReadTimes(body, &track->mediaTimeScale, &track->mediaDuration))
    return false;
  const Atom* minf = FindAtom(media, "minf");
  if (!Children(source, minf, &info)) return false;
  SampleTables tables;
  if (!ReadTables(source, FindAtom(info, "stbl"), &tables)) return false;
  if (track->mediaType == kMovieMediaVideo) {
    // The order matters: the sample builder uses the size and depth that the description reader
    // stores.
    if (!ReadPictureDescription(tables.stsd, track) || !BuildPictureSamples(source, tables, track)) return false;
  } else {
    if (!ReadSoundDescription(tables.stsd, track) || !BuildSoundChunks(source, tables, track)) return false;
  }
  *used = true;
  return true;
}

}  // namespace

bool MovieReadStructure(MovieByteSource& source, MovieInfo* movie) {
  *movie = MovieInfo{};
  std::vector<Atom> top, inside;
  if (!ListAtoms(source, 0, source.Size(), &top)) return false;
  const Atom* moov = FindAtom(top, "moov");
  if (!Children(source, moov, &inside)) return false;
  const Atom* mvhd = FindAtom(inside, "mvhd");
  Bytes body;
  if (!mvhd || !ReadBody(source, *mvhd, &body) || !ReadTimes(body, &movie->timeScale, &movie->duration))
    return false;
  // Tracks keep their order in the file, with the unused kinds dropped. After a failure the movie
  // may hold the tracks read before it.
  for (const Atom& a : inside) {
    if (a.type != MovieFourCC("trak")) continue;
    MovieTrackInfo track;
    bool used = false;
    if (!ReadTrack(source, a, &track, &used)) return false;
    if (used) movie->tracks.push_back(std::move(track));
  }
  return true;
}

// The last picture that starts at or before mediaTime. With starts 0, 100 and 200, time 150 gives
// 1. A time before the first start gives 0, and so does a track without pictures, for which
// MovieReadPicture then returns false.
uint32_t MoviePictureAt(const MovieTrackInfo& track, uint64_t mediaTime) {
  const auto& t = track.sampleTime;
  const auto after = std::upper_bound(t.begin(), t.end(), mediaTime);
  return after == t.begin() ? 0 : uint32_t(after - t.begin() - 1);
}

// Finds the row padding from the picture's size. Rows of 9 bytes and a height of 2 in a 24-byte
// picture give 12 bytes a row; 19 bytes do not divide evenly, so 9 is kept.
uint32_t MovieRowBytes(const MovieTrackInfo& track, uint32_t sample) {
  if (sample >= track.sampleSize.size() || track.height == 0) return track.rowBytes;
  const uint32_t size = track.sampleSize[sample];
  return size % track.height == 0 && size / track.height >= track.rowBytes ? size / track.height : track.rowBytes;
}

// Writes height rows, pitch bytes apart, as blue, green, red, alpha. If a read fails, the rows
// before it are already written.
bool MovieReadPicture(MovieByteSource& source, const MovieTrackInfo& track, uint32_t sample, uint8_t* pixels,
                      uint32_t pitch) {
  if (sample >= track.sampleOffset.size()) return false;
  const uint32_t bytes = track.depth / 8;
  const uint32_t rowBytes = MovieRowBytes(track, sample);
  Bytes row(track.rowBytes);
  for (uint32_t y = 0; y < track.height; ++y) {
    // The step from row to row includes the padding, while the read takes just the pixel bytes.
    if (!source.Read(track.sampleOffset[sample] + uint64_t(y) * rowBytes, row.data(), track.rowBytes))
      return false;
    uint8_t* out = pixels + size_t(y) * pitch;
    for (uint32_t x = 0; x < track.width; ++x) {
      const uint8_t* in = &row[size_t(x) * bytes];
      if (track.coding == MovieSampleCoding::Argb32) {
        // The file stores alpha first, then red, green, blue, so the four bytes are turned round.
        // 24-bit pictures have no alpha and become opaque.
        out[0] = in[3], out[1] = in[2], out[2] = in[1], out[3] = in[0];
      } else {
        out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 0xFF;
      }
      out += 4;
    }
  }
  return true;
}

// Copies frames from first on, across chunk borders where needed. The caller's buffer must hold
// frames * frameBytes bytes.
bool MovieReadSound(MovieByteSource& source, const MovieTrackInfo& track, uint64_t first, uint32_t frames,
                    uint8_t* out) {
  // Subtracting instead of adding keeps the test right even for values whose sum would wrap.
  if (first > track.frameCount || frames > track.frameCount - first) return false;
  // Finds the first chunk that starts after the wanted frame; the one before it holds that frame.
  // The loop therefore reads from chunk - 1.
  auto chunk = std::upper_bound(track.chunks.begin(), track.chunks.end(), first,
                                [](uint64_t f, const MovieTrackInfo::Chunk& c) { return f < c.firstFrame; });
  uint64_t at = first;
  uint8_t* write = out;
  while (frames > 0) {
    if (chunk == track.chunks.begin()) return false;
    const MovieTrackInfo::Chunk& c = *(chunk - 1);
    const uint64_t inChunk = c.firstFrame + c.frames - at;
    // With chunks of 10 frames, 5 frames from frame 8 are read as 2 from the first chunk and 3
    // from the second. The chunks' frames join without gaps, so stepping to the next chunk is
    // enough.
    const uint32_t take = uint32_t(std::min<uint64_t>(inChunk, frames));
    const uint32_t bytes = take * track.frameBytes;
    if (!source.Read(c.offset + (at - c.firstFrame) * track.frameBytes, write, bytes)) return false;
    write += bytes;
    at += take;
    frames -= take;
    ++chunk;
  }
  // What the sound input takes: 16-bit samples signed little-endian,
  // 8-bit samples unsigned.
  const size_t total = size_t(write - out);
  if (track.bits == 16 && track.coding == MovieSampleCoding::SignedBig) {
    for (size_t i = 0; i + 1 < total; i += 2) std::swap(out[i], out[i + 1]);
  } else if (track.bits == 8 && track.coding != MovieSampleCoding::Unsigned8) {
    // Flipping the top bit moves signed samples to unsigned: silence goes from 0 to 0x80, and -128
    // becomes 0.
    for (size_t i = 0; i < total; ++i) out[i] ^= 0x80;
  }
  return true;
}
