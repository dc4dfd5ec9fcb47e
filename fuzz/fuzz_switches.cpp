// Command lines from outside: every switch and token helper over the
// same text must stay inside its buffers and never lengthen the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/zel_switches.h"
#include "util/zel_text.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // Exactly as long as the text: any write past its end is caught.
  std::vector<char> line(data, data + size);
  line.push_back(0);
  size_t length = strlen(line.data());
  auto shrinks = [&] {
    size_t now = strlen(line.data());
    Check(now <= length);
    length = now;
  };
  RemoveMinusSwitches(line.data());
  shrinks();
  static const char kLetters[] = "LFTSX#!Z";
  for (const char* l = kLetters; *l; ++l) {
    GetSwitch(line.data(), *l);
    shrinks();
    GetSwitchNum(line.data(), *l, 1);
    shrinks();
    int32_t n = 0;
    uint32_t d = 0;
    GetSwitchFractional(line.data(), *l, &n, &d, 30, 1);
    Check(d != 0);
    shrinks();
    std::vector<char> value(kZelTextSize);
    GetSwitchStr(line.data(), *l, value.data(), "");
    Check(strlen(value.data()) < kZelTextSize);
    shrinks();
  }
  std::vector<char> copy(line);
  for (int round = 0; round < 64 && line[0] != 0; ++round) {
    std::vector<char> token(kZelTextSize);
    GetAndRemoveFirstQuoted(token.data(), line.data());
    Check(strlen(token.data()) < kZelTextSize);
    shrinks();
  }
  for (int round = 0; round < 64 && copy[0] != 0; ++round) {
    std::vector<char> token(kZelTextSize);
    GetAndRemoveFirst(token.data(), copy.data());
    Check(strlen(token.data()) < kZelTextSize);
  }
  std::vector<char> text(data, data + size);
  text.push_back(0);
  int32_t n = 0;
  uint32_t d = 0;
  const char* end = atofr(text.data(), &n, &d);
  Check(end >= text.data() && end <= text.data() + strlen(text.data()));
  atoU32(text.data());
  RemoveQuotes(text.data());
  Trim(text.data());
  return 0;
}
