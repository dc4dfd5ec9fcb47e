// The graph behind a DirectShow file: the system's source, splitter and
// decoders ending in the reader's own sink filter, run without a clock so
// that the stream moves exactly as fast as samples are taken.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>

#include "media/formats/dshow/dshow_figures.h"
#include "media/formats/dshow/win32/dshow_sink.h"

// Thrown inside the reader on a failed DirectShow call.
struct HRChecker {
  HRESULT hr;
};
// Throws when hr failed; answers it otherwise.
HRESULT DSCheck(HRESULT hr);

struct DSReader {
  ICaptureGraphBuilder2* builder = nullptr;
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  IMediaSeeking* seeking = nullptr;
  IBaseFilter* source = nullptr;
  IBaseFilter* sinkFilter = nullptr;
  IMediaReaderSink* sink = nullptr;
  bool seekable = false;
  int64_t duration = 0;               // 100-ns units
  int64_t sampleStart = 0, sampleStop = 0;

  DSReader() = default;
  DSReader(const DSReader&) = delete;
  DSReader& operator=(const DSReader&) = delete;
  ~DSReader() { Close(); }

  void BuildGraph(const char* name, const GUID& major, const AM_MEDIA_TYPE* accepted, int count);
  void Run();
  void Seek(int64_t time);
  void Rewind();
  void Close();
  // True when some filter of the graph (the source, or the splitter behind
  // it) has an output pin that carries or offers the major type.
  bool GraphOffers(const GUID& major);
  // The type of the first connection upstream of the sink with this
  // format type; false when there is none.
  bool FindConnectionType(const GUID& formatType, AM_MEDIA_TYPE* out);
};

struct DSVideoReader : DSReader {
  // What the caller sees.
  uint32_t width = 0, height = 0, pitch = 0, bitCount = 0, argb = 0;
  uint8_t palette[1024] = {};
  uint8_t* frame = nullptr;  // the frame copy, bottom-up rows
  uint32_t frameCapacity = 0;
  uint32_t openPitch = 0, openHeight = 0;  // as described at open
  // The stream's current format.
  DSVideoLayout layout{};
  uint32_t currentArgb = 0;
  uint8_t currentPalette[1024] = {};
  BYTE* data = nullptr;  // the current sample's
  LONG dataLength = 0;
  uint32_t frameCount = 0;
  DSRate rate{};
  int64_t lastRequested = 0;
  uint64_t fileSize = 0;
  uint32_t hasSound = 0;
  uint32_t averageFrameBytes = 0;

  ~DSVideoReader();
  bool Open(const char* name);
  // 1 when a new sample was taken for the frame at `time`.
  int GetFrameAt(int64_t time);
  // The frame copy exists (black until a sample gave it pixels).
  bool EnsureFrame();

 private:
  void ReadFormat();
  void ReadFrameRate();
  bool Take();  // false at the end of the stream
  void CopySample();
};

struct DSSoundReader : DSReader {
  uint32_t rate = 0, bits = 0, channels = 0;
  uint64_t total = 0, remaining = 0;
  BYTE* left = nullptr;  // what is left of the current sample
  uint32_t leftBytes = 0;
  bool ended = false;

  bool Open(const char* name);
  uint32_t Read(void* buffer, uint32_t n);
  void Reset();

 private:
  void ReadFormat();
};
