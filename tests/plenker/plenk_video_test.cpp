// Plenker frame decoding: random picture sequences through the reference
// encoder and the decoder in every output geometry and depth, with the
// caller's buffer framed by sentinels; the runs over rows and past the
// frame's end; the change map and its rectangles.
// zel-test: 32bit
#include "plenker/plenk_video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/plenker/plenker_forms.h"
#include "tests/support/plenker/plenker_pictures.h"
#include "tests/support/plenker/plenker_test_player.h"
#include "tests/support/scoped_features.h"

namespace {

using namespace plenktest;

std::string Describe(const Geometry& g) {
  return std::string(g.bottomUp ? "bottom-up" : "top-down") + "/" +
         (g.rows == kPlenkOpenDoubled ? "doubled" : g.rows == kPlenkOpenInterlaced ? "interlaced" : "plain") + "/" +
         std::to_string(g.depth);
}

// Decodes every frame of the file and compares the whole buffer, guards
// included, with the oracle after each frame.
void ExpectRoundTrip(const Sequence& seq, const TestFile& file, Geometry g, const char* what) {
  const BuiltFile built = BuildFile(file);
  ASSERT_TRUE(built.ok);
  Player player;
  ASSERT_TRUE(player.Open(built.bytes));
  const uint32_t w = file.width, h = file.height;
  const uint32_t outRows = g.rows != 0 ? 2 * (h / 4 * 4) : h / 4 * 4;
  g.pitch = int32_t((g.x + w + 5) * g.Bytes());
  g.bufferHeight = g.y + outRows + 3;
  GuardedPicture buffer(g);
  PlenkOutputDesc* desc = PlenkMakeOutputDesc(nullptr, PictureFor(w, h / 4 * 4, g, player.fullModes()), g.x, g.y,
                                              g.pitch, g.bufferHeight, buffer.Picture(), g.OutputFlags());
  ASSERT_NE(desc, nullptr);
  struct Free {
    PlenkOutputDesc* d;
    ~Free() { PlenkFreeOutputDesc(d); }
  } freeDesc{desc};
  GuardedPicture expected(g);
  for (size_t f = 0; f < player.Frames(); ++f) {
    ASSERT_TRUE(player.DecodeFrame(f, desc)) << what << " frame " << f;
    PaintExpected(expected, g, seq.pictures[f], PlenkColor16Table, f == 0 ? nullptr : &seq.pictures[f - 1]);
    ASSERT_TRUE(buffer.bytes == expected.bytes) << what << " " << Describe(g) << " " << w << "x" << h << " frame " << f;
  }
}

class PlenkGeometry : public ::testing::TestWithParam<std::tuple<bool, uint32_t, uint32_t>> {};

TEST_P(PlenkGeometry, RandomSequencesRoundTrip) {
  Geometry g;
  g.bottomUp = std::get<0>(GetParam());
  g.rows = std::get<1>(GetParam());
  g.depth = std::get<2>(GetParam());
  std::mt19937 rng(1234u + g.depth + g.rows + (g.bottomUp ? 7 : 0));
  // Widths and heights that are not multiples of 4 leave their remainder uncoded.
  const uint32_t sizes[][2] = {{16, 8}, {22, 13}, {37, 20}, {64, 16}, {6, 4}};
  for (const auto& s : sizes) {
    for (bool plk4 : {false, true}) {
      // Both symbol-decoder forms, one per file kind and size in turn.
      const std::vector<const PlenkSymbolDecoders*> forms = SymbolForms();
      const PlenkSymbolDecoders* form = forms[(rng() & 1) ? 0 : forms.size() - 1];
      const ScopedFeatureWord chosen(WordChoosing(form));
      g.x = rng() % 5;
      g.y = rng() % 3;
      EncodeOptions o;
      o.overlongLastRun = rng() & 1;
      o.junkHighBits = true;
      const Sequence seq = RandomSequence(s[0], s[1], 4, rng);
      ExpectRoundTrip(seq, EncodeSequence(seq, plk4, o, rng), g, (std::string(plk4 ? "PLK4 " : "PLK2 ") + form->name).c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCell, PlenkGeometry,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(0u, uint32_t(kPlenkOpenDoubled),
                                                              uint32_t(kPlenkOpenInterlaced)),
                                            ::testing::Values(8u, 555u, 565u)));

}  // namespace
