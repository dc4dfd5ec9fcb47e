// Calls into the readers that may crash on a damaged file (the operating
// system's media readers, the still-image kit) run through this guard: a
// crash inside comes back as a failed call instead of ending the program.
#pragma once

#include <type_traits>

// Runs routine(context). False when it crashed (nothing it left half done
// is trusted then); else true, with the routine's own answer in *result.
bool GFileRunGuarded(bool (*routine)(void* context), void* context, bool* result);

// The lambda form: true when fn ran to its end and answered true.
template <typename Fn>
bool GFileGuarded(Fn&& fn, bool* crashed = nullptr) {
  bool result = false;
  const bool ran = GFileRunGuarded([](void* c) { return bool((*static_cast<std::remove_reference_t<Fn>*>(c))()); }, &fn, &result);
  if (crashed) *crashed = !ran;
  return ran && result;
}
