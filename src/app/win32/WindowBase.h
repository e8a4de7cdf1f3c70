// What both of ZEPT's windows share: their class, the window procedure that
// finds the object behind a window, creation and destruction.
#pragma once

#include <windows.h>

#include <string>

namespace zept::win32 {

// A small window with a caption, a system menu and a minimise box.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// A dialog: caption, system menu and close box, nothing to minimise.
constexpr DWORD kDialogStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

// The keys of a dialog (Tab, Enter, Esc) for the window that is one: the
// message loop hands each message here first. True when it was taken.
bool TakeDialogMessage(MSG* msg);

class WindowBase {
 public:
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  HWND Handle() const { return hwnd_; }

 protected:
  explicit WindowBase(HINSTANCE instance) : instance_(instance) {}
  // A derived window destroys its window itself (DestroyHandle), while its
  // handlers can still run.
  virtual ~WindowBase();

  // Registers `className` (once a process) and creates the window, sized
  // for a client area of `clientWidth` x `clientHeight`; its messages go to
  // OnMessage from WM_NCCREATE on. False when either fails.
  bool CreateOf(const char* className, HICON icon, const char* caption, int x, int y,
                int clientWidth, int clientHeight, DWORD style = kWindowStyle);
  // The same as a Unicode window, for a caption in any language.
  bool CreateUnicodeOf(const char* className, HICON icon, const std::u16string& caption, int x,
                       int y, int clientWidth, int clientHeight, DWORD style);
  // DefWindowProc of the window's kind (ANSI or Unicode).
  LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam);
  // This window gets the keys of a dialog while it exists.
  void ActAsDialog();
  void DestroyHandle();

  virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // The window is gone (WM_NCDESTROY): handles of its children are too.
  virtual void OnDestroyed() {}

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

}  // namespace zept::win32
