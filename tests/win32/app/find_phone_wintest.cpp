// How /findphone knows the port of a running ZEPT: its mutex or its window.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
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


LRESULT gLinkAnswer = 0;

LRESULT CALLBACK AnswerLink(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == RegisterWindowMessageA(win32::kLinkPortMessageName)) return gLinkAnswer;
  return DefWindowProcA(h, m, w, l);
}

// The running ZEPT's window names the port it uses and whether its link is
// up there; /findphone takes both from it, and nothing from a closing one.
TEST(FindPhoneCommand, TheRunningZeptTellsItsPortAndWhetherItIsConnected) {
  EXPECT_TRUE(win32::AskRunningZept().port.empty()) << "no ZEPT runs";
  WNDCLASSA wc{};
  wc.lpfnWndProc = AnswerLink;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "TZEPT_Form";
  UnregisterClassA("TZEPT_Form", wc.hInstance);
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND window = CreateWindowExA(0, "TZEPT_Form", "ZEPT", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  const ATOM atom = GlobalAddAtomA("\\\\.\\COM12");
  ASSERT_NE(atom, 0);
  const struct {
    LRESULT answer;
    std::string port;
    bool connected;
  } rows[] = {
      {static_cast<LRESULT>(atom) | win32::kLinkConnected, "\\\\.\\COM12", true},
      {static_cast<LRESULT>(atom), "\\\\.\\COM12", false},
      {0, "", false},  // closing
  };
  for (const auto& r : rows) {
    gLinkAnswer = r.answer;
    // Asked from another thread, as another process would, while this one
    // serves its window.
    win32::ZeptLink link;
    std::atomic<bool> done{false};
    std::thread asker([&] {
      link = win32::AskRunningZept();
      done = true;
    });
    while (!done) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(1);
    }
    asker.join();
    EXPECT_EQ(link.port, r.port);
    EXPECT_EQ(link.connected, r.connected);
  }
  GlobalDeleteAtom(atom);
  DestroyWindow(window);
  UnregisterClassA("TZEPT_Form", wc.hInstance);
}

}  // namespace
}  // namespace zept
