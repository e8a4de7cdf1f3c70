// Helper for the screenshots (docs/img):
//   app_show_window click          clicks ZEPT's tray icon (shows or hides it)
//   app_show_window close          closes ZEPT's window, as its close button
//   app_show_window answer         sends ZEPT the host's ANSWER
//   app_show_window icons FILE.bmp the five tray icons, drawn by the system,
//                                  side by side in a bitmap file
//   app_show_window menu           opens the tray menu with the pointer at the
//                                  screen's bottom right, where the tray is
//   app_show_window escape         closes an open menu as Esc does
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/TrayImages.h"
#include "app/win32/MainWindow.h"

namespace {

BOOL CALLBACK FindMenu(HWND h, LPARAM found) {
  char cls[16] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (std::string(cls) != "#32768" || !IsWindowVisible(h)) return TRUE;
  *reinterpret_cast<HWND*>(found) = h;
  return FALSE;
}

HWND WaitMenu() {
  HWND menu = nullptr;
  for (int i = 0; i < 100 && !menu; ++i, Sleep(100))
    EnumWindows(FindMenu, reinterpret_cast<LPARAM>(&menu));
  return menu;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zept;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "escape") {
    HWND menu = WaitMenu();
    if (!menu) return 1;
    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageA(menu, WM_KEYUP, VK_ESCAPE, 0xC0000001);
    return 0;
  }
  if (mode == "click" || mode == "close" || mode == "answer" || mode == "menu") {
    HWND h = nullptr;
    for (int i = 0; i < 200 && !h; ++i, Sleep(100)) h = FindWindowA("TZEPT_Form", "ZEPT");
    if (!h) {
      std::fprintf(stderr, "no ZEPT window\n");
      return 1;
    }
    if (mode == "close") return PostMessageA(h, WM_CLOSE, 0, 0) ? 0 : 1;
    if (mode == "menu") {
      // The menu opens at the pointer, as after a right click on the icon.
      SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 8, GetSystemMetrics(SM_CYSCREEN) - 8);
      PostMessageA(h, win32::kTrayMessage, 1, WM_RBUTTONUP);
      return WaitMenu() ? 0 : 1;
    }
    DWORD_PTR r = 0;
    if (mode == "answer") {
      COPYDATASTRUCT cds{0, 6, const_cast<char*>("ANSWER")};
      SendMessageTimeoutA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG,
                          10000, &r);
      return r == 1 ? 0 : 1;
    }
    SendMessageTimeoutA(h, win32::kTrayMessage, 1, WM_LBUTTONUP, SMTO_ABORTIFHUNG, 10000, &r);
    return 0;
  }
  if (mode != "icons" || argc < 3) {
    std::fprintf(stderr,
                 "usage: app_show_window click | close | answer | menu | escape | icons FILE.bmp\n");
    return 2;
  }

  constexpr int kGap = 8;
  const int w = kTrayImageCount * (kTrayImageSize + kGap) + kGap, hgt = kTrayImageSize + 2 * kGap;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, hgt);
  ReleaseDC(nullptr, screen);
  SelectObject(dc, bmp);
  RECT all{0, 0, w, hgt};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  for (int i = 0; i < kTrayImageCount; ++i) {
    HICON icon = win32::CreateTrayIcon(DrawTrayImage(i));
    DrawIconEx(dc, kGap + i * (kTrayImageSize + kGap), kGap, icon, kTrayImageSize, kTrayImageSize,
               0, nullptr, DI_NORMAL);
    DestroyIcon(icon);
  }
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof bi;
  bi.biWidth = w;
  bi.biHeight = hgt;
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  const int stride = (w * 3 + 3) & ~3;
  std::string pixels(static_cast<std::size_t>(stride) * hgt, '\0');
  GetDIBits(dc, bmp, 0, hgt, &pixels[0], reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi;
  fh.bfSize = fh.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* f = std::fopen(argv[2], "wb");
  if (!f) return 1;
  std::fwrite(&fh, sizeof fh, 1, f);
  std::fwrite(&bi, sizeof bi, 1, f);
  std::fwrite(pixels.data(), 1, pixels.size(), f);
  std::fclose(f);
  return 0;
}
