/*
 * Creates overlay and offscreen surfaces from the shared DirectDraw object and maps system pixel
 * formats onto the copy code's layouts. Both creators need DDrawState.Object, so a use must
 * already be held, and both pass the new surface through one clearing step that returns it blank
 * or releases it. Overlay placement and the lock test work on DDrawState.Primary instead and
 * return early when it is null. The device-context probe needs no DirectDraw at all, which lets
 * the DIB path learn the screen's layout without it.
 */
#include "runtime/win32/ddraw_state.h"

#include <cstring>

#include "runtime/surface_choice.h"
#include "runtime/win32/ddraw_internal.h"

namespace {

// Takes over the caller's reference: it comes back with the cleared surface, or is released here
// and null is returned when the memory cannot be locked.
IDirectDrawSurface* ClearNew(IDirectDrawSurface* surface, int32_t surfaceType, uint32_t width, uint32_t height) {
  DDSURFACEDESC desc;
  if (FAILED(LockWholeSurface(surface, &desc)) || !desc.lpSurface) {
    surface->Release();
    return nullptr;
  }
  // YV12 is planar with one byte per luma sample, so it gets 1 here instead of the table's value.
  const int32_t bpp = surfaceType == kSurfaceYv12 ? 1 : SurfaceTypeBytesPerPixel(surfaceType);
  ClearRowsByType(surfaceType, static_cast<uint8_t*>(desc.lpSurface), desc.lPitch, int32_t(width), int32_t(height),
                  bpp);
  surface->Unlock(desc.lpSurface);
  return surface;
}

}  // namespace

// Locks a whole surface, waiting while it is busy.
HRESULT LockWholeSurface(IDirectDrawSurface* surface, DDSURFACEDESC* desc) {
  // DirectDraw checks dwSize to tell which structure it was given, so a descriptor without it
  // makes the Lock fail.
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  return surface->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
}

VexoPixelFormat PixelFormatFromDirectDraw(const DDPIXELFORMAT& f) {
  VexoPixelFormat p{};
  // A FourCC format has no colour masks, so the code alone identifies it and the other fields stay
  // zero.
  if (f.dwFlags & DDPF_FOURCC) {
    p.FourCC = f.dwFourCC;
    return p;
  }
  p.BitCount = f.dwRGBBitCount;
  // Palette formats keep only their bit count; zero masks tell them apart from RGB formats of the
  // same depth.
  if (f.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED1))
    return p;
  p.RedMask = f.dwRBitMask;
  p.GreenMask = f.dwGBitMask;
  p.BlueMask = f.dwBBitMask;
  p.AlphaMask = (f.dwFlags & DDPF_ALPHAPIXELS) ? f.dwRGBAlphaBitMask : 0;
  return p;
}

int32_t SurfaceTypeOf(IDirectDrawSurface* surface) {
  if (!surface) return -1;
  DDPIXELFORMAT format;
  std::memset(&format, 0, sizeof format);
  format.dwSize = sizeof format;
  if (FAILED(surface->GetPixelFormat(&format))) return -1;
  const VexoPixelFormat p = PixelFormatFromDirectDraw(format);
  return SurfaceTypeFromPixelFormat(&p);
}

int32_t PrimaryIsLockable() {
  IDirectDrawSurface* primary = DDrawState.Primary;
  if (!primary) return 0;
  DDSURFACEDESC desc;
  const HRESULT hr = LockWholeSurface(primary, &desc);
  if (SUCCEEDED(hr)) {
    primary->Unlock(desc.lpSurface);
    return 1;
  }
  // Only a flat refusal to lock counts as not lockable. Other failures, such as a lost surface,
  // answer 1 because they may pass.
  return hr == DDERR_CANTLOCKSURFACE ? 0 : 1;
}

void OverlayPlace(VexoSurface* s, int32_t show) {
  if (!s || !s->Overlay || !s->Surface || !DDrawState.Primary) return;
  IDirectDrawSurface* overlay = s->Surface;
  HWND window = static_cast<HWND>(s->Window);
  // The shown state is remembered, so later moves with show 0 keep a visible overlay visible and a
  // hidden one hidden.
  if (show == 2) s->OverlayShown = 1;
  if (window && IsWindowVisible(window)) {
    RECT src{0, 0, LONG(s->VideoWidth), LONG(s->VideoHeight)};
    RECT dst{s->ScreenX, s->ScreenY, LONG(s->ScreenX + int32_t(s->DestWidth)),
             LONG(s->ScreenY + int32_t(s->DestHeight))};
    const LONG sw = DDrawState.ScreenWidth, sh = DDrawState.ScreenHeight;
    if (dst.left < 0) {
      src.left -= dst.left;
      dst.left = 0;
    }
    if (dst.top < 0) {
      src.top -= dst.top;
      dst.top = 0;
    }
    if (dst.right > sw) {
      src.right -= dst.right - sw;
      dst.right = sw;
    }
    if (dst.bottom > sh) {
      src.bottom -= dst.bottom - sh;
      dst.bottom = sh;
    }
    // A destination wholly off the screen ends up inverted and falls through to the hide call.
    // With a screen width of 800, ScreenX 1000 and DestWidth 320, right is cut from 1320 to 800,
    // which is less than left.
    if (src.right >= src.left && src.bottom >= src.top && dst.right >= dst.left && dst.bottom >= dst.top) {
      DDOVERLAYFX fx;
      std::memset(&fx, 0, sizeof fx);
      fx.dwSize = sizeof fx;
      fx.dckDestColorkey.dwColorSpaceLowValue = DDrawState.OverlayColourKey;
      fx.dckDestColorkey.dwColorSpaceHighValue = DDrawState.OverlayColourKey;
      // With the destination key the overlay appears only where the primary holds the key colour,
      // which VexoSurfaceBlit paints. Windows lying on top therefore still cover the video.
      const DWORD flags = (s->OverlayShown ? DDOVER_SHOW : DDOVER_HIDE) | DDOVER_KEYDESTOVERRIDE;
      overlay->UpdateOverlay(&src, DDrawState.Primary, &dst, flags, &fx);
      return;
    }
  }
  // Reached for a null, hidden or off-screen window. OverlayShown is left as it was, so the next
  // placement on the screen can show the overlay again.
  overlay->UpdateOverlay(nullptr, DDrawState.Primary, nullptr, DDOVER_HIDE, nullptr);
}

IDirectDrawSurface* CreateOverlaySurface(uint32_t fourCC, int32_t surfaceType, uint32_t width, uint32_t height) {
  if (!DDrawState.Object) return nullptr;
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
  desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  desc.ddpfPixelFormat.dwFourCC = fourCC;
  IDirectDrawSurface* surface = nullptr;
  if (FAILED(DDrawState.Object->CreateSurface(&desc, &surface, nullptr)) || !surface) return nullptr;
  return ClearNew(surface, surfaceType, width, height);
}

IDirectDrawSurface* CreateOffscreenSurface(uint32_t kind, uint32_t width, uint32_t height, int32_t surfaceType) {
  if (!DDrawState.Object) return nullptr;
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  // A FourCC is greater than 1, so it takes the video memory branch here and adds its pixel format
  // below.
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (kind == 1 ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY);
  if (kind > 1) {
    desc.dwFlags |= DDSD_PIXELFORMAT;
    desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = kind;
  }
  IDirectDrawSurface* surface = nullptr;
  if (FAILED(DDrawState.Object->CreateSurface(&desc, &surface, nullptr)) || !surface) return nullptr;
  return ClearNew(surface, surfaceType, width, height);
}

int32_t DibPixelFormat(HDC dc, uint32_t fields[3]) {
  // Depths of 24 and 32 bits give 3 and 4 and are settled at once. 16 bits gives 2 and 15 bits
  // gives 1, and these go on to the probe that tells 565 from 555.
  const int32_t bytes = (GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL)) / 8;
  if (bytes == 3 || bytes == 4) {
    fields[0] = 0xFF0000;
    fields[1] = 0x00FF00;
    fields[2] = 0x0000FF;
    return bytes == 3 ? kSurfaceBgr24 : kSurfaceXrgb32;
  }
  bool is565 = false;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 1, 1);
  if (bitmap) {
    // Header plus room for a colour table or the three masks.
    alignas(8) uint8_t block[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)];
    std::memset(block, 0, sizeof block);
    auto* info = reinterpret_cast<BITMAPINFO*>(block);
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // The first call sees a zero biBitCount and fills in only the header. The second sees the
    // completed header and writes the masks behind it, so both are needed.
    if (GetDIBits(dc, bitmap, 0, 1, nullptr, info, DIB_RGB_COLORS) &&
        GetDIBits(dc, bitmap, 0, 1, nullptr, info, DIB_RGB_COLORS)) {
      uint32_t masks[3];
      std::memcpy(masks, block + sizeof(BITMAPINFOHEADER), sizeof masks);
      // A red mask of 0xF800 means five red bits on top of sixteen, hence 565. Any other answer,
      // or a failed probe, ends as 555.
      is565 = info->bmiHeader.biCompression == BI_BITFIELDS && masks[0] == 0xF800;
    }
    DeleteObject(bitmap);
  }
  if (is565) {
    fields[0] = 0xF800;
    fields[1] = 0x07E0;
    fields[2] = 0x001F;
    return kSurfaceRgb565;
  }
  fields[0] = 0x7C00;
  fields[1] = 0x03E0;
  fields[2] = 0x001F;
  return kSurfaceXrgb1555;
}
