// The compressor of an AVI output: the user's choice and the compression
// of each frame. The system's side lives in win32/ (the Video for Windows
// choice box and the installable compressors) and posix/ (no compressors:
// frames are stored as they are); tests replace the choice.
#pragma once

#include <cstdint>
#include <vector>

enum class OGFileChoice {
  Uncompressed,   // store the frames as they are
  Compressed,     // *coder is set
  Cancelled,      // the user declined
  Failed,         // the choice could not be offered
  SystemCrashed,  // the multimedia system faulted while starting
  CoderCrashed,   // the compressor faulted while being chosen or started
};

enum class OGFileCodeResult { Done, Failed, Crashed };

struct OGFileVideoCoder {
  virtual ~OGFileVideoCoder() = default;
  // The stream format of the compressed frames (a bitmap header, then
  // whatever the compressor puts behind it).
  virtual const std::vector<uint8_t>& Format() const = 0;
  virtual uint32_t Handler() const = 0;  // four-character code of the compressor
  // Compresses one frame: format is the frame's bitmap header with its
  // colour table, pixels its rows bottom-up.
  virtual OGFileCodeResult Compress(const uint8_t* format, const uint8_t* pixels, std::vector<uint8_t>* out,
                                    bool* key) = 0;
};

// Asks for the compressor of frames in the given format (bitmap header and
// colour table) at rate / scale frames a second. scratchName is a name the
// choice may create and remove meanwhile.
using OGFileChooseRoutine = OGFileChoice (*)(void* parent, const uint8_t* format, uint32_t formatBytes,
                                             uint32_t rate, uint32_t scale, const char* scratchName,
                                             OGFileVideoCoder** coder);
OGFileChoice OGFileSystemChooseCoder(void* parent, const uint8_t* format, uint32_t formatBytes, uint32_t rate,
                                     uint32_t scale, const char* scratchName, OGFileVideoCoder** coder);
