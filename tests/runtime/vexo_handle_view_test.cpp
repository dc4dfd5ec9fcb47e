// What callers read of a handle through the public routines, and the
// doubling a caller may ask for.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <vector>

#include "include/vexo_runtime.h"
#include "tests/support/vexo_test_writer.h"

namespace {

// Builds an image, opens it from memory and closes it at the end of the scope, so that an early
// return from a failed ASSERT still closes the handle. The bytes are a member because the open
// gets a pointer into them: they are destroyed after the destructor body has run VexoClose.
struct OpenImage {
  explicit OpenImage(const VexoTestFile& f) : bytes(VexoTestBuild(f)) {
    handle = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  }
  ~OpenImage() { VexoClose(handle); }
  std::vector<uint8_t> bytes;
  VexoHandle* handle = nullptr;
};

TEST(VexoHandleView, ReadsSizeFramesAndCurrentFrame) {
  OpenImage image(VexoTestSimpleFile(3));
  ASSERT_NE(image.handle, nullptr);
  EXPECT_EQ(VexoDisplayWidth(image.handle), 64u);
  EXPECT_EQ(VexoDisplayHeight(image.handle), 48u);
  EXPECT_EQ(VexoFrameCount(image.handle), 3u);
  EXPECT_EQ(VexoCurrentFrame(image.handle), 1);
  EXPECT_EQ(VexoScalingInForce(image.handle), uint32_t(VexoScaleNone));
  // Frame numbers start at 1, and the open itself makes frame 1 current, so one step leads to 2.
  VexoAdvanceFrame(image.handle);
  EXPECT_EQ(VexoCurrentFrame(image.handle), 2);
}

TEST(VexoHandleView, DoublingFollowsTheModeOnceOnly) {
  struct Case {
    uint32_t mode;
    int32_t accepted;
    uint32_t width, height;
  };
  const Case cases[] = {
      {VexoScaleHeightDoubled, 1, 64, 96},          {VexoScaleHeightInterlaced, 1, 64, 96},
      {VexoScaleWidthDoubled, 1, 128, 48},          {VexoScaleBothDoubled, 1, 128, 96},
      {VexoScaleBothInterlaced, 1, 128, 96},        {VexoScaleHeightInterlacedSingle, 0, 64, 48},
      {VexoScaleNone, 0, 64, 48},                   {VexoScaleForceNone, 0, 64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A fresh handle per case, because an accepted mode stays in force and would make the next
    // request fail.
    OpenImage image(VexoTestSimpleFile(1));
    ASSERT_NE(image.handle, nullptr);
    EXPECT_EQ(VexoSetDisplayDoubling(image.handle, c.mode), c.accepted);
    EXPECT_EQ(VexoDisplayWidth(image.handle), c.width);
    EXPECT_EQ(VexoDisplayHeight(image.handle), c.height);
    EXPECT_EQ(VexoScalingInForce(image.handle), c.accepted ? c.mode : uint32_t(VexoScaleNone));
    // A handle with a mode in force keeps its size.
    EXPECT_EQ(VexoSetDisplayDoubling(image.handle, VexoScaleBothDoubled), c.accepted ? 0 : 1);
  }
}

TEST(VexoHandleView, AFileStoredWithAModeRefusesAnother) {
  VexoTestFile f = VexoTestSimpleFile(1);
  // The stored mode doubles the width from 64 to 128 during the open. The later request is refused
  // as a whole, so the height stays at 48.
  f.Flags = VexoScalingBits(VexoScaleWidthDoubled);
  OpenImage image(f);
  ASSERT_NE(image.handle, nullptr);
  EXPECT_EQ(VexoDisplayWidth(image.handle), 128u);
  EXPECT_EQ(VexoSetDisplayDoubling(image.handle, VexoScaleHeightDoubled), 0);
  EXPECT_EQ(VexoDisplayHeight(image.handle), 48u);
}

}  // namespace
