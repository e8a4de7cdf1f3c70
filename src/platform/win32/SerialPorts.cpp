#include "platform/win32/SerialPorts.h"

#include <windows.h>

namespace zept::win32 {

std::vector<std::string> ListedSerialPorts() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return names;
  for (DWORD i = 0;; ++i) {
    char value[256];
    DWORD valueLen = sizeof value;
    BYTE data[256];
    DWORD dataLen = sizeof data - 1;
    DWORD type = 0;
    const LONG r = RegEnumValueA(key, i, value, &valueLen, nullptr, &type, data, &dataLen);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;  // no driver names its port that way
    data[dataLen] = 0;
    std::string name(reinterpret_cast<const char*>(data));
    if (!name.empty()) names.push_back(name);
  }
  RegCloseKey(key);
  return names;
}

std::string ErrorMessage(std::uint32_t code) {
  char* buf = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) text.assign(buf, n);
  if (buf) LocalFree(buf);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';  // one row per port
  return text.empty() ? "error " + std::to_string(code) : text;
}

std::string ErrorCodeText(std::uint32_t code) {
  const std::string message = ErrorMessage(code);
  const std::string bare = "error " + std::to_string(code);
  return message == bare ? bare : bare + ": " + message;
}

}  // namespace zept::win32
