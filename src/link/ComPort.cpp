#include <string>

#include "link/ComPort.h"
#include "link/Transport.h"
#include "platform/Deadline.h"
#include "text/Numbers.h"

namespace zept {

std::string DeviceNameForPort(const std::string& name) {
  return ComNumber(name) >= 10 ? "\\\\.\\" + name : name;
}

namespace {

#ifndef ZEPT_VERSION
#define ZEPT_VERSION "unknown"
#endif

void LogOpenFailure(TComPort& port, const std::string& name, std::uint32_t error) {
  if (!port.FDebugLog) return;
  const std::uint32_t pause = port.FRetryPause;
  const std::uint32_t now = port.platform().clock->Tick();
  if (name == port.FLoggedName && error == port.FLoggedError &&
      !TDeadline(port.FLoggedTick, kOpenFailureLogInterval).Expired(now)) {
    ++port.FUnlogged;
    return;
  }
  std::string text = "open " + name + " failed: error " + std::to_string(error);
  const std::string message = port.platform().serial->ErrorText(error);
  if (!message.empty()) text += ": " + message;
  if (port.FSettingsError != 0 && port.PortMissing()) text += " (the port is not there)";
  if (port.FUnlogged > 0 && name == port.FLoggedName && error == port.FLoggedError)
    text += " (" + std::to_string(port.FUnlogged) + " more since the last record)";
  if (pause > TOpenPace::kQuickMs)
    text += " (next attempt in " + std::to_string(pause / 1000) + " s)";
  WriteLogInfo(port, text);
  port.FStartLogged.clear();
  port.FLoggedName = name;
  port.FLoggedError = error;
  port.FLoggedTick = now;
  port.FUnlogged = 0;
}

// Once per run of opens of one device: a phone that does not answer is
// opened again and again.
void LogStart(TComPort& port, const std::string& name, const std::string& device) {
  // Demo mode logs the phone's lines only, as it always has.
  if (!port.FDebugLog || port.FDemo || port.FStartLogged == device) return;
  port.FStartLogged = device;
  WriteLogInfo(port, std::string("start ZEPT ") + ZEPT_VERSION + ", port " + name +
                         " opened as " + device +
                         ", 115200 baud, 8 data bits, no parity, 1 stop bit");
  port.FLoggedName.clear();
  port.FUnlogged = 0;
}

}  // namespace

bool TComPort::PortMissing() const {
  return OpenCause() == ErrorCause::NotFound ||
         (FSettingsError != 0 && FPlatform.serial->CauseOf(FSettingsError) == ErrorCause::Gone);
}

bool TComPort::Open(bool demo, bool log, const std::string& name) {
  FLastError = 0;
  FSettingsError = 0;
  FDemo = demo;
  FDebugLog = log;
  FName = name;
  if (IsOpen()) return false;
  FLineCut = false;
  std::uint32_t error = 0;
  const std::string device = DeviceNameForPort(name);
  Clock& clock = *FPlatform.clock;
  const std::uint32_t start = clock.Tick();
  FHandle = FPlatform.serial->Open(device, &error);
  if (FHandle == kInvalidHandle) {
    FLastError = error;
    FRetryPause = FOpenPace.Failed(OpenCause(), TicksSince(start, clock.Tick()));
    LogOpenFailure(*this, name, error);
    return false;
  }
  if (Setup()) {
    // Bytes the phone sent while nobody read (the rest of a long line before
    // a reconnect) would answer the next commands in place of their own
    // replies. A device that cannot drop them is used all the same. Demo
    // mode only listens: what waits is the phone's.
    if (!FDemo) FPlatform.serial->DiscardInput(FHandle);
    FOpenPace.Opened(FHeardTick);
    FRetryPause = 0;
    LogStart(*this, name, device);
    return true;
  }
  // Line settings or time-outs refused: a failed open all the same.
  FSettingsError = FPlatform.serial->LastError();
  // A vanished port is retried as quickly as a missing one.
  FRetryPause = FOpenPace.Failed(
      PortMissing() ? ErrorCause::NotFound : FPlatform.serial->CauseOf(FSettingsError),
      TicksSince(start, clock.Tick()));
  LogOpenFailure(*this, name, FSettingsError);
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
