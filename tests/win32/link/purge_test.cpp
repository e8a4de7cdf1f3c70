// Dropping what waits on the line, on the real Win32 serial device: ZEPT's
// end on COM6, the phone's on COM7, the two ends of the rig's cable.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "link/Hardware.h"
#include "platform/win32/Win32Platform.h"

namespace zept {
namespace {

// Waits until the driver holds `n` received bytes (the rig's cable takes its
// time under load); false after 3 s.
bool WaitQueued(PortHandle port, DWORD n) {
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD errors = 0;
    COMSTAT stat{};
    if (ClearCommError(reinterpret_cast<HANDLE>(port), &errors, &stat) && stat.cbInQue >= n)
      return true;
    if (GetTickCount() - start > 3000) return false;
    Sleep(10);
  }
}

TEST(DiscardInputWin32, WhatWaitedIsGoneAndWhatFollowsIsRead) {
  win32::Win32Platform wp;
  TComPort port{wp.Get()}, phone{wp.Get()};
  ASSERT_TRUE(port.Open(false, false, "COM6")) << port.FLastError;
  ASSERT_TRUE(phone.Open(false, false, "COM7")) << phone.FLastError;
  std::string line;
  while (ReadLine(port, line) == kReadLine) {
  }

  // Bytes in the device's own queue (one read takes all the driver holds)
  // and more in the driver behind them.
  ASSERT_TRUE(SendLine(phone, "stale one"));
  ASSERT_TRUE(WaitQueued(port.FHandle, 11));
  unsigned char byte = 0;
  std::uint32_t got = 0;
  ASSERT_TRUE(wp.serial.ReadByte(port.FHandle, &byte, &got));
  ASSERT_EQ(got, 1u);
  EXPECT_EQ(byte, 's');
  ASSERT_TRUE(SendLine(phone, "stale two"));
  ASSERT_TRUE(WaitQueued(port.FHandle, 11));
  EXPECT_TRUE(wp.serial.DiscardInput(port.FHandle));
  EXPECT_EQ(ReadLine(port, line), kReadSilence);
  EXPECT_EQ(line, "");

  ASSERT_TRUE(SendLine(phone, "OK"));
  EXPECT_EQ(ReadLine(port, line), kReadLine);
  EXPECT_EQ(line, "OK\r\n");
}

// A reconnect: what the phone sent while nobody read is not taken for the
// answer to the first command.
TEST(DiscardInputWin32, AReconnectStartsClean) {
  win32::Win32Platform wp;
  TComPort port{wp.Get()}, phone{wp.Get()};
  ASSERT_TRUE(port.Open(false, false, "COM6")) << port.FLastError;
  ASSERT_TRUE(phone.Open(false, false, "COM7")) << phone.FLastError;
  ASSERT_TRUE(SendLine(phone, "stale"));
  ASSERT_TRUE(SendLine(phone, "OK"));
  ASSERT_TRUE(WaitQueued(port.FHandle, 11));
  ASSERT_TRUE(port.Close());
  ASSERT_TRUE(port.Open(false, false, "COM6")) << port.FLastError;
  std::string line;
  EXPECT_EQ(ReadLine(port, line), kReadSilence);
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace zept
