#include "runtime/surface_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/surface_types.h"

namespace {

// ---------------------------------------------------------------- style trial
// A display whose styles succeed or fail (with or without a message) as a
// table says, recording the order in which they were tried.
struct FakeDisplay {
  // One slot more than there are styles, so a style number from 1 up indexes the arrays directly
  // and slot 0 stays unused.
  bool works[kStyleCount + 1] = {};
  const char* failText[kStyleCount + 1] = {};
  std::vector<int32_t> tried;
};

// Logs the style before deciding its outcome, so refused attempts show up in the order too.
// Success is looked up first: a style marked as working returns 1 and writes no text, even if it
// also has a failure text.
int32_t FakeTry(void* context, int32_t style, char* message, uint32_t bytes) {
  auto* d = static_cast<FakeDisplay*>(context);
  EXPECT_EQ(message[0], 0) << "the message is cleared before style " << style;
  d->tried.push_back(style);
  if (d->works[style]) return 1;
  if (d->failText[style]) std::snprintf(message, bytes, "%s", d->failText[style]);
  return 0;
}

// The defaults describe a 32-bit screen with no overlay stretching and full blit stretching, so a
// case spells out only what it varies. Style 0 asks for the automatic choice.
StyleTrialSetup TrialSetup(int32_t style, uint32_t stretch, bool directDraw, int32_t bpp = 32,
                      uint32_t overlayCaps = 0, uint32_t blitCaps = 0xFF000000u) {
  StyleTrialSetup s{};
  s.RequestedStyle = style;
  s.StretchRequest = stretch;
  s.DirectDrawPresent = directDraw;
  s.ScreenBitsPerPixel = bpp;
  s.OverlayCaps = overlayCaps;
  s.BlitCaps = blitCaps;
  return s;
}

// An automatic trial passes over styles that cannot do the requested stretch and stops at the
// first one that works. With stretch 0x44000000 and no overlay caps, style 1 and overlays 3 to 5
// drop out, which leaves 2, 6 and 7 to be tried.
TEST(SurfaceChoiceTrial, AutomaticOrderAndStretchFiltering) {
  struct Case {
    const char* name;
    StyleTrialSetup setup;
    std::vector<int32_t> working;
    int32_t expected;
    // Styles the callback must have seen, in order. A style filtered out by its stretch abilities
    // must be missing here, not merely fail.
    std::vector<int32_t> tried;
  };
  const Case cases[] = {
      {"primary first", TrialSetup(0, 0, true), {1, 2, 7}, 1, {1}},
      {"stretch skips the primary", TrialSetup(0, 0x44000000u, true), {1, 2}, 2, {2}},
      {"DIB before overlays", TrialSetup(0, 0, true), {2, 3}, 2, {1, 2}},
      {"overlays need overlay caps", TrialSetup(0, 0x44000000u, true, 32, 0, 0xFF000000u), {7}, 7, {2, 6, 7}},
      {"all ten in order", TrialSetup(0, 0, true), {10}, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"no DirectDraw: only the DIB", TrialSetup(0, 0, false), {}, 0, {2}},
      {"blit caps too small", TrialSetup(0, 0x10000000u, true, 32, 0, 0x80000000u), {6, 7}, 0, {2}},
  };
  for (const Case& c : cases) {
    FakeDisplay d;
    for (int32_t s : c.working) d.works[s] = true;
    char message[256];
    const int32_t got = RunStyleTrial(c.setup, FakeTry, &d, message, sizeof message);
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(d.tried, c.tried) << c.name;
    // A success must leave the buffer empty even after other styles failed first. The text left by
    // a failed trial is checked in the Messages test.
    if (got) {
      EXPECT_STREQ(message, "") << c.name;
    }
  }
}

// Each case fails, and the text says why. A text from the callback survives only if no later style
// is tried: in an automatic trial style 1's text is gone by the end, while style 10's stays
// because it comes last. Without such a text the trial supplies a general one, which differs on an
// 8-bit screen.
TEST(SurfaceChoiceTrial, Messages) {
  struct Case {
    const char* name;
    StyleTrialSetup setup;
    int32_t failingStyle;  // the style that leaves a message, or 0
    const char* failText;
    const char* expected;
  };
  const Case cases[] = {
      {"requested without DirectDraw", TrialSetup(6, 0, false), 0, nullptr, "DirectDraw is not available"},
      {"requested DIB without DirectDraw is tried", TrialSetup(2, 0, false), 2, "Unable to create DIBSection.",
       "Unable to create DIBSection."},
      {"requested style's own text", TrialSetup(9, 0, true), 9, "Video mode not supported.", "Video mode not supported."},
      {"requested style, no text, 8-bit", TrialSetup(7, 0, true, 8), 0, nullptr, "256 color mode not supported."},
      {"requested style, no text, 16-bit", TrialSetup(7, 0, true, 16), 0, nullptr, "No capable blitting style available."},
      {"stretch no style offers", TrialSetup(1, 0x80000000u, true), 0, nullptr, "No capable blitting style available."},
      {"automatic: an early text is cleared", TrialSetup(0, 0, true), 1, "Video mode not supported.",
       "No capable blitting style available."},
      {"automatic: the last style's text stands", TrialSetup(0, 0, true), 10, "Video mode not supported.",
       "Video mode not supported."},
      {"automatic on 8 bits", TrialSetup(0, 0, true, 8), 0, nullptr, "256 color mode not supported."},
  };
  for (const Case& c : cases) {
    FakeDisplay d;
    if (c.failingStyle) d.failText[c.failingStyle] = c.failText;
    char message[256];
    EXPECT_EQ(RunStyleTrial(c.setup, FakeTry, &d, message, sizeof message), 0) << c.name;
    EXPECT_STREQ(message, c.expected) << c.name;
  }
}

// A requested style gets no fallback: when style 4 fails the result is 0 and no other style has
// been tried.
TEST(SurfaceChoiceTrial, RequestedStyleIsTriedAlone) {
  FakeDisplay d;
  char message[64];
  EXPECT_EQ(RunStyleTrial(TrialSetup(4, 0, true), FakeTry, &d, message, sizeof message), 0);
  EXPECT_EQ(d.tried, std::vector<int32_t>{4});
  d.works[4] = true;
  d.tried.clear();
  EXPECT_EQ(RunStyleTrial(TrialSetup(4, 0, true), FakeTry, &d, message, sizeof message), 4);
  // FakeDisplay's arrays end at index kStyleCount, so a style number beyond that has to be refused
  // before the callback uses it as an index.
  EXPECT_EQ(RunStyleTrial(TrialSetup(11, 0, true), FakeTry, &d, message, sizeof message), 0);
  EXPECT_STREQ(message, "No capable blitting style available.");
}

TEST(SurfaceChoiceStyles, TableEntries) {
  EXPECT_STREQ(StyleDescription(1), "DirectDraw primary surface");
  EXPECT_STREQ(StyleDescription(2), "DIB Section");
  EXPECT_STREQ(StyleDescription(5), "DirectDraw UYVY overlay");
  EXPECT_STREQ(StyleDescription(6), "DirectDraw YV12 off-screen surface");
  EXPECT_STREQ(StyleDescription(10), "DirectDraw RGB off-screen system surface");
  // Numbers outside the table give an empty string, not null; EXPECT_STREQ would fail on a null
  // pointer here.
  EXPECT_STREQ(StyleDescription(0), "");
  EXPECT_STREQ(StyleDescription(11), "");
  // Entry 0 only pads the table so that a style number indexes it. Overlays 3 to 5 and off-screen
  // styles 6 to 8 share the same three types in the same order; the other styles give -1.
  const int32_t types[kStyleCount + 1] = {-1, -1, -1, 15, 13, 14, 15, 13, 14, -1, -1};
  for (int32_t s = 1; s <= kStyleCount; ++s) EXPECT_EQ(StyleFixedType(s), types[s]) << s;
  // The first mask is the overlay's, the second the blitter's. Style 1 offers no stretching even
  // when both are full, style 2 offers all of it when both are zero, style 4 takes the overlay
  // mask and style 9 the blit mask.
  EXPECT_EQ(StyleStretchAbilities(1, 0xFF000000u, 0xFF000000u), 0u);
  EXPECT_EQ(StyleStretchAbilities(2, 0, 0), 0xFF000000u);
  EXPECT_EQ(StyleStretchAbilities(4, 0xCC000000u, 0x11000000u), 0xCC000000u);
  EXPECT_EQ(StyleStretchAbilities(9, 0xCC000000u, 0x11000000u), 0x11000000u);
}

// ---------------------------------------------------------------- scaling
TEST(SurfaceChoiceScale, StretchClasses) {
  struct Case {
    uint32_t dest, video;
    uint32_t widthClass;
  };
  const Case cases[] = {
      {320, 320, 0},           {640, 320, 0x80000000u}, {960, 320, 0x80000000u}, {160, 320, 0x20000000u},
      {600, 320, 0x40000000u}, {300, 320, 0x10000000u}, {120, 240, 0x20000000u}, {1, 7, 0x20000000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WidthStretchClass(c.dest, c.video), c.widthClass) << c.dest << " for " << c.video;
    // Heights use the same classes four bits lower, so one 32-bit mask can carry both directions
    // without overlap.
    EXPECT_EQ(HeightStretchClass(c.dest, c.video), c.widthClass >> 4) << c.dest << " for " << c.video;
  }
  // The examples: 640x480 for 320x240 under both ability sets; 600x450
  // needs "larger"; 320x120 for 240 rows needs the exact fraction.
  const uint32_t wide = 0xC0000000u | 0x0C000000u, multiples = 0x80000000u | 0x08000000u;
  EXPECT_TRUE(StretchClassAccepted(WidthStretchClass(640, 320), wide));
  EXPECT_TRUE(StretchClassAccepted(HeightStretchClass(480, 240), wide));
  EXPECT_TRUE(StretchClassAccepted(WidthStretchClass(640, 320), multiples));
  EXPECT_TRUE(StretchClassAccepted(HeightStretchClass(480, 240), multiples));
  // 600 for 320 is class 0x40000000, which shares no bit with the multiples mask 0x88000000.
  EXPECT_FALSE(StretchClassAccepted(WidthStretchClass(600, 320), multiples));
  EXPECT_TRUE(StretchClassAccepted(WidthStretchClass(600, 320), 0x40000000u));
  EXPECT_TRUE(StretchClassAccepted(HeightStretchClass(450, 240), 0x04000000u));
  EXPECT_EQ(HeightStretchClass(120, 240), 0x02000000u);
  // An unstretched picture is accepted even with no abilities, so a bare test for a shared bit
  // would not be enough.
  EXPECT_TRUE(StretchClassAccepted(0, 0));
}

TEST(SurfaceChoiceScale, CoordinatesAndTargets) {
  EXPECT_EQ(ScaleCoordinate(100, 640, 320), 200u);
  // 3 * 10 / 7 is 4.28 and the fraction is dropped.
  EXPECT_EQ(ScaleCoordinate(3, 10, 7), 4u);
  // The product needs 64 bits.
  EXPECT_EQ(ScaleCoordinate(0xFFFFFFFFu, 0x10000u, 0x10000u), 0xFFFFFFFFu);
  // A video size of zero gives 0 instead of a division by zero.
  EXPECT_EQ(ScaleCoordinate(5, 10, 0), 0u);
  // A 16x16 block at (16, 32) is doubled and moved by the target's origin: left is 100 + 16 * 640
  // / 320 = 132, top is 50 + 32 * 480 / 240 = 114, and each side becomes 32 long.
  const SurfaceRect r = ScaledBlitTarget(16, 32, 16, 16, 100, 50, 640, 480, 320, 240);
  EXPECT_EQ(r.Left, 132);
  EXPECT_EQ(r.Top, 114);
  EXPECT_EQ(r.Right, 164);
  EXPECT_EQ(r.Bottom, 146);
  // A rectangle may touch the screen's edges but not pass them: 1 + 1024 is one column too many,
  // and 700 + 69 = 769 is one row too many.
  EXPECT_TRUE(RectInsideScreen(0, 0, 1024, 768, 1024, 768));
  EXPECT_FALSE(RectInsideScreen(1, 0, 1024, 768, 1024, 768));
  EXPECT_FALSE(RectInsideScreen(-1, 0, 10, 10, 1024, 768));
  EXPECT_FALSE(RectInsideScreen(0, 700, 10, 69, 1024, 768));
}

// ---------------------------------------------------------------- DIB and position
TEST(SurfaceChoiceDib, WidthAndPitch) {
  struct Case {
    int32_t video, bytes, width, pitch;
  };
  // The widths fit rows rounded up to 32 bytes and then counted in whole pixels. For 321 pixels of
  // 3 bytes, 963 becomes 992, which holds 330 pixels; those take 990 bytes, and the pitch brings
  // that back to 992.
  const Case cases[] = {{321, 3, 330, 992}, {320, 4, 320, 1280}, {321, 4, 328, 1312},
                        {321, 2, 336, 672}, {1, 2, 16, 32},      {7, 3, 10, 32}};
  for (const Case& c : cases) {
    const int32_t w = DibWidthForVideo(c.video, c.bytes);
    EXPECT_EQ(w, c.width) << c.video << " at " << c.bytes;
    EXPECT_EQ(DibPitchForWidth(w, c.bytes), c.pitch) << c.video << " at " << c.bytes;
  }
  // A pixel size of zero gives width 0 rather than being divided by.
  EXPECT_EQ(DibWidthForVideo(100, 0), 0);
}

TEST(SurfaceChoiceAlign, Axes) {
  // The multiple is in pixels, the fewest whose bytes are divisible by 8: 2 pixels of 4 bytes, 4
  // of 2 bytes, but 8 of 3 bytes, as 24 is the first multiple of both 3 and 8.
  EXPECT_EQ(AlignXMultiple(4), 2);
  EXPECT_EQ(AlignXMultiple(3), 8);
  EXPECT_EQ(AlignXMultiple(2), 4);
  // x 13 + offset 4 = 17, rounded up to 20 at 2 bytes, minus the offset.
  EXPECT_EQ(AlignAxis(13, 4, false, 1024, 320, 4), 16);
  EXPECT_EQ(AlignAxis(13, 4, false, 1024, 320, 8), 20);
  // Negative positions also round upwards: -7 + 4 = -3 goes to 0, not to -4, and taking the offset
  // off again gives -4.
  EXPECT_EQ(AlignAxis(-7, 4, false, 1024, 320, 4), -4);
  // The primary style keeps the video on the screen.
  EXPECT_EQ(AlignAxis(900, 4, true, 1024, 320, 2), 700);
  EXPECT_EQ(AlignAxis(-50, 4, true, 1024, 320, 2), -4);
  EXPECT_EQ(AlignAxis(520, 20, true, 768, 240, 1), 508);
  // 500 + 20 + 240 = 760 still fits into 768, so the position stays, whereas 520 above ends at 780
  // and is moved back by 12.
  EXPECT_EQ(AlignAxis(500, 20, true, 768, 240, 1), 500);
}

// ---------------------------------------------------------------- clearing
TEST(SurfaceChoiceClear, ValuesByType) {
  // The pitch is wider than a row of pixels on purpose: 6 pixels of 2 bytes fill 12 of 16 bytes,
  // and the 0xAA left in the gap shows that the clear stops at the width.
  constexpr int32_t W = 6, H = 4, pitch = 16;
  struct Case {
    int32_t type, bytes;
    std::vector<uint8_t> firstRow;  // the first 2 * W bytes after the clear
  };
  const Case cases[] = {
      {kSurfaceYuy2, 2, {0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80}},
      {kSurfaceUyvy, 2, {0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0}},
      {kSurfaceRgb565, 2, std::vector<uint8_t>(12, 0)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buf(pitch * H + 8, 0xAA);
    ClearRowsByType(c.type, buf.data(), pitch, W, H, c.bytes);
    for (int32_t r = 0; r < H; ++r) {
      EXPECT_TRUE(std::equal(c.firstRow.begin(), c.firstRow.end(), buf.begin() + r * pitch)) << c.type << " row " << r;
      EXPECT_EQ(buf[r * pitch + 12], 0xAA) << "beyond the width, type " << c.type;
    }
  }
  // YV12: luma 16, both chroma planes 128, nothing beyond them.
  std::vector<uint8_t> yv(pitch * H * 3 / 2 + 8, 0xAA);
  ClearRowsByType(kSurfaceYv12, yv.data(), pitch, W, H, 1);
  for (int32_t r = 0; r < H; ++r) {
    for (int32_t x = 0; x < W; ++x) EXPECT_EQ(yv[r * pitch + x], 16);
    EXPECT_EQ(yv[r * pitch + W], 0xAA);
  }
  for (int32_t r = 0; r < H; ++r) {  // two chroma planes of H / 2 rows each, pitch / 2
    // The chroma planes follow the luma without a gap, so their 2 + 2 rows can be walked as four
    // rows of 8 bytes starting at offset 64. They end at offset 96, where the fill byte must still
    // stand.
    const uint8_t* row = yv.data() + pitch * H + r * (pitch / 2);
    for (int32_t x = 0; x < W / 2; ++x) EXPECT_EQ(row[x], 128);
    EXPECT_EQ(row[W / 2], 0xAA);
  }
  EXPECT_EQ(yv[pitch * H * 3 / 2], 0xAA);
  // 32-bit: width * 4 zero bytes; the untouched layouts stay as they were.
  std::vector<uint8_t> rgb(pitch * 2 * H, 0xAA);
  ClearRowsByType(kSurfaceXrgb32, rgb.data(), pitch * 2, W, H, 4);
  EXPECT_EQ(rgb[W * 4 - 1], 0);
  EXPECT_EQ(rgb[W * 4], 0xAA);
  std::vector<uint8_t> other(pitch * H, 0xAA);
  // For these types the clear must write nothing at all, so one buffer serves them all and is
  // counted once at the end.
  for (int32_t t : {2, 4, 5, 6, 7, 8}) ClearRowsByType(t, other.data(), pitch, W, H, 4);
  EXPECT_EQ(std::count(other.begin(), other.end(), 0xAA), pitch * H);
}

// ---------------------------------------------------------------- DirectDraw logic
TEST(SurfaceChoiceDirectDraw, ColourKeyAndCaps) {
  // The key joins the lowest bit of the red mask and the lowest bit of the blue mask: 0xF800 gives
  // 0x0800, 0x001F gives 1, together 0x0801. At 8 bits the masks play no part and the key is 253.
  EXPECT_EQ(OverlayColourKeyFor(16, 0xF800, 0x001F), 0x0801u);
  EXPECT_EQ(OverlayColourKeyFor(16, 0x7C00, 0x001F), 0x0401u);
  EXPECT_EQ(OverlayColourKeyFor(32, 0xFF0000, 0x0000FF), 0x010001u);
  EXPECT_EQ(OverlayColourKeyFor(8, 0, 0), 253u);
  struct Case {
    StretchFx fx;
    uint32_t caps;
  };
  // The results use the bits of the stretch classes. A flag for free enlarging sets both
  // "multiple" and "larger" (0xC), while its whole-multiple counterpart sets only 0x8; shrinking
  // gives 0x3 and 0x2 likewise. The last four flags repeat this for heights, four bits lower.
  const Case cases[] = {
      {{true, false, false, false, false, false, false, false}, 0xC0000000u},
      {{false, true, false, false, false, false, false, false}, 0x80000000u},
      {{false, false, true, false, false, false, false, false}, 0x30000000u},
      {{false, false, false, true, false, false, false, false}, 0x20000000u},
      {{false, false, false, false, true, false, false, false}, 0x0C000000u},
      {{false, false, false, false, false, true, false, false}, 0x08000000u},
      {{false, false, false, false, false, false, true, false}, 0x03000000u},
      {{false, false, false, false, false, false, false, true}, 0x02000000u},
      {{true, true, true, true, true, true, true, true}, 0xFF000000u},
  };
  for (const Case& c : cases) EXPECT_EQ(StretchAbilitiesFromFx(c.fx), c.caps);
}

// A display that offers a fixed set of depths and records every set.
struct FakeModes {
  std::vector<int32_t> available;  // depths the driver accepts
  int32_t reportedDepth = 32;      // what a measure gives after a set
  bool sizeOnlyWorks = true;
  std::vector<int32_t> sets;       // depths asked for (0 = width and height only)
  int32_t undos = 0;
  bool lying = false;  // report a depth other than the one set
};

// A refused depth is logged but leaves the reported depth alone, and so does a set of width and
// height only (depth 0). When lying, an accepted 32 is measured as 16 and any other accepted depth
// as 32, so the measure contradicts each depth that was set.
int32_t FakeSet(void* c, int32_t, int32_t, int32_t depth) {
  auto* m = static_cast<FakeModes*>(c);
  m->sets.push_back(depth);
  if (depth == 0) return m->sizeOnlyWorks;
  for (int32_t d : m->available)
    if (d == depth) {
      m->reportedDepth = m->lying ? (depth == 32 ? 16 : 32) : depth;
      return 1;
    }
  return 0;
}
int32_t FakeMeasure(void* c) { return static_cast<FakeModes*>(c)->reportedDepth; }
// Only counts; the reported depth is not put back.
void FakeUndo(void* c) { ++static_cast<FakeModes*>(c)->undos; }

// A code from 1 to 3 stands for a list of depths to try in order, 24 stands for itself, and 5
// yields an empty list. Both walks then run through the same cases, each with its own FakeModes so
// that their logs stay apart.
TEST(SurfaceChoiceDirectDraw, DepthWalks) {
  int32_t depths[3];
  EXPECT_EQ(DepthListForCode(1, depths), 3);
  EXPECT_EQ(depths[0], 16);
  EXPECT_EQ(depths[1], 32);
  EXPECT_EQ(depths[2], 24);
  EXPECT_EQ(DepthListForCode(2, depths), 3);
  EXPECT_EQ(depths[0], 32);
  EXPECT_EQ(depths[2], 16);
  EXPECT_EQ(DepthListForCode(3, depths), 2);
  EXPECT_EQ(DepthListForCode(24, depths), 1);
  EXPECT_EQ(DepthListForCode(5, depths), 0);

  struct Case {
    const char* name;
    std::vector<int32_t> available;
    int32_t code;
    bool lying;
    // When no depth is accepted, the GDI walk makes one more attempt with depth 0, so its list is
    // longer than the DirectDraw one in those cases.
    std::vector<int32_t> ddSets;
    int32_t ddResult;
    std::vector<int32_t> gdiSets;
    int32_t gdiUndos;
  };
  const Case cases[] = {
      {"code 1 without 16-bit modes", {8, 32}, 1, false, {16, 32}, 32, {16, 32}, 0},
      {"code 3 never tries 16", {16, 32}, 3, false, {32}, 32, {32}, 0},
      {"code 3 with no 32 or 24", {16}, 3, false, {32, 24}, 0, {32, 24, 0}, 0},
      {"explicit 24 refused", {8, 16, 32}, 24, false, {24}, 0, {24, 0}, 0},
      {"measured depth differs", {16, 32}, 2, true, {32, 24, 16}, 16, {32, 24, 16, 0}, 2},
  };
  for (const Case& c : cases) {
    FakeModes dd;
    dd.available = c.available;
    dd.lying = c.lying;
    const ModeSetter ddSetter{FakeSet, FakeMeasure, FakeUndo, &dd};
    EXPECT_EQ(WalkDirectDrawModes(ddSetter, 640, 480, c.code), c.ddResult) << c.name;
    EXPECT_EQ(dd.sets, c.ddSets) << c.name;
    // The DirectDraw walk leaves undo alone even when it moves on from a depth that was set.
    EXPECT_EQ(dd.undos, 0) << c.name;

    FakeModes gdi;
    gdi.available = c.available;
    gdi.lying = c.lying;
    const ModeSetter gdiSetter{FakeSet, FakeMeasure, FakeUndo, &gdi};
    // The GDI walk reports plain success, not the depth reached, so a size-only fallback also
    // gives 1.
    EXPECT_EQ(WalkGdiModes(gdiSetter, 640, 480, c.code), 1) << c.name;
    EXPECT_EQ(gdi.sets, c.gdiSets) << c.name;
    EXPECT_EQ(gdi.undos, c.gdiUndos) << c.name;
  }
  // With no depths on offer and size-only refused as well, the last resort is gone and the walk
  // returns 0.
  FakeModes none;
  none.sizeOnlyWorks = false;
  const ModeSetter noneSetter{FakeSet, FakeMeasure, FakeUndo, &none};
  EXPECT_EQ(WalkGdiModes(noneSetter, 640, 480, 24), 0);
}

}  // namespace
