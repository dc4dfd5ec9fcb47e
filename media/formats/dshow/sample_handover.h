// The meeting point of a media graph's streaming thread and the caller's
// thread: the streamer offers one sample at a time and returns only once
// the caller has picked it up, or once the hand-over was cancelled
// (discard, flush, stop); the caller asks for the next sample and waits for
// it in bounded slices, watching whatever may end the stream meanwhile.
//
// Every decision is taken under the one lock; the two auto-reset events
// only wake the other side, which then looks at the state again, so a wake
// that comes early or twice does no harm and none can be missed.
#pragma once

#include <cstdint>

#include "platform/zel_platform.h"

class SampleHandover {
 public:
  SampleHandover();
  ~SampleHandover();
  SampleHandover(const SampleHandover&) = delete;
  SampleHandover& operator=(const SampleHandover&) = delete;
  // False when the lock or an event could not be made.
  bool Usable() const { return lock_ && wantSample_ && sampleReady_; }

  // ------------------------------------------------ the streaming thread
  // Waits until the caller takes `sample` (true: the caller owns it now)
  // or the hand-over is cancelled (false: the streamer still owns it).
  // `tag` travels with the sample (a format change, say).
  bool Offer(void* sample, uint32_t tag);

  // ------------------------------------------------ the caller's thread
  enum class TakeResult { Sample, Ended, Aborted, TimedOut };
  struct Taken {
    void* sample;
    uint32_t tag;
  };
  // Answers true to stop waiting (the graph reported an error, say).
  using Watch = bool (*)(void* context);
  // Asks for the next sample and waits for it for at most `milliseconds`,
  // calling `watch` (may be null) between slices of `sliceMilliseconds`.
  // Ended: the stream ended or stopped. Anything but Sample leaves `out`
  // zeroed and asks for nothing more.
  TakeResult Take(uint32_t milliseconds, Watch watch, void* context, Taken* out,
                  uint32_t sliceMilliseconds = 20);

  // ------------------------------------------------ either thread
  // While on, offered samples are dropped at once and a waiting streamer
  // is released.
  void SetDiscard(bool on);
  // Between the two, offers are dropped; the stream starts again after it
  // (the end-of-stream mark is cleared).
  void BeginFlush();
  void EndFlush();
  // Inactive (stopped): offers are dropped and takes end at once.
  void SetActive(bool active);
  // The stream has ended: a waiting take wakes with nothing.
  void MarkEndOfStream();
  void ClearEndOfStream();
  bool EndOfStream() const;
  // True while a streamer is inside Offer.
  bool StreamerWaiting() const;

 private:
  bool Blocked() const { return discard_ || flushing_ || !active_; }
  // Each cancel starts a new epoch, so a streamer that waits is let go
  // even when the cancel is undone before it wakes.
  // Called with the lock held; leaves it.
  void Cancel();
  void Lock() const;
  void Unlock() const;

  PlatMutex* lock_;
  PlatMutex* offerLock_;    // one streamer at a time
  PlatEvent* wantSample_;   // wakes the streamer
  PlatEvent* sampleReady_;  // wakes the caller
  // Under lock_:
  void* slot_ = nullptr;    // the sample placed for the caller
  uint32_t slotTag_ = 0;
  bool slotFull_ = false;
  bool wanted_ = false;     // the caller waits for a sample
  bool streamerWaiting_ = false;
  bool discard_ = false;
  bool flushing_ = false;
  bool active_ = true;
  bool endOfStream_ = false;
  uint32_t epoch_ = 0;
};
