// The screen's DPI: the manifest declares the program DPI aware, so it
// scales itself.
#pragma once

#include <windows.h>

namespace zept::win32 {

// WM_DPICHANGED, which headers for Windows 7 do not define.
constexpr UINT kDpiChangedMessage = 0x02E0;

// The system DPI (Windows 7 has no per-window DPI); 96 when unknown.
int SystemDpi();
// `pixels` at 96 DPI, at `dpi`.
int Scaled(int pixels, int dpi);
// A client area as wide as its texts, but no wider than a small window
// ought to be, nor than the screen's work area: longer lines wrap.
int MaxClientWidth(int dpi);

}  // namespace zept::win32
