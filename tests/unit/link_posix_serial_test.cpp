// The termios serial device on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Fakes.h"
#include "link/Hardware.h"
#include "platform/posix/PosixSerialDevice.h"

namespace zept {
namespace {

// The test holds the master end and plays the phone there, while the device under test opens the
// slave end by its path, as it would a real port.
class PosixSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    // The slave can be opened by name only after grantpt and unlockpt, so the order here is fixed.
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = ptsname(master);
    platform = fp.Get();
    platform.serial = &dev;
  }
  void TearDown() override { close(master); }
  // Gathers bytes until there are at least `n`, or until 2 s pass with nothing to read. A short
  // result then fails the caller's comparison instead of hanging the test.
  std::string ReadMaster(std::size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      char buf[64];
      const ssize_t r = read(master, buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }
  int master = -1;
  std::string slave;
  fakes::FakePlatform fp;
  posix::PosixSerialDevice dev;
  Platform platform;
};

TEST_F(PosixSerial, ConfiguresTheLineAndCarriesBytes) {
  TComPort port(platform);
  ASSERT_TRUE(port.Open(false, false, slave)) << port.FLastError;
  termios t{};
  // On Linux the master's descriptor reports the settings made on the slave, so what Open
  // configured can be read from here.
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);  // bytes pass untouched

  EXPECT_TRUE(SendLine(port, "AT+CSQ"));
  EXPECT_EQ(ReadMaster(8), "AT+CSQ\r\n");
  // Six bytes make two lines: the bare "\r\n" ahead of the answer is a line of its own, and each
  // line keeps its ending.
  ASSERT_EQ(write(master, "\r\nOK\r\n", 6), 6);
  std::string line;
  EXPECT_EQ(ReadLine(port, line), kReadLine);
  EXPECT_EQ(line, "\r\n");
  EXPECT_EQ(ReadLine(port, line), kReadLine);
  EXPECT_EQ(line, "OK\r\n");
  EXPECT_EQ(ReadLine(port, line), kReadSilence);  // after the read time-out
  EXPECT_EQ(line, "");

  // Share mode 0: a second open is refused as "in use".
  TComPort other(platform);
  // `port` must still be open here, as its hold on the line is what refuses the second open.
  EXPECT_FALSE(other.Open(false, false, slave));
  EXPECT_EQ(other.FLastError, static_cast<std::uint32_t>(EWOULDBLOCK));
  EXPECT_EQ(other.OpenError().cause, ErrorCause::Busy);
  EXPECT_TRUE(port.Close());
}

// What came before the discard is gone; what comes after it is read.
TEST_F(PosixSerial, DiscardInputDropsWhatWaits) {
  TComPort port(platform);
  ASSERT_TRUE(port.Open(false, false, slave)) << port.FLastError;
  ASSERT_EQ(write(master, "stale\r\nOK\r\n", 11), 11);
  // Waits until the bytes have reached the slave. Discarding earlier could miss them, and they
  // would then be read as fresh input.
  pollfd p{static_cast<int>(port.FHandle), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_TRUE(dev.DiscardInput(port.FHandle));
  std::string line;
  EXPECT_EQ(ReadLine(port, line), kReadSilence);
  EXPECT_EQ(line, "");
  ASSERT_EQ(write(master, "OK\r\n", 4), 4);
  EXPECT_EQ(ReadLine(port, line), kReadLine);
  EXPECT_EQ(line, "OK\r\n");
  EXPECT_TRUE(port.Close());
}

// The codes are errno's; the causes those the link acts on, a folder
// refused as Windows refuses it.
TEST_F(PosixSerial, OpenErrorsNameTheirCause) {
  char file[] = "/tmp/zept-notaport-XXXXXX";
  // mkstemp replaces the X's in `file` in place, hence the writable array. The empty file serves
  // two rows: as a folder in a path, and as something that opens but is no terminal.
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  const struct {
    std::string name;
    int code;
    ErrorCause cause;
  } rows[] = {{"/dev/zept-no-such-port", ENOENT, ErrorCause::NotFound},
              {"", ENOENT, ErrorCause::NotFound},
              {std::string(file) + "/sub", ENOTDIR, ErrorCause::NoPath},
              {file, ENOTTY, ErrorCause::NotSerial},
              {"/tmp", EISDIR, ErrorCause::Denied}};
  for (const auto& r : rows) {
    TComPort port(platform);
    EXPECT_FALSE(port.Open(true, false, r.name)) << r.name;
    const SystemError e = port.OpenError();
    EXPECT_EQ(e.code, static_cast<std::uint32_t>(r.code)) << r.name;
    EXPECT_EQ(e.cause, r.cause) << r.name;
    EXPECT_EQ(e.text, std::strerror(r.code)) << r.name;
    // A path through a plain file (ENOTDIR) fails too, yet does not count as a missing port.
    EXPECT_EQ(port.PortMissing(), r.cause == ErrorCause::NotFound) << r.name;
  }
  unlink(file);
}

}  // namespace
}  // namespace zept
