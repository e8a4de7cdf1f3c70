#include "platform/win32/Win32Platform.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/Win32Error.h"

namespace zept::win32 {

namespace {

static_assert(sizeof(DCB) <= sizeof(LineSettings::native), "a DCB must fit the settings record");

HANDLE H(PortHandle h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

bool IsSerialFileType(unsigned long type) {
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_UNKNOWN;
}

void PrepareLineDcb(DCB& d) {
  d.fOutxCtsFlow = FALSE;
  d.fOutxDsrFlow = FALSE;
  d.fDsrSensitivity = FALSE;
  d.fDtrControl = DTR_CONTROL_ENABLE;
  d.fRtsControl = RTS_CONTROL_ENABLE;
  d.fOutX = FALSE;
  d.fInX = FALSE;
  d.fAbortOnError = FALSE;
  if (d.XonChar == d.XoffChar) {
    d.XonChar = 0x11;   // DC1
    d.XoffChar = 0x13;  // DC3
  }
}

Win32WakeSignal::Win32WakeSignal() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

Win32WakeSignal::~Win32WakeSignal() {
  if (event_) CloseHandle(event_);
}

void Win32WakeSignal::Set() { SetEvent(event_); }

bool Win32WakeSignal::Take() {
  const bool was = IsSet();
  if (was) ResetEvent(event_);
  return was;
}

bool Win32WakeSignal::IsSet() { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

bool Win32WakeSignal::Pause(std::uint32_t ms) {
  if (!event_) {
    ::Sleep(ms);
    return false;
  }
  return WaitForSingleObject(event_, ms) == WAIT_OBJECT_0;
}

Win32SerialDevice::~Win32SerialDevice() {
  for (auto& [h, e] : events_) {
    CloseHandle(e.read);
    CloseHandle(e.write);
  }
}

PortHandle Win32SerialDevice::Open(const std::string& name, std::uint32_t* error) {
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return kInvalidHandle;
  }
  if (!IsSerialFileType(GetFileType(h))) {
    CloseHandle(h);
    *error = ERROR_BAD_DEVICE;
    return kInvalidHandle;
  }
  // A line error left pending (with abort-on-error set by another program)
  // would fail every read and write until cleared.
  DWORD errors = 0;
  ClearCommError(h, &errors, nullptr);
  Events e;
  e.read = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  e.write = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!e.read || !e.write) {
    *error = GetLastError();
    if (e.read) CloseHandle(e.read);
    if (e.write) CloseHandle(e.write);
    CloseHandle(h);
    return kInvalidHandle;
  }
  const PortHandle port = reinterpret_cast<PortHandle>(h);
  std::lock_guard<std::mutex> lock(mutex_);
  events_[port] = e;
  return port;
}

// The entry stays in place while its port is open: only Open and Close,
// on the port's own thread, add or remove it.
Win32SerialDevice::Events* Win32SerialDevice::EventsOf(PortHandle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = events_.find(h);
  return it == events_.end() ? nullptr : &it->second;
}

bool Win32SerialDevice::GetState(PortHandle h, LineSettings& s) {
  DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(H(h), &dcb)) return false;
  std::memcpy(s.native, &dcb, sizeof dcb);
  s.BaudRate = dcb.BaudRate;
  s.ByteSize = dcb.ByteSize;
  s.Parity = dcb.Parity;
  s.StopBits = dcb.StopBits;
  return true;
}

bool Win32SerialDevice::SetState(PortHandle h, const LineSettings& s) {
  // Beside the four members only the port's own modes change; the rest goes
  // back exactly as GetCommState gave it.
  DCB dcb;
  std::memcpy(&dcb, s.native, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = s.BaudRate;
  dcb.ByteSize = s.ByteSize;
  dcb.Parity = s.Parity;
  dcb.StopBits = s.StopBits;
  PrepareLineDcb(dcb);
  return SetCommState(H(h), &dcb) != FALSE;
}

bool Win32SerialDevice::SetTimeouts(PortHandle h, const PortTimeouts& t) {
  COMMTIMEOUTS ct;
  ct.ReadIntervalTimeout = t.ReadIntervalTimeout;
  ct.ReadTotalTimeoutMultiplier = t.ReadTotalTimeoutMultiplier;
  ct.ReadTotalTimeoutConstant = t.ReadTotalTimeoutConstant;
  ct.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
  ct.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
  return SetCommTimeouts(H(h), &ct) != FALSE;
}

bool Win32SerialDevice::Read(PortHandle h, unsigned char* byte, std::uint32_t* got, void* wake,
                             bool* woken) {
  *got = 0;
  Events* e = EventsOf(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (e->next < e->queued.size()) {
    *byte = static_cast<unsigned char>(e->queued[e->next++]);
    *got = 1;
    return true;
  }
  e->queued.clear();
  e->next = 0;
  OVERLAPPED ov{};
  ov.hEvent = e->read;
  DWORD n = 0;
  // What the driver holds already comes at once, without a wait.
  DWORD errors = 0;
  COMSTAT stat{};
  if (ClearCommError(H(h), &errors, &stat) && stat.cbInQue > 1) {
    char buf[4096];
    const DWORD want = stat.cbInQue < sizeof buf ? stat.cbInQue : static_cast<DWORD>(sizeof buf);
    ResetEvent(ov.hEvent);
    if (!ReadFile(H(h), buf, want, &n, &ov)) {
      if (GetLastError() != ERROR_IO_PENDING) return false;
      if (!GetOverlappedResult(H(h), &ov, &n, TRUE) && GetLastError() != ERROR_TIMEOUT)
        return false;
    }
    if (n > 0) {
      e->queued.assign(buf, n);
      e->next = 1;
      *byte = static_cast<unsigned char>(buf[0]);
      *got = 1;
      return true;
    }
  }
  ResetEvent(ov.hEvent);
  if (!ReadFile(H(h), byte, 1, &n, &ov)) {
    if (GetLastError() != ERROR_IO_PENDING) return false;
    if (wake) {
      HANDLE both[2] = {ov.hEvent, static_cast<HANDLE>(wake)};
      const DWORD w = WaitForMultipleObjects(2, both, FALSE, INFINITE);
      if (w == WAIT_OBJECT_0 + 1) {
        // The read is cut short; a byte that came meanwhile is still taken.
        CancelIo(H(h));
        if (!GetOverlappedResult(H(h), &ov, &n, TRUE) &&
            GetLastError() != ERROR_OPERATION_ABORTED && GetLastError() != ERROR_TIMEOUT)
          return false;
        *got = n;
        *woken = n == 0;
        return true;
      }
    }
    // Windows completes a read that timed out with fewer bytes; Wine fails
    // it with ERROR_TIMEOUT. Both are the port's read time-out.
    if (!GetOverlappedResult(H(h), &ov, &n, TRUE) && GetLastError() != ERROR_TIMEOUT)
      return false;
  }
  *got = n;
  return true;
}

bool Win32SerialDevice::ReadByte(PortHandle h, unsigned char* byte, std::uint32_t* got) {
  bool woken = false;
  return Read(h, byte, got, nullptr, &woken);
}

bool Win32SerialDevice::ReadByteOrWake(PortHandle h, unsigned char* byte, std::uint32_t* got,
                                       WakeSignal& wake, bool* woken) {
  *woken = false;
  void* event = reinterpret_cast<void*>(wake.Native());
  if (!event || wake.Native() == -1) return ReadByte(h, byte, got);
  return Read(h, byte, got, event, woken);
}

bool Win32SerialDevice::Write(PortHandle h, const void* data, std::uint32_t len,
                              std::uint32_t* written) {
  *written = 0;
  const Events* e = EventsOf(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  OVERLAPPED ov{};
  ov.hEvent = e->write;
  ResetEvent(ov.hEvent);
  DWORD n = 0;
  if (!WriteFile(H(h), data, len, &n, &ov)) {
    if (GetLastError() != ERROR_IO_PENDING) return false;
    // A write time-out leaves a short count, as without overlapped I/O.
    if (!GetOverlappedResult(H(h), &ov, &n, TRUE) && GetLastError() != ERROR_TIMEOUT)
      return false;
  }
  *written = n;
  return true;
}

bool Win32SerialDevice::Close(PortHandle h) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = events_.find(h);
    if (it != events_.end()) {
      CloseHandle(it->second.read);
      CloseHandle(it->second.write);
      events_.erase(it);
    }
  }
  return CloseHandle(H(h)) != FALSE;
}

std::uint32_t Win32SerialDevice::LastError() { return GetLastError(); }

ErrorCause Win32SerialDevice::CauseOf(std::uint32_t code) { return win32::CauseOf(code); }

std::string Win32SerialDevice::ErrorText(std::uint32_t code) { return win32::ErrorOf(code).text; }

std::uint32_t Win32Clock::Tick() { return GetTickCount(); }

void Win32Clock::Sleep(std::uint32_t ms) { ::Sleep(ms); }

std::string DateTimeText(const SYSTEMTIME& t) {
  char buf[256];
  std::string text;
  if (GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, buf, sizeof buf) > 0)
    text = buf;
  if (t.wHour != 0 || t.wMinute != 0 || t.wSecond != 0) {
    if (GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, buf, sizeof buf) > 0) {
      text += ' ';
      text += buf;
    }
  }
  return text;
}

std::string Win32Clock::NowText() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return DateTimeText(t);
}

std::string Win32FileSystem::ExePath() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= 32768) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool Win32FileSystem::FileExists(const std::string& path) {
  const DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

// Writes all of `data` to an open file; a short write (a full disk) fails.
bool WriteAll(HANDLE h, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 20));
    DWORD n = 0;
    if (!WriteFile(h, data.data() + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

bool Win32FileSystem::WriteNew(const std::string& path, const std::string& data) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = WriteAll(h, data) && FlushFileBuffers(h) != FALSE;
  return CloseHandle(h) != FALSE && ok;
}

bool Win32FileSystem::Append(const std::string& path, const std::string& data) {
  // Others may read, write, rename or delete the file meanwhile (a log viewer,
  // the user clearing the log).
  HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = WriteAll(h, data);
  return CloseHandle(h) != FALSE && ok;
}

std::int64_t Win32FileSystem::FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  return (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool Win32FileSystem::Replace(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool Win32FileSystem::Remove(const std::string& path) {
  return DeleteFileA(path.c_str()) != FALSE;
}

std::string Win32AnsiCodec::FromUtf16Unit(std::uint16_t unit) {
  const wchar_t w = static_cast<wchar_t>(unit);
  char buf[8];
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &w, 1, buf, sizeof buf, "?",
                                    nullptr);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("?");
}

std::u16string Win32AnsiCodec::ToUtf16(const std::string& ansi) {
  if (ansi.empty()) return std::u16string();
  const int len = static_cast<int>(ansi.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), len, nullptr, 0);
  if (n <= 0) return std::u16string();
  std::vector<wchar_t> buf(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), len, buf.data(), n);
  return std::u16string(buf.begin(), buf.end());
}

std::string Win32AnsiCodec::FromUtf16(const std::u16string& wide) {
  if (wide.empty()) return std::string();
  const std::vector<wchar_t> w(wide.begin(), wide.end());
  const int len = static_cast<int>(w.size());
  const int n =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), len, nullptr, 0, "?", nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), len, &out[0], n, "?", nullptr);
  return out;
}

std::string Win32AnsiCodec::Upper(const std::string& ansi) {
  std::string out = ansi;
  if (!out.empty()) CharUpperBuffA(&out[0], static_cast<DWORD>(out.size()));
  return out;
}

std::string Win32Profile::ReadString(const std::string& file, const std::string& section,
                                     const std::string& key, const std::string& def) {
  std::vector<char> buf(2048);
  for (;;) {
    const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(),
                                             buf.data(), static_cast<DWORD>(buf.size()),
                                             file.c_str());
    // A full buffer (size - 1) means the value may have been cut.
    if (n + 1 < buf.size() || buf.size() >= (1u << 20)) return std::string(buf.data(), n);
    buf.resize(buf.size() * 4);
  }
}

bool Win32Profile::WriteString(const std::string& file, const std::string& section,
                               const std::string& key, const std::string& value) {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                    file.c_str()) != FALSE;
}

void Win32ThreadControl::SetCurrentThreadTimeCritical() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

Platform Win32Platform::Get() {
  Platform p;
  p.serial = &serial;
  p.clock = &clock;
  p.files = &files;
  p.ansi = &ansi;
  p.profile = &profile;
  p.host = host;
  p.mainThread = mainThread;
  p.threads = &threads;
  p.wake = &wake;
  return p;
}

std::unique_ptr<Win32Platform> MakePlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace zept::win32
