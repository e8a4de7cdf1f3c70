// How /findphone knows the port of a running ZEPT: its mutex or its window.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExeFolder.h"
#include "app/win32/FindPhoneCommand.h"
#include "app/win32/SingleInstance.h"
#include "platform/win32/Win32Platform.h"

namespace zept {
namespace {

// This program as if it were a ZEPT.exe in a folder of its own.
class CopyFiles : public win32::Win32FileSystem {
 public:
  explicit CopyFiles(std::string exe) : exe_(std::move(exe)) {}
  std::string ExePath() override { return exe_; }

 private:
  std::string exe_;
};

TEST(FindPhoneCommand, ARunningZeptIsToldByItsMutexOrItsWindow) {
  const std::string dir = exe_folder::NewFolder("findphone");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "COM", "COM33", (dir + "ZEPT.ini").c_str()));
  auto system = win32::MakePlatform();
  CopyFiles files(dir + "ZEPT.exe");
  Platform platform = system->Get();
  platform.files = &files;

  EXPECT_TRUE(win32::RunningZeptPorts(platform).empty()) << "no ZEPT runs";

  // Claimed, its window not made yet: this copy's ZEPT.ini tells.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, win32::kInstanceMutexName);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(win32::RunningZeptPorts(platform), std::vector<std::string>{"COM33"});
  CloseHandle(mutex);
  EXPECT_TRUE(win32::RunningZeptPorts(platform).empty());

  // Its window: the ZEPT.ini of the process that made it (this test program,
  // which has none: the default port), not this copy's.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "TZEPT_Form";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND window = CreateWindowExA(0, "TZEPT_Form", "ZEPT", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(win32::RunningZeptPorts(platform), std::vector<std::string>{"COM1"});
  DestroyWindow(window);
}

}  // namespace
}  // namespace zept
