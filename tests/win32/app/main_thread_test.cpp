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

bool WaitForFinish(const std::atomic<bool>& finished, DWORD ms = 5000) {
  const DWORD start = GetTickCount();
  while (!finished) {
    if (GetTickCount() - start > ms) return false;
    Sleep(5);
  }
  return true;
}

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


// A wake-up the system refuses (a full queue) is posted again, at a bounded
// pace, until one goes through; nothing is lost and nobody waits for good.
TEST(Win32MainThread, ARefusedWakeUpIsPostedAgainUntilOneGoesThrough) {
  for (const int refusals : {1, 5, 20}) {
    std::atomic<int> attempts{0};
    Win32MainThread mt([&](HWND h, UINT m) {
      if (++attempts <= refusals) return false;
      return PostMessageA(h, m, 0, 0) != FALSE;
    });
    Pump pump(mt);
    mt.Attach(pump.hwnd(), kWake);
    std::atomic<bool> finished{false};
    bool result = false;
    int calls = 0;
    const DWORD start = GetTickCount();
    std::thread worker([&] {
      result = mt.Synchronize([&] { ++calls; });
      finished = true;
    });
    EXPECT_TRUE(pump.RunUntil([&] { return finished.load(); }, 10000)) << refusals;
    const DWORD took = GetTickCount() - start;
    worker.join();
    EXPECT_TRUE(result) << refusals;
    EXPECT_EQ(calls, 1) << refusals;
    EXPECT_EQ(attempts.load(), refusals + 1) << "posted again after it went through";
    // Posted again every 50 ms, not in a busy loop.
    EXPECT_GE(took + 20, static_cast<DWORD>(refusals) * Win32MainThread::kRepostMs) << refusals;
  }
}

// With every wake-up refused, the window's timer (RunPending without a
// wake-up) still serves the waiting worker, and Close still releases one.
TEST(Win32MainThread, AQueueThatStaysFullIsServedByTheTimerOrReleasedByClose) {
  std::atomic<int> attempts{0};
  Win32MainThread mt([&](HWND, UINT) {
    ++attempts;
    return false;
  });
  Pump pump(mt);
  mt.Attach(pump.hwnd(), kWake);
  std::atomic<bool> finished{false};
  bool ran = false;
  std::thread worker([&] {
    mt.Synchronize([&] { ran = true; });
    finished = true;
  });
  Sleep(300);
  EXPECT_FALSE(finished);
  EXPECT_GE(attempts.load(), 3) << "not posted again while the queue was full";
  EXPECT_LE(attempts.load(), 10) << "posted again faster than every 50 ms";
  mt.RunPending();  // what the timer does
  EXPECT_TRUE(WaitForFinish(finished));
  worker.join();
  EXPECT_TRUE(ran);

  finished = false;
  bool result = true;
  std::thread closed([&] {
    result = mt.Synchronize([] {});
    finished = true;
  });
  Sleep(200);
  mt.Close();
  closed.join();
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace zept::win32
