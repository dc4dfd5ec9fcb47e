#include "tests/support/player/win32/thread_backtraces.h"

#include <tlhelp32.h>

#include <cstdio>
#include <vector>

// Wine's debugger is asked for one backtrace per thread of the process, and
// for nothing else. Its "bt all" walks every process of the prefix, ours
// among them: while it holds the test program, every thread of the test
// stands, its waits and time-outs included, and a debugger then blocked on
// a full pipe to that test waits for ever (seen under wine64). So the
// debugger never touches the calling process, writes into a file instead
// of a pipe, and reads its commands from a file, never from a console.

namespace {

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
  return text;
}

std::vector<DWORD> ThreadsOfProcess(DWORD pid) {
  std::vector<DWORD> threads;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == pid) threads.push_back(entry.th32ThreadID);
  CloseHandle(snapshot);
  return threads;
}

std::string ProcessName(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return "?";
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  std::string name = "?";
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (entry.th32ProcessID == pid) name = entry.szExeFile;
  CloseHandle(snapshot);
  return name;
}

std::string TempFileName(const char* prefix) {
  char folder[MAX_PATH] = {}, name[MAX_PATH] = {};
  if (!GetTempPathA(sizeof folder, folder) || !GetTempFileNameA(folder, prefix, 0, name)) return "";
  return name;
}

bool WriteText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool ok = WriteFile(file, text.data(), DWORD(text.size()), &wrote, nullptr) && wrote == text.size();
  CloseHandle(file);
  return ok;
}

std::string ReadText(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return text;
}

// The debugger answers each "bt <thread>" with a "Backtrace:" section, or
// with one "Unknown thread id" line for a thread that ended since the
// list was taken: the n-th answer belongs to the n-th thread asked for.
std::string LabelledSections(const std::string& output, const std::vector<DWORD>& threads, DWORD pid,
                             const std::string& processName) {
  std::string labelled;
  size_t answer = 0;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    const bool opensAnswer = line.compare(0, 10, "Backtrace:") == 0 || line.compare(0, 17, "Unknown thread id") == 0;
    if (opensAnswer) {
      if (answer >= threads.size()) break;
      char heading[160];
      std::snprintf(heading, sizeof heading, "Backtracing for thread %04lx in process %04lx (%s):\n",
                    static_cast<unsigned long>(threads[answer]), static_cast<unsigned long>(pid),
                    processName.c_str());
      labelled += heading;
      ++answer;
    }
    if (answer > 0) labelled += line + "\n";
  }
  return labelled;
}

}  // namespace

std::string ThreadBacktraces(DWORD pid, DWORD timeoutMs) {
  const std::vector<DWORD> threads = ThreadsOfProcess(pid);
  if (threads.empty()) return "no backtraces: the process has no threads (it has ended)";
  const std::string processName = ProcessName(pid);
  std::string commands;
  for (DWORD thread : threads) commands += "bt 0x" + Hex(thread) + "\n";
  // Left without a detach, the debugger's end would take the program with it.
  commands += "detach\n";

  const std::string commandPath = TempFileName("zbc"), outputPath = TempFileName("zbo");
  if (commandPath.empty() || outputPath.empty() || !WriteText(commandPath, commands)) {
    if (!commandPath.empty()) DeleteFileA(commandPath.c_str());
    if (!outputPath.empty()) DeleteFileA(outputPath.c_str());
    return "no backtraces: no temporary files for the debugger";
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
  const std::string line = "winedbg.exe --file \"" + commandPath + "\" 0x" + Hex(pid);
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back(0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = input;
  si.hStdOutput = output;
  si.hStdError = output;
  PROCESS_INFORMATION pi{};
  const bool haveHandles = output != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE;
  const BOOL started = haveHandles && CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                                     nullptr, nullptr, &si, &pi);
  const DWORD startError = GetLastError();
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  std::string result;
  if (!started) {
    result = "no backtraces: the debugger could not be started (error " + std::to_string(startError) + ")";
  } else {
    bool ended = WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!ended) {
      // A debugger killed while attached takes the program down with it,
      // which the caller is about to do anyway.
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, 10000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    result = LabelledSections(ReadText(outputPath), threads, pid, processName);
    if (!ended) result += "(the debugger did not finish within " + std::to_string(timeoutMs) + " ms: killed)\n";
    if (result.find("Backtracing for thread") == std::string::npos)
      result = "no backtraces: the debugger showed no thread of the process" +
               std::string(ended ? "" : " before it was killed after " + std::to_string(timeoutMs) + " ms");
  }
  DeleteFileA(commandPath.c_str());
  DeleteFileA(outputPath.c_str());
  return result;
}
