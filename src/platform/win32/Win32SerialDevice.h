// The Win32 serial device and the wake signal its reads wait on beside the
// port.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/Platform.h"

struct _DCB;

namespace zept::win32 {

// Whether a handle of this GetFileType may be a serial device: a character
// device, or FILE_TYPE_UNKNOWN, which some USB-serial and Bluetooth drivers
// report. Disk files and pipes are not.
bool IsSerialFileType(unsigned long type);

// The port's own modes, set beside the four line settings so that a port
// left in another program's state still works: DTR and RTS on, no CTS/DSR
// or XON/XOFF flow control, no abort on errors, and XON and XOFF characters
// apart (a record with both equal is refused). The rest stays as reported.
void PrepareLineDcb(_DCB& dcb);

// The wake signal as a manual-reset event, which a serial read waits on
// beside its own.
class Win32WakeSignal : public WakeSignal {
 public:
  Win32WakeSignal();
  ~Win32WakeSignal() override;
  Win32WakeSignal(const Win32WakeSignal&) = delete;
  Win32WakeSignal& operator=(const Win32WakeSignal&) = delete;
  void Set() override;
  bool Take() override;
  bool IsSet() override;
  bool Pause(std::uint32_t ms) override;
  std::intptr_t Native() override { return reinterpret_cast<std::intptr_t>(event_); }

 private:
  void* event_;
};

// Serial port on CreateFileA & co. Handles that cannot be serial devices
// (a plain file or a pipe named as the port) are refused at open with
// ERROR_BAD_DEVICE: the link must never read or write an ordinary file.
// The port is opened for overlapped I/O, so that a read can also wait for
// the wake signal; every read and write still completes before it returns,
// under the port's own time-outs. CancelIo ends a read the wake cut short
// (CancelIoEx is Vista and later; the x86 build runs on XP). Bytes already
// in the driver's queue are taken in one ReadFile and handed out one by
// one: an overlapped read per byte costs Wine several server round trips.
class Win32SerialDevice : public SerialDevice {
 public:
  ~Win32SerialDevice() override;
  PortHandle Open(const std::string& name, std::uint32_t* error) override;
  bool GetState(PortHandle h, LineSettings& s) override;
  bool SetState(PortHandle h, const LineSettings& s) override;
  bool SetTimeouts(PortHandle h, const PortTimeouts& t) override;
  bool ReadByte(PortHandle h, unsigned char* byte, std::uint32_t* got) override;
  bool ReadByteOrWake(PortHandle h, unsigned char* byte, std::uint32_t* got, WakeSignal& wake,
                      bool* woken) override;
  bool Write(PortHandle h, const void* data, std::uint32_t len,
             std::uint32_t* written) override;
  // PurgeComm, and the bytes taken from the driver but not handed out.
  bool DiscardInput(PortHandle h) override;
  bool Close(PortHandle h) override;
  std::uint32_t LastError() override;
  ErrorCause CauseOf(std::uint32_t code) override;
  std::string ErrorText(std::uint32_t code) override;
  // SetupAPI's Ports class (platform/win32/SerialPorts.cpp).
  PortDescription Describe(const std::string& name) override;

 private:
  // The events of one open port's reads and writes.
  struct Events {
    void* read = nullptr;
    void* write = nullptr;
    std::string queued;  // taken from the driver, not handed out yet
    std::size_t next = 0;
  };
  bool Read(PortHandle h, unsigned char* byte, std::uint32_t* got, void* wake, bool* woken);
  Events* EventsOf(PortHandle h);
  std::mutex mutex_;
  std::map<PortHandle, Events> events_;
};

}  // namespace zept::win32
