#include "platform/win32/SerialPorts.h"

#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <mutex>

#include "platform/Ascii.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32SerialDevice.h"

namespace zept::win32 {

namespace {

// GUID_DEVCLASS_PORTS, "Ports (COM & LPT)".
const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// The description of a port is asked for on every refresh of the status
// window; the system is asked again after this long.
constexpr DWORD kDescriptionsKeepMs = 5000;

std::string RegistryText(HKEY key, const char* value) {
  char data[256] = {};
  DWORD size = sizeof data - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return std::string();
  data[std::min<DWORD>(size, sizeof data - 1)] = 0;
  return data;
}

}  // namespace

std::vector<std::pair<std::string, PortDescription>> DescribedSerialPorts() {
  std::vector<std::pair<std::string, PortDescription>> ports;
  HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return ports;
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(set, i, &device)) break;  // ERROR_NO_MORE_ITEMS
    std::string name;
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key != INVALID_HANDLE_VALUE) {
      name = RegistryText(key, "PortName");
      RegCloseKey(key);
    }
    if (name.empty()) continue;
    PortDescription d;
    char text[512] = {};
    DWORD type = 0;
    if (SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME, &type,
                                          reinterpret_cast<BYTE*>(text), sizeof text - 1,
                                          nullptr) &&
        type == REG_SZ)
      d.friendlyName = text;
    char id[512] = {};
    if (SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id - 1, nullptr)) d.instanceId = id;
    ports.emplace_back(name, d);
  }
  SetupDiDestroyDeviceInfoList(set);
  return ports;
}

PortDescription DescribeSerialPort(const std::string& name) {
  static std::mutex m;
  static bool read = false;
  static DWORD readAt = 0;
  static std::vector<std::pair<std::string, PortDescription>> ports;
  std::lock_guard<std::mutex> lock(m);
  const DWORD now = GetTickCount();
  if (!read || now - readAt >= kDescriptionsKeepMs) {
    ports = DescribedSerialPorts();
    read = true;
    readAt = now;
  }
  for (const auto& [port, d] : ports)
    if (SameAscii(port, name)) return d;
  return PortDescription();
}

PortDescription Win32SerialDevice::Describe(const std::string& name) {
  return DescribeSerialPort(name);
}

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
  std::string text = SystemMessageA(code);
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
