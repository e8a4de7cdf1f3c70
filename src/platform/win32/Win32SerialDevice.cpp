/*
 * Runs serial ports through overlapped Win32 I/O while each call stays synchronous for its caller.
 * Open creates a read and a write event and files them under the port's handle; Read and Write
 * look that entry up, start the transfer with their event and wait for it to finish. Bytes that
 * Read takes in bulk sit in the same entry until later reads hand them out. The mutex guards the
 * map, not an entry's contents, so two reads of one port must not overlap.
 */
#include "platform/win32/Win32SerialDevice.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/Win32Error.h"

namespace zept::win32 {

namespace {

// GetState and SetState copy a whole DCB into and out of native, so a smaller record would be
// overrun.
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
  // A record with both characters at 0 leaves here with 0x11 and 0x13; two that already differ are
  // kept.
  if (d.XonChar == d.XoffChar) {
    d.XonChar = 0x11;   // DC1
    d.XoffChar = 0x13;  // DC3
  }
}

// Starts clear. Waiting does not reset a manual-reset event, so IsSet, Pause and a read leave a
// wake in place until Take consumes it.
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
  // With no event there is nothing to wait on: the pause runs its full length and reports no wake.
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
  // Share mode 0 keeps the port exclusive while it is open. With FILE_FLAG_OVERLAPPED, each
  // ReadFile and WriteFile on this handle has to pass an OVERLAPPED.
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
  // The error code is saved before the CloseHandle calls, which may change it.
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
  // Map nodes do not move when other ports come and go, so the pointer outlives the lock.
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
  // Expects native as GetState filled it. The four members are laid over the copy, so a changed
  // BaudRate wins over the one still held in native.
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

// True with *got at 0 means a time-out or a wake; false means failure, with the code in the
// thread's last error. *woken is written only on the wake path, so callers clear it first.
bool Win32SerialDevice::Read(PortHandle h, unsigned char* byte, std::uint32_t* got, void* wake,
                             bool* woken) {
  *got = 0;
  Events* e = EventsOf(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Bytes taken earlier go out before the driver is asked again, which keeps them in line order.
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
    // With 5000 bytes waiting, 4096 are taken now and 904 stay with the driver for a later call.
    const DWORD want = stat.cbInQue < sizeof buf ? stat.cbInQue : static_cast<DWORD>(sizeof buf);
    ResetEvent(ov.hEvent);
    if (!ReadFile(H(h), buf, want, &n, &ov)) {
      if (GetLastError() != ERROR_IO_PENDING) return false;
      if (!GetOverlappedResult(H(h), &ov, &n, TRUE) && GetLastError() != ERROR_TIMEOUT)
        return false;
    }
    // All n bytes are stored but next starts at 1, because the first is returned here: of 5 bytes,
    // the following four calls get the rest. If nothing came, the one-byte read below does the
    // waiting.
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
      // The read's event stands first because the lowest signalled index is reported: when both
      // are set the byte is delivered and the wake stays set for the next call.
      HANDLE both[2] = {ov.hEvent, static_cast<HANDLE>(wake)};
      const DWORD w = WaitForMultipleObjects(2, both, FALSE, INFINITE);
      if (w == WAIT_OBJECT_0 + 1) {
        // The read is cut short; a byte that came meanwhile is still taken.
        CancelIo(H(h));
        // Waiting is needed even after the cancel: until the request has settled, the driver may
        // still write to ov and byte, and ov lives on this stack frame.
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
  // Without a usable native handle the read ends by a byte or the time-out alone, and *woken stays
  // false.
  if (!event || wake.Native() == -1) return ReadByte(h, byte, got);
  return Read(h, byte, got, event, woken);
}

// True does not promise that everything went out: a time-out after 3 of 10 bytes returns true with
// *written at 3, so callers compare the counts.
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

bool Win32SerialDevice::DiscardInput(PortHandle h) {
  Events* e = EventsOf(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  e->queued.clear();
  e->next = 0;
  return PurgeComm(H(h), PURGE_RXABORT | PURGE_RXCLEAR) != FALSE;
}

bool Win32SerialDevice::Close(PortHandle h) {
  {
    // The entry goes before the port handle is closed: once closed, its value may be given to a
    // new Open, whose entry must not be the one erased here.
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

// The last error belongs to the calling thread and later Win32 calls may overwrite it, so ask
// right after the failure, on the same thread.
std::uint32_t Win32SerialDevice::LastError() { return GetLastError(); }

ErrorCause Win32SerialDevice::CauseOf(std::uint32_t code) { return win32::CauseOf(code); }

std::string Win32SerialDevice::ErrorText(std::uint32_t code) { return win32::ErrorOf(code).text; }

}  // namespace zept::win32
