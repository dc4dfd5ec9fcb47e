// The closing logo built into the player: a valid one-frame Vexo file that
// opens from memory the way the player opens it, decodes to the picture it
// was drawn from, and matches what its generator makes today.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "include/vexo_format.h"
#include "player/closing_logo.h"
#include "runtime/copy_to_buffer.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"
#include "tests/support/scratch_folder.h"
#include "testscene/closing_logo_maker.h"

namespace {

TEST(ClosingLogo, ImageIsAlignedVexoFileOfTheAgreedKind) {
  const auto* image = static_cast<const uint8_t*>(ClosingLogoImage());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image) % 16, 0u);
  ASSERT_GE(ClosingLogoSize(), size_t{kVexoHeaderBytes});
  // A few kilobytes: the clip is a small part of the player.
  EXPECT_LT(ClosingLogoSize(), size_t{16384});
  const VexoHeader hd = VexoHeaderFromBytes(image);
  EXPECT_EQ(hd.Magic, kVexoMagicI);
  EXPECT_EQ(uint64_t{hd.SizeLess8} + 8, ClosingLogoSize());
  EXPECT_EQ(hd.Width, 224u);
  EXPECT_EQ(hd.Height, 252u);
  EXPECT_EQ(hd.FramesWritten, 1u);
  EXPECT_EQ(hd.RateNum, 10u);
  EXPECT_EQ(hd.RateDiv, 1u);
  EXPECT_EQ(hd.Tracks, 0u);
  EXPECT_EQ(hd.Flags & (kVexoHeaderAlpha | kVexoHeaderGrayscale), 0u);
}

TEST(ClosingLogo, OpensFromMemoryAndDecodesToThePicture) {
  VexoHandle* h = VexoOpen(ClosingLogoImage(), VexoOpenFlags::Memory);
  ASSERT_NE(h, nullptr) << VexoErrorText;
  EXPECT_EQ(h->Width, uint32_t(kClosingLogoWidth));
  EXPECT_EQ(h->Height, uint32_t(kClosingLogoHeight));
  EXPECT_EQ(h->Frames, 1u);
  EXPECT_EQ(h->FrameRate, 10u);
  EXPECT_EQ(h->FrameRateDiv, 1u);
  EXPECT_EQ(h->TrackCount, 0u);
  EXPECT_EQ(h->OpenFlags & VexoOpenFlags::Alpha, 0u);

  EXPECT_EQ(VexoDecodeFrame(h), 0u);
  EXPECT_EQ(h->ReadFailed, 0);
  const uint32_t w = kLogoWidth, rows = kLogoHeight;
  std::vector<uint32_t> got(size_t{w} * rows, 0x12345678u);
  VexoCopyToBufferRect(h, got.data(), int32_t(w * 4), int32_t(rows), 0, 0, 0, 0, w, rows,
                       kSurfaceXrgb32 | VexoCopyFlags::NeverSkip | VexoCopyFlags::FullCopy);
  VexoClose(h);

  // Lossy, but close to what was drawn: every channel's PSNR well above
  // what a wrong or shifted picture would give.
  const std::vector<uint32_t> drawn = DrawClosingLogo();
  for (int shift : {0, 8, 16}) {
    double error = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      const int d = int((drawn[i] >> shift) & 0xFF) - int((got[i] >> shift) & 0xFF);
      error += double(d) * d;
    }
    const double psnr = error == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 * double(drawn.size()) / error);
    EXPECT_GT(psnr, 26.0) << "channel at bit " << shift;
  }
}

TEST(ClosingLogo, BuiltInCopyMatchesTheGenerator) {
  const ScratchFolder folder;
  const std::string scratch = folder.Path("logo.vxo");
  std::vector<uint8_t> made;
  std::string error;
  ASSERT_TRUE(MakeClosingLogoBytes(scratch.c_str(), &made, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(scratch));
  ASSERT_EQ(made.size(), ClosingLogoSize()) << "regenerate player/closing_logo_data.inc with make_closing_logo";
  EXPECT_EQ(std::memcmp(made.data(), ClosingLogoImage(), made.size()), 0)
      << "regenerate player/closing_logo_data.inc with make_closing_logo";
}

}  // namespace
