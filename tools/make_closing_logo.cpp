// make_closing_logo: draws the player's closing logo, compresses it with our
// encoder and writes the file's bytes as a C++ initialiser list for
// player/closing_logo.cpp.
//
//   make_closing_logo OUTPUT.inc [LOGO.vxo]
//     OUTPUT.inc  the byte list (player/closing_logo_data.inc in the tree)
//     LOGO.vxo    also keep the Vexo file itself there
#include <cstdio>
#include <string>
#include <vector>

#include "testscene/closing_logo_maker.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_closing_logo OUTPUT.inc [LOGO.vxo]\n");
    return 2;
  }
  const std::string output = argv[1];
  const std::string scratch = output + ".vxo.tmp";
  std::vector<uint8_t> bytes;
  std::string error;
  if (!MakeClosingLogoBytes(scratch.c_str(), &bytes, &error)) {
    std::fprintf(stderr, "make_closing_logo: %s\n", error.c_str());
    return 1;
  }
  if (argc == 3) {
    FILE* vxo = std::fopen(argv[2], "wb");
    if (!vxo || std::fwrite(bytes.data(), 1, bytes.size(), vxo) != bytes.size() || std::fclose(vxo) != 0) {
      std::fprintf(stderr, "make_closing_logo: cannot write %s\n", argv[2]);
      return 1;
    }
  }
  // Written beside the target and renamed over it, so a failed run never
  // leaves half a list behind.
  const std::string temporary = output + ".tmp";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "make_closing_logo: cannot write %s\n", temporary.c_str());
    return 1;
  }
  std::fprintf(out, "// The closing logo's Vexo file (%zu bytes), written by tools/make_closing_logo.\n",
               bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    std::fprintf(out, "0x%02x,%s", bytes[i], (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : "");
  bool ok = std::fclose(out) == 0;
  if (ok) {
    std::remove(output.c_str());
    ok = std::rename(temporary.c_str(), output.c_str()) == 0;
  }
  if (!ok) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "make_closing_logo: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("wrote %s: %zu bytes of Vexo file\n", output.c_str(), bytes.size());
  return 0;
}
