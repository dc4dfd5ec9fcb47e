/*
 * Passes one sample at a time from a streaming thread to a calling thread through a single slot.
 * Take raises wanted_ and wakes Offer, which fills the slot and then blocks until the sample is
 * picked up or the offer is cancelled. The state is guarded by lock_, and the two events only
 * prompt each side to look at it again. Only the pointer moves; the sample is neither copied nor
 * freed here.
 */
#include "media/formats/dshow/sample_handover.h"

SampleHandover::SampleHandover()
    : lock_(PlatMutexCreate()), offerLock_(PlatMutexCreate()), wantSample_(PlatEventCreate()),
      sampleReady_(PlatEventCreate()) {}

SampleHandover::~SampleHandover() {
  if (lock_) PlatMutexDestroy(lock_);
  if (offerLock_) PlatMutexDestroy(offerLock_);
  if (wantSample_) PlatEventDestroy(wantSample_);
  if (sampleReady_) PlatEventDestroy(sampleReady_);
}

void SampleHandover::Lock() const { PlatMutexLock(lock_); }
void SampleHandover::Unlock() const { PlatMutexUnlock(lock_); }

bool SampleHandover::Offer(void* sample, uint32_t tag) {
  if (!Usable()) return false;
  // Held for the whole call, so a second Offer queues here and an emptied slot can only mean that
  // Take emptied it.
  PlatMutexLock(offerLock_);
  Lock();
  streamerWaiting_ = true;
  const uint32_t epoch = epoch_;
  bool placed = false;
  bool taken = false;
  for (;;) {
    // Tested before the cancel conditions, so a sample already picked up is reported as taken even
    // when a flush follows at once.
    if (placed && !slotFull_) {  // the caller picked it up
      taken = true;
      break;
    }
    // The epoch catches a cancel that was begun and undone while this thread slept, such as
    // BeginFlush followed by EndFlush.
    if (Blocked() || epoch != epoch_) {
      if (placed) slotFull_ = false;  // take it back
      slot_ = nullptr;
      break;
    }
    if (!placed && wanted_ && !slotFull_) {
      slot_ = sample;
      slotTag_ = tag;
      slotFull_ = true;
      placed = true;
      PlatEventSet(sampleReady_);
      continue;
    }
    Unlock();
    PlatEventWait(wantSample_, kPlatInfinite);
    Lock();
  }
  streamerWaiting_ = false;
  Unlock();
  PlatMutexUnlock(offerLock_);
  return taken;
}

SampleHandover::TakeResult SampleHandover::Take(uint32_t milliseconds, Watch watch, void* context, Taken* out,
                                                uint32_t sliceMilliseconds) {
  *out = Taken{nullptr, 0};
  if (!Usable()) return TakeResult::Ended;
  if (sliceMilliseconds == 0) sliceMilliseconds = 1;
  const uint32_t started = PlatTickCount();
  Lock();
  if (endOfStream_ || !active_) {
    Unlock();
    return TakeResult::Ended;
  }
  wanted_ = true;
  Unlock();
  PlatEventSet(wantSample_);
  TakeResult result = TakeResult::TimedOut;
  for (;;) {
    Lock();
    // The slot is looked at before the end flag, so a sample placed just before the end of the
    // stream is still delivered.
    if (slotFull_) {
      *out = Taken{slot_, slotTag_};
      slot_ = nullptr;
      slotFull_ = false;
      wanted_ = false;
      Unlock();
      PlatEventSet(wantSample_);  // the streamer may go on
      return TakeResult::Sample;
    }
    const bool ended = endOfStream_ || !active_;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32.
    const uint32_t elapsed = PlatTickCount() - started;
    const bool stopAsked = !ended && elapsed >= milliseconds;
    if (ended || stopAsked) {
      wanted_ = false;
      Unlock();
      result = ended ? TakeResult::Ended : TakeResult::TimedOut;
      break;
    }
    Unlock();
    const uint32_t left = milliseconds - elapsed;
    // Waits in slices so that watch runs whenever one passes without the event; it is called with
    // lock_ released.
    if (!PlatEventWait(sampleReady_, left < sliceMilliseconds ? left : sliceMilliseconds) && watch &&
        watch(context)) {
      Lock();
      if (slotFull_) {  // it came after all
        Unlock();
        continue;
      }
      // Cleared under the same lock that showed the slot empty, so no Offer can place a sample
      // after this call has given up.
      wanted_ = false;
      Unlock();
      result = TakeResult::Aborted;
      break;
    }
  }
  PlatEventSet(wantSample_);  // a streamer that looked at `wanted_` looks again
  return result;
}

// Must be entered with lock_ held and releases it itself, so callers must not unlock again.
// Raising the epoch makes a pending Offer withdraw its sample.
void SampleHandover::Cancel() {
  ++epoch_;
  Unlock();
  PlatEventSet(wantSample_);
}

void SampleHandover::SetDiscard(bool on) {
  if (!Usable()) return;
  Lock();
  discard_ = on;
  if (on) Cancel();
  else Unlock();
}

// Drops the pending Offer, but a Take in progress keeps waiting for a sample until its time runs
// out.
void SampleHandover::BeginFlush() {
  if (!Usable()) return;
  Lock();
  flushing_ = true;
  endOfStream_ = false;
  Cancel();
}

void SampleHandover::EndFlush() {
  if (!Usable()) return;
  Lock();
  flushing_ = false;
  endOfStream_ = false;
  Unlock();
}

void SampleHandover::SetActive(bool active) {
  if (!Usable()) return;
  Lock();
  active_ = active;
  if (active) {
    Unlock();
    return;
  }
  Cancel();
  // Unlike a flush, deactivating also wakes Take, which then returns Ended.
  PlatEventSet(sampleReady_);
}

void SampleHandover::MarkEndOfStream() {
  if (!Usable()) return;
  Lock();
  endOfStream_ = true;
  Unlock();
  PlatEventSet(sampleReady_);
}

void SampleHandover::ClearEndOfStream() {
  if (!Usable()) return;
  Lock();
  endOfStream_ = false;
  Unlock();
}

bool SampleHandover::EndOfStream() const {
  if (!lock_) return true;
  Lock();
  const bool ended = endOfStream_;
  Unlock();
  return ended;
}

bool SampleHandover::StreamerWaiting() const {
  if (!lock_) return false;
  Lock();
  const bool waiting = streamerWaiting_;
  Unlock();
  return waiting;
}
