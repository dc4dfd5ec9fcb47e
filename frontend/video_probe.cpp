/*
 * Classifies a video by its first four bytes and unpacks the record embedded in a self-playing
 * program. RecordTextFromStringUnits produces zero-terminated text, the form ParseEmbeddedRecord
 * takes apart into offset and switches.
 */
#include "frontend/video_probe.h"

#include <cstring>
#include <string>

#include "frontend/selection_list.h"

int ClassifyVideoMagic(const uint8_t magic[4]) {
  if (memcmp(magic, "VXO", 3) == 0) return (magic[3] >= 'f' && magic[3] <= 'i') ? kProbeVexo : kProbeOldVexo;
  if (memcmp(magic, "PLK2", 4) == 0 || memcmp(magic, "PLK4", 4) == 0) return kProbePlenk;
  return kProbeOther;
}

void RecordTextFromStringUnits(const uint16_t* units, size_t count, char* out, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  for (size_t i = 0; i < count && i < 1023 && n + 1 < size; ++i) {
    char low = static_cast<char>(units[i] & 0xFF);
    // Zero bytes are skipped rather than ending the text.
    if (low != 0) out[n++] = low;
  }
  out[n] = 0;
}

void ParseEmbeddedRecord(const char* text, uint32_t* offset, char* switches, size_t switchesSize) {
  std::string record(text);
  while (!record.empty() && record.back() == '~') record.pop_back();
  *offset = 0;
  // A colon without a digit after it is passed over; "/s:1234~" gives offset 1234 and switches
  // "/s".
  for (size_t i = 0; i + 1 < record.size(); ++i) {
    if (record[i] == ':' && record[i + 1] >= '0' && record[i + 1] <= '9') {
      uint32_t value = 0;
      for (size_t j = i + 1; j < record.size() && record[j] >= '0' && record[j] <= '9'; ++j) {
        value = value * 10 + static_cast<uint32_t>(record[j] - '0');
      }
      *offset = value;
      break;
    }
  }
  StripCharAndDigits(record.c_str(), ':', record.data());
  // The strip wrote into the string's own buffer, so its size must be taken again from the new
  // terminator.
  record.resize(strlen(record.c_str()));
  if (record.size() > 255) record.resize(255);
  if (switchesSize == 0) return;
  size_t n = record.size() < switchesSize - 1 ? record.size() : switchesSize - 1;
  memcpy(switches, record.data(), n);
  switches[n] = 0;
}
