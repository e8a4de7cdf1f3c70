#include <cctype>

#include "link/Hardware.h"

namespace zept {

std::string DeviceNameForPort(const std::string& name) {
  if (name.size() < 4) return name;
  if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(name[2])) != 'M')
    return name;
  unsigned long value = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isdigit(c)) return name;
    if (value < 10) value = value * 10 + (c - '0');  // enough to tell 10 and above
  }
  return value >= 10 ? "\\\\.\\" + name : name;
}

bool TComPort::Open(bool demo, bool log, const std::string& name) {
  FLastError = 0;
  FDemo = demo;
  FDebugLog = log;
  FName = name;
  if (IsOpen()) return false;
  FLineCut = false;
  std::uint32_t error = 0;
  FHandle = FPlatform.serial->Open(DeviceNameForPort(name), &error);
  if (FHandle == kInvalidHandle) {
    FLastError = error;
    return false;
  }
  if (Setup()) return true;
  Close();
  return false;
}

bool TComPort::Setup() {
  if (FDemo) return true;
  LineSettings s;
  if (!FPlatform.serial->GetState(FHandle, s)) return false;
  s.BaudRate = 115200;
  s.ByteSize = 8;
  s.Parity = 0;
  s.StopBits = 0;
  if (!FPlatform.serial->SetState(FHandle, s)) return false;
  PortTimeouts t;
  t.ReadIntervalTimeout = 100;
  t.ReadTotalTimeoutMultiplier = 100;
  t.ReadTotalTimeoutConstant = 500;
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = 100;
  return FPlatform.serial->SetTimeouts(FHandle, t);
}

bool TComPort::Close() {
  if (!IsOpen()) return false;
  if (FHandle == 0) return false;
  FPlatform.serial->Close(FHandle);
  FHandle = kInvalidHandle;
  return true;
}

}  // namespace zept
