#include "app/win32/Dpi.h"

#include <algorithm>

#include "app/win32/WindowBase.h"

namespace zept::win32 {

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int Scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }

int MaxClientWidth(int dpi) {
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  const int screen = (work.right - work.left) - (frame.right - frame.left);
  return std::min(Scaled(480, dpi), screen > 0 ? screen : Scaled(480, dpi));
}

}  // namespace zept::win32
