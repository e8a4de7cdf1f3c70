/*
 * Checks how a serial port is opened, configured, retried and closed, with a fake device and a
 * virtual clock in place of the system. A test arranges the fake first, calls Open, then reads the
 * port's public fields and what the fake recorded. A failure is followed to the cause the device
 * gives it, which decides the retry pause and whether the port counts as missing. The last tests
 * take the name helpers: ASCII case, the number in a COM name and the device path made from it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Fakes.h"
#include "link/Hardware.h"
#include "platform/Ascii.h"
#include "text/Numbers.h"

namespace zept {
namespace {

// The platform is declared first because the port is built from it; members are destroyed in
// reverse, so the port goes before the fakes it uses.
struct Port {
  fakes::FakePlatform fp;
  TComPort port{fp.Get()};
};

TEST(ComPort, OpenAppliesFourMembersAndFiveTimeouts) {
  Port p;
  LineSettings& s = p.fp.serial.settings;
  // Fills the native bytes with 1, 2, 3 and so on, so that a byte changed or cleared by Open shows
  // in the loop below.
  for (std::size_t i = 0; i < sizeof s.native; ++i) s.native[i] = static_cast<unsigned char>(i + 1);
  // These four start values all differ from the expected ones, so a member that Open forgets to
  // set fails its check.
  s.BaudRate = 9600;
  s.ByteSize = 7;
  s.Parity = 2;
  s.StopBits = 2;
  ASSERT_TRUE(p.port.Open(false, true, "COM1"));
  EXPECT_EQ(p.port.FLastError, 0u);
  EXPECT_TRUE(p.port.FDebugLog);
  EXPECT_EQ(s.BaudRate, 115200u);
  EXPECT_EQ(s.ByteSize, 8);
  EXPECT_EQ(s.Parity, 0);
  EXPECT_EQ(s.StopBits, 0);
  for (std::size_t i = 0; i < sizeof s.native; ++i)
    ASSERT_EQ(s.native[i], static_cast<unsigned char>(i + 1)) << i;
  const PortTimeouts& t = p.fp.serial.timeouts;
  // On Windows the read limit is multiplier times bytes plus constant: a read of one byte may take
  // 100 * 1 + 500 = 600 ms. With a zero multiplier a write gets 100 ms whatever its length.
  EXPECT_EQ(t.ReadIntervalTimeout, 100u);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 100u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 500u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 100u);
}

TEST(ComPort, DemoOpensWithoutTouchingTheLine) {
  Port p;
  ASSERT_TRUE(p.port.Open(true, false, "COM1"));
  EXPECT_TRUE(p.port.IsOpen());
  EXPECT_FALSE(p.fp.serial.settingsApplied);
  // The constant would be 500 had the time-outs been set, so zero shows that demo mode skips that
  // step too.
  EXPECT_EQ(p.fp.serial.timeouts.ReadTotalTimeoutConstant, 0u);
}

TEST(ComPort, OpenFailures) {
  struct Row {
    const char* name;
    bool demo;
    void (*arrange)(fakes::FakeSerialDevice&);
    std::uint32_t lastError;
  };
  // The first three rows fail in the open itself and keep the system's code. The last three fail
  // after a handle was given, and there the expected code is 0.
  const Row rows[] = {
      {"missing", false, [](fakes::FakeSerialDevice& d) { d.portName = "COM3"; }, 2},
      {"missing demo", true, [](fakes::FakeSerialDevice& d) { d.portName = "COM3"; }, 2},
      {"in use", false, [](fakes::FakeSerialDevice& d) { d.busy = true; }, 5},
      {"GetCommState", false, [](fakes::FakeSerialDevice& d) { d.failGetState = true; }, 0},
      {"SetCommState", false, [](fakes::FakeSerialDevice& d) { d.failSetState = true; }, 0},
      {"SetCommTimeouts", false, [](fakes::FakeSerialDevice& d) { d.failSetTimeouts = true; }, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Port p;
    r.arrange(p.fp.serial);
    // A stale code: Open has to overwrite it on each of these paths, including those that end with
    // 0.
    p.port.FLastError = 99;
    EXPECT_FALSE(p.port.Open(r.demo, false, "COM1"));
    EXPECT_EQ(p.port.FLastError, r.lastError);
    EXPECT_FALSE(p.port.IsOpen());
    EXPECT_FALSE(p.fp.serial.isOpen);  // a handle that failed its settings is closed
    EXPECT_EQ(p.port.FName, "COM1");
  }
}

// The link decides on the cause its device names, never on the number: on
// this system 2 means nothing special, 40 a missing port and 41 one gone.
TEST(ComPort, DecidesOnTheCauseTheDeviceNames) {
  struct OtherSystem : fakes::FakeSerialDevice {
    using FakeSerialDevice::FakeSerialDevice;
    ErrorCause CauseOf(std::uint32_t code) override {
      return code == 40 ? ErrorCause::NotFound : code == 41 ? ErrorCause::Gone : ErrorCause::Other;
    }
    std::string ErrorText(std::uint32_t code) override { return "text " + std::to_string(code); }
  };
  // A zero openError lets the open succeed, so the failure comes from the settings step. With 41
  // there, the cause is Gone, the port counts as missing and the pause is 100 ms instead of 1000.
  const struct {
    const char* what;
    std::uint32_t openError, settingsError;
    bool missing;
    std::uint32_t pause;
  } rows[] = {
      {"not found", 40, 0, true, 100},
      {"2 is no cause here", 2, 0, false, 1000},
      {"settings of a port gone", 0, 41, true, 100},
      {"settings refused", 0, 1, false, 1000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fakes::FakePlatform fp;
    OtherSystem device(fp.clock);
    device.openError = r.openError;
    device.failSetState = r.settingsError != 0;
    device.settingsError = r.settingsError;
    Platform platform = fp.Get();
    // Swaps in the test's own device. It is declared before the port and so outlives it.
    platform.serial = &device;
    TComPort port(platform);
    EXPECT_FALSE(port.Open(false, false, "COM1"));
    EXPECT_EQ(port.PortMissing(), r.missing);
    EXPECT_EQ(port.FRetryPause, r.pause);
  }
}

// A phone away from the car is the idle state: its port is retried every
// 100 ms, and the system's message (FormatMessage) is fetched only for the
// records the log keeps, never to decide.
TEST(ComPort, RetriesOfAnAbsentPortAskNoMessage) {
  struct Counting : fakes::FakeSerialDevice {
    using FakeSerialDevice::FakeSerialDevice;
    std::string ErrorText(std::uint32_t code) override {
      ++texts;
      return FakeSerialDevice::ErrorText(code);
    }
    int texts = 0;
  };
  const struct {
    const char* what;
    std::uint32_t openError, settingsError;
  } rows[] = {{"no such port", 2, 0}, {"settings of a port gone", 0, 21}};
  for (const auto& r : rows) {
    for (const bool log : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (log ? ", logged" : ""));
      fakes::FakePlatform fp;
      Counting device(fp.clock);
      device.openError = r.openError;
      device.failSetState = r.settingsError != 0;
      device.settingsError = r.settingsError;
      Platform platform = fp.Get();
      platform.serial = &device;
      TComPort port(platform);
      // Fifty tries 100 ms apart cover 5 s of virtual time. PortMissing is asked after each one,
      // so the count also proves that this question fetches no message.
      for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(port.Open(false, log, "COM1"));
        EXPECT_TRUE(port.PortMissing());
        fp.clock.Sleep(100);
      }
      // One record; the other 49 failures are counted in the next one.
      EXPECT_EQ(device.texts, log ? 1 : 0);
    }
  }
}

TEST(ComPort, OpenWhileOpenAndCloseTwice) {
  Port p;
  ASSERT_TRUE(p.port.Open(false, false, "COM1"));
  const PortHandle h = p.port.FHandle;
  // A second Open is refused and keeps the handle, yet it still takes over the new name and the
  // demo flag.
  EXPECT_FALSE(p.port.Open(true, true, "COM7"));
  EXPECT_EQ(p.port.FHandle, h);
  EXPECT_EQ(p.port.FName, "COM7");
  EXPECT_TRUE(p.port.FDemo);
  EXPECT_EQ(p.fp.serial.opens, 1);

  EXPECT_TRUE(p.port.Close());
  EXPECT_FALSE(p.port.Close());
  EXPECT_EQ(p.fp.serial.closes, 1);

  // A zero handle counts as open but is never handed to the system.
  p.port.FHandle = 0;
  EXPECT_FALSE(p.port.Close());
  EXPECT_EQ(p.fp.serial.closes, 1);
}

// Only A-Z and a-z change case: an ANSI letter (Windows-1251 here) stays.
TEST(ComPort, PortNamesCompareInAsciiCase) {
  // The byte 0x7B comes right after 'z' (0x7A), so it tests the upper end of the range that
  // changes case.
  EXPECT_EQ(AsciiUpper("com12 \xE9\xFF\x7B"), "COM12 \xE9\xFF\x7B");
  // The order matters for the prefix test, which asks whether a starts with b: "COM12" starts with
  // "com1", but "COM1" does not start with "COM12".
  const struct {
    const char* a;
    const char* b;
    bool same, starts;
  } rows[] = {
      {"com12", "COM12", true, true},  {"COM1", "COM12", false, false},
      {"COM12", "com1", false, true},  {"\xE9", "\xC9", false, false},
      {"+cgmi: x", "+CGMI:", false, true}, {"", "", true, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(SameAscii(r.a, r.b), r.same) << r.a << " " << r.b;
    EXPECT_EQ(StartsWithAscii(r.a, r.b), r.starts) << r.a << " " << r.b;
  }
}

TEST(ComPort, DeviceNameForPort) {
  const std::pair<const char*, const char*> rows[] = {
      {"COM1", "COM1"},
      {"COM9", "COM9"},
      {"COM10", "\\\\.\\COM10"},
      {"COM12", "\\\\.\\COM12"},
      {"com255", "\\\\.\\com255"},
      {"COM010", "\\\\.\\COM010"},
      {"COM09", "COM09"},
      {"COM", "COM"},
      {"COM1x", "COM1x"},
      {"COM12 ", "COM12 "},
      {"COM99999999999999999999x", "COM99999999999999999999x"},
      {"\\\\.\\COM12", "\\\\.\\COM12"},
      {"XCOM12", "XCOM12"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(DeviceNameForPort(r.first), r.second) << r.first;
  // Zero means "not a plain COM name". A number too large for 32 bits stops at UINT32_MAX instead
  // of wrapping round to a small, valid-looking one.
  const std::pair<const char*, std::uint32_t> numbers[] = {
      {"COM1", 1},         {"com12", 12},     {"Com0010", 10},  {"COM0", 0},
      {"COM", 0},          {"COM1x", 0},      {"COM 1", 0},     {"LPT1", 0},
      {"\\\\.\\COM12", 0}, {"COM4294967295", UINT32_MAX}, {"COM99999999999999999999", UINT32_MAX},
  };
  for (const auto& r : numbers) EXPECT_EQ(ComNumber(r.first), r.second) << r.first;
  Port p;
  // The fake knows the port by its device path alone, so the open succeeds just when the short
  // name was converted. FName keeps the short form.
  p.fp.serial.portName = "\\\\.\\COM12";
  EXPECT_TRUE(p.port.Open(false, false, "COM12"));
  EXPECT_EQ(p.port.FName, "COM12");
}

}  // namespace
}  // namespace zept
