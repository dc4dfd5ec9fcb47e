// SFileCommandLine: the sound input's switches taken out of a tool's line.
#include "media/sound/sfile.h"
#include "util/zel_switches.h"

namespace {
constexpr int32_t kRawRateDefault = 11025;

// A caller can pass null for a value it does not want. The switch is still looked up, since the
// argument is evaluated before this test.
template <typename T>
void Put(T* out, T value) {
  if (out) *out = value;
}
}  // namespace

extern "C" void ZEL_STDCALL SFileCommandLine(char* line, uint32_t* rate, uint32_t* bits, uint32_t* channels,
                                             int32_t* start, int32_t* end, uint32_t* track, uint32_t* rawFormat,
                                             uint32_t* skip) {
  Put(rate, uint32_t(GetSwitchNum(line, 'R', 0)));
  Put(channels, uint32_t(GetSwitchNum(line, 'C', 0)));
  Put(bits, uint32_t(GetSwitchNum(line, 'B', 0)));
  Put(start, GetSwitchNum(line, 'S', 0));
  Put(end, GetSwitchNum(line, 'E', 0));
  Put(track, uint32_t(GetSwitchNum(line, 'T', 0)));
  const int32_t code = GetSwitchNum(line, 'Y', 0);
  if (code >= 1 && code <= 5) {
    const int32_t rawRate = GetSwitchNum(line, 'D', kRawRateDefault);
    // The low three bits hold the code less one and the rate sits above them: code 3 at the
    // default rate gives 3 + 88200 - 1 = 88202.
    Put(rawFormat, uint32_t(code) + uint32_t(rawRate) * 8 - 1);
    Put(skip, uint32_t(GetSwitchNum(line, 'K', 0)));
  } else {
    // Other codes pass through with no rate packed in, and D and K are not looked up.
    Put(rawFormat, uint32_t(code));
    Put(skip, 0u);
  }
}
