// The state a reader of an input keeps for one handle begins with this base:
// the reader's record and the handle it reads for. The picture input
// (GFileReader in gfile_reader.h) and the sound input (SFileReader in
// media/sound/sfile_reader.h) share it, as they share the names of the
// operations: probe, read, reset, close.
#pragma once

template <typename Reader, typename Handle>
struct ReaderState {
  const Reader* ops = nullptr;
  Handle* h = nullptr;  // the handle it reads for
};
