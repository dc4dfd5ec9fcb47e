// Loads one of our DLLs the way the tools outside do: by name, from the
// test program's folder or, in a build tree, the folder above it.
#pragma once

#include <windows.h>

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
