// A termios serial device for the tools and for native tests over a real
// pseudo-terminal. Its error codes are errno values; ErrorOf names their
// causes.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "platform/Platform.h"

namespace zept::posix {

// The wake signal as a pipe: set, it holds one byte, so poll() on its read
// end wakes beside the pty.
class PosixWakeSignal : public WakeSignal {
 public:
  PosixWakeSignal();
  ~PosixWakeSignal() override;
  PosixWakeSignal(const PosixWakeSignal&) = delete;
  PosixWakeSignal& operator=(const PosixWakeSignal&) = delete;
  void Set() override;
  bool Take() override;
  bool IsSet() override { return set_.load(); }
  bool Pause(std::uint32_t ms) override;
  std::intptr_t Native() override { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  std::atomic<bool> set_{false};
};

class PosixSerialDevice : public SerialDevice {
 public:
  PortHandle Open(const std::string& name, std::uint32_t* error) override;
  bool GetState(PortHandle h, LineSettings& s) override;
  bool SetState(PortHandle h, const LineSettings& s) override;
  bool SetTimeouts(PortHandle h, const PortTimeouts& t) override;
  bool ReadByte(PortHandle h, unsigned char* byte, std::uint32_t* got) override;
  bool ReadByteOrWake(PortHandle h, unsigned char* byte, std::uint32_t* got, WakeSignal& wake,
                      bool* woken) override;
  bool Write(PortHandle h, const void* data, std::uint32_t len,
             std::uint32_t* written) override;
  // tcflush(TCIFLUSH).
  bool DiscardInput(PortHandle h) override;
  bool Close(PortHandle h) override;
  ErrorCause CauseOf(std::uint32_t code) override;
  std::string ErrorText(std::uint32_t code) override;

 private:
  // The read's wait, from the handle's time-outs (-1: none).
  int ReadWait(PortHandle h);
  bool ReadOne(PortHandle h, unsigned char* byte, std::uint32_t* got);
  // Time-outs per open handle; a port whose time-outs were never set blocks
  // on reads, as a Windows port does with all time-outs zero. Only the read
  // time-outs are kept: a pty takes writes at once, so writes never wait.
  std::mutex mutex_;
  std::map<int, PortTimeouts> timeouts_;
};

// The cause of an errno from open() or flock().
ErrorCause CauseOfErrno(int err);

}  // namespace zept::posix
