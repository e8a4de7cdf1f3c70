#include "app/win32/WindowBase.h"

namespace zept::win32 {

namespace {
HWND gDialog = nullptr;  // the window thread alone uses it
}  // namespace

bool TakeDialogMessage(MSG* msg) {
  if (!gDialog || !IsWindow(gDialog)) return false;
  if (msg->hwnd != gDialog && !IsChild(gDialog, msg->hwnd)) return false;
  return IsDialogMessageW(gDialog, msg) != FALSE;
}

void WindowBase::ActAsDialog() { gDialog = hwnd_; }

WindowBase::~WindowBase() {
  // Not through OnMessage any more: the derived part is gone.
  if (!hwnd_) return;
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
  DestroyWindow(hwnd_);
}

bool WindowBase::CreateOf(const char* className, HICON icon, const char* caption, int x, int y,
                          int clientWidth, int clientHeight, DWORD style) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &WindowBase::WndProc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hIcon = icon;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className;
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  RECT r{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  hwnd_ = CreateWindowExA(0, className, caption, style, x, y, r.right - r.left,
                          r.bottom - r.top, nullptr, nullptr, instance_, this);
  return hwnd_ != nullptr;
}

bool WindowBase::CreateUnicodeOf(const char* className, HICON icon, const std::u16string& caption,
                                 int x, int y, int clientWidth, int clientHeight, DWORD style) {
  const std::wstring name(className, className + std::char_traits<char>::length(className));
  WNDCLASSW wc{};
  wc.lpfnWndProc = &WindowBase::WndProc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hIcon = icon;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name.c_str();
  if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  RECT r{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  hwnd_ = CreateWindowExW(0, name.c_str(), reinterpret_cast<const wchar_t*>(caption.c_str()),
                          style, x, y, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                          instance_, this);
  return hwnd_ != nullptr;
}

LRESULT WindowBase::Default(UINT msg, WPARAM wParam, LPARAM lParam) {
  return IsWindowUnicode(hwnd_) ? DefWindowProcW(hwnd_, msg, wParam, lParam)
                                : DefWindowProcA(hwnd_, msg, wParam, lParam);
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
  if (!self)
    return IsWindowUnicode(hwnd) ? DefWindowProcW(hwnd, msg, wParam, lParam)
                                 : DefWindowProcA(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    if (gDialog == hwnd) gDialog = nullptr;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->OnDestroyed();
    return IsWindowUnicode(hwnd) ? DefWindowProcW(hwnd, msg, wParam, lParam)
                                 : DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  return self->OnMessage(msg, wParam, lParam);
}

}  // namespace zept::win32
