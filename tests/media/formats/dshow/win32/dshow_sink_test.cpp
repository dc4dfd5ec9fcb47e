// The reader's sink filter on its own, fed by a stand-in upstream pin and
// stand-in samples: its COM identity and type table, the connection rules,
// the hand-over of samples with their times, format changes, preroll and
// the end of the stream, a stop that releases a blocked streamer, a take
// that gives up in time, and every reference given back.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "media/formats/dshow/win32/dshow_media_type.h"
#include "media/formats/dshow/win32/dshow_sink.h"
#include "media/formats/dshow/win32/dshow_sink_test_seams.h"
#include "tests/support/scoped_seam.h"

namespace {

template <typename T>
struct Counted : T {
  // The 1 is the test's own hold. The count is atomic because the streaming thread and the test
  // thread may both change it.
  std::atomic<long> refs{1};
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }  // owned by the test
};

struct FakeSample : Counted<IMediaSample> {
  std::vector<BYTE> bytes = std::vector<BYTE>(64);
  long actual = 64;
  REFERENCE_TIME start = 0, stop = 0;
  bool preroll = false;
  AM_MEDIA_TYPE* type = nullptr;  // handed out as a copy

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMediaSample)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** p) override {
    *p = bytes.data();
    return S_OK;
  }
  long STDMETHODCALLTYPE GetSize() override { return long(bytes.size()); }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
    *s = start;
    *e = stop;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return S_OK; }
  // S_FALSE is a success code too, so a caller has to compare with S_OK; SUCCEEDED would take
  // every sample for preroll.
  HRESULT STDMETHODCALLTYPE IsPreroll() override { return preroll ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return S_OK; }
  long STDMETHODCALLTYPE GetActualDataLength() override { return actual; }
  HRESULT STDMETHODCALLTYPE SetActualDataLength(long) override { return S_OK; }
  // With a type set, the caller gets an allocated copy that it has to free, so the test's own
  // structure stays untouched; otherwise S_FALSE and null mean no format change.
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** t) override {
    *t = type ? DSCreateMediaType(type) : nullptr;
    return type ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }
};

struct FakePin : Counted<IPin> {
  PIN_DIRECTION direction = PINDIR_OUTPUT;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* d) override {
    *d = direction;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
};

// The format type is named but cbFormat and pbFormat stay zero, so these values own no memory and
// can be dropped without freeing.
AM_MEDIA_TYPE VideoType(const GUID& subtype) {
  AM_MEDIA_TYPE t{};
  t.majortype = MEDIATYPE_Video;
  t.subtype = subtype;
  t.formattype = FORMAT_VideoInfo;
  return t;
}

struct Taken {
  BYTE* data = nullptr;
  LONG length = 0;
  BOOL changed = FALSE;
  REFERENCE_TIME start = 0, stop = 0;
};
// S_OK is expected even when nothing was delivered: the end of the stream and a timeout show as
// null data, not as an error. The pointer leads into the sample's own buffer, not to a copy.
Taken Take(IMediaReaderSink* sink) {
  Taken t;
  EXPECT_EQ(sink->TakeSample(&t.data, &t.length, &t.changed, &t.start, &t.stop), S_OK);
  return t;
}

class SinkFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    live_ = MediaReaderFilterLiveCount();
    // The zeroed middle entry takes its place in the enumeration, which makes three types, yet has
    // to match nothing in QueryAccept.
    AM_MEDIA_TYPE types[3] = {VideoType(MEDIASUBTYPE_RGB24), AM_MEDIA_TYPE{}, VideoType(MEDIASUBTYPE_RGB32)};
    ASSERT_EQ(MediaReaderFilterCreate(types, 3, &filter_), S_OK);
    ASSERT_EQ(filter_->FindPin(L"Input", &pin_), S_OK);
    ASSERT_EQ(pin_->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_)), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_IMediaReaderSink, reinterpret_cast<void**>(&sink_)), S_OK);
  }
  // gtest runs this even after a fatal failure in SetUp, hence the null checks. Stopping comes
  // first because DirectShow connections are changed on a stopped filter, and disconnecting lets
  // the pin give back upstream_.
  void TearDown() override {
    if (filter_) filter_->Stop();
    if (pin_) pin_->Disconnect();
    if (sink_) sink_->Release();
    if (input_) input_->Release();
    if (pin_) pin_->Release();
    // The filter goes last: with the pin and both interfaces released its count has to reach 0, so
    // a reference leaked by a test body fails here.
    if (filter_) {
      EXPECT_EQ(filter_->Release(), 0u);
    }
    EXPECT_EQ(MediaReaderFilterLiveCount(), live_);
    EXPECT_EQ(upstream_.refs.load(), 1);
  }
  void Connect() {
    AM_MEDIA_TYPE t = VideoType(MEDIASUBTYPE_RGB24);
    ASSERT_EQ(pin_->ReceiveConnection(&upstream_, &t), S_OK);
  }
  // Receive on a thread of its own, as the graph's streaming thread does.
  struct Streaming {
    Streaming(IMemInputPin* in, std::vector<FakeSample*> list) : input(in), samples(std::move(list)) {}
    IMemInputPin* input;
    std::vector<FakeSample*> samples;
    // A plain vector filled by the streaming thread, so read it only after Join has returned true.
    std::vector<HRESULT> results;
    std::atomic<bool> done{false};
    HANDLE thread = nullptr;
    static DWORD WINAPI Run(void* p) {
      Streaming* s = static_cast<Streaming*>(p);
      for (FakeSample* sample : s->samples) s->results.push_back(s->input->Receive(sample));
      s->done = true;
      return 0;
    }
    void Start() { thread = CreateThread(nullptr, 0, &Run, this, 0, nullptr); }
    // Call it once, since the handle is closed whether or not the thread ended. A timeout comes
    // back as false instead of hanging the test.
    bool Join(DWORD ms) {
      const bool ended = WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
      CloseHandle(thread);
      return ended;
    }
  };

  IBaseFilter* filter_ = nullptr;
  IPin* pin_ = nullptr;
  IMemInputPin* input_ = nullptr;
  IMediaReaderSink* sink_ = nullptr;
  FakePin upstream_;
  long live_ = 0;
};

TEST_F(SinkFilter, IdentityPinAndTypes) {
  CLSID id;
  ASSERT_EQ(filter_->GetClassID(&id), S_OK);
  EXPECT_TRUE(IsEqualGUID(id, CLSID_MediaReaderFilter));
  IAMFilterMiscFlags* flags = nullptr;
  ASSERT_EQ(filter_->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)), S_OK);
  EXPECT_EQ(flags->GetMiscFlags(), ULONG(AM_FILTER_MISC_FLAGS_IS_RENDERER));
  flags->Release();
  IPin* other = nullptr;
  EXPECT_EQ(filter_->FindPin(L"Output", &other), VFW_E_NOT_FOUND);
  PIN_INFO info{};
  ASSERT_EQ(pin_->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(std::wcscmp(info.achName, L"Input"), 0);
  EXPECT_EQ(info.dir, PINDIR_INPUT);
  // QueryPinInfo hands out the filter with a reference added; without this release the count in
  // TearDown would not reach 0.
  info.pFilter->Release();
  // The types on offer come in order, without format blocks.
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(pin_->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* got[4] = {};
  ULONG n = 0;
  // Four are asked for and three exist: S_FALSE reports the shortfall, and n tells how many
  // entries of got are filled and need freeing.
  EXPECT_EQ(types->Next(4, got, &n), S_FALSE);
  ASSERT_EQ(n, 3u);
  EXPECT_TRUE(IsEqualGUID(got[0]->subtype, MEDIASUBTYPE_RGB24));
  EXPECT_TRUE(IsEqualGUID(got[2]->subtype, MEDIASUBTYPE_RGB32));
  EXPECT_TRUE(IsEqualGUID(got[0]->formattype, GUID_NULL));
  for (ULONG i = 0; i < n; ++i) DSDeleteMediaType(got[i]);
  types->Release();
  // Acceptance: major, sub and format type; the empty entry accepts nothing.
  AM_MEDIA_TYPE rgb24 = VideoType(MEDIASUBTYPE_RGB24);
  AM_MEDIA_TYPE rgb565 = VideoType(MEDIASUBTYPE_RGB565);
  // The subtype matches the third table entry, so the format type alone has to cause the refusal
  // below.
  AM_MEDIA_TYPE wrongFormat = VideoType(MEDIASUBTYPE_RGB32);
  wrongFormat.formattype = FORMAT_VideoInfo2;
  // Equal to the table's zeroed entry and still refused, so a plain comparison with the table
  // would not be enough.
  AM_MEDIA_TYPE empty{};
  EXPECT_EQ(pin_->QueryAccept(&rgb24), S_OK);
  EXPECT_EQ(pin_->QueryAccept(&rgb565), S_FALSE);
  EXPECT_EQ(pin_->QueryAccept(&wrongFormat), S_FALSE);
  EXPECT_EQ(pin_->QueryAccept(&empty), S_FALSE);
  AM_MEDIA_TYPE none{};
  EXPECT_EQ(sink_->GetConnectedType(&none), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(sink_->GetConnectedType(nullptr), E_POINTER);
}

// Each refused call has one thing wrong, so the code returned names its cause: first the
// direction, then the type, the filter state, and last an existing connection.
TEST_F(SinkFilter, ConnectionRules) {
  AM_MEDIA_TYPE rgb24 = VideoType(MEDIASUBTYPE_RGB24);
  AM_MEDIA_TYPE rgb565 = VideoType(MEDIASUBTYPE_RGB565);
  FakePin wrongWay;
  wrongWay.direction = PINDIR_INPUT;
  EXPECT_EQ(pin_->ReceiveConnection(&wrongWay, &rgb24), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(pin_->ReceiveConnection(&upstream_, &rgb565), VFW_E_TYPE_NOT_ACCEPTED);
  ASSERT_EQ(filter_->Pause(), S_OK);
  EXPECT_EQ(pin_->ReceiveConnection(&upstream_, &rgb24), VFW_E_NOT_STOPPED);
  ASSERT_EQ(filter_->Stop(), S_OK);
  Connect();
  EXPECT_EQ(pin_->ReceiveConnection(&upstream_, &rgb24), VFW_E_ALREADY_CONNECTED);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(sink_->GetConnectedType(&connected), S_OK);
  EXPECT_TRUE(IsEqualGUID(connected.subtype, MEDIASUBTYPE_RGB24));
  DSFreeMediaType(&connected);
  EXPECT_EQ(pin_->Disconnect(), S_OK);
  EXPECT_EQ(pin_->Disconnect(), S_FALSE);
  EXPECT_EQ(wrongWay.refs.load(), 1);
}

TEST_F(SinkFilter, SamplesWithTimesFormatChangesPrerollAndTheEnd) {
  Connect();
  FakeSample first, preroll, changed, shortOne;
  first.start = 0;
  first.stop = 400000;
  preroll.preroll = true;
  AM_MEDIA_TYPE rgb32 = VideoType(MEDIASUBTYPE_RGB32);
  changed.type = &rgb32;
  changed.start = 400000;
  changed.stop = 800000;
  shortOne.actual = 10;
  shortOne.start = 800000;
  // The format mark of the connection goes to no sample once read.
  AM_MEDIA_TYPE t{};
  ASSERT_EQ(sink_->GetConnectedType(&t), S_OK);
  DSFreeMediaType(&t);
  ASSERT_EQ(filter_->Pause(), S_OK);
  ASSERT_EQ(filter_->Run(0), S_OK);
  // Times are in 100 ns units, so the segment runs from 0.5 s to 0.9 s. It is set before the
  // samples because its start is added to their times.
  ASSERT_EQ(pin_->NewSegment(5000000, 9000000, 1.0), S_OK);
  Streaming s(input_, {&first, &preroll, &changed, &shortOne});
  s.Start();
  Taken a = Take(sink_);
  EXPECT_EQ(a.data, first.bytes.data());
  EXPECT_EQ(a.length, 64);
  EXPECT_FALSE(a.changed);
  EXPECT_EQ(a.start, 5000000);  // the segment start is added
  EXPECT_EQ(a.stop, 5400000);
  Taken b = Take(sink_);  // the preroll sample never comes
  EXPECT_EQ(b.data, changed.bytes.data());
  EXPECT_TRUE(b.changed);
  EXPECT_EQ(b.start, 5400000);
  ASSERT_EQ(sink_->GetConnectedType(&t), S_OK);
  EXPECT_TRUE(IsEqualGUID(t.subtype, MEDIASUBTYPE_RGB32));
  DSFreeMediaType(&t);
  Taken c = Take(sink_);
  EXPECT_EQ(c.length, 10);  // the actual length, not the buffer's
  EXPECT_FALSE(c.changed);
  // No further take follows, so the last Receive has to return once its sample was taken. The join
  // also puts EndOfStream behind the samples and makes results readable.
  ASSERT_TRUE(s.Join(5000));
  ASSERT_EQ(pin_->EndOfStream(), S_OK);
  // The end arrives as a successful take with null data, and its start stays 0: the segment's
  // 5000000 is not added.
  Taken end = Take(sink_);
  EXPECT_EQ(end.data, nullptr);
  EXPECT_EQ(end.length, 0);
  EXPECT_EQ(end.start, 0);
  REFERENCE_TIME segStart = 0, segStop = 0;
  ASSERT_EQ(sink_->GetSegmentTimes(&segStart, &segStop), S_OK);
  EXPECT_EQ(segStart, 5000000);
  EXPECT_EQ(segStop, 9000000);
  // This covers the preroll sample as well: it is never handed out, yet Receive accepts it with
  // S_OK.
  for (HRESULT hr : s.results) EXPECT_EQ(hr, S_OK);
  // Held samples go back: each is at its own reference again.
  for (FakeSample* sample : {&first, &preroll, &changed, &shortOne}) EXPECT_EQ(sample->refs.load(), 1);
}

// A streamer that waits for a caller who never comes is let go by a stop,
// a flush or discard; samples while stopped are refused.
TEST_F(SinkFilter, ReleasingABlockedStreamer) {
  Connect();
  FakeSample sample;
  // Called on the test thread, so the refusal has to come at once; waiting here for a taker would
  // hang the test.
  EXPECT_EQ(input_->Receive(&sample), VFW_E_WRONG_STATE);
  // Each is undone once the streamer is out, as an upstream filter ends a
  // flush only after its streaming thread came back.
  struct Case {
    const char* label;
    void (*release)(IBaseFilter*, IPin*, IMediaReaderSink*);
    void (*undo)(IBaseFilter*, IPin*, IMediaReaderSink*);
  };
  const Case cases[] = {
      {"stop", [](IBaseFilter* f, IPin*, IMediaReaderSink*) { f->Stop(); },
       [](IBaseFilter*, IPin*, IMediaReaderSink*) {}},
      {"flush", [](IBaseFilter*, IPin* p, IMediaReaderSink*) { p->BeginFlush(); },
       [](IBaseFilter*, IPin* p, IMediaReaderSink*) { p->EndFlush(); }},
      {"discard", [](IBaseFilter*, IPin*, IMediaReaderSink* s) { s->SetDiscard(TRUE); },
       [](IBaseFilter*, IPin*, IMediaReaderSink* s) { s->SetDiscard(FALSE); }},
  };
  for (const Case& c : cases) {
    // The stop case has an empty undo and leaves the filter stopped, so the next round has to
    // start it again. The discard round makes the same calls on a filter still running and also
    // expects S_OK.
    ASSERT_EQ(filter_->Pause(), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    Streaming s(input_, {&sample});
    s.Start();
    // Gives the streamer time to enter Receive and wait there; done still being false afterwards
    // shows that it has not come back.
    Sleep(50);
    EXPECT_FALSE(s.done.load()) << c.label;
    // The graph may ask for the connection's type meanwhile.
    AM_MEDIA_TYPE t{};
    // Runs on the test thread while the streamer waits in Receive; a Receive that waited with the
    // pin's lock held would block this call.
    EXPECT_EQ(pin_->ConnectionMediaType(&t), S_OK) << c.label;
    DSFreeMediaType(&t);
    c.release(filter_, pin_, sink_);
    EXPECT_TRUE(s.Join(3000)) << c.label;
    c.undo(filter_, pin_, sink_);
    // Whichever way the wait ended, the sample that nobody took must have been given back.
    EXPECT_EQ(sample.refs.load(), 1) << c.label;
  }
  sink_->SetDiscard(FALSE);
}

TEST_F(SinkFilter, ATakeWithNothingComingGivesUpInTime) {
  Connect();
  ASSERT_EQ(filter_->Pause(), S_OK);
  ASSERT_EQ(filter_->Run(0), S_OK);
  DWORD start, took;
  Taken t;
  {
    // The 200 ms timeout is bound to this inner block, so the later take on the stopped filter
    // runs without it.
    const ScopedSeam timeout(MediaReaderSetTakeTimeoutForTest, 200u);
    start = GetTickCount();
    t = Take(sink_);
    took = GetTickCount() - start;
  }
  EXPECT_EQ(t.data, nullptr);
  // The bound is below 200 because GetTickCount moves in steps of roughly 10 to 16 ms; the wide
  // upper bound leaves room for a busy machine.
  EXPECT_GE(took, 150u);
  EXPECT_LT(took, 3000u);
  // Stopped, nothing can come: at once.
  filter_->Stop();
  const DWORD again = GetTickCount();
  Take(sink_);
  EXPECT_LT(GetTickCount() - again, 1000u);
}

}  // namespace
