/*
 * Builds a DirectShow graph that ends in the reader's sink and pulls video frames or PCM bytes out
 * of it. Open builds the graph, reads the format the sink was connected with and starts the graph;
 * after that TakeSample hands over one sample at a time. Video holds one sample beyond the frame
 * shown, to know when the next is due; sound holds the unread rest of a sample. Failed calls throw
 * HRChecker: both Opens and the sound reader's Read and Reset catch it, while GetFrameAt lets it
 * out to its caller.
 */
#include "media/formats/dshow/win32/dshow_reader.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "base/vexo_memory.h"
#include "media/formats/dshow/win32/dshow_media_type.h"
#include "media/input/gfile.h"
#include "util/zel_file.h"

namespace {

constexpr DWORD kContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
// Every state change completes at once with our sink; the bound only keeps
// a system filter that never settles from hanging the caller.
constexpr LONG kStateWait = 10000;

template <typename T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

template <typename T>
void Query(IUnknown* from, REFIID iid, T** out) {
  *out = nullptr;
  DSCheck(from->QueryInterface(iid, reinterpret_cast<void**>(out)));
  if (!*out) throw HRChecker{E_NOINTERFACE};
}

void WaitForState(IMediaControl* control) {
  OAFilterState state;
  control->GetState(kStateWait, &state);
}

// A connected pin is judged by its connection alone; only an unconnected one is asked for the
// types it offers, which is how a sound stream that was not rendered is still found.
bool PinCarries(IPin* pin, const GUID& major) {
  AM_MEDIA_TYPE mt{};
  if (pin->ConnectionMediaType(&mt) == S_OK) {
    const bool is = IsEqualGUID(mt.majortype, major);
    DSFreeMediaType(&mt);
    return is;
  }
  IEnumMediaTypes* types = nullptr;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
  bool found = false;
  AM_MEDIA_TYPE* t = nullptr;
  ULONG got = 0;
  while (!found && types->Next(1, &t, &got) == S_OK && got == 1) {
    found = IsEqualGUID(t->majortype, major);
    DSDeleteMediaType(t);
  }
  types->Release();
  return found;
}

// Calls visit(pin) for each pin of the filter until it answers true.
template <typename Visit>
bool ForEachPin(IBaseFilter* filter, Visit visit) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return false;
  bool done = false;
  IPin* pin = nullptr;
  ULONG got = 0;
  while (!done && pins->Next(1, &pin, &got) == S_OK && got == 1) {
    done = visit(pin);
    pin->Release();
  }
  pins->Release();
  return done;
}

}  // namespace

HRESULT DSCheck(HRESULT hr) {
  if (FAILED(hr)) throw HRChecker{hr};
  return hr;
}

// ---------------------------------------------------------------- the graph
void DSReader::BuildGraph(const char* name, const GUID& major, const AM_MEDIA_TYPE* accepted, int count) {
  // Each interface goes straight into a member, so when a later step throws, Close still finds and
  // releases what was made.
  DSCheck(CoCreateInstance(CLSID_FilterGraph, nullptr, kContexts, IID_IGraphBuilder,
                           reinterpret_cast<void**>(&graph)));
  DSCheck(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, kContexts, IID_ICaptureGraphBuilder2,
                           reinterpret_cast<void**>(&builder)));
  DSCheck(builder->SetFiltergraph(graph));
  WCHAR wide[MAX_PATH * 2];
  const bool converted = MultiByteToWideChar(CP_THREAD_ACP, 0, name, -1, wide, int(sizeof wide / sizeof *wide)) > 0;
  DSCheck(graph->AddSourceFilter(converted ? wide : nullptr, L"Source", &source));
  if (!source) throw HRChecker{E_FAIL};
  DSCheck(MediaReaderFilterCreate(accepted, count, &sinkFilter));
  DSCheck(graph->AddFilter(sinkFilter, L"Media Reader"));
  Query(sinkFilter, IID_IMediaReaderSink, &sink);
  IPin* pin = nullptr;
  // The pin is only a probe. A source without a free pin of the major type, such as one that gives
  // a raw byte stream, is rendered without naming a type.
  if (SUCCEEDED(builder->FindPin(source, PINDIR_OUTPUT, nullptr, &major, TRUE, 0, &pin)) && pin) {
    pin->Release();
    DSCheck(builder->RenderStream(nullptr, &major, source, nullptr, sinkFilter));
  } else {
    DSCheck(builder->RenderStream(nullptr, nullptr, source, nullptr, sinkFilter));
  }
  // Rendering may succeed with some other stream: the sink must have one.
  AM_MEDIA_TYPE connected{};
  DSCheck(sink->GetConnectedType(&connected));
  DSFreeMediaType(&connected);
  Query(graph, IID_IMediaControl, &control);
  Query(graph, IID_IMediaEvent, &events);
  Query(graph, IID_IMediaSeeking, &seeking);
  IMediaFilter* filter = nullptr;
  Query(graph, IID_IMediaFilter, &filter);
  const HRESULT clock = filter->SetSyncSource(nullptr);
  filter->Release();
  DSCheck(clock);
  duration = 0;
  seekable = seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME) == S_OK;
  if (seekable) {
    DSCheck(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    LONGLONG d = 0;
    DSCheck(seeking->GetDuration(&d));
    duration = d;
  }
}

void DSReader::Run() {
  DSCheck(control->Run());
  WaitForState(control);
}

// Discard lets a waiting streamer go so that the pause can complete; it is
// off again before the new position is set, because the first samples of
// the new position may come before SetPositions returns. The flush that
// the seek makes upstream drops whatever old samples were still coming.
void DSReader::Seek(int64_t time) {
  sink->SetDiscard(TRUE);
  // The result is checked only after discard is off, so a failed pause does not leave the sink
  // dropping samples.
  const HRESULT paused = control->Pause();
  WaitForState(control);
  sink->SetDiscard(FALSE);
  DSCheck(paused);
  LONGLONG at = time;
  DSCheck(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  Run();
  // The times belonged to a sample of the old position; zero also wipes out the end mark that
  // GetFrameAt leaves in sampleStart.
  sampleStart = sampleStop = 0;
}

// Stops instead of pausing, and ignores the result of SetPositions, so a graph that cannot seek is
// still run again.
void DSReader::Rewind() {
  sink->SetDiscard(TRUE);
  DSCheck(control->Stop());
  WaitForState(control);
  LONGLONG at = 0;
  if (seeking) seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  sink->SetDiscard(FALSE);
  Run();
  sampleStart = sampleStop = 0;
}

// May run twice: the destructor of DSVideoReader calls it, then the base destructor does, and
// finds every pointer already cleared.
void DSReader::Close() {
  // A streaming thread that waits for us goes on, so the stop can end it.
  if (sink) sink->SetDiscard(TRUE);
  if (control) control->Stop();
  ReleaseAndClear(source);
  ReleaseAndClear(seeking);
  ReleaseAndClear(events);
  ReleaseAndClear(control);
  ReleaseAndClear(sink);
  ReleaseAndClear(sinkFilter);
  ReleaseAndClear(graph);
  ReleaseAndClear(builder);
}

bool DSReader::GraphOffers(const GUID& major) {
  IEnumFilters* filters = nullptr;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return false;
  bool found = false;
  IBaseFilter* f = nullptr;
  ULONG got = 0;
  while (!found && filters->Next(1, &f, &got) == S_OK && got == 1) {
    if (f != sinkFilter) {
      found = ForEachPin(f, [&](IPin* pin) {
        PIN_DIRECTION dir;
        return SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && PinCarries(pin, major);
      });
    }
    f->Release();
  }
  filters->Release();
  return found;
}

// On success the caller owns the record in out and frees it with DSFreeMediaType; otherwise out is
// zeroed, and freeing it does no harm.
bool DSReader::FindConnectionType(const GUID& formatType, AM_MEDIA_TYPE* out) {
  std::memset(out, 0, sizeof *out);
  IPin* input = nullptr;
  if (!sinkFilter || FAILED(sinkFilter->FindPin(L"Input", &input)) || !input) return false;
  // Walk up the chain of connections: each input pin's connection, then
  // the inputs of the filter the connection comes from.
  bool found = false;
  // With a splitter and a decoder before the sink, round 0 reads the connection from decoder to
  // sink and round 1 the compressed one from splitter to decoder. The walk ends after 16
  // connections.
  for (int depth = 0; depth < 16 && input && !found; ++depth) {
    AM_MEDIA_TYPE mt{};
    if (input->ConnectionMediaType(&mt) == S_OK) {
      if (IsEqualGUID(mt.majortype, MEDIATYPE_Video) && IsEqualGUID(mt.formattype, formatType)) {
        *out = mt;
        found = true;
      } else {
        DSFreeMediaType(&mt);
      }
    }
    IPin* upstream = nullptr;
    input->ConnectedTo(&upstream);
    input->Release();
    input = nullptr;
    if (found || !upstream) {
      if (upstream) upstream->Release();
      break;
    }
    PIN_INFO info{};
    if (SUCCEEDED(upstream->QueryPinInfo(&info)) && info.pFilter) {
      ForEachPin(info.pFilter, [&](IPin* pin) {
        PIN_DIRECTION dir;
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT && pin->ConnectedTo(&peer) == S_OK) {
          peer->Release();
          // ForEachPin releases the pin after this visit; the extra reference keeps it for the
          // next round.
          pin->AddRef();
          input = pin;
          return true;
        }
        return false;
      });
      info.pFilter->Release();
    }
    upstream->Release();
  }
  if (input) input->Release();
  return found;
}

// ---------------------------------------------------------------- video
namespace {

// No format block is set, so DSTypeMatches goes by the GUIDs alone and any picture size fits.
void VideoType(AM_MEDIA_TYPE* t, const GUID& subtype) {
  std::memset(t, 0, sizeof *t);
  t->majortype = MEDIATYPE_Video;
  t->subtype = subtype;
  t->bFixedSizeSamples = TRUE;
  t->formattype = FORMAT_VideoInfo;
}

void GreyPalette(uint8_t* palette, uint32_t bits) {
  std::memset(palette, 0, 1024);
  const uint32_t entries = 1u << bits;
  for (uint32_t i = 0; i < entries && i < 256; ++i) palette[i * 4 + 0] = palette[i * 4 + 1] = palette[i * 4 + 2] = uint8_t(i);
}

}  // namespace

DSVideoReader::~DSVideoReader() {
  Close();
  MemFreeAligned(frame);
}

void DSVideoReader::ReadFormat() {
  AM_MEDIA_TYPE mt{};
  DSCheck(sink->GetConnectedType(&mt));
  // vih and bih point into mt's block, so it must live to the end of the function; the destructor
  // frees it on the throws as well.
  struct Free {
    AM_MEDIA_TYPE* t;
    ~Free() { DSFreeMediaType(t); }
  } free{&mt};
  if (!IsEqualGUID(mt.formattype, FORMAT_VideoInfo) || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER))
    throw HRChecker{VFW_E_INVALIDMEDIATYPE};
  const VIDEOINFOHEADER* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  const BITMAPINFOHEADER& bih = vih->bmiHeader;
  DSVideoLayout l{};
  if (!DSLayoutFromHeader(bih.biWidth, bih.biHeight, bih.biBitCount, bih.biSizeImage, kGFileMaxSide, &l))
    throw HRChecker{VFW_E_INVALIDMEDIATYPE};
  // Set only once the header has been accepted, so a refused format leaves the old layout. The
  // public fields stay as they are until GetFrameAt shows a sample of this format.
  layout = l;
  currentArgb = IsEqualGUID(mt.subtype, MEDIASUBTYPE_ARGB32) ? 1 : 0;
  std::memset(currentPalette, 0, sizeof currentPalette);
  // The colours follow the bitmap header, as far as the format block holds them.
  const size_t headerAt = offsetof(VIDEOINFOHEADER, bmiHeader);
  // With a 40-byte bitmap header the colours start at 48 + 40 = 88; a block of 1112 bytes then has
  // room for (1112 - 88) / 4 = 256 of them. A larger biSize moves the start, and a block that ends
  // before it gives room 0.
  const size_t colourAt = headerAt + (bih.biSize >= sizeof(BITMAPINFOHEADER) ? bih.biSize : sizeof bih);
  const size_t room = mt.cbFormat > colourAt ? (mt.cbFormat - colourAt) / 4 : 0;
  uint32_t colours = bih.biClrUsed < 256 ? bih.biClrUsed : 256;
  if (colours > room) colours = uint32_t(room);
  if (colours) {
    std::memcpy(currentPalette, mt.pbFormat + colourAt, size_t(colours) * 4);
    for (uint32_t i = 0; i < colours; ++i) currentPalette[i * 4 + 3] = 0;
  } else if (l.bits <= 8) {
    GreyPalette(currentPalette, l.bits);
  }
}

void DSVideoReader::ReadFrameRate() {
  AM_MEDIA_TYPE mt{};
  if (FindConnectionType(FORMAT_MPEGVideo, &mt)) {
    rate = DSMpegFormatRate(mt.pbFormat, mt.cbFormat, false);
  } else if (FindConnectionType(FORMAT_MPEG2Video, &mt)) {
    rate = DSMpegFormatRate(mt.pbFormat, mt.cbFormat, true);
  } else if (SUCCEEDED(sink->GetConnectedType(&mt)) && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    rate = DSRateFromTimePerFrame(reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame);
  } else {
    rate = kDSDefaultRate;
  }
  DSFreeMediaType(&mt);
  if (rate.num == 0 || rate.den == 0) rate = kDSDefaultRate;
}

bool DSVideoReader::Open(const char* name) {
  try {
    // The layouts the frame fetch reads; for others (1-, 4-bit, 5-6-5) the
    // graph puts a converter in front of the sink.
    const GUID* subtypes[] = {&MEDIASUBTYPE_RGB8, &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32,
                              &MEDIASUBTYPE_ARGB32};
    AM_MEDIA_TYPE types[5];
    for (int i = 0; i < 5; ++i) VideoType(&types[i], *subtypes[i]);
    BuildGraph(name, MEDIATYPE_Video, types, 5);
    ReadFormat();
    width = layout.width;
    height = layout.height;
    pitch = layout.pitch;
    bitCount = layout.bits;
    argb = currentArgb;
    std::memcpy(palette, currentPalette, sizeof palette);
    openPitch = pitch;
    openHeight = height;
    frameCount = 0;
    if (seeking->IsFormatSupported(&TIME_FORMAT_FRAME) == S_OK &&
        SUCCEEDED(seeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
      LONGLONG frames = 0;
      if (SUCCEEDED(seeking->GetDuration(&frames)) && frames > 0)
        frameCount = frames > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(frames);
      // Back to 100-ns units, because Seek passes its times in them; a failure here ends the open.
      DSCheck(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    }
    // One second in 100-ns units for a stream whose length is not known; the frame count may come
    // from it, and GetFrameAt limits times to it.
    if (!seekable) duration = 10000000;
    fileSize = 0;
    if (ZELFileHandle* f = ZELFileOpen(1024, name, kZELFileOpenRead)) {
      const uint64_t size = ZELFileSize(f);
      fileSize = size == kZELFileUnknown ? 0 : size;
      ZELFileClose(f);
    }
    // The source of an AVI is a byte stream: its streams show on the
    // splitter behind it.
    hasSound = GraphOffers(MEDIATYPE_Audio) ? 1 : 0;
    ReadFrameRate();
    if (frameCount == 0) frameCount = DSFrameCountFromDuration(duration, rate);
    averageFrameBytes = uint32_t(fileSize / frameCount > 0xFFFFFFFF ? 0xFFFFFFFF : fileSize / frameCount);
    lastRequested = 0;
    Run();
    return true;
  } catch (const HRChecker&) {
    return false;
  }
}

bool DSVideoReader::Take() {
  BYTE* d = nullptr;
  LONG length = 0;
  BOOL changed = FALSE;
  REFERENCE_TIME start = 0, stop = 0;
  DSCheck(sink->TakeSample(&d, &length, &changed, &start, &stop));
  if (changed) ReadFormat();
  // Only a pointer is kept; CopySample copies the pixels before the next Take replaces it. A
  // length of 0 marks the end and leaves data null.
  data = length > 0 ? d : nullptr;
  dataLength = length > 0 ? length : 0;
  sampleStart = start;
  sampleStop = stop;
  return length > 0;
}

bool DSVideoReader::EnsureFrame() {
  // Never smaller than the frame described at open (the caller reads that
  // many rows) nor than the current one.
  auto most = [](uint32_t a, uint32_t b, uint32_t c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); };
  // The largest pitch and the largest height may come from different formats: 1920 x 480 and 960 x
  // 1080 need 1920 x 1080 = 2,073,600 bytes.
  const uint64_t need = uint64_t(most(pitch, layout.pitch, openPitch)) * most(height, layout.height, openHeight);
  if (frame && frameCapacity >= need) return true;
  if (need == 0 || need > 0x7FFFFFFF) return false;
  uint8_t* bigger = static_cast<uint8_t*>(MemAllocAligned(uint32_t(need)));
  if (!bigger) return false;
  std::memset(bigger, 0, size_t(need));
  if (frame) std::memcpy(bigger, frame, frameCapacity);
  MemFreeAligned(frame);
  frame = bigger;
  frameCapacity = uint32_t(need);
  return true;
}

void DSVideoReader::CopySample() {
  if (!EnsureFrame()) return;
  // Rows land bottom-up whatever order the stream has; a sample shorter
  // than the frame leaves the rest black.
  const uint32_t rowBytes = layout.pitch;
  for (uint32_t r = 0; r < layout.height; ++r) {
    const uint64_t from = uint64_t(r) * rowBytes;
    // In a top-down stream of 480 rows, row 0 goes to place 479 and row 479 to place 0; a
    // bottom-up stream is copied in order.
    uint8_t* to = frame + size_t(layout.topDown ? layout.height - 1 - r : r) * rowBytes;
    const uint64_t have = uint64_t(dataLength) > from ? uint64_t(dataLength) - from : 0;
    const size_t n = size_t(have < rowBytes ? have : rowBytes);
    if (n) std::memcpy(to, data + from, n);
    if (n < rowBytes) std::memset(to + n, 0, rowBytes - n);
  }
}

int DSVideoReader::GetFrameAt(int64_t time) {
  // lastRequested holds the time before it is limited to duration, so repeated requests past the
  // end do not count as going back. Time 0 and streams that cannot seek start over from the
  // beginning.
  if (time < lastRequested) {
    if (time != 0 && seekable) Seek(time);
    else Rewind();
    // Without a frame the loop below cannot stop before it has copied a sample, even when the
    // first one after the seek starts later than time. The old data pointer belongs to the
    // position just left.
    MemFreeAligned(frame);
    frame = nullptr;
    frameCapacity = 0;
    data = nullptr;
    dataLength = 0;
    while (Take() == true && !data) {
    }
  }
  lastRequested = time;
  if (time > duration) time = duration;
  int result = 0;
  for (;;) {
    // The sample in hand is copied if it is due, then the next is taken to see whether it is due
    // too; 5000 is half a millisecond of slack. With starts at 0, 400000 and 800000, a request for
    // 400000 copies the second sample, takes the third and stops; a request for 600000 then
    // changes nothing and answers 0.
    if (sampleStart > time + 5000 && frame) break;
    // layout may already describe the sample after the one shown, so the public fields follow it
    // only when that sample becomes the frame.
    width = layout.width;
    height = layout.height;
    pitch = layout.pitch;
    bitCount = layout.bits;
    argb = currentArgb;
    std::memcpy(palette, currentPalette, sizeof palette);
    if (data) CopySample();
    if (!Take()) {
      // The end answers an empty sample: later requests keep this frame.
      sampleStart = std::numeric_limits<int64_t>::max();
      break;
    }
    result = 1;
  }
  averageFrameBytes = uint32_t(fileSize / frameCount > 0xFFFFFFFF ? 0xFFFFFFFF : fileSize / frameCount);
  return result;
}

// ---------------------------------------------------------------- sound
void DSSoundReader::ReadFormat() {
  AM_MEDIA_TYPE mt{};
  DSCheck(sink->GetConnectedType(&mt));
  // The first 16 bytes of WAVEFORMATEX reach through wBitsPerSample; a PCM block may end there,
  // without cbSize, which stays 0 in wf.
  const bool usable = IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) && mt.pbFormat && mt.cbFormat >= 16;
  WAVEFORMATEX wf{};
  if (usable) std::memcpy(&wf, mt.pbFormat, 16);
  DSFreeMediaType(&mt);
  // The sound input converts 8- and 16-bit mono and stereo PCM only.
  if (!usable || wf.nSamplesPerSec == 0 || (wf.wBitsPerSample != 8 && wf.wBitsPerSample != 16) ||
      (wf.nChannels != 1 && wf.nChannels != 2))
    throw HRChecker{VFW_E_INVALIDMEDIATYPE};
  rate = wf.nSamplesPerSec;
  bits = wf.wBitsPerSample;
  channels = wf.nChannels;
}

bool DSSoundReader::Open(const char* name) {
  try {
    AM_MEDIA_TYPE t{};
    t.majortype = MEDIATYPE_Audio;
    t.subtype = MEDIASUBTYPE_PCM;
    t.bFixedSizeSamples = TRUE;
    t.lSampleSize = 1;
    t.formattype = FORMAT_WaveFormatEx;
    BuildGraph(name, MEDIATYPE_Audio, &t, 1);
    ReadFormat();
    // total stays as the value Reset goes back to, and remaining counts down from it; both come
    // from the duration, not from bytes decoded.
    total = remaining = DSSoundTotalBytes(channels, bits, rate, duration);
    ended = false;
    Run();
    return true;
  } catch (const HRChecker&) {
    return false;
  }
}

uint32_t DSSoundReader::Read(void* buffer, uint32_t n) {
  if (n > remaining) n = uint32_t(remaining);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t copied = 0;
  try {
    while (copied < n && !ended) {
      if (leftBytes == 0) {
        BYTE* d = nullptr;
        LONG length = 0;
        BOOL changed = FALSE;
        REFERENCE_TIME start = 0, stop = 0;
        DSCheck(sink->TakeSample(&d, &length, &changed, &start, &stop));
        if (changed) ReadFormat();
        if (!d || length <= 0) {
          ended = true;
          break;
        }
        left = d;
        leftBytes = uint32_t(length);
        sampleStart = start;
        sampleStop = stop;
      }
      // When 4096 bytes are asked for and samples hold 3000, the steps are 3000 and 1096, and 1904
      // bytes stay in left for the next Read.
      const uint32_t step = n - copied < leftBytes ? n - copied : leftBytes;
      std::memcpy(out + copied, left, step);
      copied += step;
      left += step;
      leftBytes -= step;
    }
  } catch (const HRChecker&) {
    ended = true;
  }
  // The caller gets the length worked out from the duration: with 1000 bytes remaining and only
  // 600 decoded, 400 zero bytes follow and 1000 is answered.
  if (copied < n) std::memset(out + copied, 0, n - copied);
  remaining -= n;
  return n;
}

// The leftover belongs to the old position, so it is dropped before the graph moves. If rewinding
// fails, remaining is still refilled and Read gives zero bytes only.
void DSSoundReader::Reset() {
  left = nullptr;
  leftBytes = 0;
  try {
    Rewind();
    ended = false;
  } catch (const HRChecker&) {
    ended = true;
  }
  remaining = total;
}
