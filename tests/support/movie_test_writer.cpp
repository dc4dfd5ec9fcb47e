/*
 * Assembles a QuickTime movie in memory from descriptions of its tracks. Each picture or sound
 * track first becomes a TrackPlan holding its sample tables and media bytes; MakeMovie then lays
 * the media out in mdat, fills in the chunk offsets, and writes the moov atom from the finished
 * plans. The offsets must be set before any TrackAtom call, as the tables are serialised there.
 * The remaining functions supply test pixels and the output a reader should give for a track.
 */
#include "tests/support/movie_test_writer.h"

#include <algorithm>
#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// Movie files are big-endian: 0x1234 is stored as 12 34. The wider writers build on this one, high
// half first.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v);
}
void Put64(Bytes& b, uint64_t v) {
  Put32(b, uint32_t(v >> 32));
  Put32(b, uint32_t(v));
}
// Byte by byte: a range insert into an empty vector trips a false overflow
// warning in optimised builds.
void PutType(Bytes& b, const char* type) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(type[i]));
}
void PutZeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }

Bytes Atom(const char* type, const Bytes& body) {
  Bytes b;
  // An atom's size includes its own 8 header bytes, so a 12-byte body is written with size 20.
  Put32(b, uint32_t(body.size() + 8));
  PutType(b, type);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// mvhd and mdhd share the time fields.
Bytes Times(bool wide, uint32_t scale, uint64_t duration, size_t rest) {
  Bytes b;
  // The top byte is the version: 1 widens both timestamps and the duration to 64 bits, while the
  // time scale stays at 32. The timestamps are left at zero.
  Put32(b, wide ? 0x01000000u : 0);
  if (wide) {
    Put64(b, 0);
    Put64(b, 0);
    Put32(b, scale);
    Put64(b, duration);
  } else {
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, scale);
    Put32(b, uint32_t(duration));
  }
  PutZeros(b, rest);
  return b;
}

struct TrackPlan {
  uint32_t handler;  // 'vide' or 'soun'
  Bytes stsd;
  std::vector<uint32_t> durations;  // stts as one entry per sample, compressed below
  std::vector<uint32_t> sizes;      // per sample
  uint32_t constantSize = 0;        // 0: the table
  std::vector<uint32_t> perChunk;   // samples in each chunk
  // Left empty by the planning functions, since the offsets depend on the tracks laid out before
  // this one; MakeMovie fills them.
  std::vector<uint64_t> chunkOffsets;
  uint32_t mediaScale;
  uint64_t mediaDuration;
  bool enabled;
  Bytes data;  // the chunks' bytes, in order
};

Bytes Stts(const std::vector<uint32_t>& durations) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (uint32_t d : durations) {
    // Equal neighbours are merged into a count and a duration: 24, 24, 30 becomes (2, 24), (1,
    // 30).
    if (!runs.empty() && runs.back().second == d) ++runs.back().first;
    else runs.push_back({1, d});
  }
  Bytes b;
  Put32(b, 0);
  Put32(b, uint32_t(runs.size()));
  for (auto& r : runs) {
    Put32(b, r.first);
    Put32(b, r.second);
  }
  return Atom("stts", b);
}

Bytes Stsc(const std::vector<uint32_t>& perChunk) {
  Bytes entries;
  // The starting value of last matches no real chunk, so the first chunk gets an entry. A chunk
  // with the same sample count as the one before adds none: 4, 4, 2 gives entries for chunks 1 and
  // 3, numbered from one.
  uint32_t count = 0, last = 0xFFFFFFFFu;
  for (size_t c = 0; c < perChunk.size(); ++c) {
    if (perChunk[c] == last) continue;
    Put32(entries, uint32_t(c + 1));
    Put32(entries, perChunk[c]);
    Put32(entries, 1);
    last = perChunk[c];
    ++count;
  }
  Bytes b;
  Put32(b, 0);
  Put32(b, count);
  b.insert(b.end(), entries.begin(), entries.end());
  return Atom("stsc", b);
}

Bytes Stsz(const TrackPlan& t) {
  Bytes b;
  Put32(b, 0);
  Put32(b, t.constantSize);
  Put32(b, uint32_t(t.sizes.size()));
  // A nonzero constant size replaces the table, but the sample count above is written either way.
  if (!t.constantSize)
    for (uint32_t s : t.sizes) Put32(b, s);
  return Atom("stsz", b);
}

Bytes ChunkOffsets(const TrackPlan& t, bool wide) {
  Bytes b;
  Put32(b, 0);
  Put32(b, uint32_t(t.chunkOffsets.size()));
  for (uint64_t o : t.chunkOffsets) {
    if (wide) Put64(b, o);
    else Put32(b, uint32_t(o));
  }
  return Atom(wide ? "co64" : "stco", b);
}

// The one-entry sample description table around an entry's body.
Bytes SampleDescriptions(const char* format, const Bytes& body) {
  Bytes entry;
  Put32(entry, uint32_t(body.size() + 8));
  PutType(entry, format);
  entry.insert(entry.end(), body.begin(), body.end());
  Bytes b;
  Put32(b, 0);
  Put32(b, 1);
  b.insert(b.end(), entry.begin(), entry.end());
  return Atom("stsd", b);
}

Bytes PictureDescription(const MovieTestPictures& p) {
  Bytes e;
  PutZeros(e, 6);
  Put16(e, 1);                // data reference
  Put16(e, 0);                // version
  Put16(e, 0);                // revision
  PutZeros(e, 12);            // vendor, temporal and spatial quality
  Put16(e, p.width);
  Put16(e, p.height);
  Put32(e, 0x00480000);       // 72 dpi
  Put32(e, 0x00480000);
  Put32(e, 0);
  Put16(e, 1);                // pictures a sample
  PutZeros(e, 32);            // compressor name
  Put16(e, p.depth);
  Put16(e, 0xFFFF);           // no colour table
  return SampleDescriptions("raw ", e);
}

Bytes SoundDescription(const MovieTestSound& s) {
  Bytes e;
  PutZeros(e, 6);
  Put16(e, 1);
  Put16(e, 0);
  Put16(e, 0);
  PutZeros(e, 4);
  Put16(e, s.channels);
  Put16(e, s.bits);
  Put16(e, 0);  // compression id
  Put16(e, 0);
  // The rate is 16.16 fixed point: 22050 becomes 0x56220000. Rates of 65536 and above do not fit.
  Put32(e, s.rate << 16);
  return SampleDescriptions(s.format.c_str(), e);
}

TrackPlan PlanPictures(const MovieTestPictures& p) {
  TrackPlan t;
  t.handler = 0x76696465;  // 'vide'
  t.stsd = PictureDescription(p);
  t.mediaScale = p.mediaTimeScale;
  t.enabled = p.enabled;
  // Frames are passed in without padding, so each must hold at least row * height bytes. At 16
  // pixels of 24 bits a row is 48 bytes; with 2 bytes of padding and 4 rows a stored picture takes
  // 200.
  const uint32_t row = p.width * p.depth / 8;
  const uint32_t size = (row + p.rowPadding) * p.height;
  t.mediaDuration = 0;
  for (size_t f = 0; f < p.frames.size(); ++f) {
    // Pictures beyond the end of the durations list last 24 units of the media time scale.
    const uint32_t d = f < p.durations.size() ? p.durations[f] : 24;
    t.durations.push_back(d);
    t.mediaDuration += d;
    t.sizes.push_back(size);
    for (uint32_t y = 0; y < p.height; ++y) {
      const uint8_t* in = p.frames[f].data() + size_t(y) * row;
      t.data.insert(t.data.end(), in, in + row);
      PutZeros(t.data, p.rowPadding);
    }
  }
  t.constantSize = p.sizeTable ? 0 : size;
  // Five pictures at two a chunk give chunks of 2, 2 and 1. The max treats 0 as 1, without which
  // the loop would never end.
  for (size_t left = p.frames.size(); left > 0;) {
    const uint32_t n = uint32_t(std::min<size_t>(left, std::max(1u, p.picturesPerChunk)));
    t.perChunk.push_back(n);
    left -= n;
  }
  return t;
}

TrackPlan PlanSound(const MovieTestSound& s) {
  TrackPlan t;
  t.handler = 0x736F756E;  // 'soun'
  t.stsd = SoundDescription(s);
  t.mediaScale = s.rate;
  t.enabled = true;
  const uint32_t frameBytes = s.channels * s.bits / 8;
  // Whole sample frames only; leftover bytes at the end are dropped, as MovieTestExpectedPcm does
  // too. Channels times bits must come to at least 8, or this divides by zero.
  const size_t frames = s.data.size() / frameBytes;
  t.durations.assign(frames, 1);
  // Only the number of entries matters here: the constant size set next is nonzero, so Stsz never
  // writes these zeros.
  t.sizes.assign(frames, 0);
  t.constantSize = s.sizeIsFrameBytes ? frameBytes : 1;
  t.mediaDuration = frames;
  t.data.assign(s.data.begin(), s.data.begin() + frames * frameBytes);
  for (size_t left = frames; left > 0;) {
    const uint32_t n = uint32_t(std::min<size_t>(left, std::max(1u, s.framesPerChunk)));
    t.perChunk.push_back(n);
    left -= n;
  }
  return t;
}

Bytes TrackAtom(const TrackPlan& t, uint32_t id, const MovieTestMovie& m, uint64_t movieDuration) {
  Bytes tkhd;
  // The lowest flag bit is the one that marks the track as enabled.
  Put32(tkhd, t.enabled ? 0x0000000Fu : 0x0000000Eu);
  Put32(tkhd, 0);
  Put32(tkhd, 0);
  Put32(tkhd, id);
  Put32(tkhd, 0);
  // This header keeps the 32-bit layout even with wideHeaders, which switches only mvhd and mdhd.
  Put32(tkhd, uint32_t(movieDuration));
  PutZeros(tkhd, 60);
  Bytes hdlr;
  Put32(hdlr, 0);
  PutType(hdlr, "mhlr");
  Put32(hdlr, t.handler);
  PutZeros(hdlr, 13);
  // Without plainEdits this stays empty and Join adds nothing for it.
  Bytes edts;
  if (m.plainEdits) {
    Bytes elst;
    Put32(elst, 0);
    Put32(elst, 1);
    // One edit covers the whole movie, starting at media time 0 and playing at rate 1.0, which is
    // 0x10000 in 16.16 fixed point.
    Put32(elst, uint32_t(movieDuration));
    Put32(elst, 0);
    Put32(elst, 0x10000);
    edts = Atom("edts", Atom("elst", elst));
  }
  Bytes sizes = Stsz(t);
  const Bytes stbl = Atom("stbl", Join({t.stsd, Stts(t.durations), Stsc(t.perChunk), sizes,
                                        ChunkOffsets(t, m.wideOffsets)}));
  const Bytes minf = Atom("minf", stbl);
  const Bytes mdia = Atom("mdia", Join({Atom("mdhd", Times(m.wideHeaders, t.mediaScale, t.mediaDuration, 4)),
                                        Atom("hdlr", hdlr), minf}));
  return Atom("trak", Join({Atom("tkhd", tkhd), edts, mdia}));
}

}  // namespace

std::vector<uint8_t> MakeMovie(const MovieTestMovie& movie) {
  // The order of the plans decides both the track ids and the order of the media in the file.
  std::vector<TrackPlan> plans;
  auto addPictures = [&] {
    for (const MovieTestPictures& p : movie.pictures) plans.push_back(PlanPictures(p));
  };
  auto addSounds = [&] {
    for (const MovieTestSound& s : movie.sounds) plans.push_back(PlanSound(s));
  };
  if (movie.pictureFirst) {
    addPictures();
    addSounds();
  } else {
    addSounds();
    addPictures();
  }

  Bytes ftyp;
  PutType(ftyp, "qt  ");
  Put32(ftyp, 0x20050300);
  PutType(ftyp, "qt  ");
  Bytes file = Atom("ftyp", ftyp);
  const size_t mdatHeader = movie.largeMdat ? 16 : 8;
  // The file offset of the first media byte: ftyp takes 20 bytes, so 28, or 36 with the large
  // header. Having mdat ahead of moov means the offsets do not depend on the size of moov.
  uint64_t at = file.size() + mdatHeader;
  Bytes data;
  for (TrackPlan& t : plans) {
    // Chunks follow each other; the offsets count from the file's start.
    const uint64_t bytesPerSample =
        t.constantSize && t.handler == 0x736F756E ? t.data.size() / std::max<size_t>(1, t.durations.size()) : 0;
    size_t sample = 0, taken = 0;
    for (uint32_t n : t.perChunk) {
      t.chunkOffsets.push_back(at + taken);
      // Sound advances by its real frame size whatever the size table claims: 100 stereo 16-bit
      // frames move the offset by 400 even when constantSize is 1. Pictures use their own sizes.
      for (uint32_t i = 0; i < n; ++i, ++sample) taken += bytesPerSample ? bytesPerSample : t.sizes[sample];
    }
    data.insert(data.end(), t.data.begin(), t.data.end());
    at += t.data.size();
  }
  if (movie.largeMdat) {
    // A size word of 1 announces a 64-bit size after the type, which makes the header 16 bytes
    // long.
    Put32(file, 1);
    PutType(file, "mdat");
    Put64(file, data.size() + 16);
  } else {
    Put32(file, uint32_t(data.size() + 8));
    PutType(file, "mdat");
  }
  file.insert(file.end(), data.begin(), data.end());

  // A duration of 0 asks for the longest track's, converted to movie units and rounded up so that
  // its end is not cut: 22051 frames at 22050 Hz with a time scale of 600 give 601.
  uint64_t duration = movie.duration;
  if (!duration)
    for (const TrackPlan& t : plans)
      duration = std::max(duration, (t.mediaDuration * movie.timeScale + t.mediaScale - 1) / t.mediaScale);
  Bytes moov = Atom("mvhd", Times(movie.wideHeaders, movie.timeScale, duration, 80));
  for (size_t i = 0; i < plans.size(); ++i) {
    const Bytes trak = TrackAtom(plans[i], uint32_t(i + 1), movie, duration);
    moov.insert(moov.end(), trak.begin(), trak.end());
  }
  const Bytes moovAtom = Atom("moov", moov);
  file.insert(file.end(), moovAtom.begin(), moovAtom.end());
  return file;
}

std::vector<uint8_t> MovieTestPattern(uint32_t width, uint32_t height, uint32_t depth, uint32_t frame) {
  std::vector<uint8_t> b(size_t(width) * height * depth / 8);
  // Frame 0 starts 1, 8, 15 and frame 1 starts at 32. The values wrap at 256 and repeat only after
  // 256 bytes, so shifted or mixed-up data is noticed.
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + frame * 31 + 1);
  return b;
}

std::vector<uint8_t> MovieTestExpectedPixels(const MovieTestPictures& p, uint32_t frame) {
  const std::vector<uint8_t>& in = p.frames[frame];
  std::vector<uint8_t> out;
  const uint32_t bytes = p.depth / 8;
  for (size_t i = 0; i + bytes <= in.size(); i += bytes) {
    // The byte order is reversed to blue first: 10 20 30 40 at depth 32 becomes 40 30 20 10, and
    // 10 20 30 at depth 24 becomes 30 20 10 FF. Row padding plays no part, as the input is the
    // unpadded frame.
    if (p.depth == 32) out.insert(out.end(), {in[i + 3], in[i + 2], in[i + 1], in[i]});
    else out.insert(out.end(), {in[i + 2], in[i + 1], in[i], 0xFF});
  }
  return out;
}

std::vector<uint8_t> MovieTestExpectedPcm(const MovieTestSound& s) {
  std::vector<uint8_t> out = s.data;
  out.resize(out.size() / (s.channels * s.bits / 8) * (s.channels * s.bits / 8));
  // Big-endian 16-bit samples are swapped to little-endian.
  if (s.bits == 16 && s.format == "twos") {
    for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  } else if (s.bits == 8 && s.format != "raw ") {
    // Flipping the top bit turns signed samples into unsigned ones: 0 becomes 0x80 and -1 becomes
    // 0x7F. The "raw " format is unsigned already and stays as it is.
    for (uint8_t& v : out) v ^= 0x80;
  }
  return out;
}
