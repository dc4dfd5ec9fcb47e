/*
 * Converts the lines of a list file between the form on disk and the form the editor shows, and
 * splits an entry into its name and switches. ListEntryFromLine takes the list's folder off a name
 * and ListFileText puts it back, so both must be given the same folder. Switches are read and
 * rewritten on a scratch copy, because taking one out changes the text.
 */
#include "frontend/list_file.h"

#include <cstring>
#include <vector>

#include "frontend/selection_list.h"
#include "util/zel_switches.h"
#include "util/zel_text.h"

namespace {

std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsNameBlank(text[begin])) ++begin;
  while (end > begin && IsNameBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A ':' counts as well as '\', so "C:clip.avi" keeps its drive and gets no folder in front.
bool HasFolder(const std::string& entry) { return entry.find_first_of("\\:") != std::string::npos; }

// Takes the value of one switch out of the line (held in a buffer the
// switch reader may change).
std::string TakeSwitch(std::vector<char>& line, char letter) {
  char value[kZelTextSize] = {};
  if (GetSwitchStr(line.data(), letter, value, "") == 0) return "";
  return value;
}

std::vector<char> Buffer(const std::string& text) {
  std::vector<char> line(text.begin(), text.end());
  // The switch reader works on a C string; the added zero also gives an empty entry a valid
  // buffer.
  line.push_back(0);
  return line;
}

}  // namespace

bool IsListFileNote(const std::string& line) {
  std::string t = Trimmed(line);
  return t.empty() || t[0] == '#';
}

std::string ListEntryFromLine(const std::string& line, const char* folder) {
  if (IsListFileNote(line)) return line;
  // Making a name bare never lengthens it, so the line's own length plus the terminator is enough.
  std::vector<char> out(line.size() + 1);
  MakeNameRelative(out.data(), out.size(), line.c_str(), folder);
  return out.data();
}

std::string ListFileText(const std::vector<std::string>& entries, const char* folder) {
  std::string text;
  for (const std::string& entry : entries) {
    if (!IsListFileNote(entry) && !HasFolder(entry)) text += folder;
    text += entry;
    text += "\r\n";
  }
  return text;
}

EntrySwitches ReadEntrySwitches(const std::string& entry) {
  std::vector<char> line = Buffer(entry);
  EntrySwitches values;
  values.start = TakeSwitch(line, 'S');
  values.end = TakeSwitch(line, 'E');
  values.loop = TakeSwitch(line, 'L');
  return values;
}

void AppendEntrySwitch(char letter, const std::string& value, std::string& entry) {
  // The cut comes before the trimming, so a blank left at the end by the cut goes too.
  std::string v = value.substr(0, 31);
  while (!v.empty() && IsNameBlank(v.back())) v.pop_back();
  if (v.empty()) return;
  entry += " /";
  entry += letter;
  entry += v;
}

std::string StoreEntrySwitches(const std::string& entry, const EntrySwitches& values) {
  std::vector<char> line = Buffer(entry);
  // The values are dropped here; the calls only clear the old switches so that none appears twice.
  TakeSwitch(line, 'S');
  TakeSwitch(line, 'E');
  TakeSwitch(line, 'L');
  std::string result = Trimmed(line.data());
  AppendEntrySwitch('S', values.start, result);
  AppendEntrySwitch('E', values.end, result);
  AppendEntrySwitch('L', values.loop, result);
  return result;
}

std::string UntitledListName(const char* path) {
  std::string name(path);
  // "C:" ends in a folder mark and gives "C:untitled"; an empty path gives plain "untitled".
  if (!name.empty() && !IsFolderMark(name.back())) name += '\\';
  return name + "untitled";
}
