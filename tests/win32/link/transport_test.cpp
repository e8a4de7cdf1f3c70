// The AT transport through the real Win32 serial device: ZEPT's end on COM6,
// a scripted phone on COM7 at the other end of the rig's cable.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "link/Hardware.h"
#include "platform/win32/Win32Platform.h"

namespace zept {
namespace {

// Answers each command line; records every byte it received.
class ScriptedPhone {
 public:
  explicit ScriptedPhone(const char* name) {
    h_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h_ == INVALID_HANDLE_VALUE) return;
    COMMTIMEOUTS t = {10, 0, 50, 0, 100};
    SetCommTimeouts(h_, &t);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedPhone() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  std::string received() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Run() {
    std::string pending;
    while (!stop_) {
      char c;
      DWORD n = 0;
      if (!ReadFile(h_, &c, 1, &n, nullptr) || n == 0) continue;
      received_ += c;
      pending += c;
      if (c != '\n') continue;
      const std::string answer =
          pending.compare(0, 7, "at+cscs") == 0 ? "\r\nERROR\r\n" : "\r\nOK\r\n";
      pending.clear();
      DWORD w = 0;
      WriteFile(h_, answer.data(), static_cast<DWORD>(answer.size()), &w, nullptr);
    }
  }

  HANDLE h_ = INVALID_HANDLE_VALUE;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::string received_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(TransportWin32, InitPhoneEndToEndWithLog) {
  win32::Win32Platform wp;
  const std::string log = ExtractFileDir(wp.files.ExePath()) + "\\hardware.log";
  DeleteFileA(log.c_str());

  ScriptedPhone phone("COM7");
  ASSERT_TRUE(phone.ok()) << GetLastError();
  TComPort port(wp.Get());
  // A port the system does not have: its code and FormatMessage's text.
  ASSERT_FALSE(port.Open(false, true, "COM99"));
  const std::uint32_t missing = port.FLastError;
  ASSERT_TRUE(port.Open(false, true, "COM6")) << port.FLastError;
  EXPECT_TRUE(InitPhone(port));
  port.Close();
  EXPECT_EQ(phone.received(), "ATZ\r\nATE0;+CRC=1;+CLIP=1\r\nat+cscs=\"UCS2\"\r\n");

  // Beside the executable: per command one "AT-out" record, per line received
  // one record; stamps in the regional settings' form (dd.MM.yyyy H:mm:ss).
  const std::string stamp = R"(\d\d\.\d\d\.\d{4}( \d{1,2}:\d\d:\d\d)? )";
  const std::string ok = stamp + "\r\r\n\r\n" + stamp + "OK\r\r\n\r\n";
  const std::regex expected(stamp + "ZEPT-info open COM99 failed: error " +
                            std::to_string(missing) + ": [^\r\n]+\r\n" + stamp +
                            "ZEPT-info start ZEPT [0-9.]+, port COM6 opened as COM6, 115200 baud, "
                            "8 data bits, no parity, 1 stop bit\r\n" + stamp +
                            "AT-out ATZ\r\n" + ok + stamp +
                            "AT-out ATE0;\\+CRC=1;\\+CLIP=1\r\n" + ok + stamp +
                            "AT-out at\\+cscs=\"UCS2\"\r\n" + stamp + "\r\r\n\r\n" + stamp +
                            "ERROR\r\r\n\r\n");
  const std::string text = ReadAll(log);
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  DeleteFileA(log.c_str());
}

TEST(TransportWin32, DateTimeTextLeavesOutMidnight) {
  // The rig runs Wine with a Russian locale, whose short date is dd.MM.yyyy.
  SYSTEMTIME t;
  ZeroMemory(&t, sizeof t);
  t.wYear = 2010;
  t.wMonth = 4;
  t.wDay = 26;
  char time[64];
  EXPECT_EQ(win32::DateTimeText(t), "26.04.2010");
  for (WORD sec : {1, 7}) {
    t.wHour = sec == 7 ? 14 : 0;
    t.wMinute = sec == 7 ? 3 : 0;
    t.wSecond = sec;
    ASSERT_GT(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, time, sizeof time), 0);
    EXPECT_EQ(win32::DateTimeText(t), std::string("26.04.2010 ") + time);
  }
  EXPECT_STREQ(time, "14:03:07");
}

}  // namespace
}  // namespace zept
