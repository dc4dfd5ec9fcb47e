// The one way tests replace a seam of the code under test: a ScopedSeam
// installs the test's value through the seam's installer (a routine that
// puts a value in and gives back the one it replaced) and puts the previous
// value back when it goes out of scope, also when the test fails half way.
// Under Wine every test of a program runs in one process, so a seam left
// replaced would reach the tests that follow.
//
//   ScopedSeam files(ZELFileSetSysOpsForTest, &fakeOps);
//
// As a fixture member it covers the whole test; inside a loop, one turn.
// A seam with one slot per key (a kind of input) takes the key first:
//
//   ScopedSeam avi(SFileSetStreamForTest, kSFileAvi, &standIn);
#pragma once

template <typename Value, typename Key = void>
class ScopedSeam {
 public:
  using Installer = Value (*)(Key, Value);
  ScopedSeam(Installer install, Key key, Value value) : install_(install), key_(key), previous_(install(key, value)) {}
  ~ScopedSeam() { install_(key_, previous_); }
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;

 private:
  Installer install_;
  Key key_;
  Value previous_;
};

template <typename Value>
class ScopedSeam<Value, void> {
 public:
  using Installer = Value (*)(Value);
  ScopedSeam(Installer install, Value value) : install_(install), previous_(install(value)) {}
  ~ScopedSeam() { install_(previous_); }
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;

 private:
  Installer install_;
  Value previous_;
};

// The installer decides the types: a fake's non-const pointer or a plain
// number still gives the seam's own type.
template <typename Value, typename Given>
ScopedSeam(Value (*)(Value), Given) -> ScopedSeam<Value>;
template <typename Value, typename Key, typename GivenKey, typename Given>
ScopedSeam(Value (*)(Key, Value), GivenKey, Given) -> ScopedSeam<Value, Key>;
