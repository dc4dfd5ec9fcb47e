// Makes a self-playing copy of the player the way the outside maker tool
// does: the copy's embedded-video record (the string resource of 512 '~',
// stored as UTF-16 in the file) starts with ":<offset> <switches>", and the
// video is appended at that offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

// Where the 512-character run of UTF-16 '~' starts in the program's bytes;
// -1 when the program has no such run (or more than one).
inline int64_t FindEmbeddedRecord(const std::vector<uint8_t>& program) {
  constexpr size_t kRun = 512;
  int64_t found = -1;
  size_t run = 0;
  for (size_t i = 0; i + 1 < program.size(); i += 2) {
    if (program[i] == '~' && program[i + 1] == 0) {
      if (++run == kRun) {
        if (found >= 0) return -1;
        found = int64_t(i + 2 - 2 * kRun);
      }
    } else {
      run = 0;
    }
  }
  return found;
}

// Writes the record text over the start of the run (the rest stays '~').
inline bool WriteEmbeddedRecord(std::vector<uint8_t>* program, const std::string& text) {
  const int64_t at = FindEmbeddedRecord(*program);
  if (at < 0 || text.size() > 510) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    (*program)[size_t(at) + 2 * i] = uint8_t(text[i]);
    (*program)[size_t(at) + 2 * i + 1] = 0;
  }
  return true;
}

// The copy at `out`: the player with ":<its size> switches" and the video
// after it. Returns false when the player has no record or a file fails.
inline bool MakeSelfPlayingCopy(const std::string& player, const std::string& video, const std::string& out,
                                const std::string& switches) {
  std::vector<uint8_t> program = ReadWholeFile(player);
  const std::vector<uint8_t> clip = ReadWholeFile(video);
  if (program.empty() || clip.empty()) return false;
  std::string record = ":" + std::to_string(program.size());
  if (!switches.empty()) record += " " + switches;
  if (!WriteEmbeddedRecord(&program, record)) return false;
  program.insert(program.end(), clip.begin(), clip.end());
  WriteWholeFile(out, program);
  return ReadWholeFile(out).size() == program.size();
}
