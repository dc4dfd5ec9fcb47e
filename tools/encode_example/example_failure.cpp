/*
 * Builds one line of text from a failure and its subject, prints it to stderr and hands back the
 * exit code, so a caller can report and return in one statement.
 */
#include "tools/encode_example/example_failure.h"

#include <cstdio>

namespace {

std::string TextOf(ExampleFailure f, const std::string& subject) {
  switch (f) {
    case ExampleFailure::None: return "";
    case ExampleFailure::BadSwitches: return "bad command line: " + subject;
    case ExampleFailure::MissingInput: return "cannot find the input '" + subject + "'";
    case ExampleFailure::UnreadableInput: return "cannot read the input '" + subject + "'";
    case ExampleFailure::MissingFolder: return "the folder '" + subject + "' does not exist, so the output cannot be written there";
    case ExampleFailure::WriteFailed:
      return "could not write '" + subject + "' (is the disk full?); an older file of that name is left as it was";
  }
  // Reached only for a value outside the enumerators; the subject then stands alone as the text.
  return subject;
}

}  // namespace

int ReportFailure(ExampleFailure f, const std::string& subject, const std::string& detail) {
  const std::string text = TextOf(f, subject);
  std::fprintf(stderr, "vexo_encode_example: %s%s%s\n", text.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stderr);
  return ExitCodeOf(f);
}
