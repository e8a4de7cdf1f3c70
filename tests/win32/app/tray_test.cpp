// The tray icon's right-click menu of a running ZEPT.exe, driven as a user
// would with the keyboard once the menu is open.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ExeFolder.h"

namespace {

using namespace exe_folder;

constexpr UINT kTrayMessage = WM_APP + 1;  // the window's tray callback

std::string gExe;

struct Found {
  DWORD pid;
  const char* cls;
  HWND hwnd;
};

BOOL CALLBACK FindOf(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<Found*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  char cls[64] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (pid == f->pid && std::string(cls) == f->cls && IsWindowVisible(h)) {
    f->hwnd = h;
    return FALSE;
  }
  return TRUE;
}

HWND WindowOf(DWORD pid, const char* cls) {
  Found f{pid, cls, nullptr};
  EnumWindows(FindOf, reinterpret_cast<LPARAM>(&f));
  return f.hwnd;
}

class TrayMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = NewFolder("tray");
    ASSERT_FALSE(folder_.empty());
    exe_ = folder_ + "ZEPT.exe";
    ASSERT_TRUE(CopyFileA(WindowsPath(gExe).c_str(), exe_.c_str(), FALSE));
    std::ofstream(folder_ + "ZEPT.ini") << "[Main]\r\nCOM=COM250\r\n";  // no such port
    ASSERT_TRUE(StartIn(exe_, folder_, &pi_));
    ASSERT_TRUE(WaitFor([&] { return (window_ = WindowOfAny()) != nullptr; })) << "no window";
  }
  void TearDown() override {
    if (!pi_.hProcess) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
      PostMessageA(window_, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(pi_.hProcess, 15000) != WAIT_OBJECT_0)
        TerminateProcess(pi_.hProcess, 99);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  HWND WindowOfAny() {
    HWND h = FindWindowA("TZEPT_Form", "ZEPT");
    DWORD pid = 0;
    if (h) GetWindowThreadProcessId(h, &pid);
    return pid == pi_.dwProcessId ? h : nullptr;
  }
  // Right click on the icon; the open menu's window.
  HWND OpenMenu() {
    PostMessageA(window_, kTrayMessage, 1, WM_RBUTTONUP);
    HWND menu = nullptr;
    WaitFor([&] { return (menu = WindowOf(pi_.dwProcessId, "#32768")) != nullptr; }, 10000);
    return menu;
  }
  void Key(HWND menu, WPARAM vk) {
    PostMessageA(menu, WM_KEYDOWN, vk, 1);
    PostMessageA(menu, WM_KEYUP, vk, 0xC0000001);
    Sleep(200);
  }

  std::string folder_, exe_;
  PROCESS_INFORMATION pi_{};
  HWND window_ = nullptr;
};

TEST_F(TrayMenu, ShowStatusShowsTheWindowAndExitShutsDown) {
  ASSERT_FALSE(IsWindowVisible(window_)) << "starts hidden";
  HWND menu = OpenMenu();
  ASSERT_NE(menu, nullptr) << "no menu after a right click";
  // Its texts are checked in the unit suite: Wine lets no other process
  // read a menu. The order is what the keys below rely on.
  Key(menu, VK_DOWN);  // the first item
  Key(menu, VK_RETURN);
  EXPECT_TRUE(WaitFor([&] { return WindowOf(pi_.dwProcessId, "#32768") == nullptr; }, 10000));
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window_) != FALSE; }, 10000))
      << "Show status left the window hidden";

  menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  Key(menu, VK_UP);  // from nothing selected to the last item
  Key(menu, VK_RETURN);
  ASSERT_EQ(WaitForSingleObject(pi_.hProcess, 20000), WAIT_OBJECT_0) << "Exit did not end ZEPT";
  DWORD code = 99;
  GetExitCodeProcess(pi_.hProcess, &code);
  EXPECT_EQ(code, 0u);
  // The normal shutdown wrote the configuration back.
  const std::string ini = ReadFile(folder_ + "ZEPT.ini");
  EXPECT_NE(ini.find("demo="), std::string::npos) << ini;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: app_tray_tests <path of ZEPT.exe>\n");
    return 2;
  }
  gExe = argv[1];
  return RUN_ALL_TESTS();
}
