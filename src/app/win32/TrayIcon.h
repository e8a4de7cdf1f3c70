// The one notification-area icon of the main window: added, changed and
// removed through Shell_NotifyIconW, the tooltip given as UTF-16.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace zept::win32 {

class TrayIcon {
 public:
  TrayIcon(UINT id, UINT callbackMessage) : id_(id), callbackMessage_(callbackMessage) {}

  // False when the shell refused it (no taskbar yet, or it is restarting).
  bool Add(HWND hwnd, HICON icon, const std::u16string& tip);
  bool SetIcon(HICON icon);
  bool SetTip(const std::u16string& tip);
  void Remove();
  // After the shell restarted: it lost its icons, so this one is not there.
  void Forget() { hwnd_ = nullptr; }
  bool added() const { return hwnd_ != nullptr; }

 private:
  NOTIFYICONDATAW Data(UINT flags) const;

  UINT id_;
  UINT callbackMessage_;
  HWND hwnd_ = nullptr;
};

}  // namespace zept::win32
