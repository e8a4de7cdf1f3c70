// The tray icon's right-click menu of a running ZEPT.exe, driven as a user
// would with the keyboard once the menu is open.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ExeFolder.h"
#include "app/Texts.h"
#include "app/win32/Strings.h"

namespace {

using namespace exe_folder;

constexpr UINT kTrayMessage = WM_APP + 1;  // the window's tray callback

std::string gExe;
HMODULE gZept = nullptr;  // ZEPT.exe's resources

std::u16string TextOf(int id) { return zept::win32::LoadText(id, gZept); }

std::u16string WindowText(HWND w) {
  wchar_t buf[1024] = {};
  GetWindowTextW(w, buf, 1024);
  return reinterpret_cast<const char16_t*>(buf);
}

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
  // "Find phone..." from the tray menu; its window.
  HWND OpenFindPhone() {
    HWND menu = OpenMenu();
    if (!menu) return nullptr;
    for (int i = 0; i < 3; ++i) Key(menu, VK_DOWN);  // Show status, Open folder, Find phone
    Key(menu, VK_RETURN);
    HWND w = nullptr;
    WaitFor([&] { return (w = WindowOf(pi_.dwProcessId, "TZEPT_FindPhone")) != nullptr; }, 10000);
    return w;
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

RECT ChildRect(HWND parent, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Find phone is a dialog in the user's language: its title, no minimise or maximise, Close as large as "Use this port", rows no lower
// than the menu's, centred on the work area; Esc closes it, Enter uses the
// row chosen.
TEST_F(TrayMenu, FindPhoneIsADialogInTheUsersLanguage) {
  HWND w = OpenFindPhone();
  ASSERT_NE(w, nullptr) << "no Find phone window";
  EXPECT_EQ(WindowText(w), TextOf(IDS_FIND_TITLE));
  const LONG style = GetWindowLongA(w, GWL_STYLE);
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0) << std::hex << style;
  EXPECT_NE(style & WS_SYSMENU, 0) << "no close box";
  // Its icon is not read back: Wine gives another process no window's
  // icon (WM_GETICON answers null, the main window's too).

  HWND list = GetDlgItem(w, 101), use = GetDlgItem(w, 102), heading = GetDlgItem(w, 103),
       close = GetDlgItem(w, IDCANCEL);
  ASSERT_TRUE(list && use && heading && close);
  EXPECT_EQ(WindowText(use), TextOf(IDS_FIND_USE_PORT));
  EXPECT_EQ(WindowText(close), TextOf(IDS_FIND_CLOSE));
  RECT client{};
  GetClientRect(w, &client);
  const RECT parts[] = {ChildRect(w, heading), ChildRect(w, list), ChildRect(w, use),
                        ChildRect(w, close)};
  for (int i = 0; i < 4; ++i) {
    RECT in{};
    IntersectRect(&in, &parts[i], &client);
    EXPECT_TRUE(EqualRect(&in, &parts[i])) << "part " << i << " leaves the window";
    for (int j = 0; j < i; ++j) {
      RECT both{};
      EXPECT_FALSE(IntersectRect(&both, &parts[i], &parts[j])) << "parts " << j << ", " << i;
    }
  }
  EXPECT_EQ(parts[2].right - parts[2].left, parts[3].right - parts[3].left);
  EXPECT_EQ(parts[2].bottom - parts[2].top, parts[3].bottom - parts[3].top);
  EXPECT_GE(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0), GetSystemMetrics(SM_CYMENU));
  RECT work{}, wr{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(w, &wr);
  EXPECT_LE(std::abs((wr.left + wr.right) - (work.left + work.right)), 2) << "not centred";
  EXPECT_LE(std::abs((wr.top + wr.bottom) - (work.top + work.bottom)), 2) << "not centred";

  // Esc, as in a dialog.
  PostMessageA(list, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(w); }, 5000)) << "Esc left the window open";

  // Enter presses "Use this port" for the row chosen (ZEPT has no link, so
  // the button is enabled for any row).
  w = OpenFindPhone();
  ASSERT_NE(w, nullptr);
  list = GetDlgItem(w, 101);
  heading = GetDlgItem(w, 103);
  const std::u16string searching = TextOf(IDS_FIND_SEARCHING);
  ASSERT_TRUE(WaitFor([&] { return WindowText(heading) != searching; }, 60000)) << "search";
  ASSERT_GE(SendMessageA(list, LB_GETCOUNT, 0, 0), 1);
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  SendMessageA(w, WM_COMMAND, MAKEWPARAM(101, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(w, 102)));
  PostMessageA(list, WM_KEYDOWN, VK_RETURN, 1);
  wchar_t row[512] = {};
  ASSERT_LT(SendMessageW(list, LB_GETTEXTLEN, 0, 0), 500);
  SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
  std::u16string port = reinterpret_cast<const char16_t*>(row);
  port = port.substr(0, port.find_first_of(u" \t"));  // the port, without its mark
  ASSERT_FALSE(port.empty());
  const std::u16string moved = zept::FormatText(TextOf(IDS_FIND_NOW_USES), {port});
  EXPECT_TRUE(WaitFor([&] { return WindowText(heading).rfind(moved, 0) == 0; }, 5000))
      << zept::win32::Utf16ToUtf8(WindowText(heading));
  EXPECT_TRUE(IsWindow(w)) << "Enter closed the window";
  // Its close box, as before.
  PostMessageA(w, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(w); }, 5000));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: app_tray_tests <path of ZEPT.exe>\n");
    return 2;
  }
  gExe = argv[1];
  gZept = LoadLibraryExA(WindowsPath(gExe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!gZept) {
    fprintf(stderr, "cannot load %s\n", gExe.c_str());
    return 2;
  }
  return RUN_ALL_TESTS();
}
