/*
 * Computes sizes and positions with integers only, without touching a window or the global state.
 * PlayerDecideSize is the centre: it resolves the fit to the screen first, then scales each axis
 * on its own while collecting stretch bits, and last swaps an exact doubling for a decoder scaling
 * mode.
 */
#include "player/player_layout.h"

#include "include/vexo_runtime.h"
#include "runtime/surface_choice.h"

// A positive a/d is a size in pixels and a negative one a factor of the video's size: -3/2 turns
// 320 into 480. The pair -1/1 means the whole screen, and a zero a or d keeps the video's size.
uint32_t PlayerScaleDimension(int32_t a, uint32_t bit, uint32_t* flags, uint32_t d, uint32_t video,
                              uint32_t screen) {
  uint32_t e;
  if (a >= 0) {
    if (a == 0 || d == 0) return video;
    e = uint32_t(a) / d;
  } else if (a == -1 && d == 1) {
    e = screen;
  } else {
    if (d == 0) return video;
    // Negating in 64 bits also holds for the lowest int32_t, and the result is capped instead of
    // wrapping.
    const uint64_t scaled = uint64_t(video) * uint64_t(-int64_t(a)) / d;
    e = scaled > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(scaled);
  }
  if (video == 0) return e;
  if (e != video && e % video == 0)
    *flags |= bit << 3;
  else if (e == video)
    ;
  else if (e != 0 && video % e == 0)
    *flags |= bit << 1;
  else
    *flags |= e > video ? bit << 2 : bit;
  return e;
}

void PlayerFitToScreen(uint32_t width, uint32_t height, int32_t screenWidth, int32_t screenHeight,
                       uint32_t* outWidth, uint32_t* outHeight) {
  *outWidth = width;
  *outHeight = height;
  if (width == 0 || height == 0 || screenWidth <= 0 || screenHeight <= 0) return;
  // This is the width at full screen height. For 224 x 252 on 640 x 480 it is 426, which fits,
  // giving 426 x 480; for 640 x 272 it is 1129, so the width is set to 640 and the height becomes
  // 272.
  const uint64_t fitted = uint64_t(width) * uint32_t(screenHeight) / height;
  if (uint64_t(uint32_t(screenWidth)) < fitted) {
    *outWidth = uint32_t(screenWidth);
    *outHeight = uint32_t(uint64_t(height) * uint32_t(screenWidth) / width);
  } else {
    *outWidth = uint32_t(fitted);
    *outHeight = uint32_t(screenHeight);
  }
}

PlayerFileSize PlayerDecideSize(const PlayerSettingsRecord& s, uint32_t baseSurfaceFlags, uint32_t width,
                                uint32_t height, bool hasScaling) {
  PlayerFileSize out{};
  out.SurfaceFlags = baseSurfaceFlags & ~VexoSurfaceFlags::StretchMask;
  int32_t wn = s.WidthNum, hn = s.HeightNum;
  uint32_t wd = s.WidthDen, hd = s.HeightDen;
  // Only when both axes ask for the whole screen is the aspect kept; a single -1/1 fills its own
  // axis.
  if (wn == -1 && wd == 1 && hn == -1 && hd == 1) {
    uint32_t fw, fh;
    PlayerFitToScreen(width, height, s.ScreenWidth, s.ScreenHeight, &fw, &fh);
    wn = int32_t(fw > 0x7FFFFFFF ? 0x7FFFFFFF : fw);
    hn = int32_t(fh > 0x7FFFFFFF ? 0x7FFFFFFF : fh);
    wd = hd = 1;
  }
  const uint32_t sw = s.ScreenWidth > 0 ? uint32_t(s.ScreenWidth) : 0;
  const uint32_t sh = s.ScreenHeight > 0 ? uint32_t(s.ScreenHeight) : 0;
  out.Width = PlayerScaleDimension(wn, VexoSurfaceFlags::WidthShrink, &out.SurfaceFlags, wd, width, sw);
  out.Height = PlayerScaleDimension(hn, VexoSurfaceFlags::HeightShrink, &out.SurfaceFlags, hd, height, sh);
  if (!hasScaling) {
    const uint64_t w2 = uint64_t(width) * 2, h2 = uint64_t(height) * 2;
    if (out.Width == width && out.Height == h2)
      out.DoublingMode = VexoScaleHeightDoubled;
    else if (out.Width == w2 && out.Height == height)
      out.DoublingMode = VexoScaleWidthDoubled;
    else if (out.Width == w2 && out.Height == h2)
      out.DoublingMode = VexoScaleBothDoubled;
    // The decoder's doubling already yields the destination size, so no stretch class may remain.
    if (out.DoublingMode) out.SurfaceFlags &= ~VexoSurfaceFlags::StretchMask;
  }
  return out;
}

int32_t PlayerWindowCoordinate(int32_t pos, int32_t screen, int32_t outer, int32_t clientOffset, bool roundTo4) {
  if (pos != kPlayerCentred) return pos;
  if (outer > screen) return -clientOffset;
  int32_t v = (screen - outer) / 2;
  // A screen of 1024 and a window of 330 give 347, rounded down to 344.
  if (roundTo4) v &= ~3;
  return v;
}

void PlayerMakeStatsRoom(int32_t lineWidth, int32_t textHeight, int32_t* width, int32_t* height, int32_t* posX,
                         int32_t* posY, PlayerRect* rect) {
  rect->Left = 0;
  // The top is taken before posY moves down, and the right edge below only after the width has
  // grown. A line of 310 over a width of 200 shifts the video by 55 rounded down to 52.
  rect->Top = *posY;
  rect->Bottom = *posY + textHeight;
  if (*width < lineWidth) {
    *posX += ((lineWidth - *width) / 2) & ~3;
    *width = lineWidth;
  }
  *posY += textHeight;
  rect->Right = *width;
  *height += textHeight;
}
