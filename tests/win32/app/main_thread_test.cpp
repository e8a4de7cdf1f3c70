#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "app/win32/Win32MainThread.h"

namespace zept::win32 {
namespace {

constexpr UINT kWake = WM_APP + 7;

// A message-only window whose wake-up message runs the queued calls.
class Pump {
 public:
  explicit Pump(Win32MainThread& mt) : mt_(mt) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Pump::Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZeptSyncPump";
    RegisterClassA(&wc);
    hwnd_ = CreateWindowExA(0, "ZeptSyncPump", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, nullptr);
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&mt_));
  }
  ~Pump() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  // Dispatches messages until `done` holds or `ms` pass.
  template <class Pred>
  bool RunUntil(Pred done, DWORD ms = 5000) {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > ms) return false;
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(1);
    }
    return true;
  }

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kWake)
      reinterpret_cast<Win32MainThread*>(GetWindowLongPtrA(h, GWLP_USERDATA))->RunPending();
    return DefWindowProcA(h, m, w, l);
  }
  Win32MainThread& mt_;
  HWND hwnd_;
};

TEST(Win32MainThread, RunsWorkerCallsOnTheWindowThreadWhileTheWorkerWaits) {
  Win32MainThread mt;
  const DWORD mainId = GetCurrentThreadId();
  std::atomic<bool> finished{false};
  bool result = false;
  DWORD ranOn = 0;
  // Queued before the window exists: served once it is attached.
  std::thread worker([&] {
    result = mt.Synchronize([&] { ranOn = GetCurrentThreadId(); });
    finished = true;
  });
  Sleep(100);
  EXPECT_FALSE(finished) << "returned before the call ran";
  Pump pump(mt);
  mt.Attach(pump.hwnd(), kWake);
  EXPECT_TRUE(pump.RunUntil([&] { return finished.load(); }));
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ranOn, mainId);

  // On the main thread itself the call runs at once.
  bool direct = false;
  EXPECT_TRUE(mt.Synchronize([&] { direct = true; }));
  EXPECT_TRUE(direct);
}

TEST(Win32MainThread, RefusesCallsOnceClosedAndReleasesAWaitingWorker) {
  Win32MainThread mt;
  Pump pump(mt);
  std::atomic<int> ran{0};
  std::atomic<bool> finished{false};
  bool result = true;
  // Attached, but the test does not pump: the worker stays waiting.
  mt.Attach(pump.hwnd(), kWake);
  std::thread waiting([&] {
    result = mt.Synchronize([&] { ++ran; });
    finished = true;
  });
  Sleep(100);
  ASSERT_FALSE(finished);
  mt.Close();
  waiting.join();
  EXPECT_FALSE(result);

  bool later = true;
  std::thread after([&] { later = mt.Synchronize([&] { ++ran; }); });
  after.join();
  EXPECT_FALSE(later);
  EXPECT_FALSE(mt.Synchronize([&] { ++ran; })) << "main thread";
  pump.RunUntil([] { return false; }, 200);  // queued wake-ups run nothing now
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace zept::win32
