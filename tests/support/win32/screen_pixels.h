// Reads what the screen shows, the way the tests check a picture arrived.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

// A rectangle of the screen as XRGB pixels, top row first (zeros when the
// screen cannot be read).
inline std::vector<uint32_t> ReadScreen(int x, int y, int width, int height) {
  std::vector<uint32_t> out(size_t(width) * height, 0);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib && bits) {
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, width, height, screen, x, y, SRCCOPY);
    GdiFlush();
    std::memcpy(out.data(), bits, out.size() * 4);
    SelectObject(mem, old);
    DeleteObject(dib);
  }
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return out;
}
