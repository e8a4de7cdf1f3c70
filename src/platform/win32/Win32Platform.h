// Win32 implementations of the platform seams. Thin translations of the
// system calls; the decisions stay in the portable core.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Platform.h"

struct _SYSTEMTIME;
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

class Win32Clock : public Clock {
 public:
  std::uint32_t Tick() override;
  void Sleep(std::uint32_t ms) override;
  std::string NowText() override;
};

// The default date-and-time text of the user's regional settings for one
// local time: short date, then a space and the long time unless the time is
// exactly 00:00:00.
std::string DateTimeText(const _SYSTEMTIME& t);

class Win32FileSystem : public FileSystem {
 public:
  std::string ExePath() override;
  bool FileExists(const std::string& path) override;
  bool WriteNew(const std::string& path, const std::string& data) override;
  bool Append(const std::string& path, const std::string& data) override;
  std::int64_t FileSize(const std::string& path) override;
  // MoveFileExA with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
  bool Replace(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
};

// The system's ANSI code page. Characters it lacks become "?" without the
// system's best-fit guesses (WC_NO_BEST_FIT_CHARS), so a name never turns
// into a different, similar-looking one, and the Windows build matches the
// iconv-based native build character for character.
class Win32AnsiCodec : public AnsiCodec {
 public:
  std::string FromUtf16Unit(std::uint16_t unit) override;
  std::u16string ToUtf16(const std::string& ansi) override;
  std::string FromUtf16(const std::u16string& wide) override;
  std::string Upper(const std::string& ansi) override;
};

class Win32Profile : public Profile {
 public:
  std::string ReadString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& def) override;
  bool WriteString(const std::string& file, const std::string& section,
                   const std::string& key, const std::string& value) override;
};

class Win32ThreadControl : public ThreadControl {
 public:
  void SetCurrentThreadTimeCritical() override;
};

// The Win32 objects behind a Platform. The window thread's MainThread and the
// host connector are supplied by the application and the host bridge: set
// `mainThread` and `host` before calling Get().
struct Win32Platform {
  Win32SerialDevice serial;
  Win32WakeSignal wake;
  Win32Clock clock;
  Win32FileSystem files;
  Win32AnsiCodec ansi;
  Win32Profile profile;
  Win32ThreadControl threads;
  HostConnector* host = nullptr;
  MainThread* mainThread = nullptr;

  Platform Get();
};

std::unique_ptr<Win32Platform> MakePlatform();

}  // namespace zept::win32
