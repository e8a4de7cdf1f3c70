/*
 * Replaces the platform services with fakes that tests script and inspect. The serial port and
 * wake signal run on simulated time: a read asks the peer for a byte up to a deadline, then moves
 * the clock to its arrival or to the deadline. What the host writes reaches ScriptedPeer, whose
 * onCommand callback can queue timed replies with Send for later reads. The profile, host and disk
 * fakes record calls or fail on request, and FakePlatform ties the set together.
 */
#include "Fakes.h"

#include <algorithm>

#include "platform/posix/PosixPlatform.h"
#include "text/Cp1251.h"

namespace zept::fakes {

// Only 2 and 5 get a text; the other codes leave it as SystemError starts out.
SystemError WindowsError(std::uint32_t code) {
  SystemError e;
  e.code = code;
  switch (code) {
    case 0: e.cause = ErrorCause::None; break;
    case 2:
      e.cause = ErrorCause::NotFound;
      e.text = "The system cannot find the file specified.";
      break;
    case 3: e.cause = ErrorCause::NoPath; break;
    case 5:
      e.cause = ErrorCause::Denied;
      e.text = "Access is denied.";
      break;
    case 32: e.cause = ErrorCause::Busy; break;
    case 121:
    case 1168: e.cause = ErrorCause::Unreachable; break;
    case 1:
    case 21: e.cause = ErrorCause::Gone; break;
    case 1200: e.cause = ErrorCause::NotSerial; break;
    default: e.cause = ErrorCause::Other; break;
  }
  return e;
}

PortHandle FakeSerialDevice::Open(const std::string& name, std::uint32_t* error) {
  // Noted before any check, so refused attempts are listed too.
  openedNames.push_back(name);
  if (openError != 0) {
    // A failing open can also cost time, as a driver that blocks before it gives up.
    clock_.now += openBlockMs;
    *error = openError;
    return kInvalidHandle;
  }
  // Without a peer the name alone decides; with one, its link must be up as well.
  if (name != portName || (peer_ && !peer_->LinkUp(clock_.now))) {
    *error = 2;
    return kInvalidHandle;
  }
  if (busy || open_ != kInvalidHandle) {
    *error = 5;
    return kInvalidHandle;
  }
  ++opens;
  isOpen = true;
  // Each open gets a new number, so a handle kept from before a Close no longer matches open_.
  open_ = next_++;
  return open_;
}

bool FakeSerialDevice::GetState(PortHandle h, LineSettings& s) {
  if (h != open_ || failGetState) {
    lastError_ = settingsError;
    return false;
  }
  s = settings;
  return true;
}

bool FakeSerialDevice::SetState(PortHandle h, const LineSettings& s) {
  if (h != open_ || failSetState) {
    lastError_ = settingsError;
    return false;
  }
  settings = s;
  settingsApplied = true;
  return true;
}

bool FakeSerialDevice::SetTimeouts(PortHandle h, const PortTimeouts& t) {
  if (h != open_ || failSetTimeouts) {
    lastError_ = settingsError;
    return false;
  }
  timeouts = t;
  return true;
}

bool FakeSerialDevice::ReadByte(PortHandle h, unsigned char* byte, std::uint32_t* got) {
  ++reads;
  *got = 0;
  if (h != open_ || !peer_ || !peer_->LinkUp(clock_.now)) return false;
  std::uint64_t at = 0;
  // At 1000 with a time-out of 100, a byte due at 1030 is returned and the clock moves to 1030.
  // One due at 1200 stays queued: the clock moves to 1100 and the call returns true with *got at
  // 0.
  if (peer_->NextByte(clock_.now, clock_.now + readTimeoutMs, *byte, at)) {
    // The byte may have been due before now; max keeps the clock from running backwards.
    clock_.now = std::max(clock_.now, at);
    *got = 1;
    return true;
  }
  clock_.now += readTimeoutMs;
  return true;
}

// Fires a scheduled wake if it falls due by the deadline, moving the clock to that moment.
// Clearing at makes it fire once; afterwards only set keeps the signal up.
bool FakeWakeSignal::DueBy(std::uint64_t deadline) {
  if (set) return true;
  if (at > deadline) return false;
  clock_.now = std::max(clock_.now, at);
  at = UINT64_MAX;
  set = true;
  ++sets;
  if (atDue) {
    // Moved out and cleared before the call, so the callback can install a new atDue without
    // having it wiped afterwards.
    auto due = std::move(atDue);
    atDue = nullptr;
    due();
  }
  return true;
}

bool FakeWakeSignal::Pause(std::uint32_t ms) {
  // A wake due within the pause ends it early, with the clock at the wake's time and not at the
  // full length.
  if (DueBy(clock_.now + ms)) return true;
  if (sleepOn)
    sleepOn->Sleep(ms);
  else
    clock_.Sleep(ms);
  return false;
}

bool FakeSerialDevice::ReadByteOrWake(PortHandle h, unsigned char* byte, std::uint32_t* got,
                                      WakeSignal& wake, bool* woken) {
  *woken = false;
  auto* fake = dynamic_cast<FakeWakeSignal*>(&wake);
  if (!fake) return ReadByte(h, byte, got);
  ++reads;
  *got = 0;
  if (h != open_ || !peer_ || !peer_->LinkUp(clock_.now)) return false;
  // A byte on the line by the time the wake falls due wins over it.
  const std::uint64_t deadline = clock_.now + readTimeoutMs;
  // At 1000 with a time-out of 100 and a wake at 1040, a byte due at 1020 is returned. One due at
  // 1060 stays queued, and the read ends woken at 1040. If the signal is already set, only bytes
  // due by now can still win.
  const std::uint64_t wakeBy = fake->set ? clock_.now : std::min(fake->at, deadline);
  std::uint64_t at = 0;
  if (peer_->NextByte(clock_.now, std::max(clock_.now, wakeBy), *byte, at)) {
    clock_.now = std::max(clock_.now, at);
    *got = 1;
    return true;
  }
  if (fake->DueBy(deadline)) {
    ++wokenReads;
    *woken = true;
    return true;
  }
  clock_.now = deadline;
  return true;
}

bool FakeSerialDevice::Write(PortHandle h, const void* data, std::uint32_t len,
                             std::uint32_t* written_out) {
  *written_out = 0;
  if (h != open_ || failWrites || (peer_ && !peer_->LinkUp(clock_.now))) return false;
  // With a writeLimit of 4, a 10-byte write succeeds with a count of 4, and only those 4 bytes are
  // recorded and reach the peer.
  const std::string bytes(static_cast<const char*>(data), std::min(len, writeLimit));
  written += bytes;
  *written_out = static_cast<std::uint32_t>(bytes.size());
  if (peer_) peer_->FromHost(bytes, clock_.now);
  return true;
}

bool FakeSerialDevice::DiscardInput(PortHandle h) {
  if (h != open_ || (peer_ && !peer_->LinkUp(clock_.now))) return false;
  // The loop uses the present as its deadline, so replies scheduled for later survive the discard.
  ++discards;
  unsigned char byte = 0;
  std::uint64_t at = 0;
  while (peer_ && peer_->NextByte(clock_.now, clock_.now, byte, at)) ++discarded;
  return true;
}

bool FakeSerialDevice::Close(PortHandle h) {
  if (h != open_) return false;
  ++closes;
  isOpen = false;
  open_ = kInvalidHandle;
  return true;
}

void ScriptedPeer::FromHost(const std::string& bytes, std::uint64_t now) {
  // Set before the callbacks run, because Send counts its delay from now_.
  now_ = now;
  for (char c : bytes) {
    pending_ += c;
    if (c == '\n') {
      // The line is taken out of pending_ before onCommand runs, so the callback starts with an
      // empty buffer. An unfinished command waits there for the next write.
      std::string line = pending_;
      pending_.clear();
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      commands.push_back(line);
      if (onCommand) onCommand(line, *this);
    }
  }
}

void ScriptedPeer::Send(const std::string& bytes, std::uint64_t delay) {
  std::uint64_t t = now_ + delay;
  // NextByte looks only at the front, so times must not decrease. At 100, two sends with delay 50
  // fall due at 150 and 200.
  if (!out_.empty()) t = std::max(t, out_.back().first + delay);
  for (char c : bytes) out_.emplace_back(t, static_cast<unsigned char>(c));
}

bool ScriptedPeer::NextByte(std::uint64_t now, std::uint64_t deadline, unsigned char& byte,
                            std::uint64_t& at) {
  now_ = now;
  if (out_.empty() || out_.front().first > deadline) {
    now_ = deadline;  // the line stayed silent until then
    return false;
  }
  at = out_.front().first;
  byte = out_.front().second;
  out_.pop_front();
  now_ = std::max(now, at);
  return true;
}

std::string MemoryProfile::ReadString(const std::string& file, const std::string& section,
                                      const std::string& key, const std::string& def) {
  // Uses find at each level, since operator[] would create the missing file, section or key by
  // merely reading.
  auto f = files.find(file);
  if (f == files.end()) return def;
  auto s = f->second.find(section);
  if (s == f->second.end()) return def;
  auto k = s->second.find(key);
  return k == s->second.end() ? def : k->second;
}

bool MemoryProfile::WriteString(const std::string& file, const std::string& section,
                                const std::string& key, const std::string& value) {
  if (readOnly) return false;
  files[file][section][key] = value;
  writes.push_back(file + "|" + section + "|" + key + "=" + value);
  return true;
}

namespace {

class RecordingObject : public HostObject {
 public:
  RecordingObject(RecordingHost& host, int connection) : host_(host), connection_(connection) {}
  // Counts through a reference, so the host must outlive the objects it creates.
  ~RecordingObject() override { ++host_.released; }
  bool Call(const std::string& method, const std::u16string& wide,
            std::u16string* result) override {
    if (method != "Execute" && method != "GetInfo") return false;  // unknown name
    const std::string arg = Utf16ToCp1251(wide);
    // Recorded before fail is asked, so refused calls appear in the list as well; unknown method
    // names do not.
    host_.calls.push_back({connection_, method, arg, wide});
    if (host_.fail && host_.fail(method, arg)) return false;
    if (result)
      *result = (method == "GetInfo" && arg == "DVSCREEN") ? Cp1251ToUtf16(host_.screen) : u"";
    return true;
  }

 private:
  RecordingHost& host_;
  int connection_;
};

}  // namespace

std::unique_ptr<HostObject> RecordingHost::Create(const std::string& progId) {
  if (!serverRegistered || progId != "Drivora.SDK") return nullptr;
  ++created;
  return std::make_unique<RecordingObject>(*this, created);
}

std::vector<std::string> RecordingHost::Texts() const {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.method + ":" + c.arg);
  return out;
}

// Takes the data's size from the free space and returns what fits: 10 bytes with 4 free give the
// first 4 and leave 0. A negative freeBytes counts as none.
std::string LimitedDisk::Fit(const std::string& data) {
  const std::int64_t size = static_cast<std::int64_t>(data.size());
  if (size <= freeBytes) {
    freeBytes -= size;
    return data;
  }
  const std::string part = data.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(freeBytes, 0)));
  freeBytes = 0;
  return part;
}

bool LimitedDisk::WriteNew(const std::string& path, const std::string& data) {
  const std::string part = Fit(data);
  const bool ok = real_.WriteNew(path, part);
  // The part that fitted has been written by now, so a full disk leaves a truncated file behind
  // along with the failure.
  if (part.size() == data.size()) return ok;
  ++failedWrites;
  return false;
}

bool LimitedDisk::Append(const std::string& path, const std::string& data) {
  const std::string part = Fit(data);
  const bool ok = real_.Append(path, part);
  if (part.size() == data.size()) return ok;
  ++failedWrites;
  return false;
}

bool LimitedDisk::Replace(const std::string& from, const std::string& to) {
  if (failReplace) return false;
  return real_.Replace(from, to);
}

FakePlatform::FakePlatform()
    : files(std::make_unique<posix::PosixFileSystem>()),
      ansi(std::make_unique<posix::Cp1251Codec>()) {}

Platform FakePlatform::Get() {
  // The cast relies on files still holding the PosixFileSystem from the constructor. exePath takes
  // effect here, so set it before calling Get.
  if (!exePath.empty()) static_cast<posix::PosixFileSystem&>(*files).SetExePath(exePath);
  // The result holds plain pointers into this object and must not be used after it is gone.
  Platform p;
  p.serial = &serial;
  p.clock = &clock;
  p.files = &disk;
  p.ansi = ansi.get();
  p.profile = &profile;
  p.host = &host;
  p.mainThread = &mainThread;
  p.threads = &threads;
  p.wake = &wake;
  return p;
}

}  // namespace zept::fakes
