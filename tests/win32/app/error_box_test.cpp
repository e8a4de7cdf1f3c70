// The error box in process: a second error raised while a box is shown (its
// message loop runs handlers) opens no box inside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/ErrorBox.h"

namespace {

BOOL CALLBACK CollectBox(HWND h, LPARAM l) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  char cls[16] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (pid == GetCurrentProcessId() && std::string(cls) == "#32770" && IsWindowVisible(h))
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
  return TRUE;
}

std::vector<HWND> Boxes() {
  std::vector<HWND> boxes;
  EnumWindows(&CollectBox, reinterpret_cast<LPARAM>(&boxes));
  return boxes;
}

std::atomic<bool> gInnerReturned{false};

void CALLBACK RaiseAgain(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  zept::win32::ShowErrorBox(nullptr, "inner");  // must come back at once
  gInnerReturned = true;
}

// Counts this process's boxes while `ms` pass or until `done`, then closes
// every box; gives the most seen at once.
std::size_t WatchAndClose(DWORD ms, const std::atomic<bool>& done) {
  std::size_t most = 0;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    const std::size_t n = Boxes().size();
    if (n > most) most = n;
    if (done && n > 0) break;
    Sleep(50);
  }
  for (int i = 0; i < 200; ++i) {
    const std::vector<HWND> boxes = Boxes();
    if (boxes.empty()) break;
    for (HWND b : boxes) PostMessageA(b, WM_COMMAND, IDOK, 0);
    Sleep(50);
  }
  return most;
}

TEST(ErrorBox, AnErrorWhileABoxIsShownOpensNoSecondBox) {
  gInnerReturned = false;
  std::size_t most = 0;
  std::thread watcher([&] { most = WatchAndClose(10000, gInnerReturned); });
  SetTimer(nullptr, 0, 100, &RaiseAgain);  // runs inside the box's loop
  zept::win32::ShowErrorBox(nullptr, "outer");
  watcher.join();
  EXPECT_TRUE(gInnerReturned) << "the inner error did not come back while the box was shown";
  EXPECT_EQ(most, 1u);

  // Once the box is closed, the next error is shown again.
  const std::atomic<bool> any{true};
  std::thread second([&] { most = WatchAndClose(10000, any); });
  zept::win32::ShowErrorBox(nullptr, "later");
  second.join();
  EXPECT_EQ(most, 1u);
}

}  // namespace
