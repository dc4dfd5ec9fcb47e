// What can stop the example program, each with its own exit code and one
// line for the user, so that scripts can tell a missing input from a full
// disk without reading the text.
#pragma once

#include <string>

enum class ExampleFailure {
  None = 0,
  BadSwitches = 2,     // the command line cannot be understood
  MissingInput = 3,    // no file of the input's name
  UnreadableInput = 4, // the file is there but no reader takes it
  MissingFolder = 5,   // the output's folder does not exist
  WriteFailed = 6,     // the output could not be written (a full disk)
};

// The exit code of a failure.
inline int ExitCodeOf(ExampleFailure f) { return int(f); }

// Prints "vexo_encode_example: <text>" for the failure to stderr and
// returns its exit code. detail is the reason the framework or the
// system gave, or empty.
int ReportFailure(ExampleFailure f, const std::string& subject, const std::string& detail);
