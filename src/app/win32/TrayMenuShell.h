// The tray icon's menu (app/TrayMenu.h) as a Windows popup menu.
#pragma once

#include <windows.h>

#include "app/Texts.h"

namespace zept::win32 {

// Shows the menu at the cursor for `owner` and gives the command chosen,
// 0 when none was.
int TrackTrayMenu(HWND owner, const TextTable& texts);

}  // namespace zept::win32
