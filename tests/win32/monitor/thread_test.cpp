// The monitor thread on the Windows thread primitive: real clock, real
// priority, a queued main loop on the test's thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "monitor/ReadThread.h"
#include "monitor_main_loop.h"
#include "platform/win32/Win32Platform.h"

namespace zept {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kPatience{20000};  // only a bound against hangs

// Notes the priority the worker really got.
class RecordingThreadControl : public ThreadControl {
 public:
  void SetCurrentThreadTimeCritical() override {
    real.SetCurrentThreadTimeCritical();
    priority = GetThreadPriority(GetCurrentThread());
    ++calls;
  }
  win32::Win32ThreadControl real;
  int priority = THREAD_PRIORITY_ERROR_RETURN;
  int calls = 0;
};

struct Failure {
  int state;
  std::int32_t result;
  DWORD at;
};

class MonitorThread : public ::testing::Test {
 protected:
  void SetUp() override {
    plat = win32::MakePlatform();
    plat->mainThread = &main;
    Platform p = plat->Get();
    p.threads = &threads;
    t = std::make_unique<TReadThread>(p, true, [](TReadThread&) { return true; });
    t->FPortName = "COM9";  // no such port in the prefix
    // Runs on this thread while the worker waits in its report.
    main.afterEach = [this] { seen.push_back({t->FState, t->FResult, GetTickCount()}); };
  }

  void Shutdown() {
    t->Terminate();
    main.Close();
    t.reset();
  }

  std::unique_ptr<win32::Win32Platform> plat;
  testing::QueuedMainThread main;
  RecordingThreadControl threads;
  std::unique_ptr<TReadThread> t;
  std::vector<Failure> seen;
};

TEST_F(MonitorThread, MissingPortIsReportedAtItsPaceUntilStopped) {
  EXPECT_EQ(main.PumpFor(milliseconds(200)), 0);  // suspended until resumed
  t->Resume();
  ASSERT_TRUE(main.PumpUntil([this] { return seen.size() >= 6; }, kPatience));
  for (const Failure& f : seen) {
    EXPECT_EQ(f.state, 255);
    EXPECT_EQ(f.result, kLinkNoPort);
  }
  // Each report follows a 100 ms pause.
  EXPECT_GE(seen.back().at - seen.front().at, 5u * 90u);

  t->Suspend();
  main.PumpFor(milliseconds(300));
  EXPECT_EQ(main.PumpFor(milliseconds(400)), 0);
  t->Resume();
  const std::size_t before = seen.size();
  EXPECT_TRUE(main.PumpUntil([&] { return seen.size() >= before + 3; }, kPatience));

  Shutdown();
  EXPECT_EQ(threads.calls, 1);
  EXPECT_EQ(threads.priority, THREAD_PRIORITY_TIME_CRITICAL);
}

TEST_F(MonitorThread, ClosedMainThreadEndsTheWorker) {
  t->Resume();
  ASSERT_TRUE(main.PumpUntil([this] { return seen.size() >= 2; }, kPatience));
  main.Close();
  const std::size_t before = seen.size();
  t.reset();  // joins
  EXPECT_EQ(seen.size(), before);  // nothing ran against the closed main thread
}

TEST_F(MonitorThread, StopReleasesASuspendedWorker) {
  t->Resume();
  ASSERT_TRUE(main.PumpUntil([this] { return seen.size() >= 2; }, kPatience));
  t->Suspend();
  main.PumpFor(milliseconds(300));
  const std::size_t held = seen.size();
  t->Terminate();
  // Released, the worker sees the stop at the top of its turn: no further
  // report, and the join returns.
  EXPECT_EQ(main.PumpFor(milliseconds(300)), 0);
  t.reset();
  EXPECT_EQ(seen.size(), held);
}

}  // namespace
}  // namespace zept
