#include "app/win32/ErrorBox.h"

namespace zept::win32 {

namespace {
bool gShown = false;  // the window thread alone shows boxes
}  // namespace

void ShowErrorBox(HWND owner, const std::string& text) {
  if (gShown) return;
  gShown = true;
  MessageBoxA(owner, text.c_str(), "ZEPT", MB_OK | MB_ICONERROR);
  gShown = false;
}

}  // namespace zept::win32
