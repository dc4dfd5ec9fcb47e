// The example program as a call: reads the inputs the command line names,
// compresses them through the encoder library into a Vexo file with the
// sound in a track, and answers the program's exit code (see
// ExampleFailure). Messages go to stderr, the summary to stdout.
#pragma once

int RunEncodeExample(int argc, char** argv);
