// tray_click.exe: what a left click on ZEPT's tray icon sends to its window
// (the icon's callback message with WM_LBUTTONUP), so the demo can show the
// hidden window without a desktop shell to click in.
#include <windows.h>

#include <cstdio>

int main() {
  // ZEPT registers its tray icon with this callback message.
  const UINT kTrayMessage = WM_APP + 1;
  HWND zept = FindWindowA("TZEPT_Form", "ZEPT");
  if (!zept) {
    std::puts("absent");
    return 1;
  }
  SendMessageA(zept, kTrayMessage, 0, WM_LBUTTONDOWN);
  SendMessageA(zept, kTrayMessage, 0, WM_LBUTTONUP);
  std::puts(IsWindowVisible(zept) ? "visible" : "hidden");
  return 0;
}
