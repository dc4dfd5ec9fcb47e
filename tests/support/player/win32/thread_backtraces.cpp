#include "tests/support/player/win32/thread_backtraces.h"

#include <cstdio>
#include <vector>

namespace {

// Reads the pipe to its end on a thread of its own, so that a debugger
// with a long output never blocks on a full pipe.
DWORD WINAPI DrainPipe(void* param) {
  auto* job = static_cast<std::pair<HANDLE, std::string>*>(param);
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(job->first, chunk, sizeof chunk, &got, nullptr) && got > 0) job->second.append(chunk, got);
  return 0;
}

// The debugger names every process it walks: keep the sections of ours.
std::string SectionsOfProcess(const std::string& all, DWORD pid) {
  char mark[48];
  std::snprintf(mark, sizeof mark, " in process %04lx ", static_cast<unsigned long>(pid));
  std::string kept;
  bool keep = false;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(start, end - start);
    if (line.compare(0, 22, "Backtracing for thread") == 0) keep = line.find(mark) != std::string::npos;
    if (keep) kept += line + "\n";
    start = end + 1;
  }
  return kept;
}

}  // namespace

std::string ThreadBacktraces(DWORD pid, DWORD timeoutMs) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "no backtraces: no pipe for the debugger's output";
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  char line[96];
  std::snprintf(line, sizeof line, "winedbg.exe --command \"bt all\" 0x%lx", static_cast<unsigned long>(pid));
  std::vector<char> buffer(line, line + sizeof line);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  const BOOL started =
      CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  const DWORD startError = GetLastError();
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return "no backtraces: the debugger could not be started (error " + std::to_string(startError) + ")";
  }
  auto* job = new std::pair<HANDLE, std::string>(readEnd, std::string());
  HANDLE drainer = CreateThread(nullptr, 0, DrainPipe, job, 0, nullptr);
  const bool ended = WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The pipe ends with the debugger (or its kill). Should something else
  // still hold it, the reader keeps its buffer: left to it, not freed.
  const bool drained = drainer && WaitForSingleObject(drainer, 10000) == WAIT_OBJECT_0;
  if (drainer) CloseHandle(drainer);
  if (!drained) return "no backtraces: the debugger's output did not end";
  std::string ours = SectionsOfProcess(job->second, pid);
  CloseHandle(readEnd);
  delete job;
  if (!ended) ours += "(the debugger did not finish in time)\n";
  if (ours.empty()) return "no backtraces: the debugger showed no thread of the process";
  return ours;
}
