// A termios serial device for the tools and for native tests over a real
// pseudo-terminal. Error codes are given as the Windows codes the link
// expects (2 = no such port, 5 = in use or not permitted).
#pragma once

#include <map>
#include <mutex>

#include "platform/Platform.h"

namespace zept::posix {

class PosixSerialDevice : public SerialDevice {
 public:
  PortHandle Open(const std::string& name, std::uint32_t* error) override;
  bool GetState(PortHandle h, LineSettings& s) override;
  bool SetState(PortHandle h, const LineSettings& s) override;
  bool SetTimeouts(PortHandle h, const PortTimeouts& t) override;
  bool ReadByte(PortHandle h, unsigned char* byte, std::uint32_t* got) override;
  bool Write(PortHandle h, const void* data, std::uint32_t len,
             std::uint32_t* written) override;
  bool Close(PortHandle h) override;

 private:
  // Time-outs per open handle; a port whose time-outs were never set blocks
  // on reads, as a Windows port does with all time-outs zero. Only the read
  // time-outs are kept: a pty takes writes at once, so writes never wait.
  std::mutex mutex_;
  std::map<int, PortTimeouts> timeouts_;
};

// Windows error code for an errno from open().
std::uint32_t WindowsErrorFor(int err);

}  // namespace zept::posix
