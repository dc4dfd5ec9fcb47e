// The renderer filter and its input pin, written directly on the COM
// interfaces. The filter and the pin share one reference count; the pin
// holds the connection (peer, type, segment) under a lock of its own that
// the streaming thread never holds while it waits, so the graph can ask
// for the connection type while a sample waits for the caller.
#include "media/formats/dshow/win32/dshow_sink.h"

#include <evcode.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "media/formats/dshow/sample_handover.h"
#include "media/formats/dshow/win32/dshow_media_type.h"
#include "media/formats/dshow/win32/dshow_sink_test_seams.h"

// Turns the push of a DirectShow streaming thread into a pull: a caller asks for one sample at a
// time and reads its buffer in place. An upstream pin connects with a type from the accepted list.
// A sample then passes from the pin through the filter to the handover, where a take collects it
// or the handover turns it away. The sample's reference travels with it and is dropped at the next
// take, discard or stop. A format change waits as a mark until a taken sample carries it or the
// caller asks for the type. No method holds the pin's lock and the filter's together.
const CLSID CLSID_MediaReaderFilter = {0xfc538fe9, 0xa8cf, 0x4aa1, {0xa1, 0x87, 0xe1, 0xee, 0x25, 0xf8, 0x5f, 0x02}};
const IID IID_IMediaReaderSink = {0x924b9211, 0x1d68, 0x499c, {0xb3, 0x8f, 0x41, 0xa8, 0x7a, 0x5a, 0x18, 0xc7}};

namespace {

std::atomic<long> gLiveFilters{0};
// Milliseconds, so ten seconds by default. It is shared by the filters of the process and read at
// the start of each take, so a take already waiting keeps the value it began with.
std::atomic<uint32_t> gTakeTimeout{10000};
// Also the pin's id: FindPin compares against it and QueryId hands it out. sizeof includes the
// closing zero, so copies made with it are terminated.
constexpr wchar_t kPinName[] = L"Input";

class MediaReaderFilter;

// A small lock for the pin's and the filter's own fields.
class Lock {
 public:
  Lock() { InitializeCriticalSection(&cs_); }
  ~Lock() { DeleteCriticalSection(&cs_); }
  void Enter() { EnterCriticalSection(&cs_); }
  void Leave() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};
// Enters the lock for the length of a scope, so early returns leave it too. It cannot be copied,
// since a copy would leave the lock a second time.
class Hold {
 public:
  explicit Hold(Lock& l) : l_(l) { l_.Enter(); }
  ~Hold() { l_.Leave(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Lock& l_;
};

template <typename T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Lives inside the filter as a member and has no lifetime of its own: a reference to the pin keeps
// the whole filter alive. Both interfaces must therefore forward AddRef and Release to the filter.
class MediaReaderPin final : public IPin, public IMemInputPin {
 public:
  explicit MediaReaderPin(MediaReaderFilter* filter) : filter_(filter) {}
  // Runs as part of the filter's destruction, when no references are left, so the fields are
  // released without the lock.
  ~MediaReaderPin() {
    DSFreeMediaType(&type_);
    ReleaseAndClear(peer_);
    ReleaseAndClear(allocator_);
  }

  // IUnknown: the filter's count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  // The reference is added under the lock, so a Disconnect on another thread cannot release the
  // peer between the read and the AddRef. Without a connection the caller gets null along with the
  // error.
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
    if (!pin) return E_POINTER;
    Hold hold(lock_);
    *pin = peer_;
    if (!peer_) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override {
    if (!type) return E_POINTER;
    Hold hold(lock_);
    if (!peer_) {
      // Cleared so that a caller who frees the type after a failure finds no format pointer in it.
      std::memset(type, 0, sizeof *type);
      return VFW_E_NOT_CONNECTED;
    }
    return DSCopyMediaType(type, &type_);
  }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override {
    if (!dir) return E_POINTER;
    *dir = PINDIR_INPUT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override {
    if (!id) return E_POINTER;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinName));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, kPinName, sizeof kPinName);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  // The times are only stored here; TakeSample adds the start to the sample times later. The rate
  // is not used.
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double) override {
    Hold hold(lock_);
    segmentStart_ = start;
    segmentStop_ = stop;
    return S_OK;
  }

  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override {
    // This pin offers no allocator of its own, which leaves the upstream pin to supply one and
    // announce it through NotifyAllocator.
    if (allocator) *allocator = nullptr;
    return VFW_E_NO_ALLOCATOR;
  }
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL) override {
    if (!allocator) return E_POINTER;
    // The new allocator is referenced before the old one is released, so being told of the same
    // allocator twice cannot drop its last reference.
    allocator->AddRef();
    Hold hold(lock_);
    ReleaseAndClear(allocator_);
    allocator_ = allocator;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  // Stops at the first sample that does not return S_OK, and done counts only those before it. If
  // the third of five meets a flush, done is 2 and the result is S_FALSE.
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* done) override {
    if (!samples || !done) return E_POINTER;
    *done = 0;
    HRESULT hr = S_OK;
    for (long i = 0; i < count; ++i) {
      hr = Receive(samples[i]);
      if (hr != S_OK) break;
      ++*done;
    }
    return hr;
  }
  // Receive waits in the handover until the caller takes the sample or the wait is ended, so
  // upstream must be told that it can block.
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

  bool Connected() {
    Hold hold(lock_);
    return peer_ != nullptr;
  }
  // Lets the filter call upstream with no lock held: the reference keeps the peer alive even if
  // the pin is disconnected meanwhile. The caller releases it.
  IPin* Peer() {  // with a reference, or null
    Hold hold(lock_);
    if (peer_) peer_->AddRef();
    return peer_;
  }
  void SegmentTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    Hold hold(lock_);
    *start = segmentStart_;
    *stop = segmentStop_;
  }
  // Replaces the type in the middle of a stream. The copy is made before the lock is taken and
  // before the old type is freed, so a failed copy leaves the connection's type as it was.
  void SetType(const AM_MEDIA_TYPE* type) {
    AM_MEDIA_TYPE copy;
    if (FAILED(DSCopyMediaType(&copy, type))) return;
    Hold hold(lock_);
    DSFreeMediaType(&type_);
    type_ = copy;
  }

 private:
  // Not counted: the filter contains the pin, and a reference back would keep both alive for good.
  MediaReaderFilter* filter_;
  Lock lock_;
  IPin* peer_ = nullptr;
  // Owned deep copy; its format block must be freed before the field is overwritten.
  AM_MEDIA_TYPE type_{};
  IMemAllocator* allocator_ = nullptr;
  REFERENCE_TIME segmentStart_ = 0, segmentStop_ = 0;
  // True between BeginFlush and EndFlush; Receive then turns samples away with S_FALSE.
  bool flushing_ = false;
};

// Owns the accepted types, the handover and the sample lent to the caller. Graph calls, the
// streaming thread and the taking thread meet here, so shared fields are atomic or guarded by
// lock_.
class MediaReaderFilter final : public IBaseFilter, public IMediaReaderSink, public IMediaSeeking,
                          public IAMFilterMiscFlags {
 public:
  MediaReaderFilter() : pin_(this) { gLiveFilters.fetch_add(1); }
  // The lent sample goes back first, while the pin still holds its allocator. The pin member is
  // destroyed after this body and then releases its peer, type and allocator.
  ~MediaReaderFilter() {
    ReleaseHeld();
    for (AM_MEDIA_TYPE& t : accepted_) DSFreeMediaType(&t);
    ReleaseAndClear(clock_);
    gLiveFilters.fetch_sub(1);
  }
  // To be asked once after construction: a constructor cannot return an error, so the creating
  // function checks this and gives up the filter when it is false.
  bool Usable() const { return handover_.Usable(); }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered through the same base on each request, because COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IMediaFilter) ||
        IsEqualIID(iid, IID_IBaseFilter))
      *out = static_cast<IBaseFilter*>(this);
    else if (IsEqualIID(iid, IID_IMediaReaderSink))
      *out = static_cast<IMediaReaderSink*>(this);
    else if (IsEqualIID(iid, IID_IMediaSeeking))
      *out = static_cast<IMediaSeeking*>(this);
    else if (IsEqualIID(iid, IID_IAMFilterMiscFlags))
      *out = static_cast<IAMFilterMiscFlags*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(refs_.fetch_add(1) + 1); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The result is kept in a local because the object may be gone after the delete, and refs_
    // with it.
    const long left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return ULONG(left);
  }

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = CLSID_MediaReaderFilter;
    return S_OK;
  }
  // IMediaFilter: with no clock there is nothing to wait for, so every
  // change is complete at once.
  HRESULT STDMETHODCALLTYPE Stop() override {
    {
      // The state changes before the handover is switched off, so a streaming thread that is let
      // go and comes back with another sample is refused by Receive. The lock is left first, so
      // that thread can read the state.
      Hold hold(lock_);
      state_ = State_Stopped;
    }
    handover_.SetActive(false);  // a waiting streamer goes on, the graph can stop it
    ReleaseHeld();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Pause() override {
    Hold hold(lock_);
    state_ = State_Paused;
    // Samples are handed over while paused as well as while running, so the caller can take the
    // first one before Run.
    handover_.SetActive(true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override {
    Hold hold(lock_);
    handover_.ClearEndOfStream();
    handover_.SetActive(true);
    state_ = State_Running;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override {
    if (!state) return E_POINTER;
    Hold hold(lock_);
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override {
    // The new clock is referenced before the old one is released, so setting the clock already
    // held cannot destroy it. Null removes the clock.
    if (clock) clock->AddRef();
    Hold hold(lock_);
    ReleaseAndClear(clock_);
    clock_ = clock;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override {
    if (!clock) return E_POINTER;
    Hold hold(lock_);
    *clock = clock_;
    if (clock_) clock_->AddRef();
    return S_OK;
  }
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    if (std::wcscmp(id, kPinName) != 0) return VFW_E_NOT_FOUND;
    *pin = &pin_;
    // Counts on the filter, so the pin handed out keeps the filter alive.
    pin_.AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override {
    if (!info) return E_POINTER;
    Hold hold(lock_);
    std::memcpy(info->achName, name_, sizeof name_);
    info->pGraph = graph_;
    // The caller of QueryFilterInfo releases this reference, although the filter holds none on the
    // graph itself.
    if (graph_) graph_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
    Hold hold(lock_);
    graph_ = graph;  // the graph holds the filter: no reference back
    // Clearing the whole array and copying at most MAX_FILTER_NAME - 1 characters keeps the last
    // one zero, so a long name is cut but still terminated. A null name leaves it empty.
    std::memset(name_, 0, sizeof name_);
    if (name) std::wcsncpy(name_, name, MAX_FILTER_NAME - 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // IAMFilterMiscFlags
  ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  // IMediaReaderSink
  HRESULT STDMETHODCALLTYPE AddAcceptedType(const AM_MEDIA_TYPE* type) override {
    if (!type) return E_POINTER;
    AM_MEDIA_TYPE copy;
    const HRESULT hr = DSCopyMediaType(&copy, type);
    if (FAILED(hr)) return hr;
    Hold hold(lock_);
    // The list now owns the copy and its format block, which the destructor frees. The order of
    // adding is the order in which EnumMediaTypes offers the types.
    accepted_.push_back(copy);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectedType(AM_MEDIA_TYPE* type) override {
    if (!type) return E_POINTER;
    // Cleared before the type is read: a change that comes in between sets the mark again and is
    // reported with a later sample. Cleared afterwards, that change would be lost.
    formatChanged_.store(0);
    return pin_.ConnectionMediaType(type);
  }
  HRESULT STDMETHODCALLTYPE TakeSample(BYTE** data, LONG* length, BOOL* formatChanged, REFERENCE_TIME* start,
                                       REFERENCE_TIME* stop) override;
  HRESULT STDMETHODCALLTYPE GetSegmentTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    if (!start || !stop) return E_POINTER;
    pin_.SegmentTimes(start, stop);
    return S_OK;
  }
  // The caller switches discard on before it seeks, rewinds or stops: the
  // sample it holds goes back to the upstream allocator too, whose
  // streaming thread may otherwise wait for that buffer while the seek
  // waits for the streaming thread.
  HRESULT STDMETHODCALLTYPE SetDiscard(BOOL discard) override {
    // Discard is switched on before the held sample goes back, so the streaming thread cannot
    // refill the handover with the buffer that this frees.
    handover_.SetDiscard(discard != FALSE);
    if (discard) ReleaseHeld();
    return S_OK;
  }

  // IMediaSeeking: whatever the filter upstream answers.
  HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* c) override {
    return Upstream([&](IMediaSeeking* s) { return s->GetCapabilities(c); });
  }
  HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* c) override {
    return Upstream([&](IMediaSeeking* s) { return s->CheckCapabilities(c); });
  }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* f) override {
    return Upstream([&](IMediaSeeking* s) { return s->IsFormatSupported(f); });
  }
  HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* f) override {
    return Upstream([&](IMediaSeeking* s) { return s->QueryPreferredFormat(f); });
  }
  HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* f) override {
    return Upstream([&](IMediaSeeking* s) { return s->GetTimeFormat(f); });
  }
  HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* f) override {
    return Upstream([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(f); });
  }
  HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* f) override {
    return Upstream([&](IMediaSeeking* s) { return s->SetTimeFormat(f); });
  }
  HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* d) override {
    return Upstream([&](IMediaSeeking* s) { return s->GetDuration(d); });
  }
  HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* p) override {
    return Upstream([&](IMediaSeeking* s) { return s->GetStopPosition(p); });
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* p) override {
    return Upstream([&](IMediaSeeking* s) { return s->GetCurrentPosition(p); });
  }
  HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* tf, LONGLONG source,
                                              const GUID* sf) override {
    return Upstream([&](IMediaSeeking* s) { return s->ConvertTimeFormat(target, tf, source, sf); });
  }
  HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD cf, LONGLONG* stop, DWORD sf) override {
    return Upstream([&](IMediaSeeking* s) { return s->SetPositions(current, cf, stop, sf); });
  }
  HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override {
    return Upstream([&](IMediaSeeking* s) { return s->GetPositions(current, stop); });
  }
  HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
    return Upstream([&](IMediaSeeking* s) { return s->GetAvailable(earliest, latest); });
  }
  HRESULT STDMETHODCALLTYPE SetRate(double r) override {
    return Upstream([&](IMediaSeeking* s) { return s->SetRate(r); });
  }
  HRESULT STDMETHODCALLTYPE GetRate(double* r) override {
    return Upstream([&](IMediaSeeking* s) { return s->GetRate(r); });
  }
  HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* p) override {
    return Upstream([&](IMediaSeeking* s) { return s->GetPreroll(p); });
  }

  // ------------------------------------------------ for the pin
  HRESULT Check(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    Hold hold(lock_);
    for (const AM_MEDIA_TYPE& t : accepted_) {
      // An entry without a major type says nothing about what it wants, so it is passed over and
      // never makes a type acceptable.
      if (IsEqualGUID(t.majortype, GUID_NULL)) continue;
      if (DSTypeMatches(t, *type)) return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The accepted type at a position, offered without its format block.
  HRESULT TypeAt(long position, AM_MEDIA_TYPE** out) {
    if (position < 0) return E_INVALIDARG;
    Hold hold(lock_);
    // The end of the list is a success code, so callers have to compare with S_OK; SUCCEEDED would
    // take it for an item.
    if (size_t(position) >= accepted_.size()) return VFW_S_NO_MORE_ITEMS;
    // A shallow copy that shares the list's format block: it must not be freed here, and the lock
    // has to be held until the new type is made from it.
    AM_MEDIA_TYPE plain = accepted_[size_t(position)];
    // Only an entry lacking a format block is changed, so that its three format fields agree on
    // there being none. An entry with a block is passed on with it.
    if (!plain.pbFormat || !plain.cbFormat) {
      plain.formattype = GUID_NULL;
      plain.pbFormat = nullptr;
      plain.cbFormat = 0;
    }
    *out = DSCreateMediaType(&plain);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  long AcceptedCount() {
    Hold hold(lock_);
    return long(accepted_.size());
  }
  void FormatChanged() { formatChanged_.store(1); }
  FILTER_STATE State() {
    Hold hold(lock_);
    return state_;
  }
  SampleHandover& Handover() { return handover_; }
  // Delivers a sample on the streaming thread: true when the caller took it.
  bool Deliver(IMediaSample* sample) {
    const uint32_t changed = formatChanged_.load();
    // This reference is for the taker: TakeSample keeps the pointer and later releases it without
    // adding one of its own. When the offer fails nobody took it over, so it is released here.
    sample->AddRef();
    if (handover_.Offer(sample, changed)) {
      // After a failed offer the mark stays set, so a format change is not lost with a dropped
      // sample but goes with the next one taken.
      if (changed) formatChanged_.store(0);  // it went with this sample
      return true;
    }
    sample->Release();
    return false;
  }
  // Sends an event to the graph with this filter as its second parameter. Without a graph, or
  // without an event sink on it, nothing is sent. The lock is left before the graph is called, as
  // the graph may call back into the filter.
  void Notify(long code, LONG_PTR p1) {
    IFilterGraph* graph;
    {
      Hold hold(lock_);
      graph = graph_;
    }
    IMediaEventSink* sink = nullptr;
    if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
      sink->Notify(code, p1, LONG_PTR(static_cast<IBaseFilter*>(this)));
      sink->Release();
    }
  }

 private:
  // Runs one seeking call on the connected output pin. The pin is released once its seeking
  // interface is held, and no lock is held during the call, since a seek can flush and so re-enter
  // the pin from another thread. A peer without the interface gives E_NOTIMPL.
  template <typename Call>
  HRESULT Upstream(Call call) {
    IPin* peer = pin_.Peer();
    if (!peer) return VFW_E_NOT_CONNECTED;
    IMediaSeeking* seeking = nullptr;
    HRESULT hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    peer->Release();
    if (FAILED(hr) || !seeking) return E_NOTIMPL;
    hr = call(seeking);
    seeking->Release();
    return hr;
  }
  // The caller's thread only.
  void ReleaseHeld() {
    IMediaSample* held = held_;
    // The field is cleared before the release, so calling this again finds nothing to give back.
    held_ = nullptr;
    if (held) held->Release();
  }
  // Between slices of the wait for a sample: an error the graph reports
  // ends it.
  static bool GraphFailed(void* context) {
    MediaReaderFilter* self = static_cast<MediaReaderFilter*>(context);
    IFilterGraph* graph;
    {
      Hold hold(self->lock_);
      graph = self->graph_;
    }
    IMediaEvent* events = nullptr;
    // No graph, or one without events, counts as no failure, so the wait goes on until its own
    // timeout.
    if (!graph || FAILED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)))) return false;
    bool failed = false;
    long code;
    LONG_PTR p1, p2;
    // A timeout of 0 only empties what is queued and never waits. Events read here are gone from
    // the graph's queue, and the loop stops at the first failure.
    while (!failed && events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      // Not EC_COMPLETE: the end of the stream reaches the pin itself, and
      // one left over from before a seek must not end the new stream.
      failed = code == EC_ERRORABORT || code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED ||
               code == EC_ERRORABORTEX;
      // Needed for each event read, since its parameters may hold strings or references that
      // belong to the receiver.
      events->FreeEventParams(code, p1, p2);
    }
    events->Release();
    return failed;
  }

  // Starts at 1 for the creator and counts references to the pin as well.
  std::atomic<long> refs_{1};
  Lock lock_;
  FILTER_STATE state_ = State_Stopped;
  IFilterGraph* graph_ = nullptr;
  WCHAR name_[MAX_FILTER_NAME] = {};
  IReferenceClock* clock_ = nullptr;
  std::vector<AM_MEDIA_TYPE> accepted_;
  // Set on connection and on a type change in the stream, so the first sample after connecting
  // reports a change unless GetConnectedType was called before it.
  std::atomic<uint32_t> formatChanged_{0};
  SampleHandover handover_;
  IMediaSample* held_ = nullptr;  // the caller's, until its next take
  MediaReaderPin pin_;

  friend class MediaReaderPin;
};

// Success alone does not mean a sample: at the end, on a graph error or on timeout the result is
// still S_OK with null data. Callers have to test the data pointer.
HRESULT MediaReaderFilter::TakeSample(BYTE** data, LONG* length, BOOL* formatChanged, REFERENCE_TIME* start,
                                      REFERENCE_TIME* stop) {
  if (!data || !length || !formatChanged || !start || !stop) return E_POINTER;
  *data = nullptr;
  *length = 0;
  *formatChanged = FALSE;
  *start = 0;
  *stop = 0;
  // The old sample goes back before the wait starts. With an allocator of few buffers, upstream
  // might otherwise have none to fill and the wait would run out.
  ReleaseHeld();
  SampleHandover::Taken taken{};
  if (handover_.Take(gTakeTimeout.load(), &GraphFailed, this, &taken) != SampleHandover::TakeResult::Sample)
    return S_OK;
  // Takes over the reference that Deliver added, and keeps the buffer valid until the next
  // release.
  held_ = static_cast<IMediaSample*>(taken.sample);
  BYTE* pointer = nullptr;
  if (SUCCEEDED(held_->GetPointer(&pointer)) && pointer) {
    const long actual = held_->GetActualDataLength();
    const long size = held_->GetSize();
    *data = pointer;
    *length = actual < 0 ? 0 : (size >= 0 && actual > size ? size : actual);
  }
  *formatChanged = taken.tag ? TRUE : FALSE;
  REFERENCE_TIME s = 0, e = 0;
  // A sample without times counts as 0 to 0, so both results become the segment start.
  if (FAILED(held_->GetTime(&s, &e))) s = e = 0;
  REFERENCE_TIME segmentStart, segmentStop;
  pin_.SegmentTimes(&segmentStart, &segmentStop);
  *start = s + segmentStart;
  *stop = e + segmentStart;
  return S_OK;
}

// ---------------------------------------------------------------- enumerators
// The reference count and QueryInterface of an object that offers one
// interface I (with IID iid) besides IUnknown. Self is the final class, so
// the last Release deletes it without a virtual destructor in the vtable.
template <class Self, class I, const IID& iid>
class ComObject : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, iid)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(refs_.fetch_add(1) + 1); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete static_cast<Self*>(this);
    return ULONG(left);
  }

 protected:
  ComObject() = default;
  ~ComObject() = default;

 private:
  std::atomic<long> refs_{1};
};

// Enumerates a list of exactly one pin: at_ is 0 before it and 1 after it. The reference on the
// pin keeps the filter alive for as long as the enumerator exists.
class PinEnumerator final : public ComObject<PinEnumerator, IEnumPins, IID_IEnumPins> {
 public:
  PinEnumerator(IPin* pin, ULONG at) : pin_(pin), at_(at) { pin_->AddRef(); }
  ~PinEnumerator() { pin_->Release(); }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
    if (!pins) return E_POINTER;
    ULONG n = 0;
    if (count > 0 && at_ == 0) {
      pins[0] = pin_;
      pin_->AddRef();
      n = 1;
      at_ = 1;
    }
    if (fetched) *fetched = n;
    // Asking for three pins yields one and S_FALSE; asking for none yields S_OK.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const ULONG to = at_ + count;
    // From the start, skipping 1 ends at 1 with S_OK, while skipping 2 also ends at 1 but reports
    // S_FALSE.
    at_ = to > 1 ? 1 : to;
    return to <= 1 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) PinEnumerator(pin_, at_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  IPin* pin_;
  ULONG at_;
};

// Keeps only a position and reads the filter's list on each call, so types added after its
// creation are seen too. Its reference keeps the filter alive.
class TypeEnumerator final : public ComObject<TypeEnumerator, IEnumMediaTypes, IID_IEnumMediaTypes> {
 public:
  TypeEnumerator(MediaReaderFilter* filter, long at) : filter_(filter), at_(at) {
    static_cast<IBaseFilter*>(filter_)->AddRef();
  }
  ~TypeEnumerator() { static_cast<IBaseFilter*>(filter_)->Release(); }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    if (!types) return E_POINTER;
    ULONG n = 0;
    while (n < count) {
      const HRESULT hr = filter_->TypeAt(at_, &types[n]);
      // Ends at the end of the list and also when memory runs out; either way the types made so
      // far are counted and belong to the caller.
      if (hr != S_OK) break;
      ++at_;
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    at_ += long(count);
    const long total = filter_->AcceptedCount();
    // With three types and a position of 2, skipping 2 would reach 4, so the position stays at 3
    // and the result is S_FALSE.
    if (at_ > total) {
      at_ = total;
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) TypeEnumerator(filter_, at_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  MediaReaderFilter* filter_;
  long at_;
};

HRESULT MediaReaderFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  *pins = new (std::nothrow) PinEnumerator(&pin_, 0);
  return *pins ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------- the pin
HRESULT MediaReaderPin::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin))
    *out = static_cast<IPin*>(this);
  else if (IsEqualIID(iid, IID_IMemInputPin))
    *out = static_cast<IMemInputPin*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}
ULONG MediaReaderPin::AddRef() { return static_cast<IBaseFilter*>(filter_)->AddRef(); }
ULONG MediaReaderPin::Release() { return static_cast<IBaseFilter*>(filter_)->Release(); }

// Does all that can fail before changing a field, so a refused connection leaves the pin as it
// was. The tests run from state to direction to type.
HRESULT MediaReaderPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (!connector || !type) return E_POINTER;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (Connected()) return VFW_E_ALREADY_CONNECTED;
  PIN_DIRECTION dir;
  if (FAILED(connector->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (filter_->Check(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  AM_MEDIA_TYPE copy;
  const HRESULT hr = DSCopyMediaType(&copy, type);
  if (FAILED(hr)) return hr;
  // The pin keeps this reference until Disconnect or its destruction.
  connector->AddRef();
  {
    Hold hold(lock_);
    DSFreeMediaType(&type_);
    type_ = copy;
    peer_ = connector;
    // Times of an earlier connection must not shift the samples of this one.
    segmentStart_ = segmentStop_ = 0;
  }
  filter_->FormatChanged();
  return S_OK;
}

HRESULT MediaReaderPin::Disconnect() {
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  IPin* peer;
  IMemAllocator* allocator;
  {
    Hold hold(lock_);
    peer = peer_;
    allocator = allocator_;
    peer_ = nullptr;
    allocator_ = nullptr;
    DSFreeMediaType(&type_);
  }
  // The pointers were moved out under the lock and are released after it, because a last Release
  // runs foreign code that may call back into this pin. The allocator goes even when there was no
  // peer.
  if (allocator) allocator->Release();
  if (!peer) return S_FALSE;
  peer->Release();
  return S_OK;
}

HRESULT MediaReaderPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = static_cast<IBaseFilter*>(filter_);
  // The caller of QueryPinInfo releases this reference.
  info->pFilter->AddRef();
  info->dir = PINDIR_INPUT;
  std::memset(info->achName, 0, sizeof info->achName);
  std::memcpy(info->achName, kPinName, sizeof kPinName);
  return S_OK;
}

// Any failure of the check, a null type included, becomes S_FALSE, the interface's plain no.
HRESULT MediaReaderPin::QueryAccept(const AM_MEDIA_TYPE* type) { return filter_->Check(type) == S_OK ? S_OK : S_FALSE; }

HRESULT MediaReaderPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = new (std::nothrow) TypeEnumerator(filter_, 0);
  return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT MediaReaderPin::EndOfStream() {
  // The handover is told first, so a caller that reacts to EC_COMPLETE finds the end already
  // marked.
  filter_->Handover().MarkEndOfStream();
  filter_->Notify(EC_COMPLETE, S_OK);
  return S_OK;
}

HRESULT MediaReaderPin::BeginFlush() {
  {
    Hold hold(lock_);
    // Set before the handover is flushed, so a streaming thread let go by the flush has its next
    // sample refused at once.
    flushing_ = true;
  }
  filter_->Handover().BeginFlush();
  return S_OK;
}

HRESULT MediaReaderPin::EndFlush() {
  {
    Hold hold(lock_);
    flushing_ = false;
  }
  filter_->Handover().EndFlush();
  return S_OK;
}

// Runs on the streaming thread and may block in Deliver. No lock is held at that point, so the
// graph can still stop, flush or query the pin.
HRESULT MediaReaderPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  if (filter_->State() == State_Stopped) return VFW_E_WRONG_STATE;
  {
    Hold hold(lock_);
    if (flushing_) return S_FALSE;
  }
  AM_MEDIA_TYPE* type = nullptr;
  // A type is attached only when the format changes with this sample; S_FALSE means it stays as it
  // is.
  if (sample->GetMediaType(&type) == S_OK && type) {
    const bool accepted = filter_->Check(type) == S_OK;
    // The new type is stored before FormatChanged sets the mark, so whoever sees the mark can
    // already read the new type.
    if (accepted) SetType(type);
    DSDeleteMediaType(type);
    if (!accepted) return VFW_E_INVALIDMEDIATYPE;
    filter_->FormatChanged();
  }
  // Tested after the type change, so a change that arrives on a preroll sample is kept and
  // reported with the first sample handed over.
  if (sample->IsPreroll() == S_OK) return S_OK;  // before the start: not shown
  // The result is ignored on purpose: a sample dropped by a discard or a stop is no error for
  // upstream, which should go on.
  filter_->Deliver(sample);
  return S_OK;
}

}  // namespace

HRESULT MediaReaderFilterCreate(const AM_MEDIA_TYPE* types, int count, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  MediaReaderFilter* made = new (std::nothrow) MediaReaderFilter();
  if (!made) return E_OUTOFMEMORY;
  if (!made->Usable()) {
    // Releasing the creator's only reference destroys the filter, including the types added so far
    // when the loop below fails.
    made->Release();
    return E_OUTOFMEMORY;
  }
  for (int i = 0; i < count; ++i) {
    const HRESULT hr = made->AddAcceptedType(&types[i]);
    if (FAILED(hr)) {
      made->Release();
      return hr;
    }
  }
  *filter = made;
  return S_OK;
}

long MediaReaderFilterLiveCount() { return gLiveFilters.load(); }

uint32_t MediaReaderSetTakeTimeoutForTest(uint32_t milliseconds) { return gTakeTimeout.exchange(milliseconds); }
