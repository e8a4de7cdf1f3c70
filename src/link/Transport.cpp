#include "link/Hardware.h"
#include "log/Log.h"

namespace zept {

void WriteLog(TComPort& port, const std::string& prefix, const std::string& text) {
  if (!port.FDebugLog) return;
  const Platform& p = port.platform();
  Tlog log(*p.clock);
  log.SetFileName(ExtractFileDir(p.files->ExePath()) + kPathDelim + "hardware.log");
  log.Write(prefix + text);
}

bool SendLine(TComPort& port, const std::string& command) {
  if (port.FDemo) return true;
  WriteLog(port, "AT-out ", command);
  SerialDevice& dev = *port.platform().serial;
  std::uint32_t written = 0;
  if (!dev.Write(port.FHandle, command.data(), static_cast<std::uint32_t>(command.size()),
                 &written))
    return false;
  written = 0;
  if (!dev.Write(port.FHandle, "\r\n", 2, &written)) return false;
  return written == 2;
}

int ReadLine(TComPort& port, std::string& line) {
  line.clear();  // keeps its capacity: no allocation per byte on the hot path
  SerialDevice& dev = *port.platform().serial;
  for (;;) {
    unsigned char byte = 0;
    std::uint32_t got = 0;
    if (!dev.ReadByte(port.FHandle, &byte, &got)) return kReadError;
    if (got == 0) return kReadSilence;
    line.push_back(static_cast<char>(byte));
    if (byte == '\n') break;
  }
  WriteLog(port, std::string(), line);
  return kReadLine;
}

bool Transact(TComPort& port, const std::string& command, std::string& reply,
              bool* errorLine) {
  if (errorLine) *errorLine = false;
  std::string line;
  if (!SendLine(port, command)) return false;
  Clock& clock = *port.platform().clock;
  std::uint32_t start = clock.Tick();
  for (;;) {
    if (!line.empty() && line != "\r\n") reply = line;
    clock.Sleep(100);
    const int result = ReadLine(port, line);
    if (result == kReadError) return false;
    if (line.compare(0, 2, "OK") == 0) return true;
    if (line.find("ERROR") != std::string::npos) {
      if (errorLine) *errorLine = true;
      return false;
    }
    if (line.find("NO CARRIER") != std::string::npos) return true;
    if (result == kReadLine) start = clock.Tick();
    if (static_cast<std::uint32_t>(clock.Tick() - start) >= 3000) return false;
  }
}

bool InitPhone(TComPort& port) {
  std::string reply;
  if (!Transact(port, "ATZ", reply)) return false;
  Transact(port, "ATE0;+CRC=1;+CLIP=1", reply);
  Transact(port, "at+cscs=\"UCS2\"", reply);
  return true;
}

}  // namespace zept
