// The reader's own renderer filter "Media Reader" with its one input pin
// "Input": it accepts the media types the reader adds, hands the samples
// the graph's streaming thread delivers to the caller one at a time, and
// answers IMediaSeeking by passing it upstream (the graph seeks through
// renderers only, and IAMFilterMiscFlags says that it is one).
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>

extern const CLSID CLSID_MediaReaderFilter;  // {FC538FE9-A8CF-4AA1-A187-E1EE25F85F02}
extern const IID IID_IMediaReaderSink;       // {924B9211-1D68-499C-B38F-41A87A5A18C7}

struct IMediaReaderSink : public IUnknown {
  // Adds a deep copy of the type to the accepted list. E_POINTER without one.
  virtual HRESULT STDMETHODCALLTYPE AddAcceptedType(const AM_MEDIA_TYPE* type) = 0;
  // The connection's type (a copy the caller frees); clears the
  // format-changed mark. VFW_E_NOT_CONNECTED when the pin is not connected.
  virtual HRESULT STDMETHODCALLTYPE GetConnectedType(AM_MEDIA_TYPE* type) = 0;
  // Releases the sample held since the last call and waits (bounded) for
  // the next one: its data (valid until the next call), actual length,
  // whether the format changed with it, and its times with the segment
  // start added. At the end of the stream, on an error the graph reports
  // or when none comes in time: all zeros.
  virtual HRESULT STDMETHODCALLTYPE TakeSample(BYTE** data, LONG* length, BOOL* formatChanged,
                                               REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSegmentTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  // While on, delivered samples are dropped and a waiting streamer goes on;
  // switching it on also gives back the sample the last take held (its
  // data is no longer valid).
  virtual HRESULT STDMETHODCALLTYPE SetDiscard(BOOL discard) = 0;
};

// A new filter with the given accepted types (one reference for the caller).
HRESULT MediaReaderFilterCreate(const AM_MEDIA_TYPE* types, int count, IBaseFilter** filter);
