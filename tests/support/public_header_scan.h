// What the checks of the public headers read: the names a .def file
// exports, the routines a public header declares (following its includes
// inside include/), and the names whose address a link check takes. Plain
// text scans, enough for the headers of include/: declarations end with
// ';', bodies are balanced braces, extern "C" blocks are transparent.
#pragma once

#include <cctype>
#include <cstddef>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The whole file, or an empty text when it cannot be read.
inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The export names of a .def text: the first word of each line after
// EXPORTS, with ';' comments dropped (ordinals and flags after the name are
// not part of it).
inline std::set<std::string> DefExportNames(const std::string& defText) {
  std::set<std::string> names;
  std::istringstream lines(defText);
  std::string line;
  bool inExports = false;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find(';'));
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "EXPORTS") {
      inExports = true;
    } else if (word == "LIBRARY" || word == "NAME" || word == "DESCRIPTION") {
      inExports = false;
    } else if (inExports) {
      names.insert(word);
    }
  }
  return names;
}

namespace public_header_scan {

inline bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text without comments and preprocessor lines; string and character
// literals are kept as they are.
inline std::string CodeOnly(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (lineStart && c == '#') {
      while (i < text.size() && text[i] != '\n') {
        // A preprocessor line may go on past a backslash.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++i;
      }
      out += '\n';
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      out += '\n';
      lineStart = true;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 1;
      out += ' ';
      continue;
    }
    if (c == '"' || c == '\'') {
      out += c;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) out += text[i++];
        out += text[i];
      }
      if (i < text.size()) out += c;
      lineStart = false;
      continue;
    }
    out += c;
    if (c == '\n') {
      lineStart = true;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      lineStart = false;
    }
  }
  return out;
}

// The statement with its blanks folded to single spaces, trimmed.
inline std::string Folded(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

inline bool StartsWithWord(const std::string& s, const char* word) {
  const std::string w(word);
  return s.compare(0, w.size(), w) == 0 && (s.size() == w.size() || !IsWordChar(s[w.size()]));
}

inline bool EndsWithExternC(const std::string& folded) {
  const std::string tail = "extern \"C\"";
  return folded.size() >= tail.size() && folded.compare(folded.size() - tail.size(), tail.size(), tail) == 0;
}

// The routine a complete top-level statement declares, or an empty text.
inline std::string RoutineOf(std::string s) {
  s = Folded(s);
  if (StartsWithWord(s, "extern") && s.compare(0, 11, "extern \"C\" ") == 0) s = s.substr(11);
  for (const char* notRoutine : {"typedef", "using", "static_assert", "struct", "class", "union", "enum",
                                 "namespace", "template", "constexpr", "inline", "static", "friend"}) {
    if (StartsWithWord(s, notRoutine)) return {};
  }
  const size_t open = s.find('(');
  if (open == std::string::npos) return {};  // a variable
  // A first word right before its '(' has no type in front: a macro such
  // as a constant or a layout check, not a declaration.
  size_t firstEnd = 0;
  while (firstEnd < s.size() && IsWordChar(s[firstEnd])) ++firstEnd;
  if (firstEnd == open) return {};
  if (s.find('=') < open) return {};         // a variable with an initialiser
  size_t end = open;
  while (end > 0 && s[end - 1] == ' ') --end;
  size_t begin = end;
  while (begin > 0 && IsWordChar(s[begin - 1])) --begin;
  if (begin == end) return {};  // "(*name)": a pointer, not a routine
  return s.substr(begin, end - begin);
}

}  // namespace public_header_scan

// The routines a header text declares at namespace scope: statements of
// the shape "... Name(...);", inside extern "C" blocks or not. Type
// definitions, aliases, layout checks and constants (static_assert and the
// macros of zel_api.h), variables and routines defined in the header
// (inline, constexpr, ZEL_INLINE: they need no export) are left out.
inline std::set<std::string> DeclaredRoutines(const std::string& headerText) {
  using namespace public_header_scan;
  const std::string code = CodeOnly(headerText);
  std::set<std::string> routines;
  std::string statement;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"' || c == '\'') {
      const size_t end = code.find(c, i + 1);
      statement += code.substr(i, end == std::string::npos ? std::string::npos : end - i + 1);
      i = end == std::string::npos ? code.size() : end;
      continue;
    }
    if (c == ';') {
      const std::string name = RoutineOf(statement);
      if (!name.empty()) routines.insert(name);
      statement.clear();
    } else if (c == '{') {
      const std::string folded = Folded(statement);
      if (EndsWithExternC(folded)) {
        statement.clear();  // its declarations are read one by one
        continue;
      }
      // A body: skip it whole.
      int depth = 1;
      while (depth > 0 && ++i < code.size()) {
        if (code[i] == '{') ++depth;
        if (code[i] == '}') --depth;
      }
      if (StartsWithWord(folded, "namespace") || folded.find('(') != std::string::npos) {
        statement.clear();  // a namespace or a routine defined here: nothing follows
      } else {
        statement += " {} ";  // a type or an initialiser: the statement goes on to its ';'
      }
    } else if (c == '}') {
      statement.clear();  // the end of an extern "C" block
    } else {
      statement += c;
    }
  }
  return routines;
}

// The public header and every header of include/ it includes, directly or
// through others: the headers' own includes name files beside them.
inline std::vector<std::string> PublicHeaderClosure(const std::string& header) {
  std::vector<std::string> found;
  std::vector<std::string> pending{header};
  while (!pending.empty()) {
    std::string path = pending.back();
    pending.pop_back();
    // Fold "dir/../" so that each header is read once.
    for (size_t up; (up = path.find("/../")) != std::string::npos;) {
      const size_t slash = path.rfind('/', up - 1);
      path.erase(slash == std::string::npos ? 0 : slash + 1, up + 4 - (slash == std::string::npos ? 0 : slash + 1));
    }
    bool seen = false;
    for (const std::string& f : found) seen = seen || f == path;
    if (seen) continue;
    found.push_back(path);
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    std::istringstream lines(ReadTextFile(path));
    std::string line;
    while (std::getline(lines, line)) {
      const size_t at = line.find("#include \"");
      if (at == std::string::npos) continue;
      const size_t begin = at + 10;
      const size_t end = line.find('"', begin);
      if (end != std::string::npos) pending.push_back(folder + line.substr(begin, end - begin));
    }
  }
  return found;
}

// Every routine the header and the headers it includes declare.
inline std::set<std::string> PublicRoutines(const std::string& header) {
  std::set<std::string> routines;
  for (const std::string& path : PublicHeaderClosure(header)) {
    for (const std::string& name : DeclaredRoutines(ReadTextFile(path))) routines.insert(name);
  }
  return routines;
}

// The names a source takes the address of ("&Name").
inline std::set<std::string> AddressedNames(const std::string& sourceText) {
  const std::string code = public_header_scan::CodeOnly(sourceText);
  std::set<std::string> names;
  for (size_t i = code.find('&'); i != std::string::npos; i = code.find('&', i + 1)) {
    size_t end = i + 1;
    while (end < code.size() && public_header_scan::IsWordChar(code[end])) ++end;
    if (end > i + 1) names.insert(code.substr(i + 1, end - i - 1));
  }
  return names;
}

// What differs between a .def and the routines its public headers declare.
struct ExportMismatch {
  std::vector<std::string> undeclared;   // exported by the .def, declared by no public header
  std::vector<std::string> notExported;  // declared by a public header, not in the .def
  bool None() const { return undeclared.empty() && notExported.empty(); }
};

inline ExportMismatch CompareExports(const std::set<std::string>& exported, const std::set<std::string>& declared) {
  ExportMismatch m;
  for (const std::string& name : exported) {
    if (!declared.count(name)) m.undeclared.push_back(name);
  }
  for (const std::string& name : declared) {
    if (!exported.count(name)) m.notExported.push_back(name);
  }
  return m;
}

// The names of a list, for failure messages.
inline std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}
