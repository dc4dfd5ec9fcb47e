// One handle's registration with a background service thread: the thread
// asks the priority routine each pass and runs the work routine under the
// client's own mutex. The caller's thread takes the same mutex whenever it
// touches what the thread serves.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "platform/zel_platform.h"

// A word that two threads read and write without a common lock (fill
// counts, ring pointers, busy flags, list links). It behaves as the plain
// value in expressions but every access is atomic; copying it copies the
// value, so records holding it stay copyable before they are shared.
template <typename T>
class SharedWord {
 public:
  SharedWord() noexcept : value_(T{}) {}
  SharedWord(T v) noexcept : value_(v) {}  // NOLINT: converts like the plain value
  SharedWord(const SharedWord& other) noexcept : value_(other.load()) {}
  SharedWord& operator=(const SharedWord& other) noexcept {
    store(other.load());
    return *this;
  }
  SharedWord& operator=(T v) noexcept {
    store(v);
    return *this;
  }
  operator T() const noexcept { return load(); }  // NOLINT
  T load() const noexcept { return value_.load(std::memory_order_seq_cst); }
  void store(T v) noexcept { value_.store(v, std::memory_order_seq_cst); }
  T exchange(T v) noexcept { return value_.exchange(v); }

  // Locked additions (integers only); each returns the new value.
  template <typename D, typename U = T, typename = std::enable_if_t<std::is_integral_v<U>>>
  T operator+=(D d) noexcept {
    return T(value_.fetch_add(T(d)) + T(d));
  }
  template <typename D, typename U = T, typename = std::enable_if_t<std::is_integral_v<U>>>
  T operator-=(D d) noexcept {
    return T(value_.fetch_sub(T(d)) - T(d));
  }

 private:
  std::atomic<T> value_;
};

struct ServiceClient {
  SharedWord<ServiceClient*> Next;  // list link of the thread's clients
  PlatMutex* Mutex;                 // null while the handle has no such thread
  ServiceClient* SortLink;          // used only within one pass
  uint32_t LastPriority;
  uint32_t (*Priority)(ServiceClient* client, uint32_t pass);
  void (*Work)(ServiceClient* client, uint32_t pass);
  // What the routines serve (the decoder's clients: their VexoHandle).
  void* Context;
};
