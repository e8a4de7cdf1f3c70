// Test doubles for the platform seams: a virtual clock, an in-memory serial
// line driven by a SerialPeer, and small recorders.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "SerialPeer.h"

namespace zept::fakes {

class VirtualClock : public Clock {
 public:
  explicit VirtualClock(std::uint64_t start = 1000) : now(start) {}
  std::uint32_t Tick() override { return static_cast<std::uint32_t>(now); }
  void Sleep(std::uint32_t ms) override {
    now += ms;
    slept += ms;
  }
  std::string NowText() override { return nowText; }

  std::uint64_t now;
  std::uint64_t slept = 0;
  std::string nowText = "26.04.2010 14:03:07";
};

// The wake signal on the virtual clock. Set() sets it now; `at` sets it at a
// virtual time: a pause or a read that would wait past `at` ends there, runs
// `atDue` (a test stores a host command in the window from it) and is woken.
class FakeWakeSignal : public WakeSignal {
 public:
  explicit FakeWakeSignal(VirtualClock& clock) : clock_(clock) {}
  void Set() override {
    set = true;
    ++sets;
  }
  bool Take() override {
    const bool was = set;
    set = false;
    return was;
  }
  // A wake due by now is set.
  bool IsSet() override { return DueBy(clock_.now); }
  bool Pause(std::uint32_t ms) override;
  // Whether the wake falls due no later than `deadline`: the clock is then
  // at `at` and the signal set.
  bool DueBy(std::uint64_t deadline);
  // Schedules a wake at virtual time `when`.
  void At(std::uint64_t when, std::function<void()> due = nullptr) {
    at = when;
    atDue = std::move(due);
  }

  bool set = false;
  int sets = 0;
  std::uint64_t at = UINT64_MAX;
  std::function<void()> atDue;
  // A pause that runs its full time sleeps on this clock, when given (a
  // test's clock that records its sleeps over the virtual one).
  Clock* sleepOn = nullptr;

 private:
  VirtualClock& clock_;
};

// What Windows makes of the codes the fake devices give: the cause as the
// Win32 platform maps it, and the text for the two errors FakeSerialDevice
// gives itself.
SystemError WindowsError(std::uint32_t code);

// A serial line whose far end is a SerialPeer, on the virtual clock. A read
// that finds no byte within the port's 600 ms read time-out advances the
// clock by 600 ms and comes back empty, as the real port does.
class FakeSerialDevice : public SerialDevice {
 public:
  explicit FakeSerialDevice(VirtualClock& clock, SerialPeer* peer = nullptr)
      : clock_(clock), peer_(peer) {}

  void SetPeer(SerialPeer* peer) { peer_ = peer; }

  PortHandle Open(const std::string& name, std::uint32_t* error) override;
  bool GetState(PortHandle h, LineSettings& s) override;
  bool SetState(PortHandle h, const LineSettings& s) override;
  bool SetTimeouts(PortHandle h, const PortTimeouts& t) override;
  bool ReadByte(PortHandle h, unsigned char* byte, std::uint32_t* got) override;
  bool ReadByteOrWake(PortHandle h, unsigned char* byte, std::uint32_t* got, WakeSignal& wake,
                      bool* woken) override;
  bool Write(PortHandle h, const void* data, std::uint32_t len,
             std::uint32_t* written) override;
  // Drops what the peer has put on the line by now.
  bool DiscardInput(PortHandle h) override;
  bool Close(PortHandle h) override;
  std::uint32_t LastError() override { return lastError_; }
  ErrorCause CauseOf(std::uint32_t code) override { return WindowsError(code).cause; }
  std::string ErrorText(std::uint32_t code) override { return WindowsError(code).text; }

  // Configuration.
  std::string portName = "COM1";
  bool busy = false;              // open fails with 5 (access denied)
  std::uint32_t openError = 0;    // the open fails with this code...
  std::uint32_t openBlockMs = 0;  // ...after blocking this long (a port whose device is away)
  bool failGetState = false;
  bool failSetState = false;
  bool failSetTimeouts = false;
  std::uint32_t settingsError = 31;  // what a refused setting leaves for LastError
  bool failWrites = false;
  // A write takes at most this many bytes and still succeeds, as a write
  // that runs into the port's write time-out does.
  std::uint32_t writeLimit = UINT32_MAX;
  std::uint32_t readTimeoutMs = 600;

  // What happened.
  std::string written;            // every byte written, in order
  std::vector<std::string> openedNames;
  int opens = 0;
  int closes = 0;
  int reads = 0;
  int wokenReads = 0;             // reads a wake ended
  int discards = 0;               // DiscardInput calls
  std::size_t discarded = 0;      // bytes they dropped
  bool isOpen = false;
  LineSettings settings;          // as last set
  PortTimeouts timeouts;
  bool settingsApplied = false;

 private:
  VirtualClock& clock_;
  SerialPeer* peer_;
  PortHandle next_ = 100;
  PortHandle open_ = kInvalidHandle;
  std::uint32_t lastError_ = 0;
};

// A far end that answers each complete command line through a callback and
// otherwise plays bytes scheduled at given times.
class ScriptedPeer : public SerialPeer {
 public:
  void FromHost(const std::string& bytes, std::uint64_t now) override;
  bool NextByte(std::uint64_t now, std::uint64_t deadline, unsigned char& byte,
                std::uint64_t& at) override;
  bool LinkUp(std::uint64_t) override { return up; }

  // Queue bytes to go out `delay` ms after the later of now and the end of
  // what is queued already.
  void Send(const std::string& bytes, std::uint64_t delay = 0);
  // Called with each command line (without its CR LF) as it arrives.
  std::function<void(const std::string& command, ScriptedPeer& peer)> onCommand;

  // Nothing left to send.
  bool Idle() const { return out_.empty(); }

  bool up = true;
  std::vector<std::string> commands;

 private:
  std::uint64_t now_ = 0;
  std::string pending_;
  std::deque<std::pair<std::uint64_t, unsigned char>> out_;
};

class InlineMainThread : public MainThread {
 public:
  bool Synchronize(const std::function<void()>& fn) override {
    ++calls;
    if (closed) return false;
    fn();
    return true;
  }
  int calls = 0;
  bool closed = false;
};

class NullThreadControl : public ThreadControl {
 public:
  void SetCurrentThreadTimeCritical() override { ++raised; }
  int raised = 0;
};

// In-memory profile files: file -> section -> key -> value.
class MemoryProfile : public Profile {
 public:
  std::string ReadString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& def) override;
  bool WriteString(const std::string& file, const std::string& section,
                   const std::string& key, const std::string& value) override;
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> files;
  std::vector<std::string> writes;  // "file|section|key=value", in order
  bool readOnly = false;
};

// Records every call made on the host, in order, with the connection number.
class RecordingHost : public HostConnector {
 public:
  struct Call {
    int connection;
    std::string method;
    std::string arg;      // as Windows-1251, the code page of these fakes
    std::u16string wide;  // as the host received it
  };
  bool FindWindowByCaption(const std::string& caption) override {
    ++windowLookups;
    return windowPresent && caption == "Carvelo";
  }
  std::unique_ptr<HostObject> Create(const std::string& progId) override;

  bool windowPresent = true;
  bool serverRegistered = true;
  std::string screen = "main.skin";          // what GetInfo DVSCREEN answers
  std::function<bool(const std::string& method, const std::string& arg)> fail;
  std::vector<Call> calls;
  int windowLookups = 0;
  int created = 0;
  int released = 0;

  std::vector<std::string> Texts() const;  // "Execute:ARG" / "GetInfo:ARG"
};

// The real file system on a disk with `freeBytes` left: a write that needs
// more puts down what fits and fails, as a full disk does. `failReplace`
// makes the step that puts a finished file in place fail.
class LimitedDisk : public FileSystem {
 public:
  explicit LimitedDisk(FileSystem& real) : real_(real) {}
  std::string ExePath() override { return real_.ExePath(); }
  bool FileExists(const std::string& path) override {
    ++existsChecks;
    return real_.FileExists(path);
  }
  bool WriteNew(const std::string& path, const std::string& data) override;
  bool Append(const std::string& path, const std::string& data) override;
  std::int64_t FileSize(const std::string& path) override { return real_.FileSize(path); }
  bool Replace(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override { return real_.Remove(path); }

  std::int64_t freeBytes = INT64_MAX;
  bool failReplace = false;
  int failedWrites = 0;
  int existsChecks = 0;

 private:
  std::string Fit(const std::string& data);
  FileSystem& real_;
};

// A platform made of the fakes above plus the real file system and a
// Windows-1251 code page, for native tests.
struct FakePlatform {
  FakePlatform();
  VirtualClock clock;
  FakeSerialDevice serial{clock};
  FakeWakeSignal wake{clock};
  InlineMainThread mainThread;
  NullThreadControl threads;
  MemoryProfile profile;
  RecordingHost host;
  std::unique_ptr<FileSystem> files;  // real file system, exe path settable
  LimitedDisk disk{*files};           // what the platform hands out: `files`
  std::unique_ptr<AnsiCodec> ansi;    // Windows-1251
  std::string exePath;                // what ExePath() answers
  Platform Get();
};

}  // namespace zept::fakes
