#include "app/win32/WindowBase.h"

namespace zept::win32 {

WindowBase::~WindowBase() {
  // Not through OnMessage any more: the derived part is gone.
  if (!hwnd_) return;
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
  DestroyWindow(hwnd_);
}

bool WindowBase::CreateOf(const char* className, HICON icon, const char* caption, int x, int y,
                          int clientWidth, int clientHeight) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &WindowBase::WndProc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hIcon = icon;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className;
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  RECT r{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&r, kWindowStyle, FALSE, 0);
  hwnd_ = CreateWindowExA(0, className, caption, kWindowStyle, x, y, r.right - r.left,
                          r.bottom - r.top, nullptr, nullptr, instance_, this);
  return hwnd_ != nullptr;
}

void WindowBase::DestroyHandle() {
  if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT CALLBACK WindowBase::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowBase* self;
  if (msg == WM_NCCREATE) {
    self = static_cast<WindowBase*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<WindowBase*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->OnDestroyed();
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  return self->OnMessage(msg, wParam, lParam);
}

}  // namespace zept::win32
