// TComPort on the real Win32 serial device, under Wine against ptys mapped by
// the rig: COM5 and COM12 are silent lines, COM8 is backed by an ordinary
// file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "link/Hardware.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32Platform.h"

namespace zept {
namespace {

HANDLE RawOpen(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

DCB StateOf(HANDLE h) {
  DCB d;
  ZeroMemory(&d, sizeof d);
  d.DCBlength = sizeof d;
  EXPECT_TRUE(GetCommState(h, &d));
  return d;
}

COMMTIMEOUTS TimeoutsOf(HANDLE h) {
  COMMTIMEOUTS t;
  ZeroMemory(&t, sizeof t);
  EXPECT_TRUE(GetCommTimeouts(h, &t));
  return t;
}

// Puts the line into a state TComPort must not keep (9600 baud, two stop
// bits, CTS and XON/XOFF flow control; demo mode keeps them), and checks that the driver
// reports them back. (Wine on a pty keeps neither 7 data bits, parity nor
// the RTS/DTR modes, so those cannot be told apart here.)
DCB PrepareLine(const char* name) {
  HANDLE h = RawOpen(name);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  DCB d = StateOf(h);
  d.BaudRate = 9600;
  d.StopBits = TWOSTOPBITS;
  d.fOutxCtsFlow = TRUE;
  d.fOutX = TRUE;
  d.fInX = TRUE;
  EXPECT_TRUE(SetCommState(h, &d));
  COMMTIMEOUTS t = {1, 2, 3, 4, 5};
  EXPECT_TRUE(SetCommTimeouts(h, &t));
  const DCB back = StateOf(h);
  CloseHandle(h);
  EXPECT_EQ(back.BaudRate, 9600u);
  EXPECT_EQ(back.StopBits, TWOSTOPBITS);
  EXPECT_TRUE(back.fOutxCtsFlow);
  EXPECT_TRUE(back.fOutX);
  EXPECT_TRUE(back.fInX);
  return back;
}

class ComPortWin32 : public ::testing::Test {
 protected:
  win32::Win32Platform wp;
  TComPort port{wp.Get()};
  void TearDown() override { port.Close(); }
};

TEST_F(ComPortWin32, MissingPortGivesFalseAndTwo) {
  // COM29 goes through the device namespace, COM9 does not; both are unmapped.
  for (const char* name : {"COM9", "COM29"}) {
    for (bool demo : {false, true}) {
      SCOPED_TRACE(std::string(name) + (demo ? " demo" : ""));
      EXPECT_FALSE(port.Open(demo, false, name));
      EXPECT_EQ(port.FLastError, 2u);
      EXPECT_FALSE(port.IsOpen());
      EXPECT_EQ(port.FName, name);
    }
  }
}

TEST_F(ComPortWin32, PortHeldByAnotherHandleGivesItsCode) {
  // Wine does not apply the share mode to serial devices; it does to the
  // file behind COM8, which makes a held port show through CreateFileA.
  HANDLE other = RawOpen("COM8");
  ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_FALSE(port.Open(false, false, "COM8"));
  EXPECT_NE(port.FLastError, 0u);
  EXPECT_NE(port.FLastError, 2u);
  EXPECT_FALSE(port.IsOpen());
  CloseHandle(other);
}

TEST_F(ComPortWin32, NoSerialDeviceGivesFalseWithSystemCode) {
  struct Case {
    const char* name;
    DWORD code;  // 0: any non-zero code
  };
  const Case cases[] = {
      {"", 0},
      {"C:\\windows", 0},
      {"COM8", ERROR_BAD_DEVICE},                   // an ordinary file, free
      {"C:\\windows\\win.ini", ERROR_BAD_DEVICE},
  };
  for (const Case& c : cases) {
    for (bool demo : {false, true}) {
      SCOPED_TRACE(std::string("'") + c.name + "'" + (demo ? " demo" : ""));
      EXPECT_FALSE(port.Open(demo, false, c.name));
      EXPECT_NE(port.FLastError, 0u);
      if (c.code) {
        EXPECT_EQ(port.FLastError, c.code);
      }
      EXPECT_FALSE(port.IsOpen());
    }
  }
}

// What the probe and the status window act on: the cause of each failure,
// with the system's own code and message beside it.
TEST_F(ComPortWin32, OpenFailuresNameTheirCause) {
  struct Case {
    const char* name;
    DWORD code;  // 0: any code of that cause
    ErrorCause cause;
  };
  const Case cases[] = {
      {"COM29", ERROR_FILE_NOT_FOUND, ErrorCause::NotFound},
      {"C:\\zept-no-such-folder\\COM1", ERROR_PATH_NOT_FOUND, ErrorCause::NoPath},
      {"COM8", ERROR_BAD_DEVICE, ErrorCause::NotSerial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(port.Open(false, false, c.name));
    const SystemError e = port.OpenError();
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.cause, c.cause);
    EXPECT_EQ(e.text, win32::SystemMessageA(c.code));
    EXPECT_FALSE(e.text.empty());
    EXPECT_EQ(port.PortMissing(), c.cause == ErrorCause::NotFound);
  }
  // Held by another handle: "busy" to the probe, whichever code Wine gives.
  HANDLE other = RawOpen("COM8");
  ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_FALSE(port.Open(false, false, "COM8"));
  const ErrorCause held = port.OpenError().cause;
  EXPECT_TRUE(held == ErrorCause::Denied || held == ErrorCause::Busy) << port.FLastError;
  CloseHandle(other);
}

TEST_F(ComPortWin32, PipeIsNoSerialDevice) {
  HANDLE pipe = CreateNamedPipeA("\\\\.\\pipe\\zept_port_test", PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_FALSE(port.Open(false, false, "\\\\.\\pipe\\zept_port_test"));
  EXPECT_EQ(port.FLastError, static_cast<std::uint32_t>(ERROR_BAD_DEVICE));
  CloseHandle(pipe);
}

TEST(SerialFileType, CharAndUnknownOpen) {
  EXPECT_TRUE(win32::IsSerialFileType(FILE_TYPE_CHAR));
  EXPECT_TRUE(win32::IsSerialFileType(FILE_TYPE_UNKNOWN));  // some USB and Bluetooth drivers
  EXPECT_FALSE(win32::IsSerialFileType(FILE_TYPE_DISK));
  EXPECT_FALSE(win32::IsSerialFileType(FILE_TYPE_PIPE));
  EXPECT_FALSE(win32::IsSerialFileType(FILE_TYPE_REMOTE));
}

TEST_F(ComPortWin32, DemoLeavesLineSettingsAndTimeoutsAlone) {
  const DCB before = PrepareLine("COM5");
  HANDLE fresh = RawOpen("COM5");
  ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
  const COMMTIMEOUTS freshTimeouts = TimeoutsOf(fresh);
  CloseHandle(fresh);

  ASSERT_TRUE(port.Open(true, false, "COM5"));
  EXPECT_EQ(port.FLastError, 0u);
  HANDLE h = reinterpret_cast<HANDLE>(port.FHandle);
  const DCB now = StateOf(h);
  EXPECT_EQ(now.BaudRate, 9600u);
  EXPECT_EQ(now.ByteSize, before.ByteSize);
  EXPECT_EQ(now.Parity, before.Parity);
  EXPECT_EQ(now.StopBits, TWOSTOPBITS);
  const COMMTIMEOUTS t = TimeoutsOf(h);
  EXPECT_EQ(t.ReadIntervalTimeout, freshTimeouts.ReadIntervalTimeout);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, freshTimeouts.ReadTotalTimeoutMultiplier);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, freshTimeouts.ReadTotalTimeoutConstant);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, freshTimeouts.WriteTotalTimeoutConstant);
  EXPECT_NE(t.ReadTotalTimeoutConstant, 500u);
}

// Flow control left on by another program would hold every byte on a
// Bluetooth port whose CTS never rises: the open turns it off.
TEST_F(ComPortWin32, OpenSetsLineAndTurnsFlowControlOff) {
  PrepareLine("COM5");
  ASSERT_TRUE(port.Open(false, false, "COM5"));
  HANDLE h = reinterpret_cast<HANDLE>(port.FHandle);
  const DCB d = StateOf(h);
  EXPECT_EQ(d.BaudRate, 115200u);
  EXPECT_EQ(d.ByteSize, 8);
  EXPECT_EQ(d.Parity, NOPARITY);
  EXPECT_EQ(d.StopBits, ONESTOPBIT);
  EXPECT_FALSE(d.fOutxCtsFlow);
  EXPECT_FALSE(d.fOutxDsrFlow);
  EXPECT_FALSE(d.fOutX);
  EXPECT_FALSE(d.fInX);
  const COMMTIMEOUTS t = TimeoutsOf(h);
  EXPECT_EQ(t.ReadIntervalTimeout, 100u);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 100u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 500u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 100u);

  // A silent line: one read comes back empty after about 600 ms.
  std::string line = "stale";
  const DWORD t0 = GetTickCount();
  EXPECT_EQ(ReadLine(port, line), kReadSilence);
  const DWORD waited = GetTickCount() - t0;
  EXPECT_EQ(line, "");
  EXPECT_GE(waited, 450u);
  EXPECT_LE(waited, 1500u);

  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(port.Close());
  EXPECT_FALSE(port.IsOpen());
}

// What the open asks of the driver beside the four line settings: the
// lines up, no flow control, no abort on errors, and the XON and XOFF
// characters apart (drivers refuse a record with both equal, and some
// report one so); everything else as the driver reported it.
TEST(LineDcb, LinesUpFlowControlOffRestKept) {
  DCB reported;
  std::memset(&reported, 0x5A, sizeof reported);
  reported.fOutxCtsFlow = TRUE;
  reported.fOutxDsrFlow = TRUE;
  reported.fDsrSensitivity = TRUE;
  reported.fOutX = TRUE;
  reported.fInX = TRUE;
  reported.fAbortOnError = TRUE;
  reported.fDtrControl = DTR_CONTROL_DISABLE;
  reported.fRtsControl = RTS_CONTROL_HANDSHAKE;
  reported.XonChar = reported.XoffChar = 0;
  DCB d = reported;
  win32::PrepareLineDcb(d);
  EXPECT_FALSE(d.fOutxCtsFlow);
  EXPECT_FALSE(d.fOutxDsrFlow);
  EXPECT_FALSE(d.fDsrSensitivity);
  EXPECT_FALSE(d.fOutX);
  EXPECT_FALSE(d.fInX);
  EXPECT_FALSE(d.fAbortOnError);
  EXPECT_EQ(d.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(d.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  EXPECT_EQ(d.XonChar, 0x11);
  EXPECT_EQ(d.XoffChar, 0x13);
  EXPECT_EQ(d.BaudRate, reported.BaudRate);
  EXPECT_EQ(d.XonLim, reported.XonLim);
  EXPECT_EQ(d.XoffLim, reported.XoffLim);
  EXPECT_EQ(d.ErrorChar, reported.ErrorChar);
  EXPECT_EQ(d.EofChar, reported.EofChar);
  EXPECT_EQ(d.EvtChar, reported.EvtChar);
  EXPECT_EQ(d.fParity, reported.fParity);
  EXPECT_EQ(d.fNull, reported.fNull);

  // Characters already apart are the driver's.
  d = reported;
  d.XonChar = 0x01;
  d.XoffChar = 0x02;
  win32::PrepareLineDcb(d);
  EXPECT_EQ(d.XonChar, 0x01);
  EXPECT_EQ(d.XoffChar, 0x02);
}

TEST_F(ComPortWin32, PortTenAndAboveOpensInDeviceNamespace) {
  // The bare name is what fails on Windows for COM10 and above.
  HANDLE bare = RawOpen("COM12");
  const DWORD bareError = GetLastError();
  EXPECT_EQ(bare, INVALID_HANDLE_VALUE);
  EXPECT_EQ(bareError, 2u);
  if (bare != INVALID_HANDLE_VALUE) CloseHandle(bare);

  ASSERT_TRUE(port.Open(false, false, "COM12")) << port.FLastError;
  EXPECT_EQ(port.FName, "COM12");
  EXPECT_EQ(StateOf(reinterpret_cast<HANDLE>(port.FHandle)).BaudRate, 115200u);
}

TEST_F(ComPortWin32, OpenWhileOpenKeepsTheHandle) {
  ASSERT_TRUE(port.Open(false, false, "COM5"));
  const PortHandle h = port.FHandle;
  EXPECT_FALSE(port.Open(true, true, "COM12"));
  EXPECT_EQ(port.FHandle, h);
  EXPECT_EQ(port.FName, "COM12");
  EXPECT_TRUE(port.FDemo);
  EXPECT_TRUE(port.FDebugLog);
}

}  // namespace
}  // namespace zept
