// The serial port the phone is on: its open, line settings and the state a
// connection keeps on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/OpenPace.h"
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
  // The port is not there: the open found no such device, or it opened but
  // its settings failed as a vanished Bluetooth port's do ("incorrect
  // function", "device not ready": the cause Gone).
  bool PortMissing() const;
  // What FLastError means; OpenError also gives the system's message.
  ErrorCause OpenCause() const { return FPlatform.serial->CauseOf(FLastError); }
  SystemError OpenError() const { return FPlatform.serial->ErrorOf(FLastError); }

  std::uint32_t FLastError = 0;
  // The system's code when the open succeeded but the settings were refused
  // (FLastError stays 0 then); 0 otherwise.
  std::uint32_t FSettingsError = 0;
  PortHandle FHandle = kInvalidHandle;
  std::string FName;
  bool FDemo = false;
  bool FDebugLog = false;
  // Set while the line ReadLine last gave was cut at kMaxLineLength: its
  // rest, up to the next LF, is being dropped.
  bool FLineCut = false;
  // Bytes of a command whose write was cut before its line end: the phone
  // may hold them still, so the next command erases them first. Kept across
  // a reopen, which need not clear a cable phone's buffer.
  std::size_t FCutBytes = 0;
  // The failed open last written to the log, so a port that stays missing
  // is written once a minute, not ten times a second.
  std::string FLoggedName;
  std::uint32_t FLoggedError = 0;
  std::uint32_t FLoggedTick = 0;
  std::uint32_t FUnlogged = 0;
  std::string FStartLogged;  // device of the last start record
  // Whether the phone answered OK to at+cscs="UCS2" in this connection's
  // InitPhone: only then are its texts read as UCS2 hex.
  bool FUcs2 = false;
  // The pause the owner makes before the next attempt after a failed open
  // (named in the log record), and the pace that gives it.
  std::uint32_t FRetryPause = 0;
  TOpenPace FOpenPace;
  // Tick of the last byte ReadLine took from the phone.
  std::uint32_t FHeardTick = 0;
  // While set, every line ReadLine gives that is a ring report
  // (IsRingReport) is also kept here, whoever reads it: the contacts phase
  // reads lines of its own and must notice a call.
  std::vector<std::string>* FRingLines = nullptr;

  const Platform& platform() const { return FPlatform; }

 private:
  Platform FPlatform;
};

// The name handed to the system: "COM10" and above only open in the device
// namespace ("\\.\COM10"); every other name goes unchanged.
std::string DeviceNameForPort(const std::string& name);

// A failed open repeated within this time is counted, not written.
constexpr std::uint32_t kOpenFailureLogInterval = 60000;


}  // namespace zept
