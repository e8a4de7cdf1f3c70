// The phone link: serial port, diagnostic-log hook and AT command transport.
#pragma once

#include <cstdint>
#include <string>

#include "phone/PhoneTypes.h"
#include "platform/Platform.h"

namespace zept {

class TComPort {
 public:
  explicit TComPort(const Platform& platform) : FPlatform(platform) {}
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  bool Open(bool demo, bool log, const std::string& name);
  bool Close();
  bool IsOpen() const { return FHandle != kInvalidHandle; }
  bool Setup();

  std::uint32_t FLastError = 0;
  PortHandle FHandle = kInvalidHandle;
  std::string FName;
  bool FDemo = false;
  bool FDebugLog = false;

  const Platform& platform() const { return FPlatform; }

 private:
  Platform FPlatform;
};

// The name handed to the system: "COM10" and above only open in the device
// namespace ("\\.\COM10"); every other name goes unchanged.
std::string DeviceNameForPort(const std::string& name);

// Logs prefix + text when the port's FDebugLog is set.
void WriteLog(TComPort& port, const std::string& prefix, const std::string& text);

bool SendLine(TComPort& port, const std::string& command);
int ReadLine(TComPort& port, std::string& line);
// `errorLine`, when given, is set to whether a false came from a line
// containing "ERROR" (false for every other outcome).
bool Transact(TComPort& port, const std::string& command, std::string& reply,
              bool* errorLine = nullptr);
bool InitPhone(TComPort& port);

}  // namespace zept
