#include "platform/posix/PosixSerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zept::posix {

namespace {

static_assert(sizeof(termios) <= sizeof(LineSettings::native), "termios must fit the record");

struct Speed {
  speed_t code;
  std::uint32_t baud;
};
constexpr Speed kSpeeds[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},
                             {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
                             {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
                             {B460800, 460800}, {B921600, 921600}};

std::uint32_t BaudOf(speed_t code) {
  for (const auto& s : kSpeeds)
    if (s.code == code) return s.baud;
  return 0;
}

bool CodeOf(std::uint32_t baud, speed_t* code) {
  for (const auto& s : kSpeeds)
    if (s.baud == baud) {
      *code = s.code;
      return true;
    }
  return false;
}

int Fd(PortHandle h) { return static_cast<int>(h); }

// Waits until fd is ready for `events` or `ms` pass (-1: no limit).
int WaitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;
    return (p.revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
  }
}

}  // namespace

ErrorCause CauseOfErrno(int err) {
  if (err == 0) return ErrorCause::None;
  if (err == ENOENT) return ErrorCause::NotFound;
  if (err == ENOTDIR) return ErrorCause::NoPath;
  // A folder is refused as Windows refuses it.
  if (err == EACCES || err == EPERM || err == EISDIR) return ErrorCause::Denied;
  if (err == EBUSY || err == EWOULDBLOCK) return ErrorCause::Busy;
  if (err == ENOTTY) return ErrorCause::NotSerial;
  return ErrorCause::Other;
}

ErrorCause PosixSerialDevice::CauseOf(std::uint32_t code) {
  return CauseOfErrno(static_cast<int>(code));
}

std::string PosixSerialDevice::ErrorText(std::uint32_t code) {
  // Not strerror: the monitor and the window may ask at once.
  return code == 0 ? std::string() : std::generic_category().message(static_cast<int>(code));
}

PortHandle PosixSerialDevice::Open(const std::string& name, std::uint32_t* error) {
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = static_cast<std::uint32_t>(errno);
    return kInvalidHandle;
  }
  if (!isatty(fd)) {
    ::close(fd);
    *error = ENOTTY;
    return kInvalidHandle;
  }
  // Share mode 0: a second open of the same device fails as "in use".
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    *error = static_cast<std::uint32_t>(err);
    return kInvalidHandle;
  }
  return fd;
}

bool PosixSerialDevice::GetState(PortHandle h, LineSettings& s) {
  termios t{};
  if (tcgetattr(Fd(h), &t) != 0) return false;
  std::memcpy(s.native, &t, sizeof t);
  s.BaudRate = BaudOf(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: s.ByteSize = 5; break;
    case CS6: s.ByteSize = 6; break;
    case CS7: s.ByteSize = 7; break;
    default: s.ByteSize = 8; break;
  }
  s.Parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 1 : 2) : 0;
  s.StopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
  return true;
}

bool PosixSerialDevice::SetState(PortHandle h, const LineSettings& s) {
  termios t;
  std::memcpy(&t, s.native, sizeof t);
  speed_t code;
  if (!CodeOf(s.BaudRate, &code) || s.ByteSize < 5 || s.ByteSize > 8 || s.Parity > 2 ||
      (s.StopBits != 0 && s.StopBits != 2))
    return false;
  // A Windows port passes bytes through untouched; keep only the flow control.
  const tcflag_t flow = t.c_iflag & (IXON | IXOFF | IXANY);
  const tcflag_t hw = t.c_cflag & (CRTSCTS | CLOCAL);
  cfmakeraw(&t);
  t.c_iflag |= flow;
  t.c_cflag = (t.c_cflag & ~(CRTSCTS | CLOCAL | CSIZE | PARENB | PARODD | CSTOPB)) | hw | CREAD;
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= sizes[s.ByteSize - 5];
  if (s.Parity != 0) t.c_cflag |= PARENB | (s.Parity == 1 ? PARODD : 0);
  if (s.StopBits == 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  return tcsetattr(Fd(h), TCSANOW, &t) == 0;
}

bool PosixSerialDevice::SetTimeouts(PortHandle h, const PortTimeouts& t) {
  std::lock_guard<std::mutex> lock(mutex_);
  timeouts_[Fd(h)] = t;
  return true;
}

int PosixSerialDevice::ReadWait(PortHandle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = timeouts_.find(Fd(h));
  if (it == timeouts_.end()) return -1;
  const PortTimeouts& t = it->second;
  // For a one-byte read only the total time-out counts.
  if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0)
    return static_cast<int>(t.ReadTotalTimeoutMultiplier + t.ReadTotalTimeoutConstant);
  if (t.ReadIntervalTimeout == 0xFFFFFFFFu) return 0;
  return -1;
}

bool PosixSerialDevice::ReadOne(PortHandle h, unsigned char* byte, std::uint32_t* got) {
  for (;;) {
    const ssize_t n = ::read(Fd(h), byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN;
    *got = static_cast<std::uint32_t>(n);
    return n == 1;  // 0 bytes after "ready" is the far end hanging up
  }
}

bool PosixSerialDevice::ReadByte(PortHandle h, unsigned char* byte, std::uint32_t* got) {
  *got = 0;
  const int ready = WaitFor(Fd(h), POLLIN, ReadWait(h));
  if (ready < 0) return false;
  if (ready == 0) return true;
  return ReadOne(h, byte, got);
}

bool PosixSerialDevice::ReadByteOrWake(PortHandle h, unsigned char* byte, std::uint32_t* got,
                                       WakeSignal& wake, bool* woken) {
  *got = 0;
  *woken = false;
  const int wakeFd = static_cast<int>(wake.Native());
  if (wakeFd < 0) return ReadByte(h, byte, got);
  pollfd p[2] = {{Fd(h), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  // Set already (its byte may be drained by a Take racing a Set): only a
  // byte on the line now comes before it.
  const bool set = wake.IsSet();
  const int ms = set ? 0 : ReadWait(h);
  for (;;) {
    const int r = poll(p, 2, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0 && !set) return true;
    break;
  }
  // A byte already there wins over the wake.
  if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) return ReadOne(h, byte, got);
  *woken = true;
  return true;
}

PosixWakeSignal::PosixWakeSignal() {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

PosixWakeSignal::~PosixWakeSignal() {
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

void PosixWakeSignal::Set() {
  // One byte at most in the pipe, however often it is set.
  if (!set_.exchange(true) && fds_[1] >= 0) {
    const char b = 1;
    while (::write(fds_[1], &b, 1) < 0 && errno == EINTR) {
    }
  }
}

bool PosixWakeSignal::Take() {
  if (!set_.exchange(false)) return false;
  char buf[16];
  while (fds_[0] >= 0 && ::read(fds_[0], buf, sizeof buf) > 0) {
  }
  return true;
}

bool PosixWakeSignal::Pause(std::uint32_t ms) {
  if (set_.load()) return true;
  if (fds_[0] < 0) {
    ::usleep(ms * 1000);
    return set_.load();
  }
  return WaitFor(fds_[0], POLLIN, static_cast<int>(ms)) > 0 || set_.load();
}

bool PosixSerialDevice::Write(PortHandle h, const void* data, std::uint32_t len,
                              std::uint32_t* written) {
  *written = 0;
  const auto* p = static_cast<const unsigned char*>(data);
  while (*written < len) {
    const ssize_t n = ::write(Fd(h), p + *written, len - *written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    *written += static_cast<std::uint32_t>(n);
  }
  return true;
}

bool PosixSerialDevice::DiscardInput(PortHandle h) { return tcflush(Fd(h), TCIFLUSH) == 0; }

bool PosixSerialDevice::Close(PortHandle h) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    timeouts_.erase(Fd(h));
  }
  return ::close(Fd(h)) == 0;
}

}  // namespace zept::posix
