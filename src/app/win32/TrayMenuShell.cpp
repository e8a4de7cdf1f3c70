#include "app/win32/TrayMenuShell.h"

#include <string>

#include "app/TrayMenu.h"

namespace zept::win32 {

int TrackTrayMenu(HWND owner, const TextTable& texts) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return 0;
  for (const TrayMenuItem& item : TrayMenuItems()) {
    if (item.command == kTraySeparator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      const std::u16string text = texts(item.text);
      AppendMenuW(menu, MF_STRING, item.command, reinterpret_cast<const wchar_t*>(text.c_str()));
    }
  }
  SetMenuDefaultItem(menu, kTrayShowStatus, FALSE);
  POINT at;
  GetCursorPos(&at);
  // Without the foreground the menu would stay open after a click elsewhere.
  SetForegroundWindow(owner);
  const int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                     at.x, at.y, 0, owner, nullptr);
  PostMessageA(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return command;
}

}  // namespace zept::win32
