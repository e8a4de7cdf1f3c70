// Seams between the portable core and the operating system. Kept narrow on
// purpose: each one is what the core needs of the platform, nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/SystemError.h"

namespace zept {

// ---- serial device -------------------------------------------------------

// Opaque port handle as the platform hands it out. kInvalidHandle plays the
// part of INVALID_HANDLE_VALUE.
using PortHandle = std::intptr_t;
constexpr PortHandle kInvalidHandle = -1;

// The line settings record. The four members the link changes are exposed;
// everything else the driver reported is carried along in `native`, where
// the device itself sets the port's own modes (lines up, no flow control).
struct LineSettings {
  std::uint32_t BaudRate = 0;
  std::uint8_t ByteSize = 0;
  std::uint8_t Parity = 0;    // 0 = no parity
  std::uint8_t StopBits = 0;  // 0 = one stop bit
  unsigned char native[64] = {};  // platform's full record (a DCB on Windows)
};

struct PortTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
};

// What the system says of a serial port's device: the name its driver gave
// it and its device instance id. Empty where the system does not say.
struct PortDescription {
  std::string friendlyName;
  std::string instanceId;
};

// The system's code for a device that does not exist (ERROR_FILE_NOT_FOUND).
constexpr std::uint32_t kErrorFileNotFound = 2;

// The monitor's wake-up: set from any thread (the window, when it takes a
// host command), it ends the monitor's wait at once, so the command need not
// wait for the wait's full time.
class WakeSignal {
 public:
  virtual ~WakeSignal() = default;
  // Any thread. Stays set until the monitor takes it.
  virtual void Set() = 0;
  // Monitor thread: whether it was set; it is clear afterwards.
  virtual bool Take() = 0;
  virtual bool IsSet() = 0;
  // Waits `ms`, or less when set (then true; it stays set).
  virtual bool Pause(std::uint32_t ms) = 0;
  // What a serial device waits on beside its read: an event handle on
  // Windows, a file descriptor on POSIX; -1 when there is none.
  virtual std::intptr_t Native() { return -1; }
};

// Mirrors the Win32 serial calls one for one. Every call that can fail
// returns false and leaves the system's error code for LastError().
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Exclusive open for reading and writing; kInvalidHandle on failure with
  // the system's code in *error (2 when the device does not exist).
  virtual PortHandle Open(const std::string& name, std::uint32_t* error) = 0;
  virtual bool GetState(PortHandle h, LineSettings& s) = 0;
  virtual bool SetState(PortHandle h, const LineSettings& s) = 0;
  virtual bool SetTimeouts(PortHandle h, const PortTimeouts& t) = 0;
  // Reads at most one byte; *got is 0 after the read time-out.
  virtual bool ReadByte(PortHandle h, unsigned char* byte, std::uint32_t* got) = 0;
  // ReadByte that also ends, with *woken true and no byte, once `wake` is
  // set. A byte already on the line wins over the wake.
  virtual bool ReadByteOrWake(PortHandle h, unsigned char* byte, std::uint32_t* got,
                              WakeSignal& wake, bool* woken) {
    (void)wake;
    *woken = false;
    return ReadByte(h, byte, got);
  }
  virtual bool Write(PortHandle h, const void* data, std::uint32_t len,
                     std::uint32_t* written) = 0;
  // Drops every byte received and not yet read: what the far end sent
  // before this open, or while nobody read (PurgeComm with the receive
  // flags on Windows).
  virtual bool DiscardInput(PortHandle h) = 0;
  virtual bool Close(PortHandle h) = 0;
  // The system's code for the last call of this thread that failed.
  virtual std::uint32_t LastError() { return 0; }
  // What a code this device gave means to the core. Cheap: a port that is
  // not there asks it on every failed open.
  virtual ErrorCause CauseOf(std::uint32_t code) {
    return code == 0 ? ErrorCause::None : ErrorCause::Other;
  }
  // The system's message for a code (FormatMessage on Windows, strerror on
  // POSIX), without its line end; empty when it has none.
  virtual std::string ErrorText(std::uint32_t code) {
    (void)code;
    return std::string();
  }
  // The cause, the code and the message, for what is logged and shown.
  SystemError ErrorOf(std::uint32_t code) { return {CauseOf(code), code, ErrorText(code)}; }
  // The system's description of the port of this name (no device namespace
  // prefix), read without opening it; may be called from any thread.
  virtual PortDescription Describe(const std::string& name) {
    (void)name;
    return PortDescription();
  }
};

// ---- time ----------------------------------------------------------------

class Clock {
 public:
  virtual ~Clock() = default;
  // 32-bit millisecond tick, wraps like GetTickCount.
  virtual std::uint32_t Tick() = 0;
  virtual void Sleep(std::uint32_t ms) = 0;
  // The platform's default date-and-time text for "now": the short date,
  // then a space and the long time unless the time is exactly 00:00:00.
  virtual std::string NowText() = 0;
};

// ---- files ---------------------------------------------------------------

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Full path of the running executable, e.g. "D:\Car\ZEPT.exe".
  virtual std::string ExePath() = 0;
  // True for an existing path that is not a folder.
  virtual bool FileExists(const std::string& path) = 0;
  // Creates the file or empties it, writes `data` and has it on the disk
  // before closing. False when any part of that failed.
  virtual bool WriteNew(const std::string& path, const std::string& data) = 0;
  // Adds `data` at the end of the file, creating it when missing.
  virtual bool Append(const std::string& path, const std::string& data) = 0;
  // Size in bytes; -1 when there is no such file.
  virtual std::int64_t FileSize(const std::string& path) = 0;
  // Gives the file `from` the name `to` in one step, replacing a file of
  // that name, written through to the disk before it returns.
  virtual bool Replace(const std::string& from, const std::string& to) = 0;
  virtual bool Remove(const std::string& path) = 0;
  // The whole file into `data`; false when it cannot be read.
  virtual bool ReadWhole(const std::string& path, std::string& data);
};

// Writes `data` as the whole new content of `path`: first to a temporary
// file beside it, which replaces the old file only once complete. So a full
// disk, a power cut or an exit during the write never leaves a cut file. On
// false the old file is as it was and the temporary one is gone.
bool WriteFileWhole(FileSystem& files, const std::string& path, const std::string& data);

// Paths are built with the platform's separator, so the core's file names
// work the same in native test runs.
#ifdef _WIN32
constexpr char kPathDelim = '\\';
#else
constexpr char kPathDelim = '/';
#endif

// Folder of a path (everything before its last '\' or '/'), no trailing
// separator.
std::string ExtractFileDir(const std::string& path);

// ---- code page -----------------------------------------------------------

class AnsiCodec {
 public:
  virtual ~AnsiCodec() = default;
  // One UTF-16 code unit on its own to the ANSI code page ("?" when absent).
  virtual std::string FromUtf16Unit(std::uint16_t unit) = 0;
  // ANSI text to UTF-16 (for BSTR arguments) and back (for results).
  virtual std::u16string ToUtf16(const std::string& ansi) = 0;
  virtual std::string FromUtf16(const std::u16string& wide) = 0;
  // The system's ANSI upper-casing (CharUpperBuffA).
  virtual std::string Upper(const std::string& ansi) = 0;
};

// ---- configuration -------------------------------------------------------

// Windows profile (INI) file access, as GetPrivateProfileStringA and
// WritePrivateProfileStringA do it.
class Profile {
 public:
  virtual ~Profile() = default;
  virtual std::string ReadString(const std::string& file, const std::string& section,
                                 const std::string& key, const std::string& def) = 0;
  virtual bool WriteString(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& value) = 0;
};

// ---- host automation -----------------------------------------------------

// One live automation object of the host; released when destroyed.
class HostObject {
 public:
  virtual ~HostObject() = default;
  // Late-bound call of `method` (ASCII) with one text argument, as a BSTR.
  // On success the result, as text, is stored in *result (may be null).
  // The caller converts both with the code page the text belongs to.
  virtual bool Call(const std::string& method, const std::u16string& arg,
                    std::u16string* result) = 0;
};

class HostConnector {
 public:
  virtual ~HostConnector() = default;
  // A top-level window with this caption exists.
  virtual bool FindWindowByCaption(const std::string& caption) = 0;
  // Instance from the ProgID, asked for IDispatch; null on any failure.
  virtual std::unique_ptr<HostObject> Create(const std::string& progId) = 0;
  // Readies the calling thread for Create until the token is destroyed on
  // that thread (a COM apartment on Windows).
  virtual std::shared_ptr<void> PrepareThread() { return nullptr; }
};

// ---- threads -------------------------------------------------------------

// Runs a function on the main (window) thread while the caller waits, as
// TThread::Synchronize does. Returns false when the main thread no longer
// takes calls (shutdown); the function has then not run.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual bool Synchronize(const std::function<void()>& fn) = 0;
};

class ThreadControl {
 public:
  virtual ~ThreadControl() = default;
  // Raise the calling thread to the time-critical priority.
  virtual void SetCurrentThreadTimeCritical() = 0;
};

// ---- the set handed to the core ------------------------------------------

struct Platform {
  SerialDevice* serial = nullptr;
  Clock* clock = nullptr;
  FileSystem* files = nullptr;
  AnsiCodec* ansi = nullptr;
  Profile* profile = nullptr;
  HostConnector* host = nullptr;
  MainThread* mainThread = nullptr;
  ThreadControl* threads = nullptr;
  // Null: the monitor's waits run their full time.
  WakeSignal* wake = nullptr;
};

}  // namespace zept
