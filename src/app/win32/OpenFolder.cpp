#include "app/win32/OpenFolder.h"

#include <shellapi.h>

#include <cwchar>

namespace zept::win32 {

bool OpenProgramFolder(HWND owner) {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  if (wchar_t* slash = wcsrchr(path, L'\\')) *slash = L'\0';
  ShellExecuteW(owner, L"open", path, nullptr, nullptr, SW_SHOWNORMAL);
  return true;
}

}  // namespace zept::win32
