#include "app/win32/IconBitmaps.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace zept::win32 {

namespace {

HICON IconOf(const std::uint32_t* pixels, int size) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = size;
  bi.bmiHeader.biHeight = -size;  // top-down rows, as drawn
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  std::memcpy(bits, pixels, static_cast<std::size_t>(size) * size * sizeof(pixels[0]));  // BGRA
  // Rows of the mask are padded to 16 bits.
  const std::vector<unsigned char> zeros(static_cast<std::size_t>((size + 15) / 16 * 2) * size, 0);
  HBITMAP mask = CreateBitmap(size, size, 1, 1, zeros.data());  // opaque
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmMask = mask;
  ii.hbmColor = color;
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

}  // namespace

HICON CreateTrayIcon(const TrayImage& image) { return IconOf(image.data(), kTrayImageSize); }

HICON CreateTrayIcon(int index, int size) {
  const std::vector<std::uint32_t> pixels = DrawTrayImage(index, size);
  return IconOf(pixels.data(), size);
}

}  // namespace zept::win32
