// Loads one of our DLLs the way the tools outside do: by name, from the
// test program's folder or, in a build tree, the folder above it, and
// finds its exports.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

inline std::string TestProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1);
}

inline HMODULE LoadDeliverableDll(const char* name) {
  const std::string folder = TestProgramFolder();
  HMODULE dll = LoadLibraryA((folder + name).c_str());
  if (!dll) dll = LoadLibraryA((folder + "..\\" + name).c_str());
  return dll;
}

// An export of a loaded DLL as the function type the caller names; a
// missing one fails the test and gives null.
template <typename F>
F FindExport(HMODULE dll, const char* name) {
  F f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  EXPECT_NE(f, nullptr) << name << " is not exported";
  return f;
}
